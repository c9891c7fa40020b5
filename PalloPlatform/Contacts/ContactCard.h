#pragma once

#include "PalloCore/Common/RepeatedTexts.h"
#include "PalloCore/Contacts/ContactRepository.h"
#include "PalloCore/Records/DateComponents.h"
#include "PalloCore/Records/Person.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The address book's vCards (EContact) as the app sees them, and drafts written back into them.
// Pure functions over one card: no server, no GLib main loop; a card is used by one thread at a
// time.

typedef struct _EContact EContact;

// What a card's first PHOTO points at. Nothing here is read from disk or checked yet.
struct PhotoRef {
    enum class Kind { none, inlineData, localFile };
    Kind kind = Kind::none;
    // `inlineData`: the decoded bytes.
    QByteArray data;
    // `localFile`: the local path of a file: URI, as written in the card.
    QString path;

    friend bool operator==(const PhotoRef &, const PhotoRef &) = default;
};

namespace ContactCard {

// A card read as a person: `person` has every field but the thumbnail and hasFullImage, which
// come from `photo`.
struct Reading {
    Person person;
    PhotoRef photo;
};

// Reads one card; its id is `idPrefix` followed by the card's UID. Nothing for a card without a
// UID and for a contact list (X-EVOLUTION-LIST). An inline photo larger than `maxPhotoBytes` is
// not decoded and reads as no photo.
std::optional<Reading> read(EContact *contact, const QString &idPrefix, qint64 maxPhotoBytes);
// Makes the person's texts that recur from card to card (names, organization, job title, labels)
// share the characters of an equal text met before by `texts`.
void shareRepeatedTexts(Person &person, RepeatedTexts &texts);

// Writes `draft` into `contact` by the draft's rules and returns whether the card changed. Only
// the properties whose value the draft changes are touched; every other property, parameter and
// group of the card stays. A value counts as changed only when the draft's trimmed text differs
// from the card's trimmed text, so a draft built from the person the card shows changes nothing,
// not a byte. Changed names also rewrite FN (and X-EVOLUTION-FILE-AS when present); a name that
// only FN gives is written into N when the organization becomes that same text. The first e-mail
// address (phone number) keeps its parameters and group; one added to a card without any gets
// TYPE=WORK (TYPE=CELL). A birthday's components out of range are left out (see birthdayText);
// BDAY is left alone when it already holds what remains. A draft applied twice changes the card
// once. A card it changes is safe to hand to libebook's writer: a value that is not UTF-8 (a
// quoted-printable value can decode to such bytes) is repaired, each invalid sequence becoming
// U+FFFD; valid text is never altered.
bool applyDraft(const ContactDraft &draft, EContact *contact);

// The label the desktop shows for an EMAIL or TEL property: from its TYPE values (any case,
// PREF/INTERNET ignored), else from the X-ABLabel of its group, else empty.
QString emailLabel(const QStringList &types, const QString &groupLabel = {});
QString phoneLabel(const QStringList &types, const QString &groupLabel = {});

// A BDAY value ("1990-05-14", "19900514", "--0514", "--05-14", "1990-05", a date-time…) as
// components; nothing when the text is none of these. `omitYear` is the X-APPLE-OMIT-YEAR
// parameter: a year equal to it is no year.
std::optional<DateComponents> parseBirthday(const QString &text, const QString &omitYear = {});
// The birthday shown for a person: only one that names a valid month and day.
std::optional<DateComponents> validBirthday(const std::optional<DateComponents> &components);
// The BDAY text for `components` ("1990-05-14", "--0514", "1990-05", …); components out of
// range are left out. Empty when nothing remains.
QString birthdayText(const DateComponents &components);

} // namespace ContactCard
