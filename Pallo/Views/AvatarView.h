#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

// The round picture of a person, `Avatar` in QML: the photo, when `imageData` decodes, filling a
// circle of `size` with a ring one device pixel wide inside its edge; otherwise the figure
// generated from `name` (the person's display name), drawn from the process's FigureCache. In the
// dark appearance a figure too dark to stand out on the panel stands on its own pale plate, a
// circle filling the avatar. Holds no state beyond its inputs, the decoded photo and the figure's
// colours. Hidden from accessibility. Main thread.
class AvatarView : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Avatar)
    Q_PROPERTY(QByteArray imageData READ imageData WRITE setImageData NOTIFY imageDataChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The side of the square, in logical pixels; also the implicit width and height.
    Q_PROPERTY(qreal size READ avatarSize WRITE setAvatarSize NOTIFY sizeChanged)
    // Whether the photo is drawn (imageData decoded), else the figure.
    Q_PROPERTY(bool showsPhoto READ showsPhoto NOTIFY imageDataChanged)

public:
    explicit AvatarView(QQuickItem *parent = nullptr);

    QByteArray imageData() const { return m_imageData; }
    void setImageData(const QByteArray &data);
    QString name() const { return m_name; }
    void setName(const QString &name);
    qreal avatarSize() const { return m_size; }
    void setAvatarSize(qreal size);
    bool showsPhoto() const { return !photo(-1).isNull(); }

    // Draws into `painter` over (0, 0, width, height); the device pixel ratio is the window's, or
    // the painter device's outside a window.
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageDataChanged();
    void nameChanged();
    void sizeChanged();

private:
    qreal devicePixelRatio(const QPainter *painter) const;
    void paintPhoto(QPainter &painter, qreal ratio) const;
    // The plate to draw under the figure now: its colour in the dark appearance when the figure's
    // body has too little contrast with the panel, else none.
    std::optional<QColor> plateUnderFigure() const;

    // m_imageData decoded to cover a square of `side` pixels (at its own size for 0 or a larger
    // square; for -1, at the side last decoded for): a list shows many avatars, each far smaller
    // than its thumbnail. Decoded when first asked for after a change of the data or of the side.
    const QImage &photo(int side) const;

    QByteArray m_imageData;
    mutable QImage m_photo;
    mutable int m_photoSide = -1; // the side m_photo was decoded for; -1 until decoded
    QString m_name;
    // The body and plate colours of the figure of m_name.
    QColor m_figureHead;
    QColor m_figurePlate;
    qreal m_size = 0;
};
