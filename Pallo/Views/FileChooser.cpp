#include "FileChooser.h"

#include "Pallo/Theme/Theme.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace {

// `over` drawn over the opaque `under`.
QColor over(const QColor &over, const QColor &under)
{
    const qreal alpha = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

} // namespace

FileChooser::FileChooser(QObject *parent) : QObject(parent) {}

FileChooser::~FileChooser() = default;

void FileChooser::setSelectedFile(const QUrl &file)
{
    if (file == m_selectedFile) {
        return;
    }
    m_selectedFile = file;
    Q_EMIT selectedFileChanged();
}

bool FileChooser::isVisible() const { return m_dialog && m_dialog->isVisible(); }

QPalette FileChooser::palette(const Theme &theme)
{
    // Widgets draw opaque colours best: the tokens with alpha are laid over the ground they sit on.
    const QColor window = theme.panelBase();
    const QColor base = theme.cardFill();
    const QColor text = theme.textPrimary();
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor &color) {
        palette.setColor(QPalette::All, role, color);
    };
    set(QPalette::Window, window);
    set(QPalette::WindowText, over(text, window));
    set(QPalette::Base, base);
    set(QPalette::AlternateBase, over(theme.hoverFill(), base));
    set(QPalette::Text, over(text, base));
    set(QPalette::Button, theme.keycapFill());
    set(QPalette::ButtonText, over(text, theme.keycapFill()));
    set(QPalette::BrightText, over(text, base));
    set(QPalette::Highlight, over(theme.selectionFill(), base));
    set(QPalette::HighlightedText, over(text, base));
    set(QPalette::Link, theme.accent());
    set(QPalette::PlaceholderText, over(theme.textTertiary(), base));
    set(QPalette::ToolTipBase, base);
    set(QPalette::ToolTipText, over(text, base));
    // Frames and bevels: the hairlines over the window's ground.
    set(QPalette::Light, over(theme.hairlineStrong(), window));
    set(QPalette::Midlight, over(theme.hairline(), window));
    set(QPalette::Mid, over(theme.hairlineStrong(), window));
    set(QPalette::Dark, over(theme.keycapBorderColor(), window));
    set(QPalette::Shadow, over(theme.keycapEdge(), window));
    const QColor disabled = over(theme.textTertiary(), window);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, over(theme.textTertiary(), base));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

QWindow *FileChooser::parentWindow() const
{
    for (QObject *object = parent(); object; object = object->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            return item->window();
        }
        if (auto *window = qobject_cast<QWindow *>(object)) {
            return window;
        }
    }
    return nullptr;
}

void FileChooser::open()
{
    if (isVisible()) {
        return;
    }
    // A fresh dialog each time: nothing of the last one (a typed name, a folder) carries over.
    m_dialog = std::make_unique<QFileDialog>();
    QFileDialog &dialog = *m_dialog;
    const bool saving = m_fileMode == SaveFile;
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setWindowTitle(m_title);
    if (!m_nameFilters.isEmpty()) {
        dialog.setNameFilters(m_nameFilters);
    }
    dialog.setDefaultSuffix(m_defaultSuffix);
    if (!m_acceptLabel.isEmpty()) {
        dialog.setLabelText(QFileDialog::Accept, m_acceptLabel);
    }
    // Without a folder of its own the dialog starts at home, not in the process's working folder.
    dialog.setDirectory(m_currentFolder.isLocalFile() ? m_currentFolder.toLocalFile() : QDir::homePath());
    if (saving && m_selectedFile.isLocalFile()) {
        const QFileInfo proposed(m_selectedFile.toLocalFile());
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
    }
    if (const Theme *theme = Theme::instance()) {
        dialog.setPalette(palette(*theme));
        dialog.setFont(theme->body());
    }
    if (!saving) {
        // The file the list's cursor is on is the one chosen: an item view gives the first file
        // the cursor, drawn as the current row, when it takes the keyboard, without selecting it,
        // and Enter or Open then did nothing.
        QAbstractItemView *fileList = nullptr;
        for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>()) {
            QItemSelectionModel *selection = view->selectionModel();
            if (!selection || view->inherits("QSidebar")) {
                continue;
            }
            connect(selection, &QItemSelectionModel::currentChanged, view, [view, selection](const QModelIndex &current) {
                if (current.isValid() && view->hasFocus() && !selection->isSelected(current)) {
                    selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                }
            });
            if (!fileList && qobject_cast<QFileSystemModel *>(view->model())) {
                fileList = view;
            }
        }
        if (fileList) {
            proposeFile(fileList, dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")));
        }
    }
    dialog.setWindowModality(m_modality);
    // The window exists now, so the desktop keeps the dialog above the window that asked for it.
    (void)dialog.winId();
    if (QWindow *window = parentWindow(); window && dialog.windowHandle()) {
        dialog.windowHandle()->setTransientParent(window);
    }
    connect(&dialog, &QDialog::finished, this, &FileChooser::finished);
    dialog.show();
    Q_EMIT visibleChanged();
}

