#pragma once

#include "PalloCore/Search/SearchHit.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// The kinds of section the search list groups its rows in.
namespace SearchSectionQml {
Q_NAMESPACE
QML_NAMED_ELEMENT(SearchSection)
enum class Value { starred, recent, reachOut, tags, results, alsoMatches, ranked, justHappened };
Q_ENUM_NS(Value)
} // namespace SearchSectionQml
using SearchSection = SearchSectionQml::Value;

// The title of a section's header: "Starred", "Recent", "Reach out", "Circles", "Results", "Also
// matches", "Ranked", "Just happened".
QString sectionTitle(SearchSection section);

// How the search selection last moved: by the keyboard (arrows, typing) or by the pointer.
enum class SelectionMode { keyboard, mouse };

// One line of the search list: a plain value, compared field by field. `id` is the row's
// identity (a contact id, "ranked:<contact id>", "tag:<circle id>" or "moment:<moment id>").
// The title is its text and the parts of it set in the emphasised weight (matched name parts).
struct SearchRowItem {
    QString id;
    SearchSection section = SearchSection::results;
    std::optional<QString> profileID;
    std::optional<QString> tagID;
    QString title;
    QList<NameRange> titleEmphasis; // sorted, on character boundaries, within the title
    std::optional<QString> subtitle;
    std::optional<QString> badge;
    std::optional<QString> reason; // why the row is listed; not drawn

    // The title as styled text: the text escaped, each emphasised part in bold. A name holding
    // markup shows as typed.
    QString titleMarkup() const;

    friend bool operator==(const SearchRowItem &, const SearchRowItem &) = default;
};

size_t qHash(const SearchRowItem &row, size_t seed = 0);

// The emphasis of `ranges` over `text` that can be drawn: ranges with both bounds on character
// boundaries inside the text and a non-empty extent, in order.
QList<NameRange> drawableRanges(const QString &text, const QList<NameRange> &ranges);

// One section of the list with its rows, as the sections are built.
struct SearchSectionRows {
    SearchSection section;
    QList<SearchRowItem> rows;
    friend bool operator==(const SearchSectionRows &, const SearchSectionRows &) = default;
};
