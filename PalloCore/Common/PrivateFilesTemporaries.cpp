// The names of write()'s temporaries, and how this Pallo tells its own from any other writer's
// (declared in PrivateFiles.h).
#include "PalloCore/Common/PrivateFiles.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <unistd.h>

namespace PrivateFiles {

QString temporaryName(const QString &target)
{
    return QLatin1Char('.') + target + QStringLiteral(".pallo-write-XXXXXX");
}

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kLetterCount = int(sizeof kLetters - 1);

// What tells this user's Pallo on this computer from any other writer: its temporaries' names are
// checked against it.
const QByteArray &installationKey()
{
    static const QByteArray key = [] {
        QByteArray seed = QSysInfo::machineUniqueId();
        if (seed.isEmpty()) {
            seed = QSysInfo::machineHostName().toUtf8();
        }
        seed += "/pallo/" + QByteArray::number(::geteuid());
        return QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    }();
    return key;
}

// The three letters that follow `random` in the name of a temporary of this Pallo for `target`.
QByteArray checkLetters(const QString &target, QByteArrayView random)
{
    const QByteArray hash = QCryptographicHash::hash(
        installationKey() + target.toUtf8() + '/' + random.toByteArray(), QCryptographicHash::Sha256);
    QByteArray letters;
    for (int i = 0; i < 3; ++i) {
        letters.append(kLetters[quint8(hash.at(i)) % kLetterCount]);
    }
    return letters;
}

} // namespace

QString ownTemporaryName(const QString &target)
{
    QByteArray random;
    for (int i = 0; i < 3; ++i) {
        random.append(kLetters[QRandomGenerator::global()->bounded(kLetterCount)]);
    }
    return QLatin1Char('.') + target + QStringLiteral(".pallo-write-") + QString::fromLatin1(random) +
           QString::fromLatin1(checkLetters(target, random));
}

bool isOwnTemporary(const QString &fileName)
{
    const std::optional<QString> target = temporaryTarget(fileName);
    if (!target) {
        return false;
    }
    const QByteArray letters = fileName.right(6).toLatin1();
    return checkLetters(*target, QByteArrayView(letters).first(3)) == letters.sliced(3);
}

std::optional<QString> temporaryTarget(const QString &fileName)
{
    // Read by hand rather than with a regular expression: its first match on a thread makes Qt's
    // per-thread stack under the loader's lock (see PerThread.h), and the records' first read
    // comes here while the address-book module loads.
    static constexpr QLatin1StringView marker(".pallo-write-");
    constexpr qsizetype randomLetters = 6;
    const qsizetype targetEnd = fileName.size() - randomLetters - marker.size();
    if (targetEnd < 2 || !fileName.startsWith(u'.')) {
        return std::nullopt;
    }
    const QStringView name(fileName);
    const QStringView random = name.last(randomLetters);
    const bool letters = std::all_of(random.cbegin(), random.cend(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
    const QStringView target = name.sliced(1, targetEnd - 1);
    if (!letters || name.sliced(targetEnd, marker.size()) != marker || target.contains(u'\n')) {
        return std::nullopt;
    }
    return target.toString();
}

} // namespace PrivateFiles
