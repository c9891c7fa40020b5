/*
 * Sends D-Bus calls to the desktop portal and turns its two-step answers into one awaitable
 * result. A portal method returns a Request object path at once, while the real answer comes later
 * as a Response signal on that object. request() therefore subscribes to the predicted path first,
 * sends the call, corrects the path from the reply if needed, and then waits for the signal. The
 * watcher lives in the coroutine frame, so its subscription ends with the request, also when it
 * throws.
 */
#include "PalloPlatform/Common/Portal.h"

#include "PalloPlatform/Common/PlatformError.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>

Q_LOGGING_CATEGORY(lcPortal, "com.corvane.Pallo.portal")

namespace Portal {
namespace {

// Listens for the Response of one Request object; connected before the call is sent so that an
// early answer is not missed.
class ResponseWatcher : public QObject {
    Q_OBJECT
public:
    explicit ResponseWatcher(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~ResponseWatcher() override { unwatch(); }

    void watch(const QString &path)
    {
        unwatch();
        m_path = path;
        m_bus.connect(service(), m_path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    const QString &path() const { return m_path; }

    // Lets request() see an answer that arrived while it was still awaiting the method reply, when
    // nobody was waiting for finished() yet.
    bool done = false;
    Response response;

Q_SIGNALS:
    void finished();

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap &results)
    {
        // Only the first Response counts; a later one would overwrite the stored result.
        if (done) {
            return;
        }
        done = true;
        response = {code, results};
        Q_EMIT finished();
    }

private:
    void unwatch()
    {
        // An empty path means no subscription exists, as before the first watch().
        if (!m_path.isEmpty()) {
            m_bus.disconnect(service(), m_path, QStringLiteral("org.freedesktop.portal.Request"),
                             QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        }
        m_path.clear();
    }

    QDBusConnection m_bus;
    QString m_path;
};

} // namespace

QString service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
QString desktopPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }

// Id128 gives 32 hex digits without braces or hyphens, which an object path element would not
// allow.
QString newHandleToken() { return QStringLiteral("pallo_") + QUuid::createUuid().toString(QUuid::Id128); }

QCoro::Task<Response> request(QDBusConnection bus, QDBusMessage call, QString handleToken,
                              std::chrono::milliseconds timeout)
{
    // The portal names the Request object after our unique bus name and the token.
    QString sender = bus.baseService().mid(1);
    // Bus name ":1.42" loses its colon above and becomes "1_42" here, since dots are not allowed
    // in object paths.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    auto watcher = std::make_unique<ResponseWatcher>(bus);
    watcher->watch(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, handleToken));

    QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        throw PlatformError(reply.errorMessage().isEmpty()
                                ? QStringLiteral("The desktop portal did not answer.")
                                : reply.errorMessage());
    }
    // Portals older than the handle_token convention name the Request object themselves.
    const QString actual = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    // Once done is set the answer is already stored, so moving the subscription would serve
    // nothing.
    if (!watcher->done && !actual.isEmpty() && actual != watcher->path()) {
        watcher->watch(actual);
    }
    if (!watcher->done) {
        ResponseWatcher *raw = watcher.get();
        // This wait gets the full timeout again, on top of the one spent on the method reply.
        auto answered = co_await qCoro(raw, &ResponseWatcher::finished, timeout);
        if (!answered) {
            throw PlatformError(QStringLiteral("The desktop portal did not answer."));
        }
    }
    co_return watcher->response;
}

QCoro::Task<void> registerApplication(QDBusConnection bus, QString appId, std::chrono::milliseconds timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), desktopPath(),
                                                       QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << appId << QVariantMap();
    QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(timeout.count()));
    const QDBusMessage reply = co_await pending;
    // An error reply is only logged, so the caller carries on as usual.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcPortal) << "no portal application registry:" << reply.errorMessage();
    }
}

} // namespace Portal

#include "Portal.moc"
