#pragma once

#include "PalloCore/Common/UserFacingError.h"

// A failure to read or write one of Pallo's own files. message() names the path and the reason.
class StoreError : public UserFacingError {
public:
    explicit StoreError(QString message);

    // A symbolic link in place of the file points where nothing is (a synced folder that is not
    // mounted): the link was left as it is. `missing` is what is not there: the target's folder
    // when that is gone, else the target itself.
    static StoreError linkTargetMissing(const QString &missing);

    // Whether this is linkTargetMissing(), and what is missing: a copy keeps both.
    bool isLinkTargetMissing() const { return !m_missing.isEmpty(); }
    QString missing() const { return m_missing; }

private:
    QString m_missing;
};
