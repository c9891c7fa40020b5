#pragma once

#include <QObject>
#include <QString>

#include <exception>

// The sync state shown to the user: idle, loading, or an error with its text.
struct SyncState {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString message MEMBER message)

public:
    enum class Kind { idle, loading, error };
    Q_ENUM(Kind)

    Kind kind = Kind::idle;
    // The user-facing text of an error; empty otherwise.
    QString message;

    static SyncState idle() { return {}; }
    static SyncState loading() { return {Kind::loading, {}}; }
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
