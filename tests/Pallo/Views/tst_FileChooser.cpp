#include "Pallo/Views/FileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Qt's own widget dialog, driven by the keys a user presses (no desktop file chooser under the
// offscreen platform).
class tst_FileChooser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enterAloneOpensTheProposedFile_data()
    {
        QTest::addColumn<QString>("proposed"); // relative to the folder shown
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        // The list shows the folder first, then a.json and b.json; c.txt is filtered out.
        QTest::newRow("the first file") << QString() << QString() << QStringLiteral("a.json");
        QTest::newRow("the file asked for") << QStringLiteral("b.json") << QString() << QStringLiteral("b.json");
        QTest::newRow("one the filter hides") << QStringLiteral("c.txt") << QString() << QStringLiteral("a.json");
        QTest::newRow("one not there") << QStringLiteral("gone.json") << QString() << QStringLiteral("a.json");
        QTest::newRow("one in another folder") << QStringLiteral("folder/inside.json") << QString()
                                               << QStringLiteral("a.json");
        // Typing replaces the proposal shown in the name field.
        QTest::newRow("a typed name") << QString() << QStringLiteral("b.json") << QStringLiteral("b.json");
    }

    // Import… then Enter: the dialog opens with the name field empty and Open greyed out, unless
    // it proposes a file, highlighted in the list and named in the name field.
    void enterAloneOpensTheProposedFile()
    {
        QFETCH(QString, proposed);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // Written out of order: the listing arrives in the folder's order and is sorted after.
        for (const QString &name : {QStringLiteral("b.json"), QStringLiteral("c.txt"), QStringLiteral("a.json"),
                                    QStringLiteral("folder/inside.json")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        FileChooser chooser;
        chooser.setProperty("fileMode", FileChooser::OpenFile);
        chooser.setProperty("nameFilters", QStringList{QStringLiteral("JSON files (*.json)")});
        chooser.setProperty("currentFolder", QUrl::fromLocalFile(dir.path()));
        if (!proposed.isEmpty()) {
            chooser.setSelectedFile(QUrl::fromLocalFile(dir.filePath(proposed)));
        }
        chooser.open();
        QVERIFY(chooser.isVisible());
        QFileDialog *dialog = chooser.dialog();
        QWindow *window = dialog->windowHandle();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 3);

        // Once the folder is listed and sorted, the proposal shows: the list's cursor and
        // selection on the file, its name selected in the name field, Open enabled.
        const QString expected = typed.isEmpty() ? chosen : QStringLiteral("a.json");
        QTRY_COMPARE(dialog->selectedFiles(), QStringList{dir.filePath(expected)});
        QCOMPARE(list->currentIndex().data().toString(), expected);
        auto *nameField = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(nameField);
        QCOMPARE(nameField->selectedText(), expected);

        for (const QChar c : typed) {
            QTest::keyClick(window, c.toLatin1());
        }
        QSignalSpy accepted(&chooser, &FileChooser::accepted);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(chooser.selectedFile(), QUrl::fromLocalFile(dir.filePath(chosen)));
        QVERIFY(!chooser.isVisible());
    }
};

QTEST_MAIN(tst_FileChooser)
#include "tst_FileChooser.moc"
