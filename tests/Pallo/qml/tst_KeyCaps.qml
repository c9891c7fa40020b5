import QtQuick
import QtQuick.Layouts
import QtTest
import Pallo

// TestCase itself is invisible: the components are shown in `stage`.
Item {
    id: stage

    width: 600
    height: 300

    TestCase {
        id: testCase

        name: "KeyCaps"
        when: windowShown

        Component {
            id: button

            KeycapButton {
            }
        }

        Component {
            id: badgeInRow

            RowLayout {
                property alias badge: badge

                width: 20

                KeyBadge {
                    id: badge

                    text: "Ctrl+Shift+Enter"
                }
            }
        }

        Component {
            id: buttonInRow

            RowLayout {
                property alias button: inner

                spacing: 0

                KeycapButton {
                    id: inner
                }
            }
        }

        SignalSpy {
            id: clicks

            signalName: "clicked"
        }

        // Text and borders keep 8 bits per channel: compare colours at that precision.
        function rgba8(c) {
            return [c.r, c.g, c.b, c.a].map(v => Math.round(v * 255)).join(",");
        }

        function part(item, name) {
            const found = findChild(item, name);
            verify(found, name);
            return found;
        }

        function test_heightAndPadding_data() {
            return [{
                    "tag": "title only",
                    "systemImage": "",
                    "leading": Theme.keycap.padding
                }, {
                    "tag": "with a symbol",
                    "systemImage": "gift",
                    "leading": Theme.keycap.symbolPadding
                }];
        }

        function test_heightAndPadding(data) {
            const b = createTemporaryObject(button, stage, {
                    "title": "Save",
                    "systemImage": data.systemImage
                });
            const title = part(b, "keycapTitle");
            const symbol = part(b, "keycapSymbol");
            compare(b.height, 30);
            compare(b.leftPadding, data.leading);
            compare(b.rightPadding, 10);
            const symbolRoom = data.systemImage === "" ? 0 : symbol.width + 8;
            compare(symbol.visible, data.systemImage !== "");
            compare(title.mapToItem(b, 0, 0).x, data.leading + symbolRoom);
            // It hugs its title (measured in whole pixels).
            compare(b.width, data.leading + symbolRoom + title.width + 10);
            verify(title.width >= title.implicitWidth && title.width < title.implicitWidth + 1);
            verify(!title.truncated);
        }

        function test_huggingBadgeFollowsTheTitle() {
            const b = createTemporaryObject(button, stage, {
                    "title": "Cancel",
                    "shortcut": "ESC"
                });
            const title = part(b, "keycapTitle");
            const badge = part(b, "keycapBadge");
            compare(b.width, b.implicitWidth);
            const titleEnd = title.mapToItem(b, title.width, 0).x;
            // The stack spacing, the spacer at its 12 minimum, the stack spacing again.
            compare(badge.mapToItem(b, 0, 0).x - titleEnd, 8 + 12 + 8);
            compare(badge.mapToItem(b, badge.width, 0).x, b.width - 10);
        }

        function test_expandingFillsTheOfferedWidth() {
            const row = createTemporaryObject(buttonInRow, stage, {
                    "width": 400
                });
            const b = row.button;
            b.title = "Open";
            b.shortcut = "Ctrl+O";
            b.expands = true;
            waitForRendering(row);
            compare(b.width, 400);
            const title = part(b, "keycapTitle");
            const badge = part(b, "keycapBadge");
            compare(title.mapToItem(b, 0, 0).x, 10);
            compare(badge.mapToItem(b, badge.width, 0).x, 400 - 10);
        }

        function test_expandingWithoutBadgeKeepsTheTitleLeading() {
            const row = createTemporaryObject(buttonInRow, stage, {
                    "width": 300
                });
            row.button.title = "Open";
            row.button.expands = true;
            waitForRendering(row);
            compare(row.button.width, 300);
            compare(part(row.button, "keycapTitle").mapToItem(row.button, 0, 0).x, 10);
        }

        function test_narrowExpandingTruncatesTheTitleNotTheBadge() {
            const row = createTemporaryObject(buttonInRow, stage, {
                    "width": 140
                });
            const b = row.button;
            b.title = "A rather long title that cannot fit";
            b.shortcut = "Ctrl+Enter";
            b.expands = true;
            waitForRendering(row);
            compare(b.width, 140);
            const title = part(b, "keycapTitle");
            const badge = part(b, "keycapBadge");
            const badgeText = part(badge, "keyBadgeText");
            verify(title.truncated);
            verify(title.width < title.implicitWidth);
            compare(badge.width, badge.implicitWidth);
            compare(badgeText.width, badgeText.implicitWidth);
            compare(badge.mapToItem(b, badge.width, 0).x, 140 - 10);
        }

        function test_nonExpandingNeverTruncatesForLackOfRoom() {
            const row = createTemporaryObject(buttonInRow, stage, {
                    "width": 60
                });
            const b = row.button;
            b.title = "A rather long title";
            b.shortcut = "ESC";
            waitForRendering(row);
            compare(b.width, b.implicitWidth);
            verify(b.width > 60);
            verify(!part(b, "keycapTitle").truncated);
        }

        function test_badgeIsNeverTruncatedOrWrapped() {
            const row = createTemporaryObject(badgeInRow, stage);
            waitForRendering(row);
            const text = part(row.badge, "keyBadgeText");
            compare(row.badge.width, row.badge.implicitWidth);
            compare(row.badge.width, text.implicitWidth + 2 * 6);
            compare(row.badge.height, text.implicitHeight + 2 * 3);
            compare(text.lineCount, 1);
            verify(!text.truncated);
        }

        function test_contentColour_data() {
            return [{
                    "tag": "plain",
                    "destructive": false,
                    "dimmed": false,
                    "colour": Theme.textPrimary
                }, {
                    "tag": "dimmed",
                    "destructive": false,
                    "dimmed": true,
                    "colour": Theme.textTertiary
                }, {
                    "tag": "destructive",
                    "destructive": true,
                    "dimmed": false,
                    "colour": Theme.danger
                }, {
                    "tag": "destructive wins over dimmed",
                    "destructive": true,
                    "dimmed": true,
                    "colour": Theme.danger
                }];
        }

        function test_contentColour(data) {
            const b = createTemporaryObject(button, stage, {
                    "title": "Delete",
                    "systemImage": "gift",
                    "isDestructive": data.destructive,
                    "isDimmed": data.dimmed
                });
            compare(rgba8(part(b, "keycapTitle").color), rgba8(data.colour));
            compare(rgba8(part(b, "keycapSymbol").color), rgba8(data.colour));
        }

        function test_selectedLook_data() {
            return [{
                    "tag": "selected",
                    "selected": true
                }, {
                    "tag": "not selected",
                    "selected": false
                }];
        }

        function test_selectedLook(data) {
            const b = createTemporaryObject(button, stage, {
                    "title": "Save",
                    "shortcut": "Ctrl+S",
                    "isSelected": data.selected
                });
            const badge = part(b, "keycapBadge");
            compare(part(b, "keycapSelection").visible, data.selected);
            compare(rgba8(part(b, "keycapSelection").color), rgba8(Theme.selectionFill));
            compare(rgba8(part(b, "keycapBorder").border.color), rgba8(data.selected ? Theme.accent : Theme.keycapBorderColor));
            compare(part(b, "keycapBorder").border.width, data.selected ? Theme.row.selectionEdge : Theme.keycap.borderWidth);
            compare(badge.emphasized, data.selected);
            compare(rgba8(part(badge, "keyBadgeText").color), rgba8(data.selected ? Theme.accent : Theme.textSecondary));
            compare(rgba8(part(badge, "keycapSurfaceBorder").border.color), rgba8(data.selected ? Theme.accentBorder : Theme.keycapBorderColor));
            compare(b.Accessible.name, "Save");
        }

        function test_faceReadsTheTokens() {
            const b = createTemporaryObject(button, stage, {
                    "title": "Save"
                });
            const edge = part(b, "keycapEdge");
            compare(rgba8(edge.color), rgba8(Theme.keycapEdge));
            compare(edge.height, 1);
            compare(edge.x, 4);
            compare(edge.width, b.width - 8);
            compare(edge.y, b.height - 2);
            compare(part(b, "keycapBorder").border.width, 1);
        }

        function test_disabledBlocksClicks() {
            const b = createTemporaryObject(button, stage, {
                    "title": "Save"
                });
            clicks.clear();
            clicks.target = b;
            b.enabled = false;
            compare(b.opacity, 0.4);
            mouseClick(b);
            compare(clicks.count, 0);
            b.enabled = true;
            compare(b.opacity, 1);
            mouseClick(b);
            compare(clicks.count, 1);
        }

        function test_disabledByAnAncestor() {
            const row = createTemporaryObject(buttonInRow, stage);
            row.button.title = "Save";
            row.enabled = false;
            clicks.clear();
            clicks.target = row.button;
            mouseClick(row.button);
            compare(clicks.count, 0);
            compare(row.button.opacity, 0.4);
        }

        function test_pressedKeySinks() {
            const b = createTemporaryObject(button, stage, {
                    "title": "Save"
                });
            const sink = b.transform[0];
            compare(sink.y, 0);
            mousePress(b);
            tryCompare(sink, "y", 1);
            mouseRelease(b);
            tryCompare(sink, "y", 0);
        }

        function test_keysAreNotTaken() {
            const b = createTemporaryObject(button, stage, {
                    "title": "Save",
                    "shortcut": "Ctrl+S"
                });
            clicks.clear();
            clicks.target = b;
            mouseClick(b);
            compare(clicks.count, 1);
            // Clicking does not give it the keyboard: the screen's key handler keeps the keys.
            verify(!b.activeFocus);
            keyClick(Qt.Key_S, Qt.ControlModifier);
            keyClick(Qt.Key_Space);
            keyClick(Qt.Key_Return);
            compare(clicks.count, 1);
        }
    }
}
