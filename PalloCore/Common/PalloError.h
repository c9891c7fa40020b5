#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QString>

// The core's own failures, one case each. Every case has a fixed user-visible message() (empty only
// for an empty ready-made payload); screens show it unchanged. Thrown by value, caught by const
// reference, propagated through co_await.
class PalloError : public UserFacingError {
public:
    enum class Case {
        starredLimitReached,
        customLinkLimitReached,
        invalidURL,
        notFound,
        duplicateTag,
        aiUnavailable,
        aiOptedOut,
        aiResponseInvalid,
        network,
        contactsDenied,
        contactsRestricted,
        timedOut,
        storeCorrupt,
    };

    static PalloError starredLimitReached(int max);
    static PalloError customLinkLimitReached(int max);
    static PalloError invalidURL(const QString &address);
    static PalloError notFound(const QString &contactId);
    static PalloError duplicateTag(const QString &name);
    static PalloError aiUnavailable(const QString &message);
    static PalloError aiOptedOut(const QString &displayName);
    static PalloError aiResponseInvalid(const QString &message);
    static PalloError network(int status, const QString &message);
    static PalloError contactsDenied();
    static PalloError contactsRestricted();
    static PalloError timedOut();
    static PalloError storeCorrupt();

    Case kind() const { return m_case; }
    // The integer payload: the limit of the two limit cases, the status of `network`; 0 otherwise.
    int number() const { return m_number; }
    // The text payload of the text cases and of `network`; empty otherwise.
    const QString &text() const { return m_text; }

    friend bool operator==(const PalloError &a, const PalloError &b)
    {
        return a.m_case == b.m_case && a.m_number == b.m_number && a.m_text == b.m_text;
    }

private:
    PalloError(Case c, int number, QString text);
    static QString messageFor(Case c, int number, const QString &text);

    Case m_case;
    int m_number = 0;
    QString m_text;
};
