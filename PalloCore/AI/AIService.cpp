/*
 * Runs the AI operations on the provider chosen in the settings and publishes their state: busy,
 * last error, last provider and whether data left the computer. An operation calls begin(), which
 * checks permission and raises busy, then setProvenance(), then hands its work to tracked(), which
 * records the outcome. Once begin() has returned, succeeded() or failed() must follow, or busy
 * stays raised. The coroutines in the anonymous namespace turn a provider's raw answer into what
 * the caller gets, and whatever they throw passes through tracked() as a failed call.
 */
#include "PalloCore/AI/AIService.h"

#include "PalloCore/AI/AnswerChecks.h"
#include "PalloCore/AI/ClaudeProvider.h"
#include "PalloCore/AI/JSONValue.h"
#include "PalloCore/AI/LocalModelProvider.h"
#include "PalloCore/AI/PersonContextBuilder.h"
#include "PalloCore/AI/PersonMentions.h"
#include "PalloCore/AI/ProposalBuilder.h"
#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/PalloError.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/Profile.h"
#include "PalloCore/Records/SecretStore.h"
#include "PalloCore/Records/SettingsStore.h"
#include "PalloCore/Search/MemoryContextBuilder.h"

#include <QLocale>
#include <QSet>

namespace {

// The extracted profile is thrown away: an answer that arrives without an exception is the whole
// proof of a connection.
QCoro::Task<QString> connected(QCoro::Task<ExtractedProfile> extraction)
{
    co_await std::move(extraction);
    co_return QStringLiteral("Connected");
}

// A briefing too long for its card is refused, never stored; hidden controls are removed.
QCoro::Task<Briefing> showable(QCoro::Task<Briefing> answer)
{
    // Cleaning comes before the check, so the check judges the text that will be shown. A refusal
    // thrown here makes the whole call fail in tracked().
    Briefing briefing = co_await std::move(answer);
    briefing.summary = Text::withoutHiddenControls(briefing.summary);
    briefing.opener = Text::withoutHiddenControls(briefing.opener);
    AnswerChecks::requireShowable(briefing);
    co_return briefing;
}

// A provider that leaves this computer answered about `name`: refused when that names someone
// kept off cloud AI (the answer is dropped, nothing of it is offered).
void refuseKeptOff(const AIProvider &provider, const std::optional<QString> &name, const QList<Profile> &people)
{
    // A local provider's answer passes unchecked, which is why callers may hand in an empty list
    // of people for it. An answer without a name has nothing to compare.
    if (!provider.leavesDevice() || !name)
        return;
    if (const std::optional<QString> keptOff = AIService::keptOffCloudNamedIn(*name, people))
        throw PalloError::aiOptedOut(*keptOff);
}

std::optional<QString> extractedName(const ExtractedProfile &extracted)
{
    // With only a given name "Ada" the joined text is "Ada " and trims to "Ada". With neither part
    // a lone space remains, which trims to empty and counts as no name.
    const QString name =
        Text::trimmed(extracted.givenName.value_or(QString()) + u' ' + extracted.familyName.value_or(QString()));
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// Parameters are taken by value so that the coroutine's frame owns them across the wait. The name
// check stands before the proposal is built, so a refused answer produces none.
QCoro::Task<Proposal> enrichWith(std::shared_ptr<AIProvider> provider, QString text, Profile profile,
                                 QList<Profile> people)
{
    const ExtractedProfile extracted = co_await provider->extract(std::move(text));
    refuseKeptOff(*provider, extractedName(extracted), people);
    Proposal proposal = ProposalBuilder::fromExtraction(extracted, profile, Interaction::Source::ai(provider->modelName()),
                                                        provider->leavesDevice());
    proposal.providerName = provider->displayName();
    co_return proposal;
}

// The name the model suggests, as the picker's one-line field takes it.
std::optional<QString> oneLineName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    return Text::collapsedWhitespace(Text::withoutHiddenControls(*name));
}

QCoro::Task<AIService::CaptureProposal> captureWith(std::shared_ptr<AIProvider> provider, QString text,
                                                    std::optional<Profile> profile, std::optional<PersonContext> ctx,
                                                    QString today, QDateTime now, QList<Profile> people)
{
    const CaptureResult result = co_await provider->parseCapture(std::move(text), std::move(ctx), std::move(today));
    refuseKeptOff(*provider, result.personName, people);
    // Without a profile the proposal is built against an empty person and carries no person id;
    // the suggested name travels beside it in the capture.
    const Profile person = profile ? *profile : Profile(Person(), SharedRecord());
    const std::optional<QString> personID = profile ? std::optional<QString>(profile->id()) : std::nullopt;
    AIService::CaptureProposal capture{
        ProposalBuilder::fromCapture(result, person, personID, now,
                                     Interaction::Source::ai(provider->modelName()),
                                     provider->leavesDevice()),
        oneLineName(result.personName)};
    capture.proposal.providerName = provider->displayName();
    co_return capture;
}

QCoro::Task<QList<RankedCandidate>> rankWith(std::shared_ptr<AIProvider> provider, QString query,
                                             QList<CandidateSummary> candidates, QList<Profile> offered)
{
    // The query is copied rather than moved because the snippets below still need it.
    const QList<RankedCandidate> answer = co_await provider->rank(query, std::move(candidates));
    // Maps an id to its place in `offered`; for a repeated id the first place wins.
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < offered.size(); ++i) {
        if (!index.contains(offered.at(i).id()))
            index.insert(offered.at(i).id(), i);
    }
    QSet<QString> taken;
    QList<RankedCandidate> kept;
    // The model's order is kept, but an id that was not offered, or was already taken, is skipped.
    // With A and B offered, the answer B, X, B, A becomes B, A.
    for (const RankedCandidate &entry : answer) {
        const auto found = index.constFind(entry.id);
        if (found == index.cend() || taken.contains(entry.id))
            continue;
        taken.insert(entry.id);
        // Words from the person's own saved memories are preferred as the reason; the model's
        // reason is used only when no snippet is found.
        const std::optional<QString> snippet = MemoryContextBuilder::snippet(offered.at(*found), query);
        kept.append({entry.id, Text::withoutHiddenControls(snippet.value_or(entry.reason))});
    }
    co_return kept;
}

