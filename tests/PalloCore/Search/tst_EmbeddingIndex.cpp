/*
 * Takes an embedding index through its life: a pass embeds people whose text changed, the vectors
 * go to a file, are loaded again, ranked against a query and finally reset. Tests of the index
 * build a Fixture, whose embedder records the texts it gets and can hold back or refuse its
 * answers. Indexes made from one Fixture share that embedder and the file but not their memory, so
 * what a second index holds after load came from the file. Coroutines are waited for with
 * syncWait, except where a pass must be caught half way; runPass then leaves its outcome where the
 * test can poll it.
 */
#include "PalloCore/Common/DecodeError.h"
#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/StoreError.h"
#include "PalloCore/Search/EmbeddingIndex.h"
#include "PalloCore/Search/EmbeddingIndexFile.h"
#include "PalloCore/Search/EmbeddingTable.h"

#include "SearchTestPeople.h"
#include "SyncWait.h"
#include "TestEmbedders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// A fixed UTC moment from which interactions are dated, so the test data depends on neither the
// clock nor the local time zone.
const QDateTime kMay(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

// Tests reach these people by position, so the order a, b, c matters. Ben alone has interactions,
// and Chloé has no text beyond her name, so a change to her gives exactly one text to embed.
QList<Profile> threePeople()
{
    return {
        makeProfile(QStringLiteral("a"), QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                    [](Profile &p) { p.record.edit().about = QStringLiteral("Plays tennis on Sundays"); }),
        makeProfile(QStringLiteral("b"), QStringLiteral("Ben"), QStringLiteral("Okafor"),
                    [](Profile &p) {
                        p.record.edit().interactions = {entryAt(kMay, QStringLiteral("Met him at the climbing gym")),
                                                 entryAt(kMay.addDays(-3), QStringLiteral("Bakes sourdough"))};
                    }),
        makeProfile(QStringLiteral("c"), QStringLiteral("Chloé"), QStringLiteral("Dubois")),
    };
}

// A missing or unreadable file gives empty bytes, so a caller that needs the file must check for
// content or decode the result.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves the function with a bare return.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Encodes without the codec under test, so a test can make vectors of a wrong length or with a
// NaN. Four bytes go to each value: 32 floats are 128 bytes, or 172 Base64 characters.
QByteArray floatsBase64(const QList<float> &values)
{
    QByteArray bytes(values.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Copies the bit pattern rather than converting the number, and fixes the byte order
        // whatever the host uses.
        qToLittleEndian(std::bit_cast<quint32>(values[i]), bytes.data() + 4 * i);
    }
    return bytes.toBase64();
}

// The temporary directory goes away with the Fixture, so tests cannot see each other's files. The
// path lies in a subfolder that is not created here; the index has to make it when it first
// writes.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<CountingEmbedder> embedder = std::make_shared<CountingEmbedder>();
    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("data/embeddings.json")); }
    // Each call gives a new index with nothing in memory, which lets a test play a restart of the
    // program by calling it again and loading.
    std::shared_ptr<EmbeddingIndex> index(EmbeddingIndex::Options options = {}) const
    {
        return std::make_shared<EmbeddingIndex>(embedder, path(), std::move(options));
    }
};

// One pass, its outcome kept: the count, or -2 when the embedder could not answer.
QCoro::Task<void> runPass(std::shared_ptr<EmbeddingIndex> index, QList<Profile> people,
                          std::shared_ptr<std::optional<int>> outcome)
{
    // The outcome stays empty while the pass is suspended, so a poller can tell running from
    // finished, and -2 cannot be taken for a count. The parameters are taken by value because the
    // coroutine may still need them after the calling statement has ended.
    try {
        *outcome = co_await index->reindex(std::move(people));
    } catch (const EmbedderUnavailableError &) {
        *outcome = -2;
    }
}

// People whose similarities to `query` lie closer together than 8-bit values can tell apart:
// `query` itself with small noise, exact copies (ties), memories nearer than documents, people
// facing away, zero, huge, tiny and non-finite vectors, and vectors of another length.
EmbeddingIndex::Entries crowdedEntries(const EmbeddingVector &query, int people, quint32 seed)
{
    // A fixed seed gives the same crowd in every run, so a failure can be repeated.
    QRandomGenerator random(seed);
    const qsizetype dimension = query.size();
    // Shifts each value of the query by a random amount between -noise and +noise.
    const auto near = [&](double noise) {
        EmbeddingVector vector = query;
        for (float &x : vector) {
            x += float((random.generateDouble() * 2 - 1) * noise);
        }
        return vector;
    };
    EmbeddingIndex::Entries entries;
    for (int p = 0; p < people; ++p) {
        const QString id = QStringLiteral("p%1").arg(p, 5, 10, QLatin1Char('0'));
        // Every third document sits almost on the query, which crowds the top of the ranking; the
        // others are spread widely.
        EmbeddingVector document = near(p % 3 == 0 ? 1e-4 : 0.5);
        QList<EmbeddingVector> memories;
        // Gives 0 to 3 memories by p % 4. The first is within 0.001 of the query in each value, so
        // it usually beats a document made with noise 0.5.
        for (int m = 0; m < p % 4; ++m) {
            memories.append(near(m == 0 ? 1e-3 : 0.8));
        }
        // Among 600 people each special case turns up 35 or 36 times; remainders 0 and 11 to 16
        // keep what was made above. The steps of 3, 4 and 17 share no factor, so special vectors
        // meet near and far documents and different numbers of memories.
        switch (p % 17) {
        // Copies the stored vector of the person before: p00018 takes that of p00017. Remainder 1
        // means p is at least 1, so that person is already in the entries.
        case 1: document = entries.value(QStringLiteral("p%1").arg(p - 1, 5, 10, QLatin1Char('0'))).vector; break;
        case 2: document.fill(0); break;
        // The values stay finite, but their squares, around 1e66, are beyond the float maximum of
        // about 3.4e38.
        case 3: for (float &x : document) x *= 1e33f; break;
        // The opposite end: squares around 1e-66 are too small for a float and would become 0.
        case 4: for (float &x : document) x *= 1e-33f; break;
        case 5: memories.append(EmbeddingVector(dimension, std::numeric_limits<float>::infinity())); break;
        // One value longer than the query, so it cannot be compared with it value by value.
        case 6: memories.append(EmbeddingVector(dimension + 1, 0.5f)); break;
        case 7: memories.append(EmbeddingVector(dimension, 0.0f)); break;
        case 8: for (float &x : document) x *= -1e20f; break; // squares overflow: a similarity of -0
        case 9: case 10: for (float &x : document) x = -x; break; // away from the query
        }
        entries.insert(id, EmbeddingIndex::makeEntry(QStringLiteral("h"), document, memories));
    }
    return entries;
}

} // namespace

