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
        Case kind = Case::user;
        QString model;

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
    Kind kind = Kind::note;
    QString text;
    // Set on entries made from calendar events only: held behind a pointer each, so that the
    // many entries without them stay small.
    CompactOptional<QString> calendarEventHash;
    CompactOptional<QStringList> calendarEventAliases;
    Source source;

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

size_t qHash(const Interaction::Source &source, size_t seed = 0);
size_t qHash(const Interaction &interaction, size_t seed = 0);
