// load_address_book CARDS [LIMIT_S]: the first load of the system address book as the app's start
// runs it (the sync engine over EdsContactRepository, every limit at its default), timed until
// all CARDS people are listed and their search index is built, or until LIMIT_S seconds passed
// (default 120). Prints one line: when the first people were listed, when all were searchable,
// and whether the address-book failure notice ("Contacts took too long to respond") was shown.
// Fill the book first with fill_address_book.
//
// Needs the private session with its own Evolution Data Server:
//   scripts/test-session sh -c 'build/<dir>/bench/fill_address_book 0 50000 && build/<dir>/bench/load_address_book 50000'

#include "PalloCore/Common/Async.h"
#include "PalloCore/Contacts/ProfileSyncEngine.h"
#include "PalloCore/Records/PalloStore.h"
#include "PalloCore/Records/PhotoStore.h"
#include "PalloCore/Search/SearchIndex.h"
#include "PalloPlatform/Contacts/EdsContactRepository.h"

#include "TestSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    requireTestSession();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool cardsOk = false;
    bool limitOk = true;
    const qsizetype cards = arguments.value(1).toLongLong(&cardsOk);
    const int limitSeconds = arguments.size() > 2 ? arguments.value(2).toInt(&limitOk) : 120;
    if (!cardsOk || !limitOk || cards <= 0 || limitSeconds <= 0) {
        std::fputs("usage: load_address_book CARDS [LIMIT_S]\n", stderr);
        return 64;
    }

    QTemporaryDir dir;
    auto contacts = std::make_shared<EdsContactRepository>();
    auto store = std::make_shared<PalloStore>(QDir(dir.path()).filePath(QStringLiteral("Pallo")));
    auto photos = std::make_shared<PhotoStore>(QDir(dir.path()).filePath(QStringLiteral("Pallo/Photos")));
    ProfileSyncEngine engine(contacts, store, photos);

    QElapsedTimer clock;
    qint64 firstListed = -1;
    qint64 allListed = -1;
    qint64 allSearchable = -1;
    qint64 bannerAt = -1;
    QString banner;
    qsizetype mostListed = 0;
    QObject::connect(&engine, &ProfileSyncEngine::stateChanged, &app, [&] {
        if (engine.state().isError() && bannerAt < 0) {
            bannerAt = clock.elapsed();
            banner = engine.state().message;
        }
    });
    QObject::connect(&engine, &ProfileSyncEngine::profilesChanged, &app, [&] {
        const QList<Profile> profiles = engine.profiles();
        mostListed = std::max(mostListed, profiles.size());
        if (firstListed < 0 && !profiles.isEmpty()) {
            firstListed = clock.elapsed();
        }
        if (allListed < 0 && profiles.size() >= cards) {
            allListed = clock.elapsed();
            // Searchable: the index the search screen builds from the list, built.
            const SearchIndex index(profiles);
            if (index.size() >= cards) {
                allSearchable = clock.elapsed();
            }
            app.quit();
        }
    });
    QTimer::singleShot(std::chrono::seconds(limitSeconds), &app, &QCoreApplication::quit);
    clock.start();
    spawn(engine.start(), &engine);
    app.exec();

    const auto figure = [](qint64 ms) { return ms < 0 ? QStringLiteral("never") : QString::number(ms) + "ms"; };
    std::printf("cards=%lld first_listed=%s all_listed=%s all_searchable=%s most_listed=%lld banner=%s%s\n",
                qlonglong(cards), qPrintable(figure(firstListed)), qPrintable(figure(allListed)),
                qPrintable(figure(allSearchable)), qlonglong(mostListed),
                bannerAt < 0 ? "no" : qPrintable(QStringLiteral("\"%1\" at %2ms").arg(banner).arg(bannerAt)), "");
    engine.stop();
    return allSearchable < 0 ? 1 : 0;
}
