// Ask: the AI service ranks people for the question in the query field.

#include "Pallo/Search/SearchViewModel.h"

#include "Pallo/Navigation/AppRouter.h"
#include "PalloCore/AI/AIProvider.h"
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/MemoryContextBuilder.h"

#include <QCoreApplication>
#include <QPointer>

// Puts one question to the AI service and shows the people it ranks. ask() gathers people with
// askCandidates(), waits for the service, and passes the answer through rankedRows() and
// rankedRow() to showRanked(). The query and the data version are noted before the wait and
// compared after it, so an answer to an older query or older data is not shown. m_isAsking stays
// set for the whole run, which keeps a second question from starting.
QString SearchViewModel::askOutdatedText()
{
    return QCoreApplication::translate("SearchViewModel",
                                       "Your people changed while Pallo was thinking. Ask again.");
}

QCoro::Task<void> SearchViewModel::ask()
{
    const QString question = m_query.trimmed();
    if (!m_services.ai.isEnabled() || question.isEmpty() || m_isAsking) {
        co_return;
    }
    setAsking(true);
    const QList<Profile> candidates = askCandidates();
    if (candidates.isEmpty()) {
        setAsking(false);
        co_return;
    }
    const qint64 version = m_services.sync.dataVersion();
    // The untrimmed text is kept, so even an added trailing space counts as typing on.
    const QString asked = m_query;
    QPointer<SearchViewModel> self(this);
    std::optional<QList<RankedCandidate>> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_services.ai.rank(question, candidates);
    } catch (...) {
        // The error is only held here. Reporting it reads m_services, and this object may have
        // gone during the wait, so the check on self has to come first.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_services.router.showBanner(BannerState::warning(AIService::errorMessage(failure)));
    } else if (m_query != asked) {
        // The user typed on: the results of the newer text stay, without a word.
    } else if (m_services.sync.dataVersion() != version) {
        // The rows would name people as they were; saying so beats a silent nothing.
        m_services.router.showBanner(BannerState::info(askOutdatedText()));
    } else {
        showRanked(rankedRows(*answer));
    }
    setAsking(false);
}

QList<Profile> SearchViewModel::askCandidates() const
{
    const QList<Profile> profiles = m_services.sync.profiles();
    struct Match {
        QString id;
        int score;
    };
    QList<Match> matches;
    for (const Profile &profile : profiles) {
        int score = 0;
        for (const Interaction &memory : MemoryContextBuilder::memories(profile)) {
            // A person's score is their best single memory, not a sum: memories sharing 1, 3 and 2
            // terms with the query give 3.
            score = std::max(score, MemoryContextBuilder::sharedTermCount(memory.text, m_query));
        }
        if (score >= 1) {
            matches.append({profile.person->id, score});
        }
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });

    // The first mention of an id fixes its place: rows on screen, then memory matches, then
    // everyone else. Row B, matches A and B, and profiles A, B and C give B, A, C, so a cut at
    // askLimit falls on the unmatched people first.
    QStringList ids;
    QSet<QString> seen;
    const auto add = [&](const QString &id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    };
    for (const SearchRowItem &row : m_flat) {
        if (row.profileID) {
            add(*row.profileID);
        }
    }
    for (const Match &match : matches) {
        add(match.id);
    }
    for (const Profile &profile : profiles) {
        add(profile.person->id);
    }

    // Whoever is kept off cloud AI is not offered to a provider that leaves this computer (the
    // cloud one, or a model server elsewhere), so the 40 places go to people who may be sent.
    const std::shared_ptr<AIProvider> provider = m_services.ai.provider();
    // With no provider at hand the setting decides, and only claude then counts as cloud.
    const bool cloud =
        provider ? provider->leavesDevice() : m_services.settings.aiProvider() == AIProviderID::claude;
    QList<Profile> candidates;
    for (const QString &id : ids) {
        const Profile *found = findProfile(id);
        if (!found || (cloud && found->record->aiCloudOptOut)) {
            continue;
        }
        candidates.append(*found);
        if (candidates.size() == askLimit) {
            break;
        }
    }
    return candidates;
}

QList<SearchRowItem> SearchViewModel::rankedRows(const QList<RankedCandidate> &answer) const
{
    QList<SearchRowItem> rows;
    for (const RankedCandidate &candidate : answer) {
        if (std::optional<SearchRowItem> row = rankedRow(candidate)) {
            rows.append(std::move(*row));
        }
    }
    return rows;
}

std::optional<SearchRowItem> SearchViewModel::rankedRow(const RankedCandidate &candidate) const
{
    // An id in the answer that matches nobody gives no row; rankedRows() leaves it out and keeps
    // the order of the rest.
    const std::optional<Profile> found = profile(candidate.id);
    if (!found) {
        return std::nullopt;
    }
    SearchRowItem row;
    // The prefix keeps this id apart from the bare contact id that personRow() gives a row for the
    // same person.
    row.id = QStringLiteral("ranked:") + candidate.id;
    row.section = SearchSection::ranked;
    row.profileID = candidate.id;
    row.title = found->person->displayName();
    row.subtitle = candidate.reason;
    row.reason = candidate.reason;
    return row;
}
