/*
 * Runs the semantic index against a small embedding server on the loopback interface and counts
 * what reaches it. A Server holds the HTTP endpoint, the model name and a temporary folder, and
 * hands an EmbeddingIndexHost the function that connects its embedder. The host yields an index on
 * refresh, the index embeds people in reindex, and searches then go through the host or straight
 * to the index. The tests compare the texts and requests recorded by the server with what had to
 * be sent, so the records are cleared between steps. The last test passes semantic hits on to
 * SearchEngine::merge together with lexical ones.
 */
#include "PalloCore/Network/HTTPTransport.h"
#include "PalloCore/Search/EmbeddingIndexHost.h"
#include "PalloCore/Search/LocalEmbedder.h"
#include "PalloCore/Search/MemoryContextBuilder.h"
#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchEngine.h"

#include "LoopbackEmbeddingServer.h"
#include "SearchTestPeople.h"
#include "SyncWait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One fixed instant serves as the date of Ada's memory and as boosts.now in the merge test, so the
// scores there do not depend on the day the test runs.
const QDateTime kJune(QDate(2026, 6, 1), QTime(18, 0), Qt::UTC);

// Four people with distinct roles: Ada's climbing gym stands in a timeline entry, Chloé's in her
// company name, Ben's text is about other things and Dev has a name and nothing else. Tests refer
// to them by position, so list[1] is Ben and mid(0, 2) is Ada and Ben; keep the order.
QList<Profile> people()
{
    return {
        makeProfile(QStringLiteral("src:1"), QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                    [](Profile &p) {
                        // The one entry in the list with a text of its own to embed, which is why
                        // a full pass sends five texts for four people.
                        p.record.edit().interactions = {entryAt(kJune, QStringLiteral("Met her at the climbing gym, she "
                                                                               "belays like a pro"))};
                    }),
        makeProfile(QStringLiteral("src:2"), QStringLiteral("Ben"), QStringLiteral("Okafor"),
                    [](Profile &p) { p.record.edit().about = QStringLiteral("Bakes sourdough and plays jazz piano"); }),
        makeProfile(QStringLiteral("src:3"), QStringLiteral("Chloé"), QStringLiteral("Dubois"),
                    [](Profile &p) { p.record.edit().details.company = QStringLiteral("Climbing Gym Co"); }),
        makeProfile(QStringLiteral("src:4"), QStringLiteral("Dev"), QStringLiteral("Patel")),
    };
}

// The embedder of the model server that the settings would name: a model chosen by the test.
struct Server {
    LoopbackEmbeddingServer http;
    // Read when the embedder is connected, not when source() is called, so a test can change it
    // and refresh the host to switch models.
    QString model = QStringLiteral("nomic-embed-text");
    QTemporaryDir dir;

    // Two hosts opened on the same Server share this file; that is how a restart is played within
    // one test.
    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("embeddings.json")); }
    EmbeddingIndexHost::EmbedderSource source()
    {
        // The function captures this, so the Server has to outlive the host that holds it. The
        // tests declare the Server first, which makes it the last to be destroyed.
        return [this] {
            LocalEmbedder::Options options;
            options.baseURL = http.baseURL();
            options.model = model;
            return LocalEmbedder::connect(std::make_shared<NetworkTransport>(), options);
        };
    }
    std::shared_ptr<EmbeddingIndex> open(EmbeddingIndexHost &host)
    {
        // An index exists only after a refresh has reached the server. The texts are cleared
        // afterwards so that whatever connecting sent is not counted as a person's text.
        syncWait(host.refresh());
        http.clearTexts();
        return host.index();
    }
};

} // namespace

