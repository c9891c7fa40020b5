#pragma once

#include "PalloCore/Common/StoreError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>

#include <QtGlobal>

// Pallo's data and preference files are private to the user: folders 0700, files 0600 (on Linux
// nothing else protects them). Every function does blocking file work: call them off the main
// thread where the files can be large. Failures carry the system's own error text.
namespace PrivateFiles {

// Creates `directory` and its missing parents, each mode 0700 whatever the umask. An existing
// `directory` of ours loses any group and other permissions (0755 becomes 0700); existing parents
// are left as they are, and so is a symbolic link. Throws StoreError when it cannot be created.
void ensureDirectory(const QString &directory);

// Makes `folder` (whose parent must exist) a folder of this user's own, mode 0700, where Pallo
// keeps files of its own: an existing one loses any group and other permissions. Unlike
// ensureDirectory(), a symbolic link, anything but a folder, or a folder of another user there is
// refused (StoreError), never written into: in a folder that others sync, a link there may lead
// anywhere.
void ensurePrivateFolder(const QString &folder);

// Renames `from` to `to` when nothing stands at `to` (which is then never replaced). Throws
// StoreError with EEXIST's text when something does.
void renameWithoutReplacing(const QByteArray &from, const QByteArray &to);

// Whether the regular file at `target`, where a symbolic link at a written path points, is one
// of the writer's own files (a records file for the records file, …): only then does a save go
// through the link.
using OwnFileCheck = std::function<bool(const QString &target)>;

// What stands at a path, as far as symbolic links go.
enum class LinkState {
    notALink,       // a file, a folder, anything but a link; or nothing at all
    toRegularFile,  // a link whose final target is a regular file
    targetMissing,  // a link whose target, or a folder on its way, isn't there or can't be reached
                    // (a synced folder not mounted, a network folder gone)
    toSomethingElse // a link to a folder, a FIFO, a device, or a loop of links
};

struct LinkInfo {
    LinkState state = LinkState::notALink;
    // The final target, every link on the way followed (also when it is missing); absolute.
    // Empty for notALink.
    QString target;
    // For targetMissing: what isn't there, the target's folder when that is gone, else the
    // target itself; and the nearest folder on the target's way that exists (where to watch for
    // it coming back). Empty otherwise.
    QString missing;
    QString existingFolder;
};

// Looks at `path` without following anything but the links themselves; touches nothing.
LinkInfo inspectLink(const QString &path);

// Which file stands at a path: its device, inode, size, modification time and change time (in
// nanoseconds). Two equal stamps are the same file, unchanged as far as a cheap look can tell; a
// writer that replaces or edits it changes its stamp, also one that keeps the size and sets the
// modification time back (rsync --inplace -t): the change time (ctime) cannot be set back.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    // False when no regular file stood there.
    bool exists() const { return size >= 0; }
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The stamp of the regular file at `path`, links followed; a stamp that doesn't exist() for
// anything else or nothing.
FileStamp stamp(const QString &path);

// Replaces the file at `path` with `bytes` atomically, mode 0600: the bytes go to a temporary
// beside it (temporaryName()), reach the disk, then the temporary is renamed over `path`.
// A symbolic link at `path` whose final target is a regular file that `isOwnFile` accepts stays a
// link: the temporary is made beside that target and renamed over it (a store kept in a synced
// folder stays there). A link whose target isn't there (LinkState::targetMissing) is never
// replaced: write() throws StoreError::linkTargetMissing() and writes nothing. Any other link is
// replaced itself (and a warning logged); what it points to is never written. A writer whose link
// must stay whatever it finds there (`refuseOtherLink`: a records file kept in a synced folder,
// whose target a sync under way may have cut off since the writer judged it) gets the error made
// from the link's target thrown instead, and nothing is written. A file that is read-only
// (isReadOnlyFile) is never replaced.
// Throws StoreError; the earlier file then stays as it was and the temporary is removed.
// Returns the stamp of the file written.
using OtherLinkRefusal = std::function<StoreError(const QString &target)>;
FileStamp write(const QString &path, const QByteArray &bytes, const OwnFileCheck &isOwnFile = {},
                const OtherLinkRefusal &refuseOtherLink = {});

// The file write() saves when asked to write `path`: the final target of a symbolic link there that
// `isOwnFile` accepts; `path` itself otherwise.
QString writtenPath(const QString &path, const OwnFileCheck &isOwnFile);

// Whether `path` is a regular file that must not be replaced: its owner's write permission is off
// (the user made it read-only: honoured even where the system would let this process write), or
// this process may not write it.
bool isReadOnlyFile(const QString &path);

// The name of write()'s temporary for a file named `target`: ".<target>.pallo-write-XXXXXX", with
// six random letters or digits for the Xs.
QString temporaryName(const QString &target);

// When `fileName` has the form of temporaryName(), the name of the file it was for; nothing
// otherwise. (A temporary still on disk is one whose writer was killed before the rename.)
std::optional<QString> temporaryTarget(const QString &fileName);

// A name of the form of temporaryName() that this user's Pallo on this computer makes for a file
// named `target`: three random letters, then three that only it derives from them (from the
// computer's id and the user's); isOwnTemporary() tells such a name from a look-alike of a user's
// or another computer's. write() names its temporaries so.
QString ownTemporaryName(const QString &target);
bool isOwnTemporary(const QString &fileName);

// Removes from `directory` the temporaries write() left there for targets that `forTarget`
// accepts: only files that are certainly this Pallo's own, by name (isOwnTemporary()), kind (a
// regular file, not a link), owner (this user) and mode (0600). Anything else is left alone, whatever its
// name. A temporary that a write under way still holds (write() locks it with flock from its creation to its
// rename) is left alone, so a second process sweeping the folder never breaks the first one's save. Returns
// the names removed.
QStringList removeUnfinishedWrites(const QString &directory,
                                   const std::function<bool(const QString &target)> &forTarget);

// `base` + `extension` in `directory` when no such file exists, else `base-2` + `extension`,
// `base-3` …: a copy or backup never replaces an earlier one.
QString unusedPath(const QString &directory, const QString &base, const QString &extension);

// How setAside() keeps an unreadable file: a copy (the file stays until its writer replaces it),
// or the file itself under the new name.
enum class Aside { copy, rename };

// Keeps the file at `path`, one of the writer's own that its reader could not use (`bytes`, as
// read), under a new name made of `base` and `extension` (unusedPath()) in the folder of the file
// itself, and returns that name. A symbolic link at `path` is never renamed: the file is the
// link's final target, copied beside it whatever `how` says, then replaced by `fresh` (the
// writer's empty document), so the link still leads to a file of the writer's own in its folder
// (a store kept in a synced folder stays there). A link to a file of another name leads to
// someone else's file, which is left as it is: nothing is set aside and the result is empty. A
// copy is mode 0600. Throws StoreError; the file then stays as it was.
QString setAside(const QString &path, const QByteArray &bytes, Aside how, const QString &base,
                 const QString &extension, const QByteArray &fresh);

// Removes the file at `path` (nothing there is fine). A symbolic link there to one of the writer's
// own files (`isOwnFile`) stays, and so does its target, which is given `empty` (the writer's
// empty document): nothing of what it held remains, and later saves still go where the link
// leads. Throws StoreError.
void remove(const QString &path, const QByteArray &empty, const OwnFileCheck &isOwnFile);

// Whether a symbolic link at the path read is followed (the file's own path, which a user may
// link elsewhere) or refused (a file that others put in a shared folder: a link there may lead to
// any file this user can read).
enum class Links { follow, refuse };

// Reads a regular file of at most `limit` bytes. Anything else (a folder, a FIFO, a device such
// as /dev/zero, with Links::refuse a symbolic link) is refused without reading, and reading stops
// once the limit is passed. `tooLarge` is thrown as it is when the file holds more than `limit`
// bytes.
QByteArray readRegularFile(const QString &path, qint64 limit, const StoreError &tooLarge,
                           Links links = Links::follow);

// Opens the regular file at `path` for reading into `file` (not open yet). Anything else (a FIFO,
// a device, a folder) is refused without waiting on it: opening a FIFO would block until some
// process writes to it. Throws StoreError.
void openRegularFile(QFile &file, const QString &path);

// "Could not <verb> <path>: <the system's text for errno>".
StoreError systemError(const QString &what, const QString &path, int error);

} // namespace PrivateFiles
