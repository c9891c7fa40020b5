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

    // The file at the end of such a link is there but is no file of the writer's own, or one it
    // cannot read (cut off, something else, written by a newer version): it was left as it is.
    // `target` is that file; `message` says what is wrong with it, for the user; `newer`, whether
    // it is the writer's own kind, written by a newer version (kept for that version: never given
    // up on).
    static StoreError linkTargetUnusable(const QString &target, const QString &message, bool newer = false);

    // Whether this is linkTargetMissing(), and what is missing: a copy keeps both.
    bool isLinkTargetMissing() const { return !m_missing.isEmpty() && !m_unusable; }
    // Whether this is linkTargetMissing() or linkTargetUnusable(): what the writer meant to save
    // is kept until the file can be written again. missing() names the file or folder.
    bool keepsChanges() const { return !m_missing.isEmpty(); }
    QString missing() const { return m_missing; }
    // linkTargetUnusable() of a newer version's file.
    bool isNewerVersion() const { return m_newer; }

private:
    QString m_missing;
    bool m_unusable = false;
    bool m_newer = false;
};
