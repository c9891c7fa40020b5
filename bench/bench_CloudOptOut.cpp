// The check that runs before a quick-capture or enrich text leaves this computer: does it name
// anyone kept off cloud AI, or hold their phone number or e-mail address? Timed on notes of
// ordinary prose (names of other people, numbers, addresses, dates) that name nobody kept off,
// the common case, for one and for 50 people kept off; and on a note that names one of them in
// the last line, so the full walk over the words is timed too.
#include "PalloCore/AI/AIService.h"
#include "PalloCore/Records/Profile.h"

#include <benchmark/benchmark.h>

namespace {

Profile keptOff(int n)
{
    Person card;
    card.id = QStringLiteral("person-%1").arg(n);
    card.givenName = n == 0 ? QStringLiteral("Renee") : QStringLiteral("Given%1").arg(n);
    card.familyName = n == 0 ? QStringLiteral("Angstrom") : QStringLiteral("Family%1").arg(n);
    card.nickname = n % 5 == 0 ? QStringLiteral("Nick%1").arg(n) : QString();
    card.organization = QStringLiteral("Company %1").arg(n % 7);
    card.phones = {{QStringLiteral("mobile"), QStringLiteral("+46 70 %1 45 67").arg(100 + n)}};
    card.emails = {{QStringLiteral("work"), QStringLiteral("person.%1@uu.se").arg(n)}};
    PalloRecord record;
    record.aiCloudOptOut = true;
    return Profile(card, record);
}

QList<Profile> people(qsizetype keptOffCount)
{
    QList<Profile> list;
    for (int n = 0; n < keptOffCount; ++n)
        list.append(keptOff(n));
    return list;
}

// About `bytes` of meeting notes naming other people, with dates, amounts, phone numbers and
// addresses that are nobody's kept off, a line of right-to-left text, and a line of Cyrillic with
// a percent-encoded link, HTML character references and a field list.
QString note(qsizetype bytes)
{
    const QStringList lines{
        QStringLiteral("Met Anders Lindqvist and Bo Nilsson at the lab on 2026-03-14 about the grant; "
                       "they want the draft by Friday and 1.5 nm resolution on the new detector."),
        QStringLiteral("Call Ada Lovelace on +44 20 7946 0958 or mail ada.lovelace@example.org, cc "
                       "charles.babbage@example.org, about the budget of 1 250 000 kr and the 3 new hires."),
        QStringLiteral("Ticket 881234567 is closed; the R&D lead (Sam) will order 12 sensors at 4 500 kr each "
                       "and book room B-204 for the review at 10:30."),
        QStringLiteral("Lunch with Dr. M\u00FCller and Ms. \u00C5kesson: sk\u00E5l! They liked the caf\u00E9 "
                       "near the station, and the paper on spectra is at version 7."),
        QStringLiteral("\u05E4\u05D2\u05D9\u05E9\u05D4 \u05E2\u05DD \u05D3\u05E0\u05D4 \u05DE\u05D7\u05E8 "
                       "\u2014 Dana asks for the slides and the notes of 2026-02-01."),
        QStringLiteral("At the conference in Lund we talked about at least two projects; see https://example.org/"
                       "talks/2026 and the dot plots in section 3. A B C tests pass."),
        QStringLiteral("\u041E\u0442\u0432\u0435\u0442 \u043E\u0442 \u0418\u0432\u0430\u043D\u0430 "
                       "\u041F\u0435\u0442\u0440\u043E\u0432\u0430: the caf\u00E9 link is "
                       "https://maps.example/search?q=Caf%C3%A9+Nord&z=14, R&amp;D &#8212; "
                       "First name: Jonas, Last name: Berg."),
    };
    QString text;
    for (qsizetype i = 0; text.size() < bytes; ++i)
        text += lines[i % lines.size()] + u'\n';
    return text;
}

// A note naming nobody kept off: the words of the note against each person's name, numbers and
// addresses. Argument: the number of people kept off cloud AI.
void BM_NoteNamingNobody(benchmark::State &state)
{
    const QList<Profile> list = people(state.range(0));
    const QString text = note(10 * 1024);
    for (auto _ : state) {
        const std::optional<QString> named = AIService::keptOffCloudNamedIn(text, list);
        if (named)
            state.SkipWithError("the note names nobody kept off");
        benchmark::DoNotOptimize(named);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_NoteNamingNobody)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

// The same note with her name at its end: the walk over the words runs to the last line.
void BM_NoteNamingHerAtTheEnd(benchmark::State &state)
{
    const QList<Profile> list = people(state.range(0));
    const QString text = note(10 * 1024) + QStringLiteral("Send the summary to Renee Angstrom.");
    for (auto _ : state) {
        const std::optional<QString> named = AIService::keptOffCloudNamedIn(text, list);
        if (!named)
            state.SkipWithError("the note names her");
        benchmark::DoNotOptimize(named);
    }
}
BENCHMARK(BM_NoteNamingHerAtTheEnd)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
