#pragma once

#include "Pallo/Forms/FormViewModel.h"

#include <QString>
#include <QUuid>

class ProfileSyncEngine;

// The memory editor: the text of one timeline entry, read once when the screen opens (without
// hidden controls, Text::withoutHiddenControls) and saved trimmed in place of the stored text;
// nothing else of the entry changes. It holds changes once the text differs from the one read,
// and only then does Escape ask before leaving. A save whose person or entry is gone keeps the
// screen open with the message. Main thread.
class InteractionEditorViewModel : public FormViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the environment for its route")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The message of the last failed save; empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    InteractionEditorViewModel(ProfileSyncEngine &sync, AppRouter &router, const QString &personID,
                               const QUuid &interactionID, QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString error() const { return m_error; }

    bool canSave() const override;
    bool isDirty() const override { return m_text != m_storedText; }
    [[nodiscard]] QCoro::Task<void> save() override;

Q_SIGNALS:
    void textChanged();
    void errorChanged();

private:
    void setError(const QString &error);

    ProfileSyncEngine &m_sync;
    const QString m_personID;
    const QUuid m_interactionID;
    QString m_storedText; // as read when the screen opened
    QString m_text;
    QString m_error;
};
