import QtQuick
import QtTest
import Pallo

TestCase {
    id: testCase

    name: "PanelView"
    when: windowShown
    width: 400
    height: 200

    Component {
        id: panelView

        PanelView {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: quitSpy

        signalName: "quitRequested"
    }

    SignalSpy {
        id: dismissSpy

        signalName: "dismissRequested"
    }

    function test_keys_data() {
        return [
            { tag: "Ctrl+Q quits", key: Qt.Key_Q, modifiers: Qt.ControlModifier, quits: 1, dismisses: 0 },
            { tag: "Escape dismisses", key: Qt.Key_Escape, modifiers: Qt.NoModifier, quits: 0, dismisses: 1 },
            { tag: "plain Q is typed", key: Qt.Key_Q, modifiers: Qt.NoModifier, quits: 0, dismisses: 0 },
            { tag: "Ctrl+W does nothing", key: Qt.Key_W, modifiers: Qt.ControlModifier, quits: 0, dismisses: 0 }
        ];
    }

    function test_keys(data) {
        const view = createTemporaryObject(panelView, testCase);
        verify(view);
        view.forceActiveFocus();
        quitSpy.clear();
        quitSpy.target = view;
        dismissSpy.clear();
        dismissSpy.target = view;
        keyClick(data.key, data.modifiers);
        compare(quitSpy.count, data.quits);
        compare(dismissSpy.count, data.dismisses);
    }

    function test_typingReachesTheField() {
        const view = createTemporaryObject(panelView, testCase);
        view.forceActiveFocus();
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_B);
        compare(view.query, "ab");
    }
}
