#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The values that cross between AIService and a model provider. Plain values compared field by
// field; their JSON keys are their field names (AnswerCodec reads and writes them).

// Whether a provider can be used now; when not, one sentence the user can act on.
struct AIAvailability {
    bool isAvailable = false;
    QString reason; // empty when available

    static AIAvailability available() { return {true, {}}; }
    static AIAvailability unavailable(const QString &reason) { return {false, reason}; }

    friend bool operator==(const AIAvailability &, const AIAvailability &) = default;
};

// What the user has recorded about one person, as sent to a model (PersonContextBuilder).
struct PersonContext {
    std::optional<QString> name;
    std::optional<QString> role;
    std::optional<QString> company;
    std::optional<QString> school;
    std::optional<QString> howWeMet;
    std::optional<QString> mutuals;
    std::optional<QString> cities;
    std::optional<QString> birthday;
    std::optional<QString> lastContacted;
    QStringList tags;
    std::optional<QString> about;
    QStringList recentInteractions;

    friend bool operator==(const PersonContext &, const PersonContext &) = default;
};

struct Briefing {
    QString summary;
    QString opener;

    friend bool operator==(const Briefing &, const Briefing &) = default;
};

struct ExtractedLink {
    QString kind; // a hint such as "linkedin", "x", "github", "website"
    QString url;  // as written in the text

    friend bool operator==(const ExtractedLink &, const ExtractedLink &) = default;
};

struct ExtractedProfile {
    std::optional<QString> givenName;
    std::optional<QString> familyName;
    std::optional<QString> jobTitle;
    std::optional<QString> company;
    std::optional<QString> team;
    std::optional<QString> school;
    std::optional<QString> major;
    std::optional<QString> graduationYear;
    std::optional<QString> currentCity;
    std::optional<QString> hometown;
    std::optional<QString> email;
    std::optional<QString> phone;
    QList<ExtractedLink> links;
    QStringList tags;
    std::optional<QString> summary;

    friend bool operator==(const ExtractedProfile &, const ExtractedProfile &) = default;
};

struct FieldUpdate {
    QString field; // a WritableField raw value, or anything a model made up
    QString value;

    friend bool operator==(const FieldUpdate &, const FieldUpdate &) = default;
};

struct CaptureResult {
    std::optional<QString> personName;
    QList<FieldUpdate> fieldUpdates;
    std::optional<QString> interactionKind;
    std::optional<QString> interactionText;
    std::optional<QString> interactionDate;
    QStringList tags;
    std::optional<QString> aboutAppend;

    friend bool operator==(const CaptureResult &, const CaptureResult &) = default;
};

struct CandidateSummary {
    QString id;
    QString name;
    QString line;

    friend bool operator==(const CandidateSummary &, const CandidateSummary &) = default;
};

struct RankedCandidate {
    QString id;
    QString reason;

    friend bool operator==(const RankedCandidate &, const RankedCandidate &) = default;
};

// Which kind of message a draft is.
enum class Channel { message, email };

QString rawValue(Channel channel);
std::optional<Channel> channelFromRawValue(const QString &raw);

// Reading model answers. Decoders throw DecodeError on text that
// is not JSON, a missing required key or a value of the wrong type. ExtractedProfile and
// CaptureResult read leniently: optional texts may be missing or null, their lists default to
// empty. Unknown keys are ignored.
namespace AnswerCodec {

Briefing decodeBriefing(const QByteArray &json);
ExtractedProfile decodeExtractedProfile(const QByteArray &json);
CaptureResult decodeCaptureResult(const QByteArray &json);
// {"items":[{"id":…,"reason":…}…]}; a missing or null "items" gives the empty list.
QList<RankedCandidate> decodeRankingEnvelope(const QByteArray &json);

} // namespace AnswerCodec
