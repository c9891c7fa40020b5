import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Pallo

// The person page: the top bar (back, AI activity, star), the scrolling page (header with circles,
// action strip, circle chooser, briefing, details, links, timeline, empty sections) and the footer
// of key hints. Everything shown comes from `page`, which also takes the keys (at the screen priority)
// and runs every button's action, and names every key cap. Each selectable item of the scrolling
// page attaches itself to `page.items`, which gives back the item drawing the selection, kept in
// view (the top bar's are always in view).
FocusScope {
    id: screen

    required property ProfilePage page
    required property AppRouter router
    required property KeyEventRouter keys

    readonly property real contentInset: ProfileLayout.contentInset(width)
    readonly property real barInset: ProfileLayout.barInset(width)

    objectName: "profileScreen"

    KeyHandler {
        router: screen.keys
        priority: KeyHandler.ScreenPriority
        target: screen.page
    }

    // The top bar.
    RowLayout {
        id: topBar

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: screen.barInset
        anchors.rightMargin: screen.barInset
        height: Theme.profile.topBarHeight
        spacing: Theme.profile.topBarSpacing

        KeycapButton {
            id: backButton

            objectName: "backButton"
            title: qsTr("Back")
            systemImage: "chevron.left"
            shortcut: screen.page.keyCap("back")
            isSelected: screen.page.selectedID === "back"
            onClicked: screen.page.run("back")
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: Theme.profile.topBarSpacing
        }

        AIActivityIndicator {
            activity: screen.page.activity
        }

        PressFeedback {
            id: starButton

            objectName: "starButton"
            Layout.preferredWidth: Theme.profile.starFrame
            Layout.preferredHeight: Theme.profile.starFrame
            Layout.rightMargin: -Theme.profile.starPull
            Accessible.role: Accessible.Button
            Accessible.name: screen.page.starLabel
            Accessible.selected: screen.page.selectedID === "star"
            background: null
            contentItem: Item {
                SelectionFill {
                    objectName: "starFace"
                    anchors.centerIn: parent
                    width: Theme.profile.starFace
                    height: Theme.profile.starFace
                    radius: Theme.quietAction.radius
                    isSelected: screen.page.selectedID === "star"
                    animates: false
                }
                SymbolGlyph {
                    anchors.centerIn: parent
                    name: screen.page.isStarred ? "star.fill" : "star"
                    size: Theme.keycap.symbolSize * Theme.fontScale
                    color: screen.page.isStarred ? Theme.accent : Theme.textSecondary
                }
            }
            onClicked: screen.page.run("star")
        }
    }

    Hairline {
        id: topLine

        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
    }

    Flickable {
        id: scroller

        objectName: "profileScroller"
        anchors.top: topLine.bottom
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        contentWidth: width
        contentHeight: pageColumn.implicitHeight + 2 * Theme.profile.contentVerticalInset
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
        }
        KeepInView.followsFocus: true
        KeepInView.duration: Theme.profile.scrollDuration
        // With the selection fill, which reaches a little beyond a timeline entry.
        KeepInView.margin: Theme.profile.buttonShift / 2

        ColumnLayout {
            id: pageColumn

            x: screen.contentInset
            y: Theme.profile.contentVerticalInset
            width: Math.min(Theme.profile.contentMaxWidth, scroller.width - 2 * screen.contentInset)
            spacing: 0

            ProfileHeader {
                id: header

                hasProfile: screen.page.hasProfile
                name: screen.page.name
                photo: screen.page.photo
                roleLine: screen.page.roleLine
                schoolLine: screen.page.schoolLine
                photoCaps: screen.page.photoCaps
                onRun: action => screen.page.run(action)
                circles: TagRow {
                    id: circleRow

                    Layout.topMargin: Theme.profile.circlesTop
                    chips: screen.page.circleChips
                    items: screen.page.items
                    selectedID: screen.page.selectedID
                    isAddingTag: screen.page.isAddingTag
                    addTitle: screen.page.addTagTitle
                    personName: screen.page.displayName
                    onRun: action => screen.page.run(action)
                }
            }

            ActionStrip {
                Layout.topMargin: Theme.profile.headerStripSpacing
                actions: screen.page.stripActions
                items: screen.page.items
                selectedID: screen.page.selectedID
                onRun: action => screen.page.run(action)
            }

            Loader {
                id: chooserLoader

                objectName: "circleChooser"
                active: screen.page.isAddingTag
                visible: active
                // Closed, it hands the keyboard back to the page's selection.
                onActiveChanged: if (!active) screen.focusSelection()
                Layout.fillWidth: true
                Layout.topMargin: Theme.profile.headerStripSpacing
                Component.onCompleted: setSource(Qt.resolvedUrl("AddTagInline.qml"),
                                                 { chooser: screen.page.chooser, keys: screen.keys })
            }

            BriefingCard {
                shown: screen.page.briefingShown
                view: screen.page.briefingView
                failure: screen.page.briefingFailure
                summary: screen.page.briefingSummary
                opener: screen.page.briefingOpener
                showsRegenerate: screen.page.showsRegenerate
                leftDevice: screen.page.provenanceLeftDevice
                providerName: screen.page.provenanceProvider
                captionShown: screen.page.provenanceShown
                personName: screen.page.displayName
                items: screen.page.items
                selectedID: screen.page.selectedID
                generateKey: screen.page.keyCap("generateBriefing")
                onRun: action => screen.page.run(action)
            }

            DetailsSection {
                visible: screen.page.hasDetails
                rows: screen.page.detailRows
                items: screen.page.items
                notes: screen.page.notes
                selectedID: screen.page.selectedID
                editKey: screen.page.keyCap("editDetails")
                onRun: action => screen.page.run(action)
            }

            QuickLinksSection {
                id: linksSection

                visible: screen.page.links.count > 0
                links: screen.page.links
                items: screen.page.items
                selectedID: screen.page.selectedID
                addKey: screen.page.keyCap("addLink")
                onRun: action => screen.page.run(action)
            }

            TimelineSection {
                visible: screen.page.timeline.count > 0
                entries: screen.page.timeline
                items: screen.page.items
                expandTitle: screen.page.expandTitle
                selectedID: screen.page.selectedID
                logKey: screen.page.keyCap("logInteraction")
                onRun: action => screen.page.run(action)
            }

            EmptySectionsRow {
                actions: screen.page.emptyActions
                items: screen.page.items
                selectedID: screen.page.selectedID
                personName: screen.page.displayName
                onRun: action => screen.page.run(action)
            }
        }
    }

    FooterBar {
        id: footer

        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        inset: screen.barInset
        note: screen.page.footerNote
        hints: screen.page.footerHints
    }

    FileChooser {
        id: photoPicker

        objectName: "photoPicker"
        title: qsTr("Choose a photo")
        fileMode: FileChooser.OpenFile
        modality: Qt.ApplicationModal
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.tif *.tiff)")]
        onAccepted: screen.page.importPhoto(selectedFile)
        onRejected: screen.page.isPhotoPickerPresented = false
    }

    Connections {
        target: screen.page

        function onIsPhotoPickerPresentedChanged() {
            if (screen.page.isPhotoPickerPresented) {
                photoPicker.open();
                if (!photoPicker.visible)
                    screen.page.photoPickerFailed();
            }
        }

        // Keeps the newly selected row in view with the smallest movement, once laid out.
        function onSelectionRevealRequested() {
            revealTimer.restart();
        }

        function onSelectedIDChanged() {
            screen.focusSelection();
        }

        // The menu key on a link row or a circle chip: the item opens its own menu.
        function onMenuRequested(itemID) {
            linksSection.menuRequested(itemID);
            circleRow.menuRequested(itemID);
        }
    }

    Timer {
        id: revealTimer

        interval: 0
        onTriggered: screen.revealSelection()
    }

    function revealSelection() {
        const item = page.items.revealedFor(page.selectedID);
        if (item)
            scroller.KeepInView.reveal(item);
        else if (page.selectedID === "back" || page.selectedID === "star")
            scroller.KeepInView.reveal(header); // the top bar's: the name shows under it
        focusSelection();
    }

    // The keyboard focus follows the selection, so that a screen reader speaks what the keys
    // reach; with nothing selected it is on the person's name.
    function focusSelection() {
        const id = page.selectedID;
        if (page.isAddingTag && chooserLoader.item) {
            // The selection rests on the add-circle action under the open chooser: the keys go
            // to the chooser's field.
            chooserLoader.item.focusField(); // qmllint disable type
        } else if (id === "back") {
            backButton.forceActiveFocus();
        } else if (id === "star") {
            starButton.forceActiveFocus();
        } else if (id === "") {
            header.focusName();
        } else {
            const item = page.items.delegateFor(id);
            if (item)
                item.forceActiveFocus();
        }
    }

    // The focus comes back to the page when a card or the palette over it goes.
    Connections {
        target: screen.router

        function onOverlayChanged() {
            if (!screen.router.overlay)
                refocusTimer.restart();
        }
    }

    Timer {
        id: refocusTimer

        interval: 0
        onTriggered: screen.focusSelection()
    }

    Component.onCompleted: {
        page.appeared();
        focusSelection();
    }
}
