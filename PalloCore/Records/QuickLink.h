#pragma once

#include <QAnyStringView>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One saved link of a person: a titled web address of a known kind or a custom one.
struct QuickLink {
    enum class Kind { instagram, linkedin, x, custom };

    QUuid id;
    Kind kind = Kind::custom;
    QString title;
    QString url;

    static QString rawValue(Kind kind);
    // The kind whose raw value is exactly `raw`; nothing for any other text.
    static std::optional<Kind> kindFromRawValue(QAnyStringView raw);
    static QList<Kind> allKinds();

    friend bool operator==(const QuickLink &, const QuickLink &) = default;
};

size_t qHash(const QuickLink &link, size_t seed = 0);
