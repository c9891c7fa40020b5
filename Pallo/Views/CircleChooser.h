#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class TagCatalog;

// What the inline circle chooser needs of the page or form it opens on.
class CircleChooserHost {
public:
    virtual ~CircleChooserHost() = default;
    // The circle ids the person has already: they are not offered.
    virtual QSet<QString> circleIDs() const = 0;
    // Adds the named circle to the person, creating it in the catalog when needed. Its failures
    // are the host's to show; the chooser has closed by the time it runs.
    [[nodiscard]] virtual QCoro::Task<void> addCircle(QString name) = 0;
    // Takes the chooser off screen (the page's "adding a circle" state ends).
    virtual void setAddingCircle(bool adding) = 0;
    // Moves the host's keyboard selection to the item with `id`.
    virtual void setSelectedID(const QString &id) = 0;
};

// One row of the chooser: a circle the person lacks, or the row that creates a new circle.
struct CircleChoice {
    Q_GADGET
    QML_VALUE_TYPE(circleChoice)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(int colorIndex MEMBER colorIndex CONSTANT)
public:
    // The circle's id, or createID for the create row.
    QString id;
    QString title;
    // The circle name handed to the host when the row is chosen.
    QString name;
    // Index into the circle palette for the row's dot.
    int colorIndex = 0;

    friend bool operator==(const CircleChoice &, const CircleChoice &) = default;
};

// The state and keys of the inline circle chooser ("Add to a circle"): what is typed, the rows
// it offers and which one is highlighted. Opened with an empty query and the first row
// highlighted; worked from the keyboard (arrows, Return, Escape) or by clicking a row, and
// closed after choosing. Its view registers it as a key target at the editor priority.
// Main thread.
class CircleChooser : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Created by the page that opens it")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int highlight READ highlight NOTIFY highlightChanged)
    Q_PROPERTY(QList<CircleChoice> choices READ choices NOTIFY choicesChanged)

public:
    static constexpr qsizetype maxSuggestions = 6;
    static inline const QString createID = QStringLiteral("create");
    // Where the host's selection rests after closing: its add-circle action.
    static inline const QString addTagActionID = QStringLiteral("add-tag");

    // `host` and `catalog` must outlive the chooser.
    CircleChooser(CircleChooserHost &host, TagCatalog &catalog, QObject *parent = nullptr);

    // The rows for a typed query: up to six suggestions of the catalog the person lacks, in the
    // catalog's order, then, for a query whose name key no circle has, the row creating it.
    static QList<CircleChoice> choicesFor(const QString &query, const QSet<QString> &excluding,
                                          const TagCatalog &catalog);

    QString query() const { return m_query; }
    // A change of the query puts the highlight back on the first row.
    void setQuery(const QString &query);
    int highlight() const { return m_highlight; }
    QList<CircleChoice> choices() const { return m_choices; }

    // Works the rows out again (after the person's circles changed).
    Q_INVOKABLE void refresh();
    // Each opening starts afresh: an empty query, the rows for it, the first one highlighted.
    void start();
    // Adds the circle of the row at `index` (in a task of its own) and closes; a position outside
    // the rows only closes.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void close();

    // What the chooser's keys do; keys() binds them.
    enum class KeyAction { choose, close, up, down };
    Q_ENUM(KeyAction)
    static const KeyTable<KeyAction> &keys();
    KeyResult handleKey(const KeyEvent &event) override;

Q_SIGNALS:
    void queryChanged();
    void highlightChanged();
    void choicesChanged();

private:
    void setHighlight(int highlight);

    CircleChooserHost &m_host;
    QPointer<TagCatalog> m_catalog;
    QString m_query;
    int m_highlight = 0;
    QList<CircleChoice> m_choices;
};
