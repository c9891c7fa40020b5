import QtQuick
import QtQuick.Layouts
import QtTest
import Pallo

// TestCase itself is invisible: the components are shown in `stage`.
Item {
    id: stage

    width: 600
    height: 400

    TestCase {
        id: testCase

        name: "Surfaces"
        when: windowShown

        Component {
            id: card

            CardSurface {
                radius: Theme.card.confirmRadius
                padding: 10

                contentItem: Rectangle {
                    objectName: "cardContent"
                    implicitWidth: 120
                    implicitHeight: 40
                    color: "transparent"
                }
            }
        }

        Component {
            id: lines

            Item {
                property alias column: column
                property alias row: row

                width: 200
                height: 100

                ColumnLayout {
                    id: column

                    width: 200
                    spacing: 0

                    Hairline {
                        objectName: "horizontal"
                    }
                }

                RowLayout {
                    id: row

                    y: 20
                    height: 40
                    spacing: 0

                    Item {
                        implicitWidth: 30
                        Layout.fillHeight: true
                    }

                    Hairline {
                        objectName: "vertical"
                        axis: Qt.Vertical
                    }
                }
            }
        }

        Component {
            id: banner

            Banner {
                width: 360
            }
        }

        SignalSpy {
            id: clicks

            signalName: "clicked"
        }

        // Text, borders and fills keep 8 bits per channel: compare colours at that precision.
        function rgba8(c) {
            return [c.r, c.g, c.b, c.a].map(v => Math.round(v * 255)).join(",");
        }

        function part(item, name) {
            const found = findChild(item, name);
            verify(found, name);
            return found;
        }

        function test_cardWrapsItsContent() {
            const c = createTemporaryObject(card, stage);
            compare(c.width, 120 + 2 * 10);
            compare(c.height, 40 + 2 * 10);
            const border = part(c, "cardBorder");
            compare(border.border.width, 1);
            compare(border.radius, 16);
            compare(rgba8(border.border.color), rgba8(Theme.cardBorderColor));
            compare(rgba8(part(c, "cardFill").color), rgba8(Theme.cardFill));
            // The border is drawn over the content.
            verify(border.z > part(c, "cardContent").z);
        }

        function test_hairlinesTakeTheOfferedLength() {
            const l = createTemporaryObject(lines, stage);
            waitForRendering(l);
            const horizontal = part(l, "horizontal");
            compare(horizontal.width, 200);
            compare(horizontal.height, 1);
            const vertical = part(l, "vertical");
            compare(vertical.width, 1);
            compare(vertical.height, 40);
            compare(rgba8(horizontal.color), rgba8(Theme.hairlineColor));
            verify(horizontal.Accessible.ignored);
        }

        function test_oneLineBannerKeepsItsMinimumHeight() {
            const b = createTemporaryObject(banner, stage, { message: "Saved" });
            compare(b.height, 38);
            compare(b.leftPadding, 12);
            compare(b.topPadding, 4);
            compare(b.bottomPadding, 4);
            compare(part(b, "bannerDot").width, 6);
        }

        function test_longMessageWrapsAndGrows() {
            const b = createTemporaryObject(banner, stage, {
                message: "A message far too long for one line of this banner, which must wrap onto several lines and never be cut short in height."
            });
            const message = part(b, "bannerMessage");
            tryVerify(() => message.lineCount > 1);
            tryVerify(() => b.height > 38);
            verify(!message.truncated);
            tryCompare(b, "height", message.height + 2 * 4);
        }

        function test_actionKeyCap_data() {
            const run = () => {};
            return [
                { tag: "title and action", title: "Undo", action: run, keyCap: true, trailing: 4 },
                { tag: "action without a title", title: "", action: run, keyCap: false, trailing: 4 },
                { tag: "title without an action", title: "Undo", action: null, keyCap: false, trailing: 12 },
                { tag: "neither", title: "", action: null, keyCap: false, trailing: 12 }
            ];
        }

        function test_actionKeyCap(data) {
            const b = createTemporaryObject(banner, stage, {
                message: "Link removed", actionTitle: data.title, actionShortcut: "Ctrl+Z", action: data.action
            });
            const keyCap = part(b, "bannerAction");
            compare(keyCap.visible, data.keyCap);
            compare(b.rightPadding, data.trailing);
            if (data.keyCap) {
                compare(keyCap.title, "Undo");
                compare(keyCap.shortcut, "Ctrl+Z");
                verify(!keyCap.isSelected && !keyCap.isDestructive && !keyCap.isDimmed && !keyCap.expands);
                compare(b.height, 38); // the 30-high key cap fits the minimum height
            }
        }

        function test_actionRunsFromItsKeyCap() {
            let runs = 0;
            const b = createTemporaryObject(banner, stage, {
                message: "Link removed", actionTitle: "Undo", action: () => { runs += 1; }
            });
            mouseClick(part(b, "bannerAction"));
            compare(runs, 1);
        }

        function test_dotColour_data() {
            return [
                { tag: "info is the secondary text colour", style: BannerStyle.Info, colour: Theme.textSecondary },
                { tag: "success", style: BannerStyle.Success, colour: Theme.success },
                { tag: "warning", style: BannerStyle.Warning, colour: Theme.warning },
                { tag: "error", style: BannerStyle.Error, colour: Theme.danger }
            ];
        }

        function test_dotColour(data) {
            const b = createTemporaryObject(banner, stage, { message: "Saved", style: data.style });
            compare(rgba8(part(b, "bannerDot").color), rgba8(data.colour));
            verify(rgba8(part(b, "bannerDot").color) !== rgba8(Theme.accent));
        }
    }
}