// Qt Test runs the private slots in order; a slot whose name ends in _data supplies the rows for
// the slot named before that ending and is not a test itself. The slots share no members, so each
// can be run alone.
class TestEmbeddingIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fakeEmbedder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("nonZero"); // -1: no vector
        QTest::newRow("no letters or digits") << QStringLiteral("?!") << -1;
        QTest::newRow("a word twice, any case") << QStringLiteral("Tennis tennis") << 1;
        // Expecting two non-zero values also requires the two words to fall into different
        // buckets; a replacement word could collide with the other.
        QTest::newRow("two words") << QStringLiteral("tennis, jazz") << 2;
    }
    // Checks the test embedder itself, because the search tests below rely on shared words giving
    // similar vectors.
    void fakeEmbedder()
    {
        QFETCH(QString, text);
        QFETCH(int, nonZero);
        const std::optional<EmbeddingVector> vector = FakeEmbedder::vector(text);
        // The row's -1 stands for no vector, so a vector must exist exactly when the expected
        // count is not negative.
        QCOMPARE(vector.has_value(), nonZero >= 0);
        if (!vector) {
            return;
        }
        QCOMPARE(vector->size(), 32);
        QCOMPARE(std::count_if(vector->cbegin(), vector->cend(), [](float v) { return v != 0.0f; }), nonZero);
        float squares = 0;
        for (const float v : *vector) {
            squares += v * v;
        }
        // The vector must have length 1. For two words in separate buckets each value is about
        // 0.7071, whose squares add up to 1 only within rounding, hence the tolerance.
        QVERIFY(std::abs(squares - 1.0f) < 1e-6f);
        QCOMPARE(FakeEmbedder::vector(text.toUpper()), vector);
        // The bucket of "tennis" is the first 8 hex digits of its FNV-1a hash, modulo 32.
        if (text.startsWith(QLatin1String("Tennis"))) {
            // Both words of the row fall into this one bucket, so after scaling to length 1 it
            // holds the whole vector: 1.0, not 2.0.
            const int bucket = int(Hashing::fnv1a64Hex(QStringLiteral("tennis")).left(8).toULongLong(nullptr, 16) % 32);
            QCOMPARE(vector->at(bucket), 1.0f);
        }
    }

    // The text a person's vector is made from, and its hash, which stored files depend on.
    void document_data()
    {
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name only") << makeProfile(QStringLiteral("1"), QStringLiteral("Ada")) << QStringLiteral("Ada");
        QTest::newRow("work, school, circles, details")
            << makeProfile(QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("Lovelace"),
                           [](Profile &p) {
                               // With a job title the company appears twice in the expected text,
                               // once after the @ and once as a part of its own.
                               p.record.edit().details.jobTitle = QStringLiteral("Engineer");
                               p.record.edit().details.company = QStringLiteral("Acme");
                               p.record.edit().details.school = QStringLiteral("MIT");
                               p.record.edit().tags = {QStringLiteral("climbing"), QStringLiteral("work")};
                               // A part that is kept is not trimmed, which is why the expected
                               // text has two spaces before "at" and one before the full stop. The
                               // mutuals below are blank and leave no part at all, not even a
                               // separator.
                               p.record.edit().details.howWeMet = QStringLiteral(" at a meetup ");
                               p.record.edit().details.mutuals = QStringLiteral("  ");
                               p.record.edit().details.currentCity = QStringLiteral("Berlin");
                           })
            << QStringLiteral("Ada Lovelace. Engineer @ Acme. Acme. MIT. climbing, work.  at a meetup . Berlin");
        QTest::newRow("company alone, long about, memories")
            << makeProfile(QStringLiteral("1"), QStringLiteral("Ben"), {},
                           [](Profile &p) {
                               // The company is set on the person here, not in the details, and
                               // still fills both company places in the text, without an @ because
                               // there is no job title.
                               p.person.edit().organization = QStringLiteral("Hooli");
                               // Ten characters over the limit: the expected text keeps 400.
                               p.record.edit().about = QString(410, QLatin1Char('x'));
                               // The newer memory comes first, both in this list and in the
                               // expected text, where a line break rather than a full stop parts
                               // the two.
                               p.record.edit().interactions = {entryAt(kMay, QStringLiteral("second")),
                                                        entryAt(kMay.addDays(-1), QStringLiteral("first"))};
                           })
            << QStringLiteral("Ben. Hooli. Hooli. ") + QString(400, QLatin1Char('x')) + QStringLiteral(". second\nfirst");
    }
    void document()
    {
        QFETCH(Profile, profile);
        QFETCH(QString, expected);
        QCOMPARE(EmbeddingIndex::document(profile), expected);
        // The hash covers a prefix as well as the text. Changing either gives people new hashes,
        // so entries stored earlier no longer match and have to be embedded again.
        QCOMPARE(EmbeddingIndex::contentHash(profile), Hashing::fnv1a64Hex(QStringLiteral("memory-v2|") + expected));
    }

    // Only people whose text changed are embedded, and the file is written only on a change.
    void reindexEmbedsOnlyWhatChanged()
    {
        Fixture f;
        auto index = f.index();
        QList<Profile> people = threePeople();
        QCOMPARE(syncWait(index->reindex(people)), 3);
        // Ben: his document and his two memories.
        QCOMPARE(f.embedder->texts().size(), 3 + 2);
        const QByteArray written = readAll(f.path());
        QVERIFY(!written.isEmpty());
        // Masking out the two read bits must leave nothing: the vectors are made from private
        // notes, so group and others may not read the file.
        QCOMPARE(QFile(f.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        f.embedder->clear();
        QCOMPARE(syncWait(index->reindex(people)), 0);
        QCOMPARE(f.embedder->calls(), 0);
        // With the file deleted, a needless write would show itself by bringing it back.
        QFile::remove(f.path());
        QCOMPARE(syncWait(index->reindex(people)), 0);
        QVERIFY2(!QFile::exists(f.path()), "nothing changed: nothing written");

        people[2].record.edit().about = QStringLiteral("Sings in a choir");
        QCOMPARE(syncWait(index->reindex(people)), 1);
        // The two passes since the last clear made no calls, so the recorded texts belong to this
        // pass alone. Chloé has no memories, so her document is the single text.
        QCOMPARE(f.embedder->texts(), QStringList{EmbeddingIndex::document(people[2])});

        people.removeAt(0);
        f.embedder->clear();
        // The result counts people embedded, not people removed: Ada's entry goes, yet the pass
        // returns 0 and leaves two entries.
        QCOMPARE(syncWait(index->reindex(people)), 0);
        QCOMPARE(index->count(), 2);
        QVERIFY(!index->entries().contains(QStringLiteral("a")));

        // An empty list is a valid pass that removes everybody. Removal counts as a change, so the
        // file is written again, now without entries.
        QCOMPARE(syncWait(index->reindex({})), 0);
        QCOMPARE(index->count(), 0);
        QCOMPARE(EmbeddingIndexFile::decode(readAll(f.path())).entries.size(), 0);
    }

    // Damaged entries are dropped one by one (and the file rewritten at the next pass); a file
    // that is not the format, or comes from another embedder, loads nothing.
    void loadDropsCorruptEntries_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("loaded");
        // True where single entries were dropped, so memory and file differ. It stays false both
        // for an intact file and for one refused as a whole.
        QTest::addColumn<bool>("needsPersist");
        QTest::newRow("intact") << QString() << 3 << false;
        QTest::newRow("vector 4 bytes short") << QStringLiteral("short") << 2 << true;
        QTest::newRow("white space in Base64") << QStringLiteral("space") << 2 << true;
        QTest::newRow("padding missing") << QStringLiteral("unpadded") << 2 << true;
        QTest::newRow("not Base64") << QStringLiteral("alphabet") << 2 << true;
        QTest::newRow("NaN element") << QStringLiteral("nan") << 2 << true;
        QTest::newRow("a damaged memory") << QStringLiteral("memory") << 2 << true;
        // A missing list reads as no memories; this is not damage, so Ben stays.
        QTest::newRow("no memories key") << QStringLiteral("no memories") << 3 << false;
        // A value of the wrong JSON type makes the whole file unreadable, so Ada and Chloé are
        // lost too. In the rows above the type is right and only the content is bad, which costs
        // Ben alone.
        QTest::newRow("vector not a string") << QStringLiteral("number") << 0 << false;
        QTest::newRow("dim as text") << QStringLiteral("dim text") << 0 << false;
        QTest::newRow("another embedder") << QStringLiteral("embedder") << 0 << false;
        QTest::newRow("not JSON") << QStringLiteral("garbage") << 0 << false;
    }
    void loadDropsCorruptEntries()
    {
        QFETCH(QString, damage);
        QFETCH(int, loaded);
        QFETCH(bool, needsPersist);
        Fixture f;
        const QList<Profile> people = threePeople();
        // A short-lived index writes a valid file, which is then damaged and read by a fresh
        // index.
        QCOMPARE(syncWait(f.index()->reindex(people)), 3);

        QJsonObject file = QJsonDocument::fromJson(readAll(f.path())).object();
        QJsonObject entries = file.value(QStringLiteral("entries")).toObject();
        QJsonObject ben = entries.value(QStringLiteral("b")).toObject();
        const QString v = ben.value(QStringLiteral("v")).toString();
        // Matches the fake embedder's 32 values; what the numbers are does not matter as long as
        // they are finite.
        QList<float> floats(32, 0.1f);
        if (damage == QLatin1String("short")) {
            // 31 values are 124 bytes: well-formed Base64 that does not fit the dimension.
            floats.removeLast();
            ben[QStringLiteral("v")] = QString::fromLatin1(floatsBase64(floats));
        } else if (damage == QLatin1String("space")) {
            ben[QStringLiteral("v")] = v.left(8) + QLatin1Char('\n') + v.mid(8);
        } else if (damage == QLatin1String("unpadded")) {
            // 32 values take 128 bytes, which leave a remainder of 2 when divided by 3, so the
            // text ends in one padding sign. Without it the row would change nothing.
            QVERIFY(v.endsWith(QLatin1Char('=')));
            ben[QStringLiteral("v")] = QString(v).remove(QLatin1Char('='));
        } else if (damage == QLatin1String("alphabet")) {
            // These two characters belong to the URL variant of Base64, not to the standard
            // alphabet.
            ben[QStringLiteral("v")] = QString(v).replace(0, 2, QStringLiteral("-_"));
        } else if (damage == QLatin1String("nan")) {
            floats[3] = std::numeric_limits<float>::quiet_NaN();
            ben[QStringLiteral("v")] = QString::fromLatin1(floatsBase64(floats));
        } else if (damage == QLatin1String("memory")) {
            // The first memory stays valid. The second decodes to 3 bytes, less than one float,
            // and this one bad memory is enough to drop the whole person.
            ben[QStringLiteral("memories")] = QJsonArray{ben.value(QStringLiteral("memories")).toArray().at(0),
                                                         QStringLiteral("AAAA")};
        } else if (damage == QLatin1String("no memories")) {
            ben.remove(QStringLiteral("memories"));
        } else if (damage == QLatin1String("number")) {
            ben[QStringLiteral("v")] = 3;
        } else if (damage == QLatin1String("dim text")) {
            file[QStringLiteral("dim")] = QStringLiteral("32");
        } else if (damage == QLatin1String("embedder")) {
            file[QStringLiteral("embedder")] = QStringLiteral("local-other-32");
        }
        // Qt's JSON objects are values: ben and entries are copies, so the changes count only once
        // they are put back, inner object first.
        entries[QStringLiteral("b")] = ben;
        file[QStringLiteral("entries")] = entries;
        // toJson indents by default, so even the intact row is read in a layout with line breaks
        // and spaces.
        writeAll(f.path(), damage == QLatin1String("garbage") ? QByteArrayLiteral("{\"embedder\":")
                                                              : QJsonDocument(file).toJson());

        auto index = f.index();
        syncWait(index->load());
        QCOMPARE(index->count(), loaded);
        QCOMPARE(index->needsPersist(), needsPersist);
        if (damage == QLatin1String("no memories")) {
            QVERIFY(index->entries().value(QStringLiteral("b")).memories.isEmpty());
        }
        if (needsPersist) {
            // Ben is embedded again, and the file is whole afterwards.
            f.embedder->clear();
            // Exactly one person: Ada and Chloé were loaded with matching hashes and are not
            // embedded again.
            QCOMPARE(syncWait(index->reindex(people)), 1);
            auto again = f.index();
            syncWait(again->load());
            QCOMPARE(again->count(), 3);
            QVERIFY(!again->needsPersist());
        }
    }

    void fileRoundTrip()
    {
        EmbeddingIndexFile file;
        file.embedder = QStringLiteral("local-m-3");
        file.dim = 3;
        file.entries.insert(QStringLiteral("x:1"), {QStringLiteral("0123456789abcdef"),
                                                     EmbeddingVectorCodec::toBase64({1.5f, -2.0f, 0.25f}),
                                                     {EmbeddingVectorCodec::toBase64({0, 0, 1})}});
        QCOMPARE(EmbeddingIndexFile::decode(file.encode()), file);
        // These values are exact in binary, so they can be compared with plain equality. The same
        // 12 bytes are refused for dimension 4, which needs 16.
        QCOMPARE(EmbeddingVectorCodec::fromBase64(file.entries.constBegin()->vector, 3), (EmbeddingVector{1.5f, -2.0f, 0.25f}));
        QCOMPARE(EmbeddingVectorCodec::fromBase64(file.entries.constBegin()->vector, 4), std::nullopt);
        // Little-endian float32: 1.0 is 00 00 80 3F.
        QCOMPARE(QByteArray::fromBase64(EmbeddingVectorCodec::toBase64({1.0f})), QByteArray("\x00\x00\x80\x3F", 4));
    }

    // The file is read by a scanner of its own shape where it can, by the JSON decoder elsewhere;
    // either way the same text gives the same file, and what the decoder refuses stays refused.
    void decodeFileText_data()
    {
        // The scanned column says whether the fast path takes the text, the ids column what the
        // decoder makes of it. Rows with false and some ids prove the fallback; rows with false
        // and no ids must fail in both.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QStringList>("ids"); // the entries read; nothing: the text is refused
        const QByteArray v = EmbeddingVectorCodec::toBase64({1.0f, 2.0f});
        const QByteArray entry = "{\"hash\":\"h\",\"memories\":[\"" + v + "\"],\"v\":\"" + v + "\"}";
        // Leaves the outer object open: each row that uses it adds the entries and the closing
        // brace.
        const QByteArray head = "{\"dim\":2,\"embedder\":\"m-2\",\"entries\":";
        const QStringList a{QStringLiteral("a")};
        QTest::newRow("as written") << head + "{\"a\":" + entry + "}}" << true << a;
        QTest::newRow("indented, keys in another order")
            << QByteArray("{\n  \"entries\" : {\n \"b\": {\"v\": \"" + v + "\", \"hash\": \"h\"},\r\n\t\"a\": " +
                          entry + "\n  },\n  \"embedder\": \"m-2\", \"dim\": 2 }\n")
            << true << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // The marker stands for a readable file without entries, because an empty list already
        // means that the text is refused.
        QTest::newRow("no entries") << head + "{}}" << true << QStringList{QStringLiteral("(none)")};
        // The JSON escape spells the letter a, so the id must come out the same as in the first
        // row although the scanner declines it.
        QTest::newRow("escaped id") << head + "{\"\\u0061\":" + entry + "}}" << false << a;
        QTest::newRow("id beyond ASCII") << head + "{\"z\xc3\xab\":" + entry + "}}" << false
                                         << QStringList{QStringLiteral("zë")};
        // An unknown key is ignored by the decoder but is enough to send the text past the
        // scanner.
        QTest::newRow("a key of no use") << head + "{\"a\":" + entry + "},\"x\":[1]}" << false << a;
        QTest::newRow("memories null") << head + "{\"a\":{\"hash\":\"h\",\"memories\":null,\"v\":\"" + v + "\"}}}"
                                       << false << a;
        // 2.0 is a whole number in JSON terms and is accepted as dimension 2.
        QTest::newRow("dim as a decimal") << "{\"dim\":2.0,\"embedder\":\"m-2\",\"entries\":{\"a\":" + entry + "}}"
                                          << false << a;
        // A repeated id is refused rather than letting one of the two entries win.
        QTest::newRow("id twice") << head + "{\"a\":" + entry + ",\"a\":" + entry + "}}" << false << QStringList();
        QTest::newRow("v twice") << head + "{\"a\":{\"hash\":\"h\",\"v\":\"" + v + "\",\"v\":\"" + v + "\"}}}" << false
                                 << QStringList();
        QTest::newRow("no hash") << head + "{\"a\":{\"v\":\"" + v + "\"}}}" << false << QStringList();
        QTest::newRow("dim with a leading zero") << QByteArray("{\"dim\":02,\"embedder\":\"m-2\",\"entries\":{}}") << false
                                                 << QStringList();
        QTest::newRow("text after the object") << head + "{\"a\":" + entry + "}} x" << false << QStringList();
        QTest::newRow("cut short") << head + "{\"a\":" + entry << false << QStringList();
        // Here the backslash and the t reach the JSON as an escape, which is allowed. In the last
        // row a real tab sits in the string, which JSON forbids.
        QTest::newRow("control character in a string") << head + "{\"a\\tb\":" + entry + "}}" << false
                                                        << QStringList{QStringLiteral("a\tb")};
        QTest::newRow("raw control character") << head + "{\"a\tb\":" + entry + "}}" << false << QStringList();
    }
    void decodeFileText()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, scanned);
        QFETCH(QStringList, ids);
        // The scanner reports a text it does not handle by returning nothing and leaves the
        // verdict to decode, so refused rows expect no view.
        const std::optional<EmbeddingIndexFileView> view = EmbeddingIndexFile::scan(json);
        QCOMPARE(view.has_value(), scanned);
        if (ids.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DecodeError, EmbeddingIndexFile::decode(json));
            return;
        }
        const EmbeddingIndexFile file = EmbeddingIndexFile::decode(json);
        QCOMPARE(file.embedder, QStringLiteral("m-2"));
        QCOMPARE(file.dim, 2);
        // Turns the marker back into an empty list, so that a file without entries compares equal
        // to no keys.
        ids.removeAll(QStringLiteral("(none)"));
        QStringList keys = file.entries.keys();
        // The expected ids are written in sorted order, so the comparison does not rest on the
        // container's own order.
        keys.sort();
        QCOMPARE(keys, ids);
        const QByteArray v = EmbeddingVectorCodec::toBase64({1.0f, 2.0f});
        for (const StoredEmbedding &stored : file.entries) {
            QCOMPARE(stored.hash, QStringLiteral("h"));
            QCOMPARE(stored.vector, v);
        }
        if (!ids.isEmpty()) {
            // Looks into the JSON itself to learn whether a memory is expected: the null row has
            // no opening bracket after the key and must give none. In the two-person row the first
            // id is a, the one with a memory.
            QCOMPARE(file.entries.value(ids.first()).memories.size(), json.contains("\"memories\":[") ? 1 : 0);
        }
        if (view) {
            QCOMPARE(view->entries.size(), ids.size());
        }
    }

    // Base64 of exactly the vector's bytes, as the standard alphabet writes it; nothing else.
    void vectorFromBase64_data()
    {
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<int>("dimension");
        QTest::addColumn<EmbeddingVector>("vector"); // empty: none
        const EmbeddingVector one{1.0f};
        const EmbeddingVector three{1.0f, -2.0f, 0.5f};
        // Decodes to 00 00 80 3F, which is 1.0 in little-endian order.
        QTest::newRow("one value") << QByteArray("AACAPw==") << 1 << one;
        // 12 bytes divide evenly by 3, so the text has 16 characters and no padding.
        QTest::newRow("three values, no padding") << EmbeddingVectorCodec::toBase64(three) << 3 << three;
        // Before the padding, only the top two bits of the last character carry data. Here w is
        // 110000 and / is 111111: both give 11, so the last byte is 3F either way and the four
        // spare bits are ignored.
        QTest::newRow("left-over bits set") << QByteArray("AACAP/==") << 1 << one;
        QTest::newRow("another dimension") << QByteArray("AACAPw==") << 2 << EmbeddingVector();
        QTest::newRow("padding short") << QByteArray("AACAPw=") << 1 << EmbeddingVector();
        QTest::newRow("padding missing") << QByteArray("AACAPw") << 1 << EmbeddingVector();
        QTest::newRow("padding too long") << QByteArray("AACAP===") << 1 << EmbeddingVector();
        // Swaps the last character for a padding sign, so the length still fits while one byte of
        // data is gone.
        QTest::newRow("padding where none is due") << EmbeddingVectorCodec::toBase64(three).chopped(1) + "=" << 3
                                                   << EmbeddingVector();
        QTest::newRow("URL alphabet") << QByteArray("AACA_w==") << 1 << EmbeddingVector();
        // Eight characters, the right length for one value, so a check of the length alone would
        // let it through.
        QTest::newRow("white space") << QByteArray("AAC APw=") << 1 << EmbeddingVector();
        // The bytes 00 00 80 7F are a well-formed float, but vectors must hold finite values.
        QTest::newRow("infinity") << QByteArray("AACAfw==") << 1 << EmbeddingVector();
        // Dimension 0 with empty text gives an empty vector, which is not the same as no vector.
        QTest::newRow("nothing for no values") << QByteArray() << 0 << EmbeddingVector();
    }
    void vectorFromBase64()
    {
        QFETCH(QByteArray, base64);
        QFETCH(int, dimension);
        QFETCH(EmbeddingVector, vector);
        const std::optional<EmbeddingVector> decoded = EmbeddingVectorCodec::fromBase64(base64, dimension);
        // An empty expected vector means refusal, except in the row for dimension 0, where it is
        // the real result.
        if (vector.isEmpty() && dimension > 0) {
            QCOMPARE(decoded, std::nullopt);
        } else {
            QCOMPARE(decoded, std::optional<EmbeddingVector>(vector));
        }
    }

    // Cosine similarity, the closer memory counting, zero vectors left out, ties by id.
    void rank()
    {
        EmbeddingIndex::Entries entries;
        // Inserted before a on purpose: the two tie at 1.0, and a must still come first.
        entries.insert(QStringLiteral("b"), EmbeddingIndex::makeEntry(QStringLiteral("h"), {1, 0, 0}, {}));
        // Twice as long as b but in the same direction, so cosine similarity treats them alike.
        entries.insert(QStringLiteral("a"), EmbeddingIndex::makeEntry(QStringLiteral("h"), {2, 0, 0}, {}));
        // The document is at right angles to the query and scores 0. The zero memory has no
        // direction and is passed over; the other has length 5 and gives 3 / 5 = 0.6, which
        // becomes the person's similarity.
        entries.insert(QStringLiteral("m"), EmbeddingIndex::makeEntry(QStringLiteral("h"), {0, 1, 0}, {{0, 0, 0}, {3, 4, 0}}));
        // A zero document keeps a person out of the hits even though the memory points exactly
        // along the query.
        entries.insert(QStringLiteral("z"), EmbeddingIndex::makeEntry(QStringLiteral("h"), {0, 0, 0}, {{1, 0, 0}}));
        const QList<SemanticHit> hits = EmbeddingIndex::rank(entries, {1, 0, 0}, 10);
        QCOMPARE(hits.size(), 3);
        QCOMPARE(hits[0], (SemanticHit{QStringLiteral("a"), 1.0}));
        QCOMPARE(hits[1], (SemanticHit{QStringLiteral("b"), 1.0}));
        QCOMPARE(hits[2].id, QStringLiteral("m"));
        QVERIFY(std::abs(hits[2].similarity - 0.6) < 1e-6);
        QCOMPARE(EmbeddingIndex::rank(entries, {1, 0, 0}, 1).size(), 1);
        // A zero query has no direction either, so nobody can be ranked against it.
        QCOMPARE(EmbeddingIndex::rank(entries, {0, 0, 0}, 10).size(), 0);
        QStringList asked;
        // Notes whom it was asked about, which lets the test check how far down the ranking went.
        const auto onlyB = [&](const QString &id, const QString &) {
            asked.append(id);
            return id == QLatin1String("b");
        };
        // The limit applies to accepted people: a is refused, b fills the single place, and m is
        // not asked about.
        QCOMPARE(EmbeddingIndex::rank(entries, {1, 0, 0}, 1, onlyB), (QList<SemanticHit>{{QStringLiteral("b"), 1.0}}));
        QCOMPARE(asked, (QStringList{QStringLiteral("a"), QStringLiteral("b")})); // best first, no further
    }

    // A search scans 8-bit copies of the vectors and computes exact similarities only where they
    // could matter: the best hits must be exactly the head of the full ranking, ties included,
    // also among people that 8 bits cannot tell apart.
    void rankIsTheHeadOfTheFullRanking_data()
    {
        QTest::addColumn<int>("dimension");
        QTest::newRow("3 values") << 3;
        QTest::newRow("32 values") << 32;
        QTest::newRow("384 values") << 384;
    }
    void rankIsTheHeadOfTheFullRanking()
    {
        QFETCH(int, dimension);
        // Seeded from the dimension, so each row is repeatable. The crowd below uses the next
        // seed, so its noise does not repeat the numbers that made the query.
        QRandomGenerator random{quint32(dimension)};
        EmbeddingVector query(dimension);
        for (float &x : query) {
            x = float(random.generateDouble() * 2 - 1);
        }
        const EmbeddingIndex::Entries entries = crowdedEntries(query, 600, quint32(dimension) + 1);
        const EmbeddingTable table(entries);
        // With a limit as large as the table nothing can be cut off, which makes this the
        // reference for the shorter rankings.
        const QList<SemanticHit> all = table.rank(query, entries.size());
        // The full ranking is every person with a direction, best first, ties by id.
        QVERIFY(all.size() > 450);
        for (qsizetype i = 1; i < all.size(); ++i) {
            // Strict order: equal similarities need rising ids, so a person listed twice fails,
            // and so does a NaN, for which both comparisons are false.
            QVERIFY2(all[i - 1].similarity > all[i].similarity ||
                         (all[i - 1].similarity == all[i].similarity && all[i - 1].id < all[i].id),
                     qPrintable(all[i].id));
        }
        for (const qsizetype limit : {1, 2, 8, 50}) {
            qsizetype exact = 0;
            // Compares similarities as well as ids, so an approximate value from the 8-bit copies
            // would fail. The last argument receives the number of exact computations.
            QCOMPARE(table.rank(query, limit, {}, &exact), all.first(limit));
            QVERIFY(exact < entries.size()); // the 8-bit scan did spare exact work
            // Among current people only: the same order, the others skipped.
            const auto even = [](const QString &id, const QString &) { return id.back().digitValue() % 2 == 0; };
            QList<SemanticHit> expected;
            for (const SemanticHit &hit : all) {
                if (expected.size() < limit && even(hit.id, {})) {
                    expected.append(hit);
                }
            }
            // Skipped people must not use up the limit: the ranking goes further down until enough
            // accepted ones are found.
            QCOMPARE(table.rank(query, limit, even), expected);
        }
        // A query of another length, or one 8 bits cannot hold, is ranked exactly all the same.
        EmbeddingVector huge = query;
        // The query's values lie between -1 and 1, so the products stay finite, while their
        // squares overflow a float.
        for (float &x : huge) {
            x *= 1e35f;
        }
        QCOMPARE(table.rank(huge, 8), table.rank(huge, entries.size()).first(8));
        // The + appends a value instead of adding numbers, so this query is one value longer than
        // the documents. Taking the first 8 requires the full ranking to have at least that many
        // hits.
        QCOMPARE(table.rank(query + EmbeddingVector{1.0f}, 8), table.rank(query + EmbeddingVector{1.0f}, entries.size()).first(8));
    }

    // The search screen's question: only current people, with vectors made from their text now.
    void searchAmongCurrentProfiles()
    {
        Fixture f;
        auto index = f.index();
        QList<Profile> people = threePeople();
        syncWait(index->reindex(people));
        f.embedder->clear();
        // A question of spaces gives no hits and costs no request.
        QCOMPARE(syncWait(index->search(QStringLiteral("   "), 8)), QList<SemanticHit>());
        QCOMPARE(f.embedder->calls(), 0);

        const QList<SemanticHit> all = syncWait(index->search(QStringLiteral("tennis sundays"), 8));
        QCOMPARE(all.first().id, QStringLiteral("a"));
        people[0].record.edit().about = QStringLiteral("Plays tennis on Saturdays");
        // Ada's stored vector was made from the old text, so she is left out although it still
        // matches the question. The overload without people, used above, has no current text to
        // compare with.
        QList<SemanticHit> current = syncWait(index->search(QStringLiteral("tennis sundays"), people, 8));
        QVERIFY(std::none_of(current.cbegin(), current.cend(), [](const SemanticHit &h) { return h.id == "a"; }));
        // Once a pass has embedded the new text, her entry matches her profile again and she
        // returns to the top.
        syncWait(index->reindex(people));
        current = syncWait(index->search(QStringLiteral("tennis sundays"), people, 8));
        QCOMPARE(current.first().id, QStringLiteral("a"));
    }

    // A vector of the wrong length is no vector: the person stays out of the index (instead of
    // being written, dropped as corrupt at the next start and embedded again forever).
    void wrongLengthVectorsAreAbsent()
    {
        Fixture f;
        // The word occurs in one of Ben's memories, not in his document. One unusable memory
        // vector is enough to keep him out altogether.
        f.embedder->m_shortWord = QStringLiteral("sourdough");
        auto index = f.index();
        QCOMPARE(syncWait(index->reindex(threePeople())), 2);
        QVERIFY(!index->entries().contains(QStringLiteral("b")));
        auto reloaded = f.index();
        syncWait(reloaded->load());
        QCOMPARE(reloaded->count(), 2);
        // Had the bad vector been written, loading would have dropped Ben and asked for another
        // write.
        QVERIFY(!reloaded->needsPersist());
        // The question contains the same word, so its own vector is unusable and the search finds
        // nothing instead of failing.
        QCOMPARE(syncWait(index->search(QStringLiteral("sourdough"), 8)), QList<SemanticHit>());
    }

    // An embedder that cannot answer removes nothing; what it gained before is kept.
    void unavailableEmbedderRemovesNothing()
    {
        Fixture f;
        auto index = f.index();
        QList<Profile> people = threePeople();
        syncWait(index->reindex(people));
        // Taken before the failure, to compare both the file and the entries with afterwards.
        const QByteArray before = readAll(f.path());
        const EmbeddingIndex::Entries entries = index->entries();
        f.embedder->m_unavailable = true;
        people[0].record.edit().about = QStringLiteral("Changed");
        people[1].record.edit().about = QStringLiteral("Changed too");
        QVERIFY_THROWS_EXCEPTION(EmbedderUnavailableError, syncWait(index->reindex(people)));
        QCOMPARE(index->count(), 3);
        // Ada's text has changed, yet her old entry stays until a new vector can replace it.
        QCOMPARE(index->entries().value(QStringLiteral("a")).hash, entries.value(QStringLiteral("a")).hash);
        QCOMPARE(readAll(f.path()), before);
        // Unlike a pass, a search does not pass the failure on; it comes back empty.
        QCOMPARE(syncWait(index->search(QStringLiteral("tennis"), 8)), QList<SemanticHit>());

        // One person per request: the first request answers, the second fails.
        f.embedder->m_unavailable = false;
        f.embedder->m_batchSize = 1;
        // Removes Ben, which leaves Ada and Chloé, both with changed text and without memories:
        // exactly two requests of one text each.
        people.removeAt(1);
        people[1].record.edit().about = QStringLiteral("Changed as well");
        auto embedded = std::make_shared<std::optional<int>>();
        f.embedder->clear();
        // Answers are now held until release is called, so the test can stop between the two
        // requests.
        f.embedder->m_gated = true;
        auto running = runPass(index, people, embedded);
        QTRY_COMPARE(f.embedder->calls(), 1);
        f.embedder->release();
        // The second request shows that the first answer has been taken in. The outcome must still
        // be empty, as the pass is not over.
        QTRY_COMPARE(f.embedder->calls(), 2);
        QVERIFY(!embedded->has_value());
        // Set before the release, so that the request already waiting is the one that fails.
        f.embedder->m_unavailable = true;
        f.embedder->release();
        QTRY_COMPARE(*embedded, std::optional<int>(-2));
        auto reloaded = f.index();
        syncWait(reloaded->load());
        // Ada and Chloé remain; Ben went because he was no longer in the list. Ada's new hash in
        // the file shows that the first answer was saved although the pass ended with an error.
        QCOMPARE(reloaded->count(), 2);
        QCOMPARE(reloaded->entries().value(QStringLiteral("a")).hash, EmbeddingIndex::contentHash(people[0]));
    }

    // A person who keeps their data off cloud AI reaches only an embedder on this computer.
    void cloudOptOut_data()
    {
        QTest::addColumn<bool>("staysOnDevice");
        QTest::newRow("embedder on this computer") << true;
        QTest::newRow("embedder elsewhere") << false;
    }
    void cloudOptOut()
    {
        QFETCH(bool, staysOnDevice);
        Fixture f;
        f.embedder->m_staysOnDevice = staysOnDevice;
        QList<Profile> people = threePeople();
        people[1].record.edit().aiCloudOptOut = true;
        auto index = f.index();
        // When the embedder is elsewhere Ben is skipped without an error, and the pass counts the
        // other two.
        QCOMPARE(syncWait(index->reindex(people)), staysOnDevice ? 3 : 2);
        // The word occurs in Ben's memories alone, so finding it among the recorded texts proves
        // that his notes were handed over.
        const bool sent = std::any_of(f.embedder->texts().cbegin(), f.embedder->texts().cend(),
                                      [](const QString &text) { return text.contains(QLatin1String("sourdough")); });
        QCOMPARE(sent, staysOnDevice);
        QCOMPARE(index->entries().contains(QStringLiteral("b")), staysOnDevice);
    }

    void reset()
    {
        Fixture f;
        auto index = f.index();
        syncWait(index->reindex(threePeople()));
        QVERIFY(QFile::exists(f.path()));
        syncWait(index->reset());
        QCOMPARE(index->count(), 0);
        QVERIFY(!QFile::exists(f.path()));
        // A second reset must not fail because the file is already gone.
        syncWait(index->reset()); // no file: nothing to do
    }

    // The index kept in a synced folder through a link: a reset empties the file the link leads
    // to (nothing made from the notes stays there) and the link stays for the next pass.
    void resetThroughALinkEmptiesTheFileItLeadsTo()
    {
        Fixture f;
        // Stands for the synced folder. It is separate from the Fixture's directory, so the link
        // leads out of the data folder.
        QTemporaryDir synced;
        const QString target = synced.filePath(QStringLiteral("embeddings.json"));
        QVERIFY(QDir().mkpath(QFileInfo(f.path()).absolutePath()));
        auto index = f.index();
        syncWait(index->reindex(threePeople()));
        // Moves the written file and puts a link in its place, so the index finds its old path
        // leading to the same content.
        QVERIFY(QFile::rename(f.path(), target));
        QVERIFY(QFile::link(target, f.path()));

        syncWait(index->reset());
        // Deleting the path would remove just the link and leave the vectors in the synced folder,
        // so both the link and the emptied target are checked.
        QVERIFY(QFileInfo(f.path()).isSymLink());
        QVERIFY(EmbeddingIndexFile::decode(readAll(target)).entries.isEmpty());
        syncWait(index->reindex(threePeople()));
        // The write must go through the link. Replacing it with an ordinary file would leave the
        // target empty.
        QVERIFY(QFileInfo(f.path()).isSymLink());
        QCOMPARE(EmbeddingIndexFile::decode(readAll(target)).entries.size(), 3);
    }

    // A file that cannot be deleted is emptied, and the failure is reported.
    void resetReportsFailedDeletion()
    {
        Fixture f;
        EmbeddingIndex::Options options;
        // Takes the place of the deletion and fails each time, so no special file permissions are
        // needed to provoke the error.
        options.removeFile = [](const QString &path) { throw StoreError(QStringLiteral("Could not delete ") + path); };
        auto index = f.index(options);
        syncWait(index->reindex(threePeople()));
        QVERIFY_THROWS_EXCEPTION(StoreError, syncWait(index->reset()));
        // The entries in memory are gone although reset threw: the failure concerns the file
        // alone.
        QCOMPARE(index->count(), 0);
        const EmbeddingIndexFile left = EmbeddingIndexFile::decode(readAll(f.path()));
        // The emptied file is still valid and names its embedder, so it decodes like any other
        // index file.
        QCOMPARE(left.embedder, QStringLiteral("fake-32"));
        QVERIFY(left.entries.isEmpty());
    }

    // Nothing made before a reset reaches the index or the file after it.
    void resetDropsARunningPass()
    {
        Fixture f;
        auto index = f.index();
        f.embedder->m_gated = true;
        auto embedded = std::make_shared<std::optional<int>>();
        auto running = runPass(index, threePeople(), embedded);
        // Waits until the pass is held inside its request; a reset before that point would not
        // meet a running pass.
        QTRY_COMPARE(f.embedder->calls(), 1);
        // The reset finishes while the answer is still held back, so the vectors arrive after it.
        syncWait(index->reset());
        f.embedder->release();
        // Any outcome will do here. What matters is that the pass has ended, since checking
        // earlier could miss a late write.
        QTRY_VERIFY(embedded->has_value());
        QCOMPARE(index->count(), 0);
        QVERIFY(!QFile::exists(f.path()));
    }
};

// Starts a QCoreApplication without a GUI, which provides the event loop that the polling checks
// run. The moc output is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestEmbeddingIndex)
#include "tst_EmbeddingIndex.moc"
