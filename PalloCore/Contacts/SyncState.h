#pragma once

#include <QObject>
#include <QString>

#include <exception>

// The sync state shown to the user: idle, loading (with how far the address book has been read,
// when known), or an error with its text.
struct SyncState {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(qsizetype loaded MEMBER loaded)
    Q_PROPERTY(qsizetype total MEMBER total)

public:
    enum class Kind { idle, loading, error };
    Q_ENUM(Kind)

    Kind kind = Kind::idle;
    // The user-facing text of an error; empty otherwise.
    QString message;
    // While loading: the contacts read so far and how many there are in all (-1 while unknown).
    qsizetype loaded = 0;
    qsizetype total = -1;

    static SyncState idle() { return {}; }
    static SyncState loading(qsizetype loaded = 0, qsizetype total = -1)
    {
        return {Kind::loading, {}, loaded, total};
    }
    static SyncState error(QString message) { return {Kind::error, std::move(message)}; }

    bool isError() const { return kind == Kind::error; }

    // The three texts of address-book failures.
    static QString contactsDeniedText() { return QStringLiteral("Address book unavailable"); }
    static QString contactsRestrictedText() { return QStringLiteral("Contacts access is restricted"); }
    static QString timedOutText() { return QStringLiteral("Contacts took too long to respond"); }

    friend bool operator==(const SyncState &, const SyncState &) = default;
};

// The text the sync state shows for `failure`: the three texts above for denied, restricted and
// timed-out address books, the failure's own message for anything else.
QString contactsErrorMessage(const std::exception_ptr &failure);
