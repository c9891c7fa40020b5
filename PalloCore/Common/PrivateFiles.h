#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure to read or write one of Pallo's own files. message() names the path and the reason.
class StoreError : public std::exception {
public:
    explicit StoreError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// Pallo's data and preference files are private to the user: folders 0700, files 0600 (on Linux
// nothing else protects them). Both functions do blocking file work: call them off the main
// thread where the files can be large.
namespace PrivateFiles {

// Creates `directory` and its missing parents, mode 0700. Nothing happens when it exists (or is a
// symbolic link). Throws StoreError when it cannot be created.
void ensureDirectory(const QString &directory);

// Replaces the file at `path` with `bytes` atomically (temporary file, then rename), mode 0600.
// Throws StoreError; the earlier file then stays as it was.
void write(const QString &path, const QByteArray &bytes);

} // namespace PrivateFiles