void FileChooser::proposeFile(QAbstractItemView *view, QLineEdit *nameField)
{
    auto *model = qobject_cast<QFileSystemModel *>(view->model());
    QItemSelectionModel *selection = view->selectionModel();
    const QString proposedPath =
        m_selectedFile.isLocalFile() ? QDir::cleanPath(QFileInfo(m_selectedFile.toLocalFile()).absoluteFilePath())
                                     : QString();
    // What this proposal last put in the list and the name field; `ours` is cleared for good once
    // the user types or picks (a change that is not this proposal's own).
    struct State {
        bool ours = true;
        bool proposing = false;
        QPersistentModelIndex file;
    };
    auto state = std::make_shared<State>();

    // The file to propose among the folder's entries as the list shows them: the one asked for,
    // else the first file (folders come first; a file the name filter greys out is no choice).
    const auto target = [view, model, proposedPath]() -> QModelIndex {
        const QModelIndex root = view->rootIndex();
        const auto choosable = [model, &root](const QModelIndex &index) {
            return index.isValid() && index.parent() == root && !model->isDir(index) &&
                   (index.flags() & Qt::ItemIsEnabled);
        };
        // Looked up among the rows, not by path: the model's index(path) would add a file the
        // name filter hides to the list.
        QModelIndex first;
        for (int row = 0, rows = model->rowCount(root); row < rows; ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (!choosable(index)) {
                continue;
            }
            if (proposedPath.isEmpty() || model->filePath(index) == proposedPath) {
                return index;
            }
            if (!first.isValid()) {
                first = index;
            }
        }
        return first;
    };
    // The listing arrives in pieces and is sorted after it is in: the proposal follows it until
    // the user acts.
    const auto propose = [state, view, selection, nameField, target] {
        if (!state->ours) {
            return;
        }
        const QString shownName = state->file.isValid() ? state->file.data().toString() : QString();
        if (nameField && nameField->text() != shownName) {
            state->ours = false; // a name the user typed before the listing was in
            return;
        }
        const QModelIndex file = target();
        if (!file.isValid() || (file == state->file && selection->isSelected(file))) {
            return;
        }
        state->proposing = true;
        selection->setCurrentIndex(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        state->file = file;
        if (nameField) {
            // Shown selected: Enter opens it, typing replaces it.
            nameField->setText(file.data().toString());
            nameField->selectAll();
        }
        state->proposing = false;
        view->scrollTo(file);
    };
    connect(selection, &QItemSelectionModel::selectionChanged, view, [state] {
        if (!state->proposing) {
            state->ours = false;
        }
    });
    if (nameField) {
        connect(nameField, &QLineEdit::textEdited, view, [state] { state->ours = false; });
    }
    connect(model, &QAbstractItemModel::rowsInserted, view, propose);
    connect(model, &QAbstractItemModel::rowsRemoved, view, propose);
    connect(model, &QAbstractItemModel::layoutChanged, view, propose);
    connect(model, &QFileSystemModel::directoryLoaded, view, propose);
    propose();
}

void FileChooser::reject()
{
    if (isVisible()) {
        m_dialog->reject();
    }
}

void FileChooser::finished(int result)
{
    if (result == QDialog::Accepted) {
        const QList<QUrl> chosen = m_dialog->selectedUrls();
        if (!chosen.isEmpty()) {
            setSelectedFile(chosen.constFirst());
            Q_EMIT visibleChanged();
            Q_EMIT accepted();
            return;
        }
    }
    Q_EMIT visibleChanged();
    Q_EMIT rejected();
}
