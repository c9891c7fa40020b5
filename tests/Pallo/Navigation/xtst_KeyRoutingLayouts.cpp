#include "Pallo/Navigation/KeyEventRouter.h"

#include <QApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace {

const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Controls.Basic

Window {
    width: 240
    height: 80
    property alias text: field.text

    TextField {
        id: field
        width: 200
        focus: true
    }
}
)";

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

} // namespace

// Keys typed on a real X server whose active layout is Russian (US second): commands match the
// Latin key of the same physical key, typing keeps the Cyrillic text.
class xtst_KeyRoutingLayouts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commandsMatchTheLatinKeyUnderACyrillicLayout()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl(QStringLiteral("file:///Window.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        window->show();
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        QTRY_VERIFY(window->activeFocusItem() != nullptr);

        KeyEventRouter router;
        router.setTargetWindow(window.get());
        router.install();
        QList<KeyEvent> seen;
        router.registerHandler(10, [&](const KeyEvent &event) {
            seen.append(event);
            return event.isCommand(Qt::Key_M) ? KeyResult::handled : KeyResult::pass;
        });

        // The physical M key: "ь" in the Russian layout.
        xdotool({QStringLiteral("key"), QStringLiteral("Cyrillic_softsign")});
        QTRY_COMPARE(window->property("text").toString(), QStringLiteral("ь"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].latinKey, Qt::Key_M);
        QCOMPARE(seen[0].text, QStringLiteral("ь"));
        QVERIFY(!seen[0].hasCommand());

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Cyrillic_softsign")});
        QTRY_COMPARE(seen.size(), 2);
        QVERIFY(seen[1].isCommand(Qt::Key_M));
        QCOMPARE(window->property("text").toString(), QStringLiteral("ь"));
    }
};

int main(int argc, char **argv)
{
    // Before Qt reads the keyboard: Russian active, US second.
    if (std::system("setxkbmap -layout ru,us") != 0) {
        return 1;
    }
    QApplication app(argc, argv);
    xtst_KeyRoutingLayouts test;
    return QTest::qExec(&test, argc, argv);
}

#include "xtst_KeyRoutingLayouts.moc"
