// search_applied_probe: preloaded into `pallo` by scripts/measure-big-book (LD_PRELOAD), it writes a
// line each time the search screen applies the result of a text, so that the script can tell when
// a key's result reached the screen (the window's next frame after that line):
//
//     <CLOCK_MONOTONIC seconds, 6 decimals> applied <text>\t<countLabel>\t<selectedID>\t<storeError>
//
// to the file named by PALLO_APPLIED_PROBE_LOG: the text searched for, then what the view model then
// shows beside the rows (read through its properties), so that the script can tell a result that
// left the screen as it was (the same empty list while the book is still being read, say: nothing
// is drawn for it) from one the window has to draw. Each time the address book's error text beside
// the rows changes (storeErrorChanged), it writes
//
//     <CLOCK_MONOTONIC seconds, 6 decimals> error <storeError>
//
// so that a load that failed shows, with when. It stands in front of Qt's signal emission
// (QMetaObject::activate, which the moc-generated signal functions call) and watches one signal:
// SearchViewModel::applied(QString), which the view model emits once it has put a search's rows,
// count and selection in place. Everything else passes straight on to Qt. It needs nothing of
// Pallo's own code, so it measures any build of it, old ones included.

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

using Activate = void (*)(QObject *, const QMetaObject *, int, void **);

Activate realActivate()
{
    static const Activate real = reinterpret_cast<Activate>(
        dlsym(RTLD_NEXT, "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv"));
    return real;
}

std::atomic<const QMetaObject *> g_watched{nullptr};
std::atomic<int> g_signal{-1};
std::atomic<int> g_errorSignal{-1};
std::once_flag g_logOpened;
int g_log = -1;

// Whether `meta` is the search view model's; the first time it is seen, finds its signal.
bool isWatched(const QMetaObject *meta)
{
    const QMetaObject *watched = g_watched.load(std::memory_order_acquire);
    if (watched) {
        return meta == watched;
    }
    if (std::strcmp(meta->className(), "SearchViewModel") != 0) {
        return false;
    }
    // moc passes the signal's index among the class's own methods (signals come first).
    g_signal.store(meta->indexOfSignal("applied(QString)") - meta->methodOffset(), std::memory_order_relaxed);
    g_errorSignal.store(meta->indexOfSignal("storeErrorChanged()") - meta->methodOffset(), std::memory_order_relaxed);
    g_watched.store(meta, std::memory_order_release);
    return true;
}

// A property's text on one line, tabs and line breaks made spaces.
QByteArray field(const QObject *object, const char *name)
{
    QByteArray value = object->property(name).toString().toUtf8();
    value.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return value;
}

// Writes `what` after the time stamp as one line.
void write(const QByteArray &what)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::call_once(g_logOpened, [] {
        if (const char *path = std::getenv("PALLO_APPLIED_PROBE_LOG")) {
            g_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
    });
    if (g_log < 0) {
        return;
    }
    const QByteArray line = QByteArray::number(qlonglong(now.tv_sec)) + '.' +
                            QByteArray::number(qlonglong(now.tv_nsec / 1000)).rightJustified(6, '0') + ' ' + what +
                            '\n';
    // One write per line with O_APPEND: lines never interleave.
    [[maybe_unused]] const ssize_t written = ::write(g_log, line.constData(), size_t(line.size()));
}

void recordApplied(const QObject *sender, const QString &text)
{
    write("applied " + text.toUtf8().replace('\t', ' ').replace('\n', ' ') + '\t' + field(sender, "countLabel") + '\t' +
          field(sender, "selectedID") + '\t' + field(sender, "storeError"));
}

// The view model signals on the main thread only.
void recordError(const QObject *sender)
{
    static QByteArray last;
    QByteArray error = field(sender, "storeError");
    if (error != last) {
        write("error " + error);
        last = std::move(error);
    }
}

} // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *meta, int localSignalIndex, void **argv)
{
    // Recorded before Qt runs the connections: the rows and selection are in place by now.
    if (meta && isWatched(meta)) {
        if (argv && localSignalIndex == g_signal.load(std::memory_order_relaxed)) {
            recordApplied(sender, *static_cast<const QString *>(argv[1]));
        } else if (localSignalIndex == g_errorSignal.load(std::memory_order_relaxed)) {
            recordError(sender);
        }
    }
    realActivate()(sender, meta, localSignalIndex, argv);
}
