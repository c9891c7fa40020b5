#include "Pallo/Navigation/AppRouter.h"
#include "Pallo/Navigation/RouteModels.h"

#include <QPointer>
#include <QTest>

namespace {

const QString kAnn = QStringLiteral("ann");

// Gone once the deferred deletions ran.
bool released(const QPointer<QObject> &model)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return model.isNull();
}

} // namespace

// The one registry of the models the root view loads: a screen's model lives exactly while its
// route is on the stack, the person page's until the router resets.
class TestRouteModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_router = std::make_unique<AppRouter>();
        m_models = std::make_unique<RouteModels>(*m_router);
        m_made = 0;
        for (const Route::Kind kind : {Route::Kind::search, Route::Kind::logInteraction, Route::Kind::enrich}) {
            m_models->add(kind, [this](const Route &) {
                ++m_made;
                return new QObject;
            });
        }
        m_models->add(
            Route::Kind::profile,
            [this](const Route &) {
                ++m_made;
                return new QObject;
            },
            RouteModels::Lifetime::untilReset);
    }

    void cleanup()
    {
        m_models.reset();
        m_router.reset();
    }

    // Asked again while the route stays on the stack (covered by another screen too), the same
    // model; gone when the route leaves; a new one when it comes back.
    void aModelLivesWhileItsRouteIsOnTheStack()
    {
        const Route form = Route::logInteraction(kAnn);
        m_router->push(form);
        QPointer<QObject> first = m_models->model(form);
        QVERIFY(first);
        QCOMPARE(m_models->model(form), first.data());
        QCOMPARE(m_models->find(form), first.data());

        m_router->push(Route::enrich(kAnn));
        QObject *enrich = m_models->model(Route::enrich(kAnn));
        QVERIFY(enrich && enrich != first);
        m_router->pop();
        QVERIFY(!m_models->find(Route::enrich(kAnn)));
        QVERIFY(!released(first));
        QCOMPARE(m_models->model(form), first.data());

        m_router->pop();
        QVERIFY(!m_models->find(form));
        QVERIFY(released(first));
        m_router->push(form);
        QObject *fresh = m_models->model(form);
        QVERIFY(fresh);
        QCOMPARE(m_made, 3);
        // A route without a factory has no model.
        QVERIFY(!m_models->model(Route::manageTags()));
    }

    // A reset takes every model but the search screen's, whose route stays; the person page's
    // model outlives its route until then.
    void resetReleasesAllButSearch()
    {
        QPointer<QObject> search = m_models->model(Route::search());
        m_router->push(Route::profile(kAnn));
        QPointer<QObject> page = m_models->model(Route::profile(kAnn));
        QPointer<QObject> unpushed = m_models->model(Route::profile(QStringLiteral("bob")));
        m_router->push(Route::enrich(kAnn));
        QPointer<QObject> enrich = m_models->model(Route::enrich(kAnn));
        m_router->pop();
        m_router->pop();
        QVERIFY(released(enrich));
        QVERIFY(!released(page));
        QCOMPARE(m_models->model(Route::profile(kAnn)), page.data());
        QCOMPARE(m_models->count(), 3);

        m_router->reset();
        QVERIFY(released(page));
        QVERIFY(released(unpushed));
        QVERIFY(!released(search));
        QCOMPARE(m_models->model(Route::search()), search.data());
        QCOMPARE(m_models->count(), 1);
    }

private:
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<RouteModels> m_models;
    int m_made = 0;
};

QTEST_GUILESS_MAIN(TestRouteModels)
#include "tst_RouteModels.moc"