// Only aiUnavailable counts as refused before sending. For any other error the data may have gone
// out, so the answer is false and the provenance stays as it was set.
bool refusedBeforeSending(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PalloError &failure) {
        return failure.kind() == PalloError::Case::aiUnavailable;
    } catch (...) {
        return false;
    }
}

} // namespace

AIService::AIService(SettingsStore &settings, std::shared_ptr<SecretStore> secrets, ProviderFactory makeProviders,
                     QTimeZone timeZone, QObject *parent)
    : QObject(parent), m_settings(settings), m_secrets(std::move(secrets)), m_makeProviders(std::move(makeProviders)),
      m_timeZone(std::move(timeZone))
{
    // isEnabled() reads the settings directly and keeps no copy, so the settings' signal is simply
    // passed on.
    connect(&m_settings, &SettingsStore::aiEnabledChanged, this, &AIService::isEnabledChanged);
}

AIService::ProviderFactory AIService::standardProviders(SettingsStore &settings, std::shared_ptr<SecretStore> secrets,
                                                        std::shared_ptr<HTTPTransport> http)
{
    // The returned factory can outlive the settings. It then yields an empty table, which
    // provider() turns into null and begin() into an error. While they live, models and addresses
    // are read on each call, so a changed setting applies from the next operation.
    QPointer<SettingsStore> source(&settings);
    return [source, secrets = std::move(secrets), http = std::move(http)]() {
        ProviderTable table;
        if (!source)
            return table;
        // The key is passed as a function, so the secret store is read when the provider asks, not
        // when the table is built.
        ClaudeProvider::APIKeySource apiKey = [secrets]() { return secrets->read(apiKeyAccount()); };
        table.insert(AIProviderID::claude, std::make_shared<ClaudeProvider>(apiKey, source->claudeReasoningModel(),
                                                                            source->claudeFastModel(), http));
        table.insert(AIProviderID::onDevice, std::make_shared<LocalModelProvider>(source->localModelBaseURL(),
                                                                                  source->localChatModel(), http));
        return table;
    };
}

bool AIService::isEnabled() const { return m_settings.aiEnabled(); }

std::shared_ptr<AIProvider> AIService::provider() const
{
    if (!m_makeProviders)
        return nullptr;
    // A provider missing from the table comes back as a null pointer, which callers must check.
    return m_makeProviders().value(m_settings.aiProvider());
}

