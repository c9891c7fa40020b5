#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class DestinationRedirect;
class SettingsStore;

// The About pane: version and build, the update check and its automatic switch (the updater's
// setting), the web site, and the acknowledgements of the libraries this edition uses. Main thread.
class AboutPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings window")
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
                   checksAutomaticallyChanged)
    Q_PROPERTY(QString updateFooter READ updateFooter NOTIFY updateFooterChanged)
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

    // Asks for a user-initiated update check (updateCheckRequested).
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openLink(const QString &url);

Q_SIGNALS:
    void checksAutomaticallyChanged();
    void updateFooterChanged();
    void updateCheckRequested();

private:
    SettingsStore &m_settings;
    DestinationRedirect &m_destinations;
    const bool m_canCheckForUpdates;
};
