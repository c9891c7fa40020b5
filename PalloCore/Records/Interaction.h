#pragma once

#include "PalloCore/Common/CompactOptional.h"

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
    enum class Kind { note, met, message, call, email, other };

    // Who produced the entry. `model` is meaningful only for `ai` and empty otherwise.
    struct Source {
        enum class Case { user, auto_, ai };
        // The text first: what follows `kind` is padding, where an entry keeps its own kind.
        QString model;
        Case kind = Case::user;

        Source() = default;
        Source(Case kind, const QString &model)
            : model(model), kind(kind)
        {
        }
        static Source user() { return {Case::user, {}}; }
        static Source auto_() { return {Case::auto_, {}}; }
        static Source ai(const QString &model) { return {Case::ai, model}; }

        // Same case and, for `ai`, the same model name.
        friend bool operator==(const Source &a, const Source &b)
        {
            return a.kind == b.kind && (a.kind != Case::ai || a.model == b.model);
        }
    };

    QUuid id;
    QDateTime date;
    QString text;
    // Set on entries made from calendar events only: held behind a pointer each, so that the
    // many entries without them stay small.
    CompactOptional<QString> calendarEventHash;
    CompactOptional<QStringList> calendarEventAliases;
    // Timelines hold entries by the hundred thousand: the kind takes the room the source leaves
    // unused at its end instead of eight bytes of its own.
    [[no_unique_address]] Source source;
    Kind kind = Kind::note;

    Interaction() = default;
    // Arguments in the order callers give them (source before the calendar fields).
    Interaction(const QUuid &id, const QDateTime &date, Kind kind, const QString &text, const Source &source,
                const std::optional<QString> &calendarEventHash = std::nullopt,
                const std::optional<QStringList> &calendarEventAliases = std::nullopt);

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
};

static_assert(sizeof(void *) != 8 || sizeof(Interaction) == 96, "an entry's kind shares its source's room");

size_t qHash(const Interaction::Source &source, size_t seed = 0);
size_t qHash(const Interaction &interaction, size_t seed = 0);
