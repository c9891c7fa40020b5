#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>
#include <functional>
#include <optional>

// One text preference as a settings field edits it: the field shows `text`, what was typed while
// it waits to be saved, else the stored value. What is typed is saved (trimmed) after a pause in
// typing, and at once by commit(): Enter, the window closing, Pallo quitting. A value the
// setting refuses is not saved; `refusal` says why until the text changes. finish(), when the
// window closes, saves what can be saved and drops the rest, so that the reopened field shows the
// stored value and the pane's status speaks of it. A change of the stored value from elsewhere (a
// model picked from the list, another writer of the preferences) replaces what was typed.
// Main thread; its pane's model owns it, and the settings window finds it among that model's
// children.
class SettingsTextEdit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a settings pane's model")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)

public:
    // Typing that rests this long is saved: steady typing (keys a few tenths of a second apart)
    // is not saved, and checked, at every key, and the status follows within a second of the last.
    static constexpr std::chrono::milliseconds defaultPause{750};

    struct Setting {
        std::function<QString()> read;
        std::function<void(const QString &)> write;
        // Why a value cannot be saved; empty when it can. None: every value can.
        std::function<QString(const QString &)> refuse;
    };

    SettingsTextEdit(Setting setting, std::chrono::milliseconds pause, QObject *parent);

    QString text() const;
    QString refusal() const { return m_refusal; }
    // Whether typed text waits to be saved (or was refused).
    bool isPending() const { return m_typed.has_value(); }

    // The field's text after the user changed it: saved once typing rests.
    Q_INVOKABLE void edit(const QString &typed);
    // Saves what was typed, now.
    Q_INVOKABLE void commit();
    // A value picked from a list: saved at once.
    Q_INVOKABLE void choose(const QString &value);
    // commit(), then drops what could not be saved.
    void finish();
    // The stored value changed (the setting's change signal is connected here).
    void storedChanged();

Q_SIGNALS:
    void textChanged();
    void refusalChanged();

private:
    void setRefusal(const QString &reason);

    Setting m_setting;
    QTimer m_pause;
    std::optional<QString> m_typed;
    QString m_refusal;
};
