#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class DestinationRedirect;
class SettingsStore;

// The About pane: version and build, the update check and its automatic switch (the updater's
// setting), the web site, and the acknowledgements of the libraries this edition uses. The update
// check it asks for is answered in the pane (`updateAnswer`), never in the panel. Main thread.
class AboutPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
                   checksAutomaticallyChanged)
    Q_PROPERTY(QString updateFooter READ updateFooter NOTIFY updateFooterChanged)
    // From the update check's start until its answer.
    Q_PROPERTY(bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY updateAnswerChanged)
    // What the last check found ("Pallo is up to date.", a newer version, or why it failed); empty
    // before the first answer and while a check runs. Red when `updateAnswerIsError`.
    Q_PROPERTY(QString updateAnswer READ updateAnswer NOTIFY updateAnswerChanged)
    Q_PROPERTY(bool updateAnswerIsError READ updateAnswerIsError NOTIFY updateAnswerChanged)
    Q_PROPERTY(QVariantList acknowledgements READ acknowledgements CONSTANT)
    Q_PROPERTY(QString rendererTitle READ rendererTitle CONSTANT)
    Q_PROPERTY(QString rendererLinkTitle READ rendererLinkTitle CONSTANT)
    Q_PROPERTY(QString rendererURL READ rendererURL CONSTANT)
    Q_PROPERTY(QString rendererSentence READ rendererSentence CONSTANT)
    Q_PROPERTY(QString rendererLicence READ rendererLicence CONSTANT)

public:
    static QString websiteURL() { return QStringLiteral("https://corvane.com/pallo"); }

    // `canCheckForUpdates`: someone answers updateCheckRequested (the shell's update check).
    AboutPaneModel(SettingsStore &settings, DestinationRedirect &destinations, bool canCheckForUpdates,
                   QObject *parent = nullptr);

    // "Version 1.2.0 (build)", with "—" for a missing value.
    static QString versionLine(const QString &version, const QString &build);
    QString versionLine() const;
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool checksAutomatically() const;
    void setChecksAutomatically(bool value);
    QString updateFooter() const;
    // {name, licence, url} of each library, in the order shown.
    static QVariantList acknowledgements();
    // The avatar renderer Pallo's avatars adapt: its name and licence, a link titled with its name
    // and author, the sentence that says what Pallo took, and its licence text (not translated).
    static QString rendererTitle();
    static QString rendererLinkTitle();
    static QString rendererURL() { return QStringLiteral("https://corvane.com/morphel"); }
    static QString rendererSentence();
    static QString rendererLicence();

    bool isCheckingForUpdates() const { return m_isChecking; }
    QString updateAnswer() const { return m_updateAnswer; }
    bool updateAnswerIsError() const { return m_updateAnswerIsError; }
    // Asks for a user-initiated update check (updateCheckRequested); nothing while one runs.
    Q_INVOKABLE void checkForUpdates();
    // The shell's answer to the check: shown in the pane; the check is over.
    void answerUpdateCheck(const QString &message, bool isError);
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openLink(const QString &url);

Q_SIGNALS:
    void checksAutomaticallyChanged();
    void updateFooterChanged();
    void updateAnswerChanged();
    void updateCheckRequested();

private:
    SettingsStore &m_settings;
    DestinationRedirect &m_destinations;
    const bool m_canCheckForUpdates;
    bool m_isChecking = false;
    QString m_updateAnswer;
    bool m_updateAnswerIsError = false;
};
