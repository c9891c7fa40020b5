#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

// The person page's geometry as pure functions, the QML singleton `ProfileLayout`.
class ProfileLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr qreal contentMaxWidth = 720;
    static constexpr qreal minimumInset = 12;
    static constexpr qreal barExtraInset = 12;

    explicit ProfileLayout(QObject *parent = nullptr) : QObject(parent) {}

    // The side inset of the page's content for a panel `panelWidth` wide: the content is centred at
    // most 720 wide, but never closer than 12 to the edges.
    Q_INVOKABLE static qreal contentInset(qreal panelWidth);
    // The side inset of the top bar and the footer: 12 more than the content's.
    Q_INVOKABLE static qreal barInset(qreal panelWidth) { return contentInset(panelWidth) + barExtraInset; }
};
