/*
 * Shows each waiting update as a desktop notification and routes clicks on it back to the
 * application. post() and withdraw() each advance a generation counter, and that number is part of
 * the notification's tag, so deliver() and onAction() can tell a running reminder from one that is
 * over. Notifications that were posted are recorded in the settings; forget() drops a record when
 * its notification closes or is taken down, and sweep() clears records of earlier launches.
 * activate() has to come before post(), because it creates the center through which notifications
 * are sent.
 */
#include "Pallo/Shell/UpdateNotifications.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloPlatform/Notifications/DesktopNotifications.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUuid>

Q_LOGGING_CATEGORY(lcUpdate, "com.corvane.Pallo.update")

const QString UpdateNotifications::category = QStringLiteral("com.corvane.Pallo.update");

namespace {
const QString kOpenAction = QStringLiteral("com.corvane.Pallo.update.open");
const QString kDefaultAction = QStringLiteral("default");

QString prefix() { return UpdateNotifications::category + u'.'; }

// A kept record: "<server identity>\t<server id>\t<tag>".
struct Record {
    QString server;
    uint id = 0;
    QString tag;
    static std::optional<Record> parse(const QString &text)
    {
        const QStringList parts = text.split(u'\t');
        bool ok = false;
        const uint id = parts.size() == 3 ? parts.at(1).toUInt(&ok) : 0u;
        // With any other number of fields than three, `ok` stays false and the test ends before
        // parts.at(2) is read. Id 0 is refused because remember() takes it to mean that no
        // notification is shown.
        if (!ok || id == 0 || !parts.at(2).startsWith(prefix())) {
            return std::nullopt;
        }
        return Record{parts.at(0), id, parts.at(2)};
    }
    QString text() const { return server + u'\t' + QString::number(id) + u'\t' + tag; }
};
} // namespace