QCoro::Task<AIAvailability> AIService::availability()
{
    // Does not go through begin(), so asking for availability changes neither busy nor the last
    // error.
    if (!m_settings.aiEnabled())
        co_return AIAvailability::unavailable(QStringLiteral("AI is turned off"));
    const std::shared_ptr<AIProvider> chosen = provider();
    if (!chosen)
        co_return AIAvailability::unavailable(QStringLiteral("No AI provider available"));
    co_return co_await chosen->availability();
}

QCoro::Task<void> AIService::refreshAvailability()
{
    // The service may be destroyed during the wait, so it is touched afterwards only through this
    // guarded pointer.
    QPointer<AIService> self(this);
    const AIAvailability answer = co_await availability();
    if (self && self->m_availability != answer) {
        self->m_availability = answer;
        Q_EMIT self->availabilityChanged();
    }
}

// The gate before every operation. `person` is whom the call is about and `text` is what the user
// wrote; either may be null, which skips its check. A refusal is stored as the last error and
// rethrown before busy is raised, so the caller has nothing to undo.
std::shared_ptr<AIProvider> AIService::begin(const Profile *person, const QString *text)
{
    std::shared_ptr<AIProvider> chosen;
    try {
        if (!m_settings.aiEnabled())
            throw PalloError::aiUnavailable(QStringLiteral("AI is turned off"));
        chosen = provider();
        if (!chosen)
            throw PalloError::aiUnavailable(QStringLiteral("No AI provider available"));
        if (chosen->leavesDevice() && person && person->record->aiCloudOptOut)
            throw PalloError::aiOptedOut(person->displayName());
        // Catches a person who is only mentioned in the text, not passed as `person`. Without a
        // people source no names are searched.
        if (chosen->leavesDevice() && text && m_people) {
            if (const std::optional<QString> named = keptOffCloudNamedIn(*text, m_people()))
                throw PalloError::aiOptedOut(*named);
        }
    } catch (...) {
        setLastError(errorMessage(std::current_exception()));
        throw;
    }
    setBusy(true);
    // Starts from "nothing left"; setProvenance() raises it again for a call that really goes to a
    // provider. A briefing answered from the cache therefore reports false.
    setLastLeftDevice(false);
    return chosen;
}

void AIService::setProvenance(const AIProvider &chosen)
{
    setLastLeftDevice(chosen.leavesDevice());
    setLastProviderName(chosen.displayName());
}

void AIService::succeeded()
{
    // The error is cleared first, so a handler of isBusyChanged already reads an empty one.
    setLastError(QString());
    setBusy(false);
}

void AIService::failed(const QString &message)
{
    setBusy(false);
    setLastError(message);
}

// Awaits `work` and records its outcome before passing on the value or the exception, so a caller
// that resumes finds the state up to date. It reaches the service only through `self`: if the
// service is gone, the result is still delivered and just the bookkeeping is skipped.
template <typename T>
QCoro::Task<T> AIService::tracked(QPointer<AIService> self, std::shared_ptr<AIProvider> provider, QCoro::Task<T> work)
{
    Q_UNUSED(provider) // held until the work ends
    try {
        T value = co_await std::move(work);
        if (self)
            self->succeeded();
        co_return value;
    } catch (...) {
        if (self) {
            // A provider that refuses before it sends (no key, an address it may not use) sent
            // nothing: the last call did not leave this computer.
            if (refusedBeforeSending(std::current_exception()))
                self->setLastLeftDevice(false);
            self->failed(errorMessage(std::current_exception()));
        }
        throw;
    }
}

QCoro::Task<Briefing> AIService::briefing(Profile profile, QDateTime now)
{
    // The gate comes before the cache, so a person opted out of cloud AI is refused under a cloud
    // provider even when a briefing is stored.
    const std::shared_ptr<AIProvider> chosen = begin(&profile);
    const CompactOptional<BriefingCache> &cache = profile.record->briefingCache;
    // A stored briefing counts only while both the person's content and the model are unchanged.
    // This path sends nothing, so it skips setProvenance() and calls succeeded() itself to lower
    // the busy flag raised by begin().
    if (cache && cache->contentHash == profile.contentHash() && cache->model == chosen->modelName()) {
        succeeded();
        co_return Briefing{Text::withoutHiddenControls(cache->summary),
                           Text::withoutHiddenControls(cache->opener)};
    }
    // Must come before the provider call below: a QCoro task starts running as soon as it is
    // created, not when it is awaited.
    setProvenance(*chosen);
    const PersonContext context = PersonContextBuilder::build(profile, now);
    co_return co_await tracked(QPointer<AIService>(this), chosen, showable(chosen->briefing(context)));
}

