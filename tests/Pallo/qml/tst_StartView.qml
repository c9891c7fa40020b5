import QtQuick
import QtTest
import Pallo

TestCase {
    id: testCase

    name: "StartView"
    when: windowShown
    width: 200
    height: 200

    Component {
        id: startView

        StartView {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: quitSpy

        signalName: "quitRequested"
    }

    function test_keys_data() {
        return [
            { tag: "Ctrl+Q quits", key: Qt.Key_Q, modifiers: Qt.ControlModifier, quits: 1 },
            { tag: "plain Q does not", key: Qt.Key_Q, modifiers: Qt.NoModifier, quits: 0 },
            { tag: "Ctrl+W does not", key: Qt.Key_W, modifiers: Qt.ControlModifier, quits: 0 }
        ];
    }

    function test_keys(data) {
        const view = createTemporaryObject(startView, testCase);
        verify(view);
        view.forceActiveFocus();
        quitSpy.clear();
        quitSpy.target = view;
        keyClick(data.key, data.modifiers);
        compare(quitSpy.count, data.quits);
    }
}
