// The preferences file: any bytes load without crashing (or copy the file aside), an assignment
// writes a file that loads again with every value it held.
#include "PalloCore/Records/JsonFileKeyValueStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
// Equality for stored values. NaN never equals itself, so two NaN doubles are matched first; the
// types must agree too, because QVariant's == converts between numbers and would take an integer 1
// for a double 1.0.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && std::isnan(a.toDouble()) &&
        std::isnan(b.toDouble())) {
        return true;
    }
    return a.typeId() == b.typeId() && a == b;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_LOGGING_RULES", "*=false");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir root;
    // The directory is static and outlives each input, so it is emptied here to keep files of an
    // earlier run out of this one. removeRecursively() deletes the directory itself as well, hence
    // the mkpath().
    QDir(root.path()).removeRecursively();
    QDir().mkpath(root.path());
    const QString path = QDir(root.path()).filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::abort();
        }
        // The enclosing block closes the file, which flushes these bytes before the store opens
        // the same path.
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    JsonFileKeyValueStore store(path);
    store.set(QVariant(true), QStringLiteral("fuzz.written"));
    if (store.persists()) {
        const JsonFileKeyValueStore reopened(path);
        for (const QString &key :
             {QStringLiteral("fuzz.written"), QStringLiteral("a"), QStringLiteral("k")}) {
            if (!same(reopened.object(key), store.object(key))) {
                std::abort();
            }
        }
    }
    return 0;
}
