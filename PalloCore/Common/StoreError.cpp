#include "PalloCore/Common/StoreError.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

StoreError::StoreError(QString message) : UserFacingError(std::move(message)) {}

StoreError StoreError::linkTargetMissing(const QString &missing)
{
    StoreError error(QCoreApplication::translate("PrivateFiles", "Pallo's data is in %1, which isn't there.")
                         .arg(QDir::toNativeSeparators(missing)));
    error.m_missing = missing;
    return error;
}

StoreError StoreError::linkTargetUnusable(const QString &target, const QString &message, bool newer)
{
    StoreError error(message);
    error.m_missing = target;
    error.m_unusable = true;
    error.m_newer = newer;
    return error;
}