// The semantic index against a model server on the loopback interface.
class TestSemanticSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server receives the texts of changed people only, and nothing after a restart.
    void onlyChangedTextsAreSent()
    {
        // The inner block ends the first host before a second one opens the same file, as quitting
        // and starting again would.
        Server server;
        QList<Profile> list = people();
        {
            EmbeddingIndexHost host(server.source(), server.path());
            auto index = server.open(host);
            QVERIFY(index);
            QCOMPARE(syncWait(index->reindex(list)), 4);
            QCOMPARE(server.http.texts().size(), 4 + 1); // four documents, Ada's memory
            server.http.clearTexts();
            list[1].record.edit().about = QStringLiteral("Bakes rye bread");
            // Ben's document is the single text that differs from the last pass, so the count is 1
            // and Ada's unchanged memory is not sent again.
            QCOMPARE(syncWait(index->reindex(list)), 1);
            QCOMPARE(server.http.texts(), QStringList{EmbeddingIndex::document(list[1])});
        }
        // A restart with nothing changed sends no person's text.
        EmbeddingIndexHost host(server.source(), server.path());
        auto index = server.open(host);
        // The count is 4 before reindex runs, so the vectors came from the file and not from the
        // server.
        QCOMPARE(index->count(), 4);
        QCOMPARE(syncWait(index->reindex(list)), 0);
        QCOMPARE(server.http.texts(), QStringList());
    }

    // A server that stops answering mid-pass keeps what was gained; once back, the rest follows.
    void serverDownThenBack()
    {
        Server server;
        EmbeddingIndexHost host(server.source(), server.path());
        auto index = server.open(host);
        QList<Profile> list = people();
        // Ada and Ben are stored while the server still answers; Chloé and Dev are left for the
        // pass that fails.
        QCOMPARE(syncWait(index->reindex(list.mid(0, 2))), 2);
        server.http.setFailure(503);
        QVERIFY_THROWS_EXCEPTION(EmbedderUnavailableError, syncWait(index->reindex(list)));
        QCOMPARE(index->count(), 2);
        // Reindexing throws when the server is down, but a search gives an empty list, so a caller
        // that searches needs no error handling for this case.
        QCOMPARE(syncWait(index->search(QStringLiteral("climbing gym"), list, 8)), QList<SemanticHit>());

        // No server: no index until it appears.
        QSignalSpy changes(&host, &EmbeddingIndexHost::indexChanged);
        // The refresh notices the failing server and withdraws the index, with a single signal.
        // The test keeps its own shared pointer, so the index object itself lives on.
        syncWait(host.refresh());
        QVERIFY(!host.isAvailable());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(syncWait(host.search(QStringLiteral("climbing gym"), list, 8)), QList<SemanticHit>());

        server.http.setFailure(std::nullopt);
        syncWait(host.refresh());
        QCOMPARE(host.index(), index); // the same model: the same index, nothing reloaded
        server.http.clearTexts();
        // The two people stored before the failure are skipped. Chloé and Dev have one document
        // each and no memory, hence two people and two texts.
        QCOMPARE(syncWait(index->reindex(list)), 2);
        QCOMPARE(server.http.texts().size(), 2);
    }

    // Another model, even of the same dimension, makes every person be embedded again.
    void modelChangeReembedsEveryone()
    {
        Server server;
        EmbeddingIndexHost host(server.source(), server.path());
        auto first = server.open(host);
        QCOMPARE(syncWait(first->reindex(people())), 4);

        // Takes effect at the refresh inside open(), which connects a new embedder with this name.
        server.model = QStringLiteral("all-minilm");
        QSignalSpy changes(&host, &EmbeddingIndexHost::indexChanged);
        auto second = server.open(host);
        QCOMPARE(changes.size(), 1);
        QVERIFY(second != first);
        // The test still holds the old index, so closing it is a visible state and not just its
        // destruction.
        QVERIFY(first->isClosed());
        QCOMPARE(second->embedder()->identifier(), QStringLiteral("local-all-minilm-32"));
        // Both indexes use the same file path, yet the vectors stored for the first model are not
        // taken over by the second.
        QCOMPARE(second->count(), 0);
        QCOMPARE(syncWait(second->reindex(people())), 4);
        QCOMPARE(server.http.lastModel(), QStringLiteral("all-minilm"));
        QCOMPARE(server.http.texts().size(), 5);
    }

    // A search's text goes to the server once: searches run again for the same text, and two
    // that start together, share one request; a text the server could not answer is asked again.
    void eachQueryTextIsSentOnce()
    {
        Server server;
        EmbeddingIndexHost host(server.source(), server.path());
        auto index = server.open(host);
        const QList<Profile> list = people();
        syncWait(index->reindex(list));
        server.http.clearTexts();
        // Connecting and reindexing have already made requests, so the later checks compare
        // differences from this count.
        const int before = server.http.requestCount();

        const QString gym = QStringLiteral("who belays at the climbing gym");
        // A QCoro task starts running when it is called, so both searches are under way before
        // either is awaited. That makes the second one meet the first one's unfinished request.
        QCoro::Task<QList<SemanticHit>> first = host.search(gym, list, 8);
        QCoro::Task<QList<SemanticHit>> second = host.search(gym, list, 8);
        const QList<SemanticHit> hits = syncWait(std::move(first));
        QVERIFY(!hits.isEmpty());
        QCOMPARE(syncWait(std::move(second)), hits);
        QCOMPARE(syncWait(host.search(gym, list, 8)), hits);
        // Searching the index directly, without a list of people, draws on the same remembered
        // query vector, so the checks below still find one text and one request.
        QCOMPARE(syncWait(index->search(gym, 8)), syncWait(index->search(gym, 8)));
        // The text that travels is the one semanticQuery builds from the question, so the expected
        // value has to be built the same way.
        QCOMPARE(server.http.texts(), QStringList{MemoryContextBuilder::semanticQuery(gym)});
        QCOMPARE(server.http.requestCount() - before, 1);

        const QString bread = QStringLiteral("who bakes bread");
        server.http.setFailure(503);
        QCOMPARE(syncWait(host.search(bread, list, 8)), QList<SemanticHit>());
        server.http.setFailure(std::nullopt);
        QVERIFY(!syncWait(host.search(bread, list, 8)).isEmpty());
        QCOMPARE(server.http.texts().size(), 2);
        // Three requests: one for the gym question, one for bread that failed with 503 and one for
        // bread that succeeded. The texts number two, because the server does not record the text
        // of the failed request.
        QCOMPARE(server.http.requestCount() - before, 3);
    }

    // "who did I meet at the climbing gym" finds the person whose memory says so, behind the
    // lexical results, through the engine's semantic merge.
    void semanticMergeFindsAMemory()
    {
        Server server;
        EmbeddingIndexHost host(server.source(), server.path());
        auto index = server.open(host);
        const QList<Profile> list = people();
        syncWait(index->reindex(list));

        const QString text = QStringLiteral("who did I meet at the climbing gym");
        const ParsedQuery query = QueryParser::parse(text);
        SearchBoosts boosts;
        // Set to the date of Ada's entry in place of the current time.
        boosts.now = kJune;
        const QList<SearchHit> lexical = SearchEngine::rank(query, SearchIndex(list), boosts, 50);
        const QList<SemanticHit> semantic = syncWait(host.search(text, list, 8));
        // Takes the lexical hits first, at most 8 results, and 0.45 as the lowest semantic score.
        const QList<SearchHit> merged = SearchEngine::merge(lexical, semantic, 8, 0.45);

        const auto ada = std::find_if(merged.cbegin(), merged.cend(),
                                      [](const SearchHit &hit) { return hit.id == QLatin1String("src:1"); });
        // Checked before ada is dereferenced below; QVERIFY leaves the test function when it
        // fails.
        QVERIFY(ada != merged.cend());
        QCOMPARE(ada->tier, MatchTier::semantic);
        QVERIFY(ada->score >= 0.45);
        // The first lexical.size() places must be lexical hits, so semantic ones are appended and
        // not mixed in by score.
        QVERIFY(std::all_of(merged.cbegin(), merged.cbegin() + lexical.size(),
                            [](const SearchHit &hit) { return hit.tier == MatchTier::lexical; }));
        // Ben shares nothing with the question. A search by similarity can still rank him among
        // the nearest of four people, so this shows that weak hits are dropped.
        QVERIFY(std::none_of(merged.cbegin(), merged.cend(),
                             [](const SearchHit &hit) { return hit.id == QLatin1String("src:2"); }));
    }
};

QTEST_GUILESS_MAIN(TestSemanticSearch)
#include "tst_SemanticSearch.moc"
