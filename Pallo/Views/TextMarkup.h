#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

// User text turned into QML's styled text safely: every character of the text is escaped, and only
// the marks this helper adds are markup. Stateless; the QML singleton `TextMarkup`.
class TextMarkup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TextMarkup(QObject *parent = nullptr) : QObject(parent) {}

    // `text` with the given ranges in bold, as styled text. Each range is a list [start, length] in
    // UTF-16 code units; ranges are clipped to the text, and overlapping ones merge.
    Q_INVOKABLE static QString highlighted(const QString &text, const QVariantList &ranges);
    // `text` in `color`, as styled text.
    Q_INVOKABLE static QString colored(const QString &text, const QColor &color);
    // `text` in `color` and struck through, as styled text.
    Q_INVOKABLE static QString struck(const QString &text, const QColor &color);
};
