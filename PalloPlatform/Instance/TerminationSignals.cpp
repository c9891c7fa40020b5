/*
 * Turns SIGTERM and SIGINT into a Qt signal through a self-pipe. The constructor creates the pipe,
 * then its notifier, then installs the handlers; the destructor undoes this in the opposite order.
 * The pipe is global because a signal handler receives no object pointer.
 */
#include "PalloPlatform/Instance/TerminationSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTermination, "com.corvane.Pallo.shell")

namespace {

// Both ends are -1 while no instance is active; the constructor relies on this to detect a second
// one.
int g_pipe[2] = {-1, -1};

// Async-signal-safe: one write of one byte, errno kept for the interrupted code.
void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    // The write end is non-blocking, so a full pipe drops the byte instead of hanging the
    // interrupted code.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        qCWarning(lcTermination, "termination signals are already handled in this process");
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcTermination, "cannot watch termination signals: %s",
                  qUtf8Printable(qt_error_string(errno)));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier) {
        return;
    }
    // Handlers go first, so none can write to a descriptor that is already closed.
    for (const int number : kSignals) {
        std::signal(number, SIG_DFL);
    }
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readPipe()
{
    char bytes[16];
    for (;;) {
        // Reads until the non-blocking pipe is empty: 20 waiting bytes arrive as 16, then 4, then
        // -1 ends the loop.
        const ssize_t count = ::read(g_pipe[0], bytes, sizeof bytes);
        if (count <= 0) {
            break;
        }
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT terminationRequested(int(bytes[i]));
        }
    }
}
