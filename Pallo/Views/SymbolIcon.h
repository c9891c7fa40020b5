#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

// A symbol of the app's table (Symbols) drawn from the icon theme, fitted into the item's square
// and recoloured to `color` (symbolic icons are monochrome masks). Draws nothing for an unknown
// name or an icon the themes lack. Main thread.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Whether the theme has an icon for `name`.
    Q_PROPERTY(bool available READ available NOTIFY nameChanged)

public:
    explicit SymbolIcon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool available() const;

    // The icon of `name` at `pixels` device pixels, recoloured to `color`; null when there is none.
    static QImage render(const QString &name, const QSize &pixels, const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
};
