/*
 * Builds timeline entries and their sources, converts kinds to and from stored text, and hashes
 * entries. Each source keeps a number in place of its model name, with the text in one
 * process-wide, locked table. The calendar hash and aliases live together in an optional link,
 * present only while at least one of them is; the constructor and both setters keep this rule, and
 * the getters hand out shared absent values when there is no link.
 */
#include "PalloCore/Records/Interaction.h"

#include "PalloCore/Common/Text.h"

#include <array>
#include <deque>
#include <map>
#include <mutex>

namespace {
// kindFromRawValue() searches this list, so a kind missing here could be written but not read
// back.
constexpr std::array kinds{Interaction::Kind::note, Interaction::Kind::met,   Interaction::Kind::message,
                           Interaction::Kind::call, Interaction::Kind::email, Interaction::Kind::other};

// The one copy of each model name any source has held, for as long as the process runs, known by
// its number (1 and up): a timeline names a handful of models across many thousands of entries.
class ModelNames {
public:
    static ModelNames &shared()
    {
        static ModelNames names;
        return names;
    }

    // 0 for the empty name.
    quint32 numberOf(const QString &name)
    {
        if (name.isEmpty())
            return 0;
        const std::lock_guard lock(m_mutex);
        // The next number is the current count plus one, so number n sits at index n - 1. Names a,
        // b, a get 1, 2, 1: the repeat finds its entry and adds nothing.
        const auto [it, added] = m_numbers.try_emplace(name, quint32(m_names.size() + 1));
        if (added)
            m_names.push_back(name);
        return it->second;
    }

    const QString &name(quint32 number)
    {
        // Reading needs the lock too, since a push_back on another thread changes the deque's own
        // bookkeeping. The number must come from numberOf() and not be 0.
        const std::lock_guard lock(m_mutex);
        return m_names[number - 1]; // never moved: a deque's push_back leaves its elements in place
    }

private:
    std::mutex m_mutex;
    std::map<QString, quint32, std::less<>> m_numbers;
    std::deque<QString> m_names;
};

// The getters return references, so their fallback values must outlive the call.
const QString emptyText;
const std::optional<QString> noHash;
const std::optional<QStringList> noAliases;
} // namespace

Interaction::Source::Source(Case kind, const QString &model)
    : m_model(ModelNames::shared().numberOf(model)), kind(kind)
{
}

const QString &Interaction::Source::model() const
{
    return m_model ? ModelNames::shared().name(m_model) : emptyText;
}

Interaction::Interaction(const QUuid &id, const QDateTime &date, Kind kind, const QString &text,
                         const Source &source, const std::optional<QString> &calendarEventHash,
                         const std::optional<QStringList> &calendarEventAliases)
    : id(id), date(Text::wholeSeconds(date)), text(text), source(source), kind(kind)
{
    if (calendarEventHash || calendarEventAliases)
        m_calendar = CalendarLink{calendarEventHash, calendarEventAliases};
}

const std::optional<QString> &Interaction::calendarEventHash() const
{
    // The reference points into the link when there is one, so it ends when a setter drops the
    // link.
    return m_calendar ? m_calendar->eventHash : noHash;
}

const std::optional<QStringList> &Interaction::calendarEventAliases() const
{
    return m_calendar ? m_calendar->eventAliases : noAliases;
}

void Interaction::setCalendarEventHash(std::optional<QString> hash)
{
    if (!m_calendar) {
        if (!hash)
            return;
        m_calendar = CalendarLink();
    }
    m_calendar->eventHash = std::move(hash);
    // Clearing the last value drops the link: with hash h and no aliases, setting no hash removes
    // it; with aliases present it stays.
    if (!m_calendar->eventHash && !m_calendar->eventAliases)
        m_calendar.reset();
}

void Interaction::setCalendarEventAliases(std::optional<QStringList> aliases)
{
    if (!m_calendar) {
        if (!aliases)
            return;
        m_calendar = CalendarLink();
    }
    m_calendar->eventAliases = std::move(aliases);
    if (!m_calendar->eventHash && !m_calendar->eventAliases)
        m_calendar.reset();
}

QSet<QString> Interaction::calendarKeys() const
{
    // Hash and aliases merge into one set: hash a with aliases a, b gives a and b; no link gives
    // the empty set.
    QSet<QString> keys;
    if (const std::optional<QString> &hash = calendarEventHash())
        keys.insert(*hash);
    if (const std::optional<QStringList> &aliases = calendarEventAliases()) {
        for (const QString &alias : *aliases)
            keys.insert(alias);
    }
    return keys;
}

QString Interaction::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("note");
    case Kind::met:
        return QStringLiteral("met");
    case Kind::message:
        return QStringLiteral("message");
    case Kind::call:
        return QStringLiteral("call");
    case Kind::email:
        return QStringLiteral("email");
    case Kind::other:
        return QStringLiteral("other");
    }
    return {};
}

std::optional<Interaction::Kind> Interaction::kindFromRawValue(QAnyStringView raw)
{
    // Read for every timeline entry of the records file: no list of kinds made each time.
    for (Kind kind : kinds) {
        if (QAnyStringView::equal(rawValue(kind), raw))
            return kind;
    }
    return std::nullopt;
}

QList<Interaction::Kind> Interaction::allKinds() { return QList<Kind>(kinds.begin(), kinds.end()); }

QString Interaction::sourceKindText(Source::Case kind)
{
    switch (kind) {
    case Source::Case::user:
        return QStringLiteral("user");
    case Source::Case::auto_:
        return QStringLiteral("auto");
    case Source::Case::ai:
        return QStringLiteral("ai");
    }
    return {};
}

size_t qHash(const Interaction::Source &source, size_t seed)
{
    // The model counts only for an ai source; other sources of one kind hash alike whatever model
    // they hold.
    return qHashMulti(seed, int(source.kind),
                      source.kind == Interaction::Source::Case::ai ? source.model() : QString());
}

size_t qHash(const Interaction &interaction, size_t seed)
{
    seed = qHashMulti(seed, interaction.id, interaction.date, int(interaction.kind), interaction.text);
    const std::optional<QString> &hash = interaction.calendarEventHash();
    const std::optional<QStringList> &aliases = interaction.calendarEventAliases();
    // Presence is hashed beside the value, so that an absent hash and an empty one feed in
    // different input, and likewise an absent and an empty alias list.
    seed = qHashMulti(seed, hash.has_value(), hash.value_or(QString()));
    seed = qHashMulti(seed, aliases.has_value());
    if (aliases)
        seed = qHashRange(aliases->cbegin(), aliases->cend(), seed);
    return qHash(interaction.source, seed);
}
