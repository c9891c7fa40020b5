#pragma once

#include <QByteArray>
#include <QKeyCombination>
#include <QObject>

#include <memory>

// Passive key grabs on the root window of an X display, over an X connection of its own (so it
// works whatever Qt's platform is). Each combination is grabbed with every NumLock and CapsLock
// state, and grabbed again whenever the keyboard mapping changes. Main thread; the grabs end with
// the object.
class X11KeyGrabber : public QObject {
    Q_OBJECT
public:
    enum class GrabResult {
        grabbed,
        inUse,    // another X client holds the combination (BadAccess)
        noSuchKey // no key of the current keyboard mapping produces it
    };
    Q_ENUM(GrabResult)

    // Connects to `displayName` (e.g. ":1"); nullptr when no X server answers there.
    static std::unique_ptr<X11KeyGrabber> open(const QByteArray &displayName);
    ~X11KeyGrabber() override;

    // Grabs `combination` under `id`, first releasing what `id` held. Anything but `grabbed` leaves
    // `id` holding nothing and no part of the combination grabbed.
    GrabResult grab(int id, QKeyCombination combination);
    void release(int id);

Q_SIGNALS:
    // The combination held under `id` was pressed (auto-repeat is not a press); `timestamp` is the
    // X server time of the press.
    void pressed(int id, quint32 timestamp);
    // After a change of the keyboard mapping the combination under `id` could not be grabbed again.
    // `id` keeps the combination and tries again at each later mapping change.
    void lost(int id, X11KeyGrabber::GrabResult why);
    // A later mapping change made the combination under `id` grabbable again, and it is grabbed.
    void regained(int id);

private:
    struct Private;
    explicit X11KeyGrabber(std::unique_ptr<Private> d);
    void readEvents();
    void handleEvent(const void *event);
    void remap();

    std::unique_ptr<Private> d;
};
