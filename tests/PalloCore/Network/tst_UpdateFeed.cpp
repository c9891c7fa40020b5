/*
 * Tests how UpdateFeed reads a Sparkle appcast and picks the release newer than an installed
 * version. parse and newerThan work on documents and lists built in memory, mostly with feed() and
 * item(). check, which fetches the feed first, runs through a NetworkTransport against local
 * servers, and through a StubTransport where the test has to see what was or wasn't sent. Having
 * no newer release is an empty optional, while a bad address, answer or document is an
 * UpdateFeedError, and the tests keep these two outcomes apart.
 */
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Network/UpdateFeed.h"

#include "LoopbackHttpServer.h"
#include "SyncWait.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The namespace declared on the root lets the items use the sparkle: prefix. The items go in as
// raw text, so a caller can also pass plain padding, as the "oversized" row does.
QByteArray feed(const QByteArray &items)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                             "<channel><title>Pallo</title>") +
           items + QByteArrayLiteral("</channel></rss>");
}

// An empty version still writes its element, but an empty shortVersion writes none, which leaves
// the display version to come from the build version: item("9", page) parses to version 9 and
// display version 9.
QByteArray item(const QByteArray &version, const QByteArray &page = "https://pallo.example/releases/x",
                 const QByteArray &shortVersion = {})
{
    QByteArray text = "<item><title>Pallo</title><link>" + page + "</link><sparkle:version>" + version +
                      "</sparkle:version>";
    if (!shortVersion.isEmpty()) {
        text += "<sparkle:shortVersionString>" + shortVersion + "</sparkle:shortVersionString>";
    }
    return text + "</item>";
}

UpdateFeed::Options loopback()
{
    UpdateFeed::Options options;
    // The local servers are reached over plain HTTP, which check refuses under default options.
    // maximumBytes is left alone, so the "oversized" row meets the default cap.
    options.allowPlainHttp = true;
    options.timeout = 2s;
    return options;
}

} // namespace