BriefingCache AIService::briefingCache(const Briefing &briefing, const Profile &profile, const QDateTime &now) const
{
    // Names the provider selected at the moment of this call, built just to be asked for its
    // names.
    return briefingCache(briefing, profile, now, provider().get());
}

BriefingCache AIService::briefingCache(const Briefing &briefing, const Profile &profile, const QDateTime &now,
                                       const AIProvider *chosen)
{
    // Without a provider the model and provider names are empty and the briefing is marked as not
    // having left the device.
    return BriefingCache(profile.contentHash(), briefing.summary, briefing.opener, now,
                         chosen ? chosen->modelName() : QString(), chosen && chosen->leavesDevice(),
                         chosen ? chosen->displayName() : QString());
}

QCoro::Task<QString> AIService::testConnection()
{
    const std::shared_ptr<AIProvider> chosen = begin(nullptr);
    setProvenance(*chosen);
    // A fixed text is sent, with nothing about any person in it.
    co_return co_await tracked(QPointer<AIService>(this), chosen,
                               connected(chosen->extract(QStringLiteral("Pallo connection test"))));
}

QCoro::Task<Proposal> AIService::enrichProposal(QString text, Profile profile)
{
    const std::shared_ptr<AIProvider> chosen = begin(&profile, &text);
    setProvenance(*chosen);
    // The list is fetched only for a cloud provider, since refuseKeptOff() ignores it otherwise.
    // It is taken before sending, so the answer is checked against the people as they were then.
    QList<Profile> people = chosen->leavesDevice() && m_people ? m_people() : QList<Profile>();
    co_return co_await tracked(QPointer<AIService>(this), chosen,
                               enrichWith(chosen, std::move(text), std::move(profile), std::move(people)));
}

QCoro::Task<AIService::CaptureProposal> AIService::captureProposal(QString text, std::optional<Profile> profile,
                                                                   QDateTime now)
{
    const std::shared_ptr<AIProvider> chosen = begin(profile ? &*profile : nullptr, &text);
    QList<Profile> people = chosen->leavesDevice() && m_people ? m_people() : QList<Profile>();
    // Built here, before `profile` is moved into captureWith(). Without a profile the model gets
    // no context.
    std::optional<PersonContext> context;
    if (profile)
        context = PersonContextBuilder::build(*profile, now);
    setProvenance(*chosen);
    const QString today = dayString(now);
    co_return co_await tracked(QPointer<AIService>(this), chosen,
                               captureWith(chosen, std::move(text), std::move(profile), std::move(context), today, now,
                                           std::move(people)));
}

QCoro::Task<QString> AIService::draft(Profile profile, Channel channel, std::optional<QString> intent)
{
    const std::shared_ptr<AIProvider> chosen = begin(&profile);
    setProvenance(*chosen);
    const PersonContext context = PersonContextBuilder::build(profile, QDateTime::currentDateTimeUtc());
    const QString written = co_await tracked(QPointer<AIService>(this), chosen,
                                             chosen->draftMessage(context, channel, std::move(intent)));
    // Runs after tracked(), so busy has already fallen when the draft is cleaned.
    co_return Text::withoutHiddenControls(written);
}

