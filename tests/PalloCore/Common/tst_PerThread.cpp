#include "PalloCore/Common/Text.h"
#include "PalloCore/Search/QueryParser.h"
#include "PalloCore/Search/SearchEngine.h"
#include "PalloCore/Search/SearchIndex.h"

#include <QtTest>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

// What a thread keeps for itself (the ranking's scratch, the text breaker, the name collators) is
// made on its first use there. That must not wait for a module another thread is loading: at a
// start the address-book module loads while the first keys are ranked. A module that stops in its
// initialiser holds the loader's lock for as long as the test likes; each operation runs on a new
// thread meanwhile and must finish.
class tst_PerThread : public QObject {
    Q_OBJECT

    static constexpr std::chrono::seconds patience{20};

    int m_entered[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    std::thread m_loader;
    bool m_loaded = false;
    std::vector<std::thread> m_stuck;

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(pipe(m_entered), 0);
        QCOMPARE(pipe(m_release), 0);
        qputenv("PALLO_TEST_HELD_ENTERED_FD", QByteArray::number(m_entered[1]));
        qputenv("PALLO_TEST_HELD_RELEASE_FD", QByteArray::number(m_release[0]));
        m_loader = std::thread([this] { m_loaded = dlopen(PALLO_HELD_MODULE, RTLD_NOW | RTLD_LOCAL) != nullptr; });
        pollfd entered{m_entered[0], POLLIN, 0};
        QCOMPARE(poll(&entered, 1, int(std::chrono::milliseconds(patience).count())), 1);
    }

    void cleanupTestCase()
    {
        char byte = 1;
        QCOMPARE(write(m_release[1], &byte, 1), 1);
        m_loader.join();
        QVERIFY2(m_loaded, dlerror());
        for (std::thread &thread : m_stuck)
            thread.join();
        for (int fd : {m_entered[0], m_entered[1], m_release[0], m_release[1]})
            close(fd);
    }

    void aThreadsFirstUseDoesNotWaitForAModuleLoading_data()
    {
        QTest::addColumn<std::function<bool()>>("operation");

        QTest::newRow("ranking") << std::function<bool()>([] {
            Profile ada;
            ada.person.edit().id = QStringLiteral("ada");
            ada.person.edit().givenName = QStringLiteral("Ada");
            ada.person.edit().familyName = QStringLiteral("Lovelace");
            const QList<SearchHit> hits =
                SearchEngine::rank(QueryParser::parse(QStringLiteral("ada")), SearchIndex({ada}), {}, 10);
            return hits.size() == 1 && hits.first().id == ada.person->id;
        });
        QTest::newRow("user-perceived characters") << std::function<bool()>([] {
            return Text::graphemeCount(QStringLiteral("Zoe\u0308 \U0001F469\u200D\U0001F4BB")) == 5;
        });
        QTest::newRow("name order") << std::function<bool()>([] {
            return Text::compareNames(QStringLiteral("anna 2"), QStringLiteral("Anna 10"), QLocale::c()) < 0;
        });
    }

    void aThreadsFirstUseDoesNotWaitForAModuleLoading()
    {
        QFETCH(std::function<bool()>, operation);
        std::promise<bool> result;
        std::future<bool> done = result.get_future();
        std::thread thread([operation, result = std::move(result)]() mutable { result.set_value(operation()); });
        if (done.wait_for(patience) != std::future_status::ready) {
            m_stuck.push_back(std::move(thread)); // joined once the module is let go
            QFAIL("the thread's first use waited for the module being loaded");
        }
        thread.join();
        QVERIFY(done.get());
    }
};

QTEST_GUILESS_MAIN(tst_PerThread)
#include "tst_PerThread.moc"
