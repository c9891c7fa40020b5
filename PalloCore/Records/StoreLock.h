#pragma once

#include <QString>

#include <functional>

// The lock that lets one process at a time write a records folder.
//
// Whether the lock is held is the kernel's business: an advisory lock (flock) on the lock file,
// released by the kernel when its process ends however it ends. A lock file left by a killed
// process, an empty or unreadable one, one naming another host or a process that is gone, is
// therefore free. The file's contents (pid, application, host: the layout QLockFile writes) only
// say who holds it, for a person looking at the folder. The file is 0600.
class StoreLock {
public:
    enum class State {
        acquired,
        heldElsewhere, // another live process (or another store in this one) holds it
        failed,        // the lock file cannot be opened: error() says why
    };

    // Tries once, without waiting. `afterCreate` runs between opening the file and locking it;
    // tests use it to stop a process there.
    explicit StoreLock(const QString &path, const std::function<void()> &afterCreate = {});
    // Releases the lock and removes the file when it was acquired.
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    State state() const { return m_state; }
    // The system's reason when the state is `failed`.
    QString error() const { return m_error; }

private:
    QString m_path;
    int m_fd = -1;
    State m_state = State::failed;
    QString m_error;
};
