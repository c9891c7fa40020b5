#pragma once

#include "PalloCore/Common/SyncedFile.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

// The preferences file's form (JsonFileKeyValueStore): each value stored with its type, so that a
// Bool, a signed 64-bit integer, a double, a string, a string list and a byte buffer read back as
// the same type and value; an entry that cannot be read kept as its JSON text.
namespace PreferencesCodec {

constexpr int format = 1;

// The value as the store keeps it (one QVariant type per stored type), or an invalid QVariant
// when its type cannot be stored.
QVariant normalized(const QVariant &value);

// A preferences document's entries: those that read, and the JSON text of those that do not; and
// the writes it descends from, newest first ("lineage", StoreLineage; none in a file of an older
// version, which ignores the member).
struct Document {
    QHash<QString, QVariant> values;
    QHash<QString, QByteArray> unread;
    QStringList lineage;
};
// The document of `values` (normalized) and of the entries kept unread, in key order (so the file
// changes only where a value changed).
QByteArray encodeDocument(const QHash<QString, QVariant> &values, const QHash<QString, QByteArray> &unread,
                          const QStringList &lineage = {});
// Throws DecodeError when `bytes` are no preferences document of this format.
Document decodeDocument(const QByteArray &bytes);

// The recovery document: the values of `keys` as held, and which of them were removed; and the
// keys such a document removes (throws DecodeError).
QByteArray encodeRecovery(const QHash<QString, QVariant> &values, const QSet<QString> &keys);
QStringList decodeRemoved(const QByteArray &bytes);

// What `bytes` are: a preferences document of this format (its entries may still be unreadable),
// one of a later format, or something else.
SyncedFile::Verdict judge(const QByteArray &bytes);

// Two string lists joined (`ours`, then what only `theirs` holds), or nothing when either value is
// no string list: how a list held on both sides is joined where nothing says which side changed it.
QVariant joinedLists(const QVariant &ours, const QVariant &theirs);

} // namespace PreferencesCodec
