#pragma once

#include "PalloCore/Common/CompactOptional.h"
#include "PalloCore/Common/CompactText.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One entry of a person's timeline: a contact with the person or a note about them.
// A plain value; `date` is held to whole seconds (the constructor truncates it) so that a value
// written to the records file and read back is equal to the original.
struct Interaction {
    // What happened. Every kind except `note` counts as a contact with the person.
    enum class Kind : quint8 { note, met, message, call, email, other };

    // Who produced the entry. The model's name is meaningful only for `ai` and empty otherwise.
    struct Source {
        enum class Case : quint8 { user, auto_, ai };

        Source() = default;
        Source(Case kind, const QString &model);
        static Source user() { return {Case::user, {}}; }
        static Source auto_() { return {Case::auto_, {}}; }
        static Source ai(const QString &model) { return {Case::ai, model}; }

        // The model's name (empty for none).
        const QString &model() const;

        // Same case and, for `ai`, the same model name.
        friend bool operator==(const Source &a, const Source &b)
        {
            return a.kind == b.kind && (a.kind != Case::ai || a.m_model == b.m_model);
        }

    private:
        // The number of the one copy of the name kept for every entry naming that model (models
        // are few and entries many): equal names have the same number. 0 for none.
        quint32 m_model = 0;

    public:
        // After the name: what follows `kind` is padding, where an entry keeps its own kind.
        Case kind = Case::user;
    };

    // What ties an entry to the calendar event it was made from.
    struct CalendarLink {
        std::optional<QString> eventHash;
        std::optional<QStringList> eventAliases;
        friend bool operator==(const CalendarLink &, const CalendarLink &) = default;
    };

    QUuid id;
    QDateTime date;
    // Timelines hold texts by the hundred thousand, most of them a byte per character.
    CompactText text;
    // Timelines hold entries by the hundred thousand: the kind takes the room the source leaves
    // unused at its end instead of eight bytes of its own.
    [[no_unique_address]] Source source;
    Kind kind = Kind::note;

    Interaction() = default;
    // Arguments in the order callers give them (source before the calendar fields).
    Interaction(const QUuid &id, const QDateTime &date, Kind kind, const QString &text, const Source &source,
                const std::optional<QString> &calendarEventHash = std::nullopt,
                const std::optional<QStringList> &calendarEventAliases = std::nullopt);

    // Set on entries made from calendar events only.
    const std::optional<QString> &calendarEventHash() const;
    const std::optional<QStringList> &calendarEventAliases() const;
    void setCalendarEventHash(std::optional<QString> hash);
    void setCalendarEventAliases(std::optional<QStringList> aliases);
    // The event hash and every alias, duplicates collapsed.
    QSet<QString> calendarKeys() const;

    // "note", "met", … for each kind.
    static QString rawValue(Kind kind);
    // The kind whose raw value is exactly `raw`; nothing for any other text.
    static std::optional<Kind> kindFromRawValue(QAnyStringView raw);
    static QList<Kind> allKinds();
    static bool isContact(Kind kind) { return kind != Kind::note; }

    // "user", "auto" or "ai".
    static QString sourceKindText(Source::Case kind);

    friend bool operator==(const Interaction &, const Interaction &) = default;

private:
    // Both calendar fields behind one pointer, null when neither is set: nearly every entry has
    // neither, and stays small.
    CompactOptional<CalendarLink> m_calendar;
};

static_assert(sizeof(Interaction::Source) == 8, "a source's name is a number");
static_assert(sizeof(void *) != 8 || sizeof(Interaction) == 48,
              "an entry's text is one pointer, its kind in its source's room");

size_t qHash(const Interaction::Source &source, size_t seed = 0);
size_t qHash(const Interaction &interaction, size_t seed = 0);
