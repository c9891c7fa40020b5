#pragma once

#include "Pallo/Navigation/Route.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class AppRouter;

// Keeps each form's view model for as long as its route is on the router's stack, so that a
// screen drawn again (a show of the panel, an overlay closing) finds the model it had, and a
// form opened again starts afresh. Models are children of the holder and are released on the
// main thread once their route has left the stack. Main thread.
class FormModelHolder : public QObject {
    Q_OBJECT

public:
    explicit FormModelHolder(AppRouter &router, QObject *parent = nullptr);
    ~FormModelHolder() override;

    // The model of `route`: the one made before while the route stayed on the stack, else a new
    // one from `make` (which the holder then owns).
    template <typename Model> Model &model(const Route &route, const std::function<Model *()> &make)
    {
        if (auto *existing = qobject_cast<Model *>(m_models.value(route))) {
            return *existing;
        }
        Model *made = make();
        adopt(route, made);
        return *made;
    }

    // How many models are held (for tests).
    qsizetype count() const { return m_models.size(); }

private:
    void adopt(const Route &route, QObject *model);
    void releaseGone();

    AppRouter &m_router;
    QHash<Route, QPointer<QObject>> m_models;
};
