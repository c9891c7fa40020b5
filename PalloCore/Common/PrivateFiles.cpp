#include "PalloCore/Common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

StoreError::StoreError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

namespace PrivateFiles {
namespace {
constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
} // namespace

void ensureDirectory(const QString &directory)
{
    const QFileInfo info(directory);
    if (info.exists() || info.isSymLink()) {
        return;
    }
    if (!QDir().mkpath(directory)) {
        throw StoreError(QStringLiteral("Could not create the folder %1.").arg(directory));
    }
    QFile::setPermissions(directory, kFolderPermissions);
}

void write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw StoreError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    file.setPermissions(kFilePermissions);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        throw StoreError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
}

} // namespace PrivateFiles
