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

        name: "Views"
        when: windowShown

        Component {
            id: listRow

            ListRow {
                width: 300
                title: "Ada Lovelace"
                rowHeight: 36
            }
        }

        Component {
            id: quietAction

            QuietAction {
                title: "Edit"
            }
        }

        Component {
            id: miniCap

            MiniCap {
                title: "Photo"
                accessibility: "Choose a photo"
            }
        }

        Component {
            id: tagChip

            TagChip {
                name: "Climbing"
                tint: Theme.accent
                showsRemove: true
            }
        }

        Component {
            id: settingsTab

            SettingsTab {
                title: "General"
                systemImage: "gearshape"
            }
        }

        Component {
            id: proposalRow

            ProposalRow {
                width: 400
                title: "How we met, at the climbing gym downtown"
                detail: "A long detail line that cannot fit beside the title in this row at all"
            }
        }

        Component {
            id: footerBar

            FooterBar {
                width: 500
                inset: 16
            }
        }

        Component {
            id: commandBar

            CommandBar {
                width: 500
                text: ""
            }
        }

        Component {
            id: iconGlyph

            IconGlyph {
                systemName: "phone"
                size: 40
            }
        }

        function rgba8(c) {
            return [c.r, c.g, c.b, c.a].map(v => Math.round(v * 255)).join(",");
        }

        function part(item, name) {
            const found = findChild(item, name);
            verify(found, name);
            return found;
        }

        function test_rowFill_data() {
            return [
                { "tag": "plain", "selected": false, "hovered": false, "fill": "transparent" },
                { "tag": "hovered", "selected": false, "hovered": true, "fill": "hover" },
                { "tag": "selected", "selected": true, "hovered": false, "fill": "selection" },
                { "tag": "selection wins over hover", "selected": true, "hovered": true, "fill": "selection" }
            ];
        }

        function test_rowFill(data) {
            const row = createTemporaryObject(listRow, stage, { "isSelected": data.selected, "isHovered": data.hovered });
            const expected = data.fill === "selection" ? Theme.selectionFill : data.fill === "hover" ? Theme.hoverFill : Qt.rgba(0, 0, 0, 0);
            tryCompare(row, "height", 36);
            tryVerify(() => rgba8(part(row, "rowFill").color) === rgba8(expected));
        }

        // The row's height is its own whatever its content; an empty subtitle is no subtitle.
        function test_rowSubtitle_data() {
            return [
                { "tag": "none", "subtitle": "", "name": "Ada Lovelace", "shown": false },
                { "tag": "present", "subtitle": "Engineer", "name": "Ada Lovelace, Engineer", "shown": true }
            ];
        }

        function test_rowSubtitle(data) {
            const row = createTemporaryObject(listRow, stage, { "subtitle": data.subtitle, "rowHeight": 20 });
            compare(row.height, 20);
            compare(row.Accessible.name, data.name);
            compare(part(row, "rowSubtitle").visible, data.shown);
        }

        // Matched parts of a title are bold; the rest of it is the user's text, never markup.
        function test_rowTitleMarkup() {
            const row = createTemporaryObject(listRow, stage, { "title": "<b>Ada</b> & co", "titleMatches": [[3, 3]] });
            const title = part(row, "rowTitle");
            compare(title.text, "&lt;b&gt;<b>Ada</b>&lt;/b&gt; &amp; co");
            compare(title.textFormat, Text.StyledText);
            const plain = createTemporaryObject(listRow, stage, { "title": "<b>Ada</b>" });
            compare(part(plain, "rowTitle").textFormat, Text.PlainText);
        }

        function test_quietActionSelected() {
            const action = createTemporaryObject(quietAction, stage, { "shortcut": "Ctrl+-" });
            compare(rgba8(part(action, "quietTitle").color), rgba8(Theme.textSecondary));
            action.isSelected = true;
            compare(rgba8(part(action, "quietTitle").color), rgba8(Theme.accent));
            tryVerify(() => rgba8(part(action, "quietFill").color) === rgba8(Theme.selectionFill));
        }

        function test_quietActionHover() {
            const action = createTemporaryObject(quietAction, stage);
            mouseMove(action, action.width / 2, action.height / 2);
            tryVerify(() => rgba8(part(action, "quietFill").color) === rgba8(Theme.hoverFill));
            mouseMove(stage, stage.width - 1, stage.height - 1);
            tryVerify(() => part(action, "quietFill").color.a === 0);
        }

        function test_quietActionClick() {
            const action = createTemporaryObject(quietAction, stage);
            const clicked = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"clicked\" }", testCase);
            clicked.target = action;
            mouseClick(action);
            compare(clicked.count, 1);
        }

        // Every plain pressable shrinks to 96 % while pressed and comes back on release.
        function test_pressFeedback_data() {
            return [
                { tag: "quiet action", component: quietAction, part: "" },
                { tag: "photo control", component: miniCap, part: "" },
                { tag: "chip remove", component: tagChip, part: "chipRemove" },
                { tag: "settings tab", component: settingsTab, part: "" }
            ];
        }

        function test_pressFeedback(data) {
            const made = createTemporaryObject(data.component, stage);
            verify(made);
            const button = data.part === "" ? made : part(made, data.part);
            waitForRendering(button);
            mousePress(button, button.width / 2, button.height / 2);
            tryCompare(button, "scale", Theme.quietAction.pressedScale);
            mouseRelease(button, button.width / 2, button.height / 2);
            tryCompare(button, "scale", 1);
        }

        // A proposal row's title keeps its whole width (in whole pixels) while the detail is cut;
        // only a title wider than the row is cut itself.
        function test_proposalRowDetailGivesWayFirst() {
            const row = createTemporaryObject(proposalRow, stage);
            const title = part(row, "proposalTitle");
            const detail = part(row, "proposalDetail");
            verify(title.implicitWidth > row.width / 2);
            tryCompare(title, "width", Math.ceil(title.implicitWidth));
            verify(detail.width < detail.implicitWidth);
            verify(detail.x + detail.width <= row.width);
            row.title = row.title + row.title + row.title;
            tryVerify(() => title.width < title.implicitWidth);
            verify(title.x + title.width <= row.width);
        }

        // Hints keep their size at the trailing end, with or without a note; repeats are shown.
        function test_footerHints() {
            const hints = [{ "label": "Open", "key": "Enter" }, { "label": "Open", "key": "Enter" }];
            const footer = createTemporaryObject(footerBar, stage, { "hints": hints });
            compare(footer.height, Theme.bar.footerHeight);
            const badges = [];
            for (let i = 0; i < footer.children.length; ++i) {
                collectBadges(footer.children[i], badges);
            }
            compare(badges.length, 2);
            const last = badges[1].mapToItem(footer, badges[1].width, 0);
            fuzzyCompare(last.x, footer.width - 16, 1);
        }

        // A new list of hints keeps the items drawn for the old one (typing changes the search's
        // hints twice a key); a shorter list hides the slots it leaves and a longer one shows them.
        function test_footerHintsKeepTheirItems() {
            const two = [{ "label": "Navigate", "key": "Up" }, { "label": "Open", "key": "Enter" }];
            const three = two.concat([{ "label": "Message", "key": "Ctrl+M" }]);
            const footer = createTemporaryObject(footerBar, stage, { "hints": three });
            const before = [];
            collectBadges(footer, before);
            compare(before.length, 3);
            footer.hints = two;
            const shown = () => {
                const badges = [];
                collectBadges(footer, badges);
                return badges.filter(badge => badge.parent.visible).map(badge => badge.text);
            };
            compare(shown(), ["Up", "Enter"]);
            footer.hints = [{ "label": "Open", "key": "Enter" }].concat(three.slice(1));
            compare(shown(), ["Enter", "Enter", "Ctrl+M"]);
            const after = [];
            collectBadges(footer, after);
            compare(after.length, 3);
            for (let i = 0; i < 3; ++i)
                verify(after[i] === before[i], "badge " + i + " was made anew");
        }

        function collectBadges(item, out) {
            if (item instanceof KeyBadge) {
                out.push(item);
                return;
            }
            for (let i = 0; i < item.children.length; ++i) {
                collectBadges(item.children[i], out);
            }
        }

        function test_footerLongNote() {
            const footer = createTemporaryObject(footerBar, stage, {
                "note": "A note far too long for the space it has next to the hints of this footer bar",
                "hints": [{ "label": "Save", "key": "Ctrl+Enter" }]
            });
            const note = part(footer, "footerNote");
            tryVerify(() => note.truncated);
            compare(note.lineCount, 1);
            const badges = [];
            collectBadges(footer, badges);
            verify(!badges[0].parent.children[0].truncated);
        }

        function test_commandBarFocus() {
            const bar = createTemporaryObject(commandBar, stage);
            const field = part(bar, "queryField");
            verify(!field.activeFocus);
            bar.focused = true;
            verify(field.activeFocus);
            keyClick(Qt.Key_A);
            compare(field.text, "a");
        }

        // The summary is shown whole; the field gives up the width.
        function test_commandBarSummary() {
            const bar = createTemporaryObject(commandBar, stage, { "summary": "Ranked with meaning · 3 of 1,204 people match, and then some more words" });
            const summary = part(bar, "commandSummary");
            tryVerify(() => summary.width >= summary.implicitWidth - 0.5);
            const none = createTemporaryObject(commandBar, stage);
            verify(!part(none, "commandSummary").visible);
        }

        function test_glyphFrame() {
            const glyph = createTemporaryObject(iconGlyph, stage);
            compare(glyph.implicitWidth, Theme.row.glyphFrame);
            compare(glyph.implicitHeight, Theme.row.glyphFrame);
        }
    }
}