class tst_UpdateFeed : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsReleases()
    {
        const QByteArray document = feed(
            item("120", "https://pallo.example/releases/1.2", "1.2") +
            // The enclosure's attributes name the versions; the release-notes link is the page.
            "<item><sparkle:releaseNotesLink>https://pallo.example/notes/1.3</sparkle:releaseNotesLink>"
            "<enclosure url=\"https://pallo.example/pallo-1.3.tar.gz\" sparkle:version=\"130\" "
            "sparkle:shortVersionString=\"1.3\" length=\"1\" type=\"application/octet-stream\"/></item>" +
            item("", "https://pallo.example/no-version") +               // no version: left out
            item("140", "http://pallo.example/plain") +                  // a page we would not open
            item("150", "javascript:alert(1)") +                         // nor this
            item("9", "https://pallo.example/releases/9"));              // no display version: the build's
        // Six items go in and three come out, in feed order: 9 stays last although it is the
        // smallest, since choosing the newest is left to newerThan.
        const QList<UpdateRelease> releases = UpdateFeed::parse(document);
        QCOMPARE(releases.size(), 3);
        QCOMPARE(releases.at(0),
                 (UpdateRelease{"120", "1.2", QUrl(QStringLiteral("https://pallo.example/releases/1.2"))}));
        QCOMPARE(releases.at(1), (UpdateRelease{"130", "1.3", QUrl(QStringLiteral("https://pallo.example/notes/1.3"))}));
        QCOMPARE(releases.at(2), (UpdateRelease{"9", "9", QUrl(QStringLiteral("https://pallo.example/releases/9"))}));

        // The newest by version, not by place: 130 beats 120 and 9.
        QCOMPARE(UpdateFeed::newerThan(releases, QStringLiteral("129"))->version, QStringLiteral("130"));
        // Newer is strict: the installed version itself is no update, and an empty list gives an
        // empty result, not an error.
        QVERIFY(!UpdateFeed::newerThan(releases, QStringLiteral("130")));
        QVERIFY(!UpdateFeed::newerThan({}, QStringLiteral("1")));
    }

    // The newest is the same in every feed order: build versions beyond 64 bits compare by value,
    // and a version with letters by its number first ("5a" lies between 5 and 6, below 9 and 10).
    void newestDoesNotDependOnFeedOrder_data()
    {
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QString>("newest");
        // The two long values are 2^64 and 2^64 - 1, so the larger doesn't fit an unsigned 64-bit
        // integer; wrapped round to 0 it would lose even to 9.
        QTest::newRow("beyond 64 bits") << QStringList{"9", "10", "18446744073709551616", "18446744073709551615"}
                                        << QStringLiteral("18446744073709551616");
        QTest::newRow("a lettered version") << QStringList{"9", "10", "5a"} << QStringLiteral("10");
        // Equal numbers are settled by the letters, and 10a ranks above the bare 10.
        QTest::newRow("the lettered version newest") << QStringList{"10", "10a", "9b", "5"} << QStringLiteral("10a");
        // The number after the letters counts by value too, so b10 beats b9, but the letter comes
        // before it: 2.0a12 loses to both.
        QTest::newRow("numbers after letters") << QStringList{"2.0b9", "2.0b10", "2.0a12", "1.9"}
                                               << QStringLiteral("2.0b10");
    }

    void newestDoesNotDependOnFeedOrder()
    {
        QFETCH(QStringList, versions);
        QFETCH(QString, newest);
        QList<UpdateRelease> releases;
        for (const QString &version : versions) {
            releases.append({version, version, QUrl(QStringLiteral("https://pallo.example/r"))});
        }
        const auto byText = [](const UpdateRelease &a, const UpdateRelease &b) { return a.version < b.version; };
        // next_permutation stops after the last order in sequence, so only a sorted start visits
        // them all: 24 for four versions, 6 for three. Both calls need the same comparison;
        // sorting as text merely enumerates the orders and has no part in which version is newest.
        std::sort(releases.begin(), releases.end(), byText);
        do {
            // Every version in the table is above 1, so a release must be found in each order.
            const std::optional<UpdateRelease> found = UpdateFeed::newerThan(releases, QStringLiteral("1"));
            QVERIFY(found);
            QCOMPARE(found->version, newest);
        } while (std::next_permutation(releases.begin(), releases.end(), byText));
    }

    // A version too long to be one is not taken: the display version reaches the banner and the
    // notification's title.
    void overlongVersionsAreLeftOut()
    {
        const QByteArray longest(UpdateFeed::maximumVersionLength, '7');
        const QByteArray tooLong(UpdateFeed::maximumVersionLength + 1, '8');
        // Either version can rule an item out: the first has a build version one character over
        // the limit, the second a display version of 1 MiB, and the latter is dropped rather than
        // shown under its build version 2. A length of exactly the maximum is accepted in both
        // places.
        const QList<UpdateRelease> releases = UpdateFeed::parse(feed(
            item(tooLong, "https://pallo.example/a") + item("2", "https://pallo.example/b", QByteArray(1024 * 1024, 'x')) +
            item(longest, "https://pallo.example/c", "3.0") + item("1", "https://pallo.example/d", longest)));
        QCOMPARE(releases.size(), 2);
        QCOMPARE(releases.at(0).version, QString::fromLatin1(longest));
        QCOMPARE(releases.at(1).displayVersion, QString::fromLatin1(longest));
    }

    void malformedFeedsAreErrors_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("not xml") << QByteArrayLiteral("{\"version\": \"2.0\"}");
        // The XML declaration and the rss start tag take more than 120 bytes, so the cut falls
        // inside that tag's namespace address.
        QTest::newRow("cut short") << feed(item("2.0")).left(120);
        // Well-formed XML, refused for its root element.
        QTest::newRow("another root") << QByteArrayLiteral("<feed><entry/></feed>");
        QTest::newRow("empty") << QByteArray();
        // Each entity holds ten of the one before, so e expands to 100,000 characters and the
        // title to 400,000, from a document of a few hundred bytes.
        QTest::newRow("entity bomb") << QByteArrayLiteral(
            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><rss><channel><item><title>&e;&e;&e;&e;</title>"
            "</item></channel></rss>");
    }
    void malformedFeedsAreErrors()
    {
        QFETCH(QByteArray, document);
        QVERIFY_THROWS_EXCEPTION(UpdateFeedError, UpdateFeed::parse(document));
    }

    // Against a real server: the versions decide; what is not a good feed is an error.
    void checksTheFeed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("found"); // the display version found; empty: none; "!" an error
        QTest::newRow("newer") << feed(item("0.1.0") + item("0.2.0", "https://pallo.example/r", "0.2")) << 200
                               << "0.2";
        QTest::newRow("same") << feed(item("0.1.0")) << 200 << "";
        QTest::newRow("older") << feed(item("0.0.9")) << 200 << "";
        QTest::newRow("malformed") << QByteArrayLiteral("<rss><channel><item>") << 200 << "!";
        // The body is a good feed with a newer release, so only the status can make this an error.
        QTest::newRow("not found") << feed(item("9.0")) << 404 << "!";
        // Spaces between elements are valid XML and 9.0 is newer than 0.1.0, so it is the 2 MiB
        // size that has to stop this one.
        QTest::newRow("oversized") << feed(QByteArray(2 * 1024 * 1024, ' ') + item("9.0")) << 200 << "!";
    }
    void checksTheFeed()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, found);
        LoopbackHttpServer server;
        server.route(QStringLiteral("/appcast.xml"), [&](const QHttpServerRequest &) {
            return QHttpServerResponse(QByteArrayLiteral("application/rss+xml"), body,
                                       QHttpServerResponse::StatusCode(status));
        });
        auto http = std::make_shared<NetworkTransport>();
        // Each call sends a request of its own, so either branch below may call it only once for
        // the request count to hold.
        const auto run = [&] {
            return syncWait(UpdateFeed::check(http, server.url(QStringLiteral("/appcast.xml")),
                                              QStringLiteral("0.1.0"), loopback()));
        };
        if (found == u"!") {
            QVERIFY_THROWS_EXCEPTION(UpdateFeedError, run());
        } else {
            const std::optional<UpdateRelease> release = run();
            QCOMPARE(release ? release->displayVersion : QString(), found);
        }
        // One request in every case: check doesn't try again after an error status or a bad
        // document.
        QCOMPARE(server.requestCount(), 1);
    }

    void aSlowFeedEndsAtTheTimeLimit()
    {
        QTcpServer silent; // accepts and never answers
        // The port is listening, so the connection itself succeeds and it is the missing answer
        // that runs into the 50 ms limit. The transport's failure has to reach the caller as an
        // UpdateFeedError.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        UpdateFeed::Options options = loopback();
        options.timeout = 50ms;
        QVERIFY_THROWS_EXCEPTION(
            UpdateFeedError,
            syncWait(UpdateFeed::check(std::make_shared<NetworkTransport>(),
                                       QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(silent.serverPort())),
                                       QStringLiteral("0.1.0"), options)));
    }

    void onlyHttpsOutsideTests()
    {
        // Refused before anything is sent.
        auto stub = std::make_shared<StubTransport>(QList<StubTransport::Answer>{{feed(item("9.0"))}});
        // The stub holds a feed with a newer release, so an address that slipped through would
        // give a result instead of an error. The last address has the right scheme but no host.
        for (const char *url : {"http://127.0.0.1:1/appcast.xml", "ftp://pallo.example/appcast.xml",
                                "file:///etc/passwd", "https:///nohost"}) {
            QVERIFY_THROWS_EXCEPTION(UpdateFeedError, syncWait(UpdateFeed::check(stub, QUrl(QString::fromLatin1(url)),
                                                                                 QStringLiteral("1.0"), {})));
        }
        QCOMPARE(stub->requests().size(), 0);

        // The same stub and default options with a proper https address: the refusals above were
        // down to the addresses alone.
        const std::optional<UpdateRelease> release = syncWait(
            UpdateFeed::check(stub, QUrl(QStringLiteral("https://pallo.example/appcast.xml")), QStringLiteral("1.0"), {}));
        QVERIFY(release);
        QCOMPARE(stub->requests().size(), 1);
        // check has to hand its limits on to the request, since the transport is what enforces
        // them.
        QCOMPARE(stub->requests().at(0).maximumResponseBytes, UpdateFeed::Options().maximumBytes);
        QCOMPARE(stub->requests().at(0).timeout, UpdateFeed::Options().timeout);
    }
};

QTEST_GUILESS_MAIN(tst_UpdateFeed)
#include "tst_UpdateFeed.moc"
