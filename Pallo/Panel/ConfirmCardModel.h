#pragma once

#include "Pallo/Navigation/KeyTarget.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class AppRouter;

// The keys and clicks of one confirmation card: the card of the router's `confirm` overlay whose
// request id is `requestID`. While that card is the overlay it takes every key of the panel
// (its QML registers it at the overlay priority): Tab, Shift+Tab and the arrows move the keyboard
// between the confirming button and Cancel, Return and Space press the one it is on, Escape cancels,
// Ctrl+Q and Ctrl+, pass, everything else is consumed. An auto-repeated Return is consumed without
// confirming, so a Return held on the screen below cannot open the card and confirm it. A card whose request
// is no longer the overlay (on its way out) passes every key and ignores clicks. Main thread.
class ConfirmCardModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for each confirmation card")
    // The request's id as upper-case text without braces.
    Q_PROPERTY(QString requestID READ requestID CONSTANT)
    // Whether the keyboard is on Cancel rather than on the confirming button (where it starts).
    Q_PROPERTY(bool isOnCancel READ isOnCancel NOTIFY isOnCancelChanged)

public:
    ConfirmCardModel(AppRouter &router, QString requestID, QObject *parent = nullptr);

    QString requestID() const { return m_requestID; }
    bool isOnCancel() const { return m_isOnCancel; }

    // Runs the request's action once, then closes the card unless the action replaced it.
    Q_INVOKABLE void confirm();
    // Closes the card without running the action.
    Q_INVOKABLE void cancel();

    KeyResult handleKey(const KeyEvent &event) override;
    // The cap of the card's key named `action` ("activate": "Enter", "dismiss": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const;

Q_SIGNALS:
    void isOnCancelChanged();

private:
    bool isShown() const;
    void setOnCancel(bool onCancel);

    QPointer<AppRouter> m_router;
    const QString m_requestID;
    bool m_isOnCancel = false;
};
