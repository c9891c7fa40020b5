#pragma once

#include "Pallo/Navigation/KeyTable.h"
#include "Pallo/Navigation/KeyTarget.h"
#include "PalloCore/Moments/MomentCandidate.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class AppRouter;
class MomentCaptureViewModel;
class MomentService;

// The form shell's key registration of the capture screen: hands the keys to the model's
// handleFormKey. Owned by the model.
class MomentCaptureFormKeys : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the moment capture model")

public:
    explicit MomentCaptureFormKeys(MomentCaptureViewModel &model);
    KeyResult handleKey(const KeyEvent &event) override;

private:
    MomentCaptureViewModel &m_model;
};

// The model of the moment capture screen: the memory typed for one moment (kept in the service's
// drafts on every edit), saving it or only logging that the two met, dismissing the moment and
// stopping its series. Made once per visit of the screen. Main thread.
//
// While a save runs nothing else starts and the screen cannot be left. Every way out pops one route
// and asks the search field for the focus.
//
// The screen registers the model itself (Ctrl+D) and its form shell formKeys(), both at the editor
// priority: they take different keys, so neither's order matters.
class MomentCaptureViewModel : public QObject, public KeyTarget {
    Q_OBJECT
    Q_INTERFACES(KeyTarget)
    QML_ELEMENT
    QML_UNCREATABLE("Made by the moment capture screen")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(QString eventTitle READ eventTitle CONSTANT)
    Q_PROPERTY(QString timeLine READ timeLine CONSTANT)
    Q_PROPERTY(QString personLine READ personLine CONSTANT)
    Q_PROPERTY(bool isRecurring READ isRecurring CONSTANT)
    Q_PROPERTY(MomentCaptureFormKeys *formKeys READ formKeys CONSTANT)

public:
    static QString logOnlyText();
    static QString dismissFailedText();
    static QString stopSeriesFailedText();

    // `personName`: the name of the person the moment is with, as the screen shows it (empty when
    // the person is not known any more).
    MomentCaptureViewModel(MomentService &moments, AppRouter &router, MomentCandidate candidate,
                           QString personName = QString(), QObject *parent = nullptr);

    const MomentCandidate &candidate() const { return m_candidate; }
    QString text() const { return m_text; }
    // Stores the text and writes it to the service's drafts (also when it is empty).
    void setText(const QString &text);
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &error() const { return m_error; }
    bool canSave() const;
    QString eventTitle() const { return m_candidate.eventTitle; }
    // Start and end in the user's locale, joined by " – ".
    QString timeLine() const;
    // "With <name>": whom the memory will be saved for; empty without a name.
    QString personLine() const;
    bool isRecurring() const { return m_candidate.seriesHash.has_value(); }

    // Saves the typed memory, or with `logOnly` the fixed text; failures show in error().
    [[nodiscard]] QCoro::Task<void> save(bool logOnly);
    Q_INVOKABLE void startSave(bool logOnly);
    // Leaves the screen unless a save runs.
    Q_INVOKABLE void close();
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void stopSeries();

    // What the screen's keys do; keys() binds them.
    enum class KeyAction { dismiss, save, cancel };
    Q_ENUM(KeyAction)
    static const KeyTable<KeyAction> &keys();
    // The cap of the key of the action named `action` ("close": "Esc"), for QML.
    Q_INVOKABLE QString keyCap(const QString &action) const { return keys().capNamed(action); }
    // Ctrl+D (other modifiers allowed): dismiss, consumed even while saving. Everything else passes.
    KeyResult handleKey(const KeyEvent &event) override;
    // The form's keys: Ctrl+Enter saves when it can, Escape closes (both without other modifiers);
    // both consumed.
    KeyResult handleFormKey(const KeyEvent &event);
    MomentCaptureFormKeys *formKeys() { return &m_formKeys; }

Q_SIGNALS:
    void textChanged();
    void isSavingChanged();
    void errorChanged();
    void canSaveChanged();

private:
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    void setSaving(bool saving);
    void setError(const QString &error);
    void leave();

    MomentService &m_moments;
    AppRouter &m_router;
    const MomentCandidate m_candidate;
    const QString m_personName;
    QString m_text;
    bool m_isSaving = false;
    std::optional<QString> m_error;
    MomentCaptureFormKeys m_formKeys{*this};
};
