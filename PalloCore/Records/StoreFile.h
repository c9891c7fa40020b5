#pragma once

#include "PalloCore/Common/PrivateFiles.h"
#include "PalloCore/Common/SyncedFile.h"
#include "PalloCore/Records/RecordCodec.h"

#include <QByteArray>
#include <QFileDevice>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The envelope of the records file and of the export document:
// {"schema": 2, "records": {"<contact id>": <record>, ...}}. The records file also names the
// writes it descends from: "lineage": ["<write id>", ...], newest first (StoreLineage); a file
// without one (an earlier version's, the export document) reads alike.
namespace StoreFile {

constexpr qint64 currentSchema = 2;

enum class Style {
    compact,      // the records file
    prettySorted, // the export document: indented, every object's keys sorted
};

// A record of the file that could not be read: its JSON as it stood, to be written back as it is.
struct UnreadableRecord {
    QByteArray json; // compact; or, when `verbatim`, the record's bytes exactly as they stood
    QString reason;
    // The bytes are no JSON value the reader takes (a number beyond a double's range, invalid
    // UTF-8, a lone surrogate, a key given twice, nesting too deep): written back unchanged.
    bool verbatim = false;
    friend bool operator==(const UnreadableRecord &, const UnreadableRecord &) = default;
};
using UnreadableRecords = QMap<QString, UnreadableRecord>;

struct Contents {
    qint64 schema = currentSchema;
    RecordCodec::RecordMap records;
    UnreadableRecords unreadable;
    // The file's "lineage": its string members in order; empty when absent or not an array.
    QStringList lineage;
};

// The envelope of `records`, with `unreadable` written back beside them as they were read (a
// readable record under the same id wins). The compact writer reserves `expectedSize` bytes up
// front when given (say, a little more than the file last read or written), else room for records
// of a full timeline; it grows past that as needed. A `lineage` is written in the compact style
// only, and only when not empty.
QByteArray encode(const RecordCodec::RecordMap &records, Style style,
                  const UnreadableRecords &unreadable = {}, qsizetype expectedSize = 0,
                  const QStringList &lineage = {});
// The room to reserve for writing again a file that last stood at `fileSize` bytes: that and what
// a few edits add. 0 (unknown) for 0.
qsizetype rewriteRoom(qsizetype fileSize);

// The rest of `file` (open for reading) as decodeContents reads it fastest: with room for its
// parser past the end (LargeBuffers::readToEnd). The caller checks file.error().
QByteArray read(QFileDevice &file);

// Reads an envelope record by record. "schema" must be an integer and "records" an object; a
// record that does not decode lands in `unreadable`, the others load. A record that is not even
// JSON the reader takes lands there too, verbatim, as long as the file's structure is whole
// (brackets balanced, strings closed, each id given once). Throws DecodeError when the bytes are
// not such an envelope (malformed or cut-off JSON, a key of the envelope given twice, …).
Contents decodeContents(const QByteArray &bytes);

// Reads `bytes` when they are exactly what encode(…, Style::compact) writes for readable records
// (keys in the writer's order, no spaces, dates and identifiers in their written form): one pass
// straight into the records, with no document in memory. Nothing for any other bytes, which
// decodeContents then reads its general ways; what this gives equals what those give.
std::optional<Contents> decodeWrittenForm(QByteArrayView bytes);

// Reads an envelope that must be whole: also one unreadable record throws its DecodeError.
RecordCodec::RecordMap decode(const QByteArray &bytes);

// Judges the file at `path` (blocking file work): records this version reads (the current
// envelope or the first format), records of a newer version ("schema" above currentSchema:
// writing would drop what it keeps), or not Pallo's records. A file that begins and ends as the
// writer's own compact form ({"records":{…},"schema":<n>}) is judged on those bytes, so that a
// save through a link, or a look after its folder changed, costs no second reading of the whole
// file; any other form is read whole. Whoever decides to write over a file it did not write
// itself reads it whole first (judgeWhole(), or by reading it to merge it).
SyncedFile::Verdict judge(const QString &path);
// The same, reading the whole file whatever its form: a file damaged anywhere in it holds no
// records.
SyncedFile::Verdict judgeWhole(const QString &path);
// The lineage the file at `path` begins with, read from its first bytes alone, when it is in the
// writer's own compact form; none when it has none there or does not read so (another form, an id
// with an escape, a lineage longer than those bytes). Blocking file work.
std::optional<QStringList> headLineage(const QString &path);
// Whether the file at `path` holds Pallo's records, of this version or a newer one.
bool isRecordsFile(const QString &path);
// Saves `bytes` as the records file at `path` (PrivateFiles::write), through a symbolic link there
// to a records file. A link is never replaced: one whose target holds no records at this moment (a
// sync under way cut it off after the store judged it) throws StoreError::linkTargetUnusable(), the
// changes kept as for any file that cannot be used. Returns the stamp of the file written.
PrivateFiles::FileStamp write(const QString &path, const QByteArray &bytes);
// The records file as SyncedFile judges it, with what it tells the user of one it cannot use.
SyncedFile::Kind syncedKind();

// The same two through the general JSON library, building the whole document in memory: the
// reading and writing the fast codec above must agree with byte for byte and record for record.
// decodeContents falls back on this reading for what its own reader cannot settle.
QByteArray encodeThroughDocument(const RecordCodec::RecordMap &records, Style style,
                                 const UnreadableRecords &unreadable = {}, const QStringList &lineage = {});
Contents decodeContentsThroughDocument(const QByteArray &bytes);

} // namespace StoreFile
