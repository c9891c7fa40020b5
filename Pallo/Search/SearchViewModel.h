#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class AppEnvironment;

// The state behind the panel's home screen. One per environment, created on first use
// (AppEnvironment::search()) and kept for the environment's life. Main thread.
//
// So far it holds the query text, which the shell clears before each show of the panel; the
// sections, selection and keys of the search screen join it.
class SearchViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the environment")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    explicit SearchViewModel(AppEnvironment &env, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);

Q_SIGNALS:
    void queryChanged();

private:
    AppEnvironment &m_env;
    QString m_query;
};