QCoro::Task<QList<RankedCandidate>> AIService::rank(QString query, QList<Profile> profiles)
{
    const std::shared_ptr<AIProvider> chosen = begin(nullptr);
    QList<Profile> offered;
    for (Profile &profile : profiles) {
        // The limit counts people offered, not people looked at: those skipped below for their
        // opt-out use up no place.
        if (offered.size() == maxRankingCandidates)
            break;
        if (chosen->leavesDevice() && profile.record->aiCloudOptOut)
            continue;
        // Moves the profile out, so `profiles` must not be read after this loop. `offered` later
        // tells rankWith() which ids are valid.
        offered.append(std::move(profile));
    }
    QList<CandidateSummary> candidates;
    candidates.reserve(offered.size());
    for (const Profile &profile : std::as_const(offered)) {
        QString line = candidateLine(profile);
        const QString memories = MemoryContextBuilder::rankingMemories(profile, query);
        if (!memories.isEmpty())
            line += QStringLiteral(" \u00B7 Saved user memories: ") + memories;
        candidates.append({profile.id(), profile.displayName(), line});
    }
    setProvenance(*chosen);
    co_return co_await tracked(QPointer<AIService>(this), chosen,
                               rankWith(chosen, std::move(query), std::move(candidates), std::move(offered)));
}

QString AIService::errorMessage(std::exception_ptr error)
{
    // Rethrowing is how the type behind an exception_ptr is found. The first matching clause wins:
    // an opt-out gets its own sentence around the person's name, other known errors bring their
    // own message, and anything that is not a std::exception gets a general text.
    try {
        std::rethrow_exception(error);
    } catch (const PalloError &failure) {
        if (failure.kind() == PalloError::Case::aiOptedOut)
            return tr("%1 is opted out of cloud AI").arg(failure.text());
        return failure.message();
    } catch (const UserFacingError &failure) {
        return failure.message();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return unexpectedErrorText();
    }
}

std::optional<QString> AIService::keptOffCloudNamedIn(const QString &text, const QList<Profile> &people)
{
    // Prepared at the first opted-out person and reused for the rest, so a list without any costs
    // no text work. The first match in list order is returned.
    std::optional<PersonMentions::Said> said;
    for (const Profile &profile : people) {
        if (!profile.record->aiCloudOptOut)
            continue;
        // Judged as it would be sent: a name split by a control or mark that the request leaves
        // out is her name on the wire. And as it shows: a name a right-to-left override turns
        // round is hers to the reader.
        if (!said)
            said.emplace(JSONValue::sentText(PersonMentions::withShownOrder(text)));
        if (PersonMentions(profile).foundIn(*said))
            return profile.displayName();
    }
    return std::nullopt;
}

QString AIService::chosenProviderName(const SettingsStore &settings)
{
    // Answers from the settings alone, without building a provider. Anything but Claude is named
    // after the local server's address.
    if (settings.aiProvider() == AIProviderID::claude)
        return ClaudeProvider::name();
    return LocalModelProvider::serverName(settings.localModelBaseURL());
}

QString AIService::candidateLine(const Profile &profile)
{
    const std::optional<QString> tags =
        profile.record->tags.isEmpty() ? std::nullopt : std::optional<QString>(profile.record->tags.join(QStringLiteral(", ")));
    QStringList parts;
    // Missing and empty parts are left out, so no separator stands alone: role "Engineer", no
    // school and tags "climbing, work" give "Engineer · climbing, work".
    for (const std::optional<QString> &part :
         {profile.roleLine(), profile.schoolLine(), tags, std::optional<QString>(profile.record->details.howWeMet)}) {
        if (part && !part->isEmpty())
            parts.append(*part);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString AIService::dayString(const QDateTime &now) const
{
    // The day depends on the service's time zone: 23:30 UTC on 3 April is 2025-04-04 at UTC+2 if
    // the year is 2025. The C locale keeps the digits plain whatever the user's language.
    return QLocale::c().toString(now.toTimeZone(m_timeZone).date(), QStringLiteral("yyyy-MM-dd"));
}

void AIService::setBusy(bool value)
{
    // This setter and the three below store the value before they emit, so a handler reads the new
    // one, and stay silent when nothing changed.
    if (m_isBusy != value) {
        m_isBusy = value;
        Q_EMIT isBusyChanged();
    }
}

void AIService::setLastLeftDevice(bool value)
{
    if (m_lastLeftDevice != value) {
        m_lastLeftDevice = value;
        Q_EMIT lastLeftDeviceChanged();
    }
}

void AIService::setLastProviderName(const QString &value)
{
    if (m_lastProviderName != value) {
        m_lastProviderName = value;
        Q_EMIT lastProviderNameChanged();
    }
}

void AIService::setLastError(const QString &value)
{
    if (m_lastError != value) {
        m_lastError = value;
        Q_EMIT lastErrorChanged();
    }
}
