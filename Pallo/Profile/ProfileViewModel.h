#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class AppEnvironment;

// The state behind one person's page. The environment caches one per contact id until its router
// is reset (AppEnvironment::profileModel()), so the page keeps its state while the panel stays
// open. Main thread.
//
// So far it knows only whose page it is; the page's sections, actions and briefing join it.
class ProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the environment")
    Q_PROPERTY(QString profileID READ profileID CONSTANT)

public:
    ProfileViewModel(AppEnvironment &env, QString profileID, QObject *parent = nullptr);

    QString profileID() const { return m_profileID; }

private:
    AppEnvironment &m_env;
    const QString m_profileID;
};
