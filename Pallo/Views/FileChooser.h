#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class QAbstractItemView;
class QFileDialog;
class QLineEdit;
class QWindow;
class Theme;

// The open and save dialog of the screens: the desktop's own file chooser (the file-chooser portal
// or the platform theme's) where it offers one, else Qt's widget file dialog drawn in Pallo's
// colours and body font. The widget dialog answers the keys a file dialog is expected to: typing a
// name or arrowing to a file and pressing Enter picks that file, Enter on a folder opens it. An
// open dialog proposes a file as soon as its folder is listed (selectedFile when the folder shows
// it, else the first file of the list), highlighted and named in the name field, so that Enter
// alone opens it; typing a name or moving in the list replaces the proposal.
// (QtQuick.Dialogs' own fallback on Qt 6.4 highlights a file without choosing it and is drawn in
// Qt's stock colours.)
//
// Declared inside an item, the dialog stays above that item's window (its transient parent). The
// settings are read when open() is called. Main thread.
class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER m_title NOTIFY settingsChanged)
    Q_PROPERTY(FileMode fileMode MEMBER m_fileMode NOTIFY settingsChanged)
    // The accept button's title; empty for the dialog's own ("Open", "Save").
    Q_PROPERTY(QString acceptLabel MEMBER m_acceptLabel NOTIFY settingsChanged)
    // Filters as "JSON files (*.json)".
    Q_PROPERTY(QStringList nameFilters MEMBER m_nameFilters NOTIFY settingsChanged)
    // Added to a typed name that has no suffix (save only), without the dot.
    Q_PROPERTY(QString defaultSuffix MEMBER m_defaultSuffix NOTIFY settingsChanged)
    Q_PROPERTY(Qt::WindowModality modality MEMBER m_modality NOTIFY settingsChanged)
    // The folder the dialog shows when it opens; the home folder when none is set.
    Q_PROPERTY(QUrl currentFolder MEMBER m_currentFolder NOTIFY settingsChanged)
    // Saving, before open(): the file proposed (its folder opens, its name fills the name field).
    // Opening, before open(): the file to propose when the folder shown lists it.
    // After accepted(): the chosen file.
    Q_PROPERTY(QUrl selectedFile READ selectedFile WRITE setSelectedFile NOTIFY selectedFileChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    enum FileMode { OpenFile, SaveFile };
    Q_ENUM(FileMode)

    explicit FileChooser(QObject *parent = nullptr);
    ~FileChooser() override;

    QUrl selectedFile() const { return m_selectedFile; }
    void setSelectedFile(const QUrl &file);
    bool isVisible() const;

    // Shows the dialog with the current settings; nothing while it is up.
    Q_INVOKABLE void open();
    // Closes the dialog as Cancel does.
    Q_INVOKABLE void reject();

    // The dialog while it exists (tests drive its keys).
    QFileDialog *dialog() const { return m_dialog.get(); }

    // The widget palette of Pallo's colour tokens in the theme's current appearance.
    static QPalette palette(const Theme &theme);

Q_SIGNALS:
    void settingsChanged();
    void selectedFileChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    void finished(int result);
    QWindow *parentWindow() const;
    // Opening: selects the proposed file in the widget dialog's file list once it is listed.
    void proposeFile(QAbstractItemView *view, QLineEdit *nameField);

    QString m_title;
    FileMode m_fileMode = OpenFile;
    QString m_acceptLabel;
    QStringList m_nameFilters;
    QString m_defaultSuffix;
    Qt::WindowModality m_modality = Qt::WindowModal;
    QUrl m_currentFolder;
    QUrl m_selectedFile;
    std::unique_ptr<QFileDialog> m_dialog;
};
