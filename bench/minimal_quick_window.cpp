// minimal_quick_window: the least a Qt Quick program does to put a typing field on screen the way
// the panel does (frameless, stay-on-top tool window, 640 wide, centred, raised, activated, the
// field focused), and nothing else. scripts/measure-startup sets its start time and resident memory
// beside Pallo's. Links QtGui and QtQuick only; the field comes from the same Basic style the
// panel uses.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace {

const char kQml[] = R"(
import QtQuick
import QtQuick.Controls.Basic

Rectangle {
    color: "#f4f4f4"
    TextField {
        id: field
        objectName: "field"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        placeholderText: "Search"
        focus: true
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);

    QQuickView view;
    view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setTitle(QStringLiteral("Minimal Quick window"));

    auto *component = new QQmlComponent(view.engine(), &view);
    component->setData(QByteArray(kQml), QUrl(QStringLiteral("qrc:/minimal_quick_window.qml")));
    QObject *root = component->create();
    view.setContent(component->url(), component, root);
    if (view.status() != QQuickView::Ready || !view.rootObject()) {
        for (const QQmlError &error : component->errors()) {
            std::fprintf(stderr, "minimal_quick_window: %s\n", qPrintable(error.toString()));
        }
        return 1;
    }

    // The panel's frame: 640 wide, 60 % of the screen high (at most 640), centred.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int height = std::min(available.height() * 6 / 10, 640);
    view.setGeometry(available.x() + (available.width() - 640) / 2, available.y() + (available.height() - height) / 2,
                     640, height);
    view.show();
    view.raise();
    view.requestActivate();
    // The field itself: the root is no focus scope, so focusing it would take the focus from the field.
    view.rootObject()->findChild<QQuickItem *>(QStringLiteral("field"))->forceActiveFocus(Qt::ActiveWindowFocusReason);
    return QGuiApplication::exec();
}