UpdateNotifications::UpdateNotifications(SettingsStore &settings, QObject *parent)
    : QObject(parent), m_settings(settings),
      m_instance(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

UpdateNotifications::~UpdateNotifications() = default;

QString UpdateNotifications::identifier(qint64 generation) const
{
    return prefix() + m_instance + u'.' + QString::number(generation);
}

std::optional<qint64> UpdateNotifications::generation(const QString &identifier) const
{
    const QString head = prefix() + m_instance + u'.';
    if (!identifier.startsWith(head)) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(identifier).mid(head.size());
    const QStringView digits = rest.startsWith(u'+') || rest.startsWith(u'-') ? rest.mid(1) : rest;
    // toLongLong() alone would also accept surrounding spaces, so only digits after an optional
    // sign pass: "12" gives 12, while " 12" and an empty rest give none. A number too large for
    // qint64 passes here and is refused through `ok`.
    if (digits.isEmpty() ||
        std::any_of(digits.begin(), digits.end(), [](QChar c) { return c < u'0' || c > u'9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

void UpdateNotifications::activate(QDBusConnection bus)
{
    m_center = std::make_unique<DesktopNotifications>(bus);
    connect(m_center.get(), &DesktopNotifications::actionInvoked, this,
            [this](const QString &tag, const QString &key, const QString &) { onAction(tag, key); });
    // Dismissed, expired or closed after its action: nothing to do but forget it.
    connect(m_center.get(), &DesktopNotifications::closed, this, &UpdateNotifications::forget);
    spawn(sweep(), this);
}

QCoro::Task<void> UpdateNotifications::sweep()
{
    QPointer<UpdateNotifications> self(this);
    QList<Record> left;
    for (const QString &text : m_settings.updateNotificationRecords()) {
        // A tag that yields a generation carries this launch's instance, so its notification
        // belongs to the running reminder and must not be swept.
        if (const std::optional<Record> record = Record::parse(text); record && !generation(record->tag)) {
            left.append(*record);
        }
    }
    if (left.isEmpty()) {
        co_return;
    }
    QString server;
    try {
        server = co_await m_center->serverIdentity();
    } catch (...) {
        server.clear(); // no server: nothing of theirs is shown
    }
    if (!self) {
        co_return;
    }
    for (const Record &record : std::as_const(left)) {
        // Ids are the server's own: another server (a new login) may show someone else's under it.
        if (record.server == server) {
            // takeDown() passes on only the tag, which this launch's center has not posted itself,
            // so the recorded server id is tied to it first.
            m_center->adopt(record.tag, record.id);
            takeDown(record.tag);
        } else {
            forget(record.tag);
        }
    }
}

void UpdateNotifications::post(const QString &version)
{
    const qint64 g = ++m_generation;
    m_waitingVersion = version;
    spawn(deliver(g, version), this);
}

QCoro::Task<void> UpdateNotifications::deliver(qint64 g, QString version)
{
    QPointer<UpdateNotifications> self(this);
    if (!m_center) {
        qCInfo(lcUpdate, "Notifications not allowed (%s); the tray carries the reminder",
               "no notification service");
        reportFailure(g, version);
        co_return;
    }
    // Entered before the wait below, so that a withdraw() arriving while the post is under way
    // already finds this generation and takes it down.
    m_outstanding.insert(g);
    DesktopNotification notification;
    notification.tag = identifier(g);
    notification.title = tr("Pallo %1 is available.").arg(version);
    notification.body = tr("Choose Update to see what's new.");
    notification.actions = {{kDefaultAction, QString()}, {kOpenAction, tr("Update")}};
    bool failed = false;
    QString failure;
    try {
        co_await m_center->post(notification);
    } catch (...) {
        failed = true;
        failure = currentExceptionMessage();
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        qCWarning(lcUpdate, "Posting the update notification for Pallo %s failed: %s; the tray carries the reminder",
                  qUtf8Printable(version), qUtf8Printable(failure));
        takeDown(takeUpTo(g, true));
        reportFailure(g, version);
    } else if (isCurrent(g)) {
        qCInfo(lcUpdate, "Posted the update notification for Pallo %s", qUtf8Printable(version));
        // Older notifications stay up until the new one is posted, so the reminder has no gap.
        // With 3 and 4 outstanding and g = 4, only 3 is taken down and 4 remains outstanding.
        takeDown(takeUpTo(g, false));
        spawn(remember(notification.tag), this);
    } else {
        qCInfo(lcUpdate, "The reminder for Pallo %s was over before the notification was registered; taking it down",
               qUtf8Printable(version));
        takeDown(takeUpTo(g, true));
    }
}

QCoro::Task<void> UpdateNotifications::remember(QString tag)
{
    QPointer<UpdateNotifications> self(this);
    const QString server = co_await m_center->serverIdentity();
    if (!self) {
        co_return;
    }
    const uint id = m_center->serverId(tag);
    if (id == 0) {
        co_return; // taken down meanwhile
    }
    // Read only after the wait: forget() may have rewritten the list meanwhile, and appending to
    // an earlier copy would bring removed records back.
    QStringList records = m_settings.updateNotificationRecords();
    records.append(Record{server, id, tag}.text());
    m_settings.setUpdateNotificationRecords(records);
}

void UpdateNotifications::withdraw()
{
    // A delivery still waiting for the server now finds its generation outdated when it resumes,
    // and takes its own notification down.
    ++m_generation;
    m_waitingVersion.reset();
    QSet<qint64> taken;
    taken.swap(m_outstanding);
    takeDown(taken);
}

bool UpdateNotifications::isCurrent(qint64 generation) const
{
    return m_waitingVersion && generation == m_generation;
}

QSet<qint64> UpdateNotifications::takeUpTo(qint64 generation, bool inclusive)
{
    QSet<qint64> taken;
    for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
        if (*it < generation || (inclusive && *it == generation)) {
            taken.insert(*it);
            it = m_outstanding.erase(it);
        } else {
            ++it;
        }
    }
    // The generation may already have left the set. If 1 is being posted when withdraw() runs, the
    // set is emptied and the counter moves to 2; when the post then completes, 1 must still be
    // returned here, or its notification would stay on screen.
    if (inclusive) {
        taken.insert(generation);
    }
    return taken;
}

void UpdateNotifications::takeDown(const QSet<qint64> &generations)
{
    for (const qint64 g : generations) {
        takeDown(identifier(g));
    }
}

void UpdateNotifications::takeDown(const QString &tag)
{
    forget(tag);
    if (m_center) {
        spawn(m_center->withdraw(tag), this);
    }
}

void UpdateNotifications::forget(const QString &tag)
{
    QStringList records = m_settings.updateNotificationRecords();
    // Records that cannot be parsed go as well, whatever tag was asked for, so damaged entries do
    // not pile up. The settings are written only if something was removed.
    const qsizetype removed = records.removeIf([&tag](const QString &text) {
        const std::optional<Record> record = Record::parse(text);
        return !record || record->tag == tag;
    });
    if (removed > 0) {
        m_settings.setUpdateNotificationRecords(records);
    }
}

void UpdateNotifications::reportFailure(qint64 g, const QString &version)
{
    // deliver() can fail before its first wait, when there is no center, so the callback is put
    // off to the event loop to keep it out of post(). By then another post() or withdraw() may
    // have run, which is why the generation is checked again.
    QTimer::singleShot(0, this, [this, g, version] {
        if (isCurrent(g)) {
            if (onPostFailed) {
                onPostFailed(version);
            }
        } else {
            qCInfo(lcUpdate, "The reminder for Pallo %s was over before it could fail; leaving it counted as announced",
                   qUtf8Printable(version));
        }
    });
}

void UpdateNotifications::onAction(const QString &tag, const QString &actionKey)
{
    if (!tag.startsWith(prefix())) {
        return;
    }
    Q_UNUSED(actionKey); // the click itself and "Update" both open the update
    const std::optional<qint64> g = generation(tag);
    if (!g) {
        qCInfo(lcUpdate, "An update notification left over from an earlier launch was clicked; clearing it "
                         "instead of opening the update");
        takeDown(tag);
    } else if (isCurrent(*g)) {
        QTimer::singleShot(0, this, [this] {
            if (onOpen) {
                onOpen();
            }
        });
    } else {
        qCInfo(lcUpdate, "An update notification was clicked after its reminder was over; clearing it instead "
                         "of opening the update");
        // takeDown(tag) clears the record and the notification but leaves the outstanding set
        // alone, so the generation is removed here.
        m_outstanding.remove(*g);
        takeDown(tag);
    }
}
