#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The sizes of the shared components, in logical pixels (one design point each), read in
// QML as `Theme.keycap.height` and so on. Constants: components hold no size of their own.

// One size token, declared once: PALLO_METRIC(type, name, value) gives the member `name` with
// `value` and the constant QML property of the same name.
#define PALLO_METRIC(type, name, value)                                                                      \
    Q_PROPERTY(type name MEMBER name CONSTANT)                                                               \
public:                                                                                                      \
    type name = value;

// The key-cap button: a 30-high face of radius 8 with a bottom edge line, and its label row.
struct KeycapMetrics {
    Q_GADGET
    QML_VALUE_TYPE(keycapMetrics)
    PALLO_METRIC(qreal, height, 30)
    PALLO_METRIC(qreal, radius, 8)
    PALLO_METRIC(qreal, padding, 10)      // leading without a symbol, and trailing
    PALLO_METRIC(qreal, symbolPadding, 8) // leading with a symbol
    PALLO_METRIC(qreal, spacing, 8)       // between symbol, title and badge spacer
    PALLO_METRIC(qreal, symbolSize, 14)
    PALLO_METRIC(qreal, badgeGap, 12) // least room between the title and the shortcut badge
    PALLO_METRIC(qreal, edgeInset, 4) // the bottom edge line, inset from both sides
    PALLO_METRIC(qreal, edgeLift, 1)  // … lifted above the bottom
    PALLO_METRIC(qreal, edgeHeight, 1)
    PALLO_METRIC(qreal, borderWidth, 1)
    PALLO_METRIC(qreal, pressOffset, 1) // how far a pressed key sinks
    PALLO_METRIC(qreal, disabledOpacity, 0.4)
    PALLO_METRIC(qreal, focusOutset, 3)    // the focus ring, outside the face's edge
    PALLO_METRIC(qreal, focusRingWidth, 2)
    PALLO_METRIC(qreal, onMarkHeight, 3) // the accent bar of a switched-on key
};

// The key badge: monospaced shortcut text on a key-cap surface of radius 6.
struct KeyBadgeMetrics {
    Q_GADGET
    QML_VALUE_TYPE(keyBadgeMetrics)
    PALLO_METRIC(qreal, radius, 6)
    PALLO_METRIC(qreal, horizontalPadding, 6)
    PALLO_METRIC(qreal, verticalPadding, 3)
    PALLO_METRIC(qreal, borderWidth, 1)
    PALLO_METRIC(qreal, edgeOffset, 1) // the surface's inner shadow: a band this high inside the bottom edge
};

// The card's two-step shadow (light appearance only: both colours are clear in the dark one).
struct CardMetrics {
    Q_GADGET
    QML_VALUE_TYPE(cardMetrics)
    PALLO_METRIC(qreal, shadowRadius, 1)
    PALLO_METRIC(qreal, shadowOffset, 1)
    PALLO_METRIC(qreal, softShadowRadius, 2)
    PALLO_METRIC(qreal, softShadowOffset, 2)
    PALLO_METRIC(qreal, confirmRadius, 16) // the confirmation card
};

// The transient banner: a status dot, the message and an optional action key cap on a card.
struct BannerMetrics {
    Q_GADGET
    QML_VALUE_TYPE(bannerMetrics)
    PALLO_METRIC(qreal, radius, 12)
    PALLO_METRIC(qreal, spacing, 10)
    PALLO_METRIC(qreal, dotSize, 6)
    PALLO_METRIC(qreal, leadingPadding, 12)
    PALLO_METRIC(qreal, trailingPadding, 12)      // without an action
    PALLO_METRIC(qreal, actionTrailingPadding, 4) // with an action
    PALLO_METRIC(qreal, verticalPadding, 4)
    PALLO_METRIC(qreal, minimumHeight, 38)
    // The banner layer: where the banner sits in the panel and how it comes and goes.
    PALLO_METRIC(qreal, layerSideMargin, 12)
    PALLO_METRIC(qreal, layerBottomMargin, 46)
    PALLO_METRIC(qreal, leaveOffset, 8)        // a leaving banner drops this far while it fades
    PALLO_METRIC(int, transitionDuration, 180) // milliseconds, ease-out
    PALLO_METRIC(qreal, arrivalOpacity, 0.01)  // an arriving banner fades in from this
};

// The panel's frame and its layers: the screen of the top route, the overlay, the confirmation card.
struct PanelMetrics {
    Q_GADGET
    QML_VALUE_TYPE(panelMetrics)
    PALLO_METRIC(qreal, routeOffset, 12)     // a new screen slides in from this far right while it fades in
    PALLO_METRIC(int, routeDuration, 160)    // milliseconds, ease-out
    PALLO_METRIC(int, backdropDuration, 180) // the overlay's dimming, ease-out
    PALLO_METRIC(int, overlayDuration, 320)  // the palette and the card coming and going
    PALLO_METRIC(qreal, confirmWidth, 360)
    PALLO_METRIC(qreal, confirmPadding, 20)
    PALLO_METRIC(qreal, confirmSpacing, 6)     // between title, message and the key caps
    PALLO_METRIC(qreal, confirmKeysTop, 10)    // extra space above the key caps
    PALLO_METRIC(qreal, confirmKeysSpacing, 8) // between the key caps
    PALLO_METRIC(qreal, placeholderSpacing, 8)
    PALLO_METRIC(qreal, queryPadding, 16)        // around the search screen's query text
    PALLO_METRIC(qreal, rowHeight, 52)           // a line of the search list
    PALLO_METRIC(qreal, avatarSize, 36)          // the person's picture at the start of a search line
    PALLO_METRIC(qreal, listInset, 12)           // the search list and the footer from the panel's sides
    PALLO_METRIC(qreal, listBottom, 8)           // below the last line
    PALLO_METRIC(qreal, rowSpacing, 2)           // between lines
    PALLO_METRIC(qreal, sectionGap, 8)           // above every section header but the first
    PALLO_METRIC(qreal, sectionHeaderHeight, 30) // a header's text with its padding (8 above, 4 below)
    PALLO_METRIC(qreal, sectionHeaderInset, 12)  // the header's text from the list's sides
    PALLO_METRIC(qreal, sectionHeaderBottom, 4)  // below the header's text
    PALLO_METRIC(qreal, noticeInset, 12)         // the store notice from the panel's sides
    PALLO_METRIC(qreal, noticeTop, 8)            // above the store notice
    PALLO_METRIC(qreal, emptyInset, 20)          // the empty state's text from the sides
    PALLO_METRIC(qreal, circleDot, 10)           // a circle row's colour dot
    PALLO_METRIC(qreal, momentGlyph, 14)         // a Just happened row's calendar symbol
    PALLO_METRIC(qreal, rowKeySpacing, 5)        // between a search line's key caps
    PALLO_METRIC(qreal, cornerRadius, 16)        // the panel's corners where the desktop composes windows
};

// A list row: leading view, text column and trailing view on a rounded fill.
struct RowMetrics {
    Q_GADGET
    QML_VALUE_TYPE(rowMetrics)
    PALLO_METRIC(qreal, spacing, 10)    // between leading view, text and trailing view
    PALLO_METRIC(qreal, lineSpacing, 1) // between title and subtitle
    PALLO_METRIC(qreal, minimumGap, 8)  // least room before the trailing view
    PALLO_METRIC(qreal, padding, 12)    // leading and trailing
    PALLO_METRIC(qreal, radius, 8)
    PALLO_METRIC(qreal, selectionEdge, 2) // the accent edge of a selected row, quiet action or button
    PALLO_METRIC(qreal, glyphFrame, 24) // the square a symbol glyph occupies, whatever its size
    PALLO_METRIC(qreal, dotSize, 10)    // a circle's colour dot
    PALLO_METRIC(qreal, menuWidth, 160) // the least width of a pop-up menu of actions
    PALLO_METRIC(qreal, menuEntryPadding, 6) // above and below the title of a menu's entry
};

// The quiet action: a low-key text button with an optional symbol and key badge.
struct QuietActionMetrics {
    Q_GADGET
    QML_VALUE_TYPE(quietActionMetrics)
    PALLO_METRIC(qreal, spacing, 6)
    PALLO_METRIC(qreal, symbolSize, 11)
    PALLO_METRIC(qreal, horizontalPadding, 6)
    PALLO_METRIC(qreal, verticalPadding, 3)
    PALLO_METRIC(qreal, radius, 6)
    PALLO_METRIC(qreal, pressedScale, 0.96) // pressed buttons shrink about their centre
};

// The command bar at the top of the search screen and the footer bar of key hints.
struct BarMetrics {
    Q_GADGET
    QML_VALUE_TYPE(barMetrics)
    PALLO_METRIC(qreal, commandHeight, 56)
    PALLO_METRIC(qreal, commandPadding, 24)
    PALLO_METRIC(qreal, commandSpacing, 10)
    PALLO_METRIC(qreal, commandGlyphSize, 14)
    PALLO_METRIC(qreal, commandGlyphFrame, 36) // the people glyph's frame width
    PALLO_METRIC(qreal, footerHeight, 34)
    PALLO_METRIC(qreal, footerSpacing, 14)
    PALLO_METRIC(qreal, footerMinimumGap, 12) // between the note and the hints
    PALLO_METRIC(qreal, hintSpacing, 5)       // between a hint's label and its key
};

// The inline circle chooser: its field over one row per choice.
struct ChooserMetrics {
    Q_GADGET
    QML_VALUE_TYPE(chooserMetrics)
    PALLO_METRIC(qreal, spacing, 4)
    PALLO_METRIC(qreal, fieldPadding, 12) // leading and trailing
    PALLO_METRIC(qreal, fieldBottomPadding, 4)
    PALLO_METRIC(qreal, rowHeight, 36)
};

// The AI screens: quick capture, enrich from text and the proposal review with its rows.
struct AIScreenMetrics {
    Q_GADGET
    QML_VALUE_TYPE(aiScreenMetrics)
    PALLO_METRIC(qreal, topBarHeight, 48)
    PALLO_METRIC(qreal, formPadding, 20)
    PALLO_METRIC(qreal, formSpacing, 16)
    PALLO_METRIC(qreal, fieldLabelSpacing, 6)
    PALLO_METRIC(qreal, fieldPadding, 10)
    PALLO_METRIC(qreal, fieldRadius, 8)
    PALLO_METRIC(qreal, captureTextHeight, 120) // least height of the note
    PALLO_METRIC(qreal, enrichTextHeight, 160)  // least height of the pasted text
    PALLO_METRIC(qreal, avatarSize, 28)
    PALLO_METRIC(qreal, spacing, 10)      // avatar and name, check box, title and detail
    PALLO_METRIC(qreal, reviewPadding, 8) // the review's column, left and right
    PALLO_METRIC(qreal, reviewVerticalPadding, 20)
    PALLO_METRIC(qreal, reviewSpacing, 8)
    PALLO_METRIC(qreal, sectionInset, 12) // provenance, person and empty state, left and right
    PALLO_METRIC(qreal, provenanceSymbolSize, 14)
    PALLO_METRIC(qreal, rowHeight, 44) // a proposed change and a picker result
    PALLO_METRIC(qreal, checkboxSize, 16)
    PALLO_METRIC(qreal, checkboxRadius, 6)
    PALLO_METRIC(qreal, checkmarkSize, 10)
    PALLO_METRIC(qreal, detailSpacing, 5) // old value, arrow and new value
    PALLO_METRIC(qreal, busyDotSize, 8)   // the top bar's dot while the model works
    PALLO_METRIC(int, busyPulse, 900)     // milliseconds of one pulse, ease-in-out, there and back
};

// The editors: the form frame, its fields and text areas, the date field and the circle manager.
struct FormMetrics {
    Q_GADGET
    QML_VALUE_TYPE(formMetrics)
    PALLO_METRIC(qreal, topBarHeight, 44)
    PALLO_METRIC(qreal, margin, 20)      // around the form's column, and the top bar's sides
    PALLO_METRIC(qreal, spacing, 16)     // between the column's blocks and a row's two fields
    PALLO_METRIC(qreal, labelSpacing, 4) // between a label and its field
    PALLO_METRIC(qreal, fieldHeight, 22)
    PALLO_METRIC(qreal, focusLineWidth, 1) // the underline and border while focused
    PALLO_METRIC(int, focusDuration, 120)  // their change, ease-out
    PALLO_METRIC(qreal, areaMaxHeight, 180)
    PALLO_METRIC(qreal, areaRadius, 8)
    PALLO_METRIC(qreal, areaInsetX, 3)
    PALLO_METRIC(qreal, areaInsetY, 8)
    PALLO_METRIC(qreal, shortAreaHeight, 72) // "What happened", "About"
    PALLO_METRIC(qreal, tallAreaHeight, 120) // the memory editor
    PALLO_METRIC(qreal, sectionOutset, 12)   // a section label reaches this far beyond the column
    PALLO_METRIC(qreal, chipSpacing, 8)      // between kind chips, in both directions
    PALLO_METRIC(qreal, dateSpacing, 8)      // between the date field's parts and its buttons
    PALLO_METRIC(qreal, datePartWidth, 32)   // day, month, hour, minute
    PALLO_METRIC(qreal, dateYearWidth, 48)
    PALLO_METRIC(qreal, listSideMargin, 8) // the circle manager's list
    PALLO_METRIC(qreal, listEndMargin, 20)
    PALLO_METRIC(qreal, listSpacing, 8)
    PALLO_METRIC(qreal, fieldInset, 12)
    PALLO_METRIC(qreal, renameSpacing, 10)
    PALLO_METRIC(qreal, managerRowHeight, 44)
    PALLO_METRIC(int, scrollDuration, 160)
};

// The settings window: fixed-width panes of grouped sections.
struct SettingsMetrics {
    Q_GADGET
    QML_VALUE_TYPE(settingsMetrics)
    PALLO_METRIC(qreal, paneWidth, 520)  // the window's width at first; it grows to fit its tab strip
    PALLO_METRIC(qreal, paneHeight, 640) // the tallest pane; shorter ones scroll never
    PALLO_METRIC(qreal, padding, 20)
    PALLO_METRIC(qreal, sectionSpacing, 18)
    PALLO_METRIC(qreal, rowSpacing, 10)
    PALLO_METRIC(qreal, groupPadding, 12)
    PALLO_METRIC(qreal, radius, 8)
    PALLO_METRIC(qreal, labelWidth, 150)
    PALLO_METRIC(qreal, tabHeight, 34)
    PALLO_METRIC(qreal, iconSize, 64)
    PALLO_METRIC(qreal, controlHeight, 28)
    PALLO_METRIC(qreal, tabPadding, 10) // around a tab's symbol and title (half above and below)
    PALLO_METRIC(qreal, tabSpacing, 3)  // between a tab's symbol and its title
    PALLO_METRIC(qreal, tabSymbolSize, 18)
    PALLO_METRIC(qreal, tabMinimumWidth, 64)
};

// The person page: its bars, its sections' frame and the parts inside the sections.
struct ProfileMetrics {
    Q_GADGET
    QML_VALUE_TYPE(profileMetrics)
    PALLO_METRIC(qreal, topBarHeight, 44)
    PALLO_METRIC(qreal, topBarSpacing, 8)
    PALLO_METRIC(qreal, contentMaxWidth, 720)
    PALLO_METRIC(qreal, contentVerticalInset, 20)
    PALLO_METRIC(qreal, headerStripSpacing, 16) // between the header, the action strip and the circle chooser
    PALLO_METRIC(qreal, starFrame, 40)          // the star button's hit area…
    PALLO_METRIC(qreal, starFace, 28)           // … its highlighted face
    PALLO_METRIC(qreal, starPull, 8)            // … pulled towards the trailing edge
    PALLO_METRIC(qreal, sectionTop, 22)         // above each section's hairline
    PALLO_METRIC(qreal, sectionInset, 12)       // the hairline's and the content's side inset
    PALLO_METRIC(qreal, headingTop, 16)
    PALLO_METRIC(qreal, headingHeight, 24)
    PALLO_METRIC(qreal, headingTrailing, 6)
    PALLO_METRIC(qreal, headingSpacing, 8)
    PALLO_METRIC(qreal, contentTop, 8)
    PALLO_METRIC(qreal, headerSpacing, 16) // photo to text column
    PALLO_METRIC(qreal, photoSize, 64)
    PALLO_METRIC(qreal, nameSpacing, 3) // between the header's lines
    PALLO_METRIC(qreal, nameTracking, -0.3)
    PALLO_METRIC(qreal, circlesTop, 6)
    PALLO_METRIC(qreal, miniCapHorizontal, 6)
    PALLO_METRIC(qreal, miniCapVertical, 2)
    PALLO_METRIC(qreal, miniCapRadius, 5)
    PALLO_METRIC(qreal, detailsSpacing, 14) // the details grid, both ways, and the notes below it
    PALLO_METRIC(qreal, gridColumnSpacing, 24)
    PALLO_METRIC(qreal, cellSpacing, 3)
    PALLO_METRIC(qreal, flowSpacing, 8) // the empty-sections row
    PALLO_METRIC(qreal, flowInset, 6)
    PALLO_METRIC(qreal, flowTop, 16)
    PALLO_METRIC(qreal, timelineSpacing, 10)
    PALLO_METRIC(qreal, dateColumn, 84)
    PALLO_METRIC(qreal, entrySpacing, 12)
    PALLO_METRIC(qreal, buttonShift, 6) // quiet buttons pulled out to line their titles up
    PALLO_METRIC(qreal, linkRowHeight, 36)
    PALLO_METRIC(qreal, linkSpacing, 10)
    PALLO_METRIC(qreal, linkGroupSpacing, 5)
    PALLO_METRIC(qreal, menuWidth, 32)
    PALLO_METRIC(qreal, brandSize, 18) // a link kind's mark inside the 24-point glyph frame
    PALLO_METRIC(qreal, chipSpacing, 6)
    PALLO_METRIC(qreal, chipInnerSpacing, 5)
    PALLO_METRIC(qreal, chipHorizontal, 8)
    PALLO_METRIC(qreal, chipVertical, 4)
    PALLO_METRIC(qreal, chipRadius, 12)
    PALLO_METRIC(qreal, chipMaxWidth, 220)
    PALLO_METRIC(qreal, chipFillOpacity, 0.22)
    PALLO_METRIC(qreal, chipLineOpacity, 0.45)
    PALLO_METRIC(qreal, ringRadius, 14) // the selected chip's ring…
    PALLO_METRIC(qreal, ringOutset, 2)  // … this far outside the chip
    PALLO_METRIC(qreal, removeFrame, 18)
    PALLO_METRIC(qreal, removeSymbol, 11)
    PALLO_METRIC(qreal, briefingSpacing, 8)
    PALLO_METRIC(qreal, openerPadding, 8)
    PALLO_METRIC(qreal, openerRadius, 8)
    PALLO_METRIC(qreal, barHeight, 10) // the briefing's waiting bars
    PALLO_METRIC(qreal, barRadius, 6)
    PALLO_METRIC(qreal, barDim, 0.4)
    PALLO_METRIC(qreal, barBright, 0.7)
    PALLO_METRIC(int, breathDuration, 900) // waiting marks fade in and out over this, milliseconds
    PALLO_METRIC(qreal, dotSize, 6)        // the AI activity dot
    PALLO_METRIC(qreal, dotDim, 0.4)
    PALLO_METRIC(qreal, badgeSpacing, 3)
    PALLO_METRIC(qreal, badgeHorizontal, 6)
    PALLO_METRIC(qreal, badgeVertical, 3)
    PALLO_METRIC(qreal, badgeRadius, 6)
    PALLO_METRIC(qreal, smallSymbol, 10)
    PALLO_METRIC(int, scrollDuration, 160) // keeping the selection in view, milliseconds, ease-out
};

// The actions palette: a sheet rising from the panel's bottom edge, a header over a list of rows.
// The row, header and bottom padding also make the palette's height estimate.
struct PaletteMetrics {
    Q_GADGET
    QML_VALUE_TYPE(paletteMetrics)
    PALLO_METRIC(qreal, rowHeight, 36)
    PALLO_METRIC(qreal, headerHeight, 34)
    PALLO_METRIC(qreal, bottomPadding, 8) // below the last row
    PALLO_METRIC(qreal, inset, 12)        // the header and the rows from the sides
    PALLO_METRIC(qreal, spacing, 8)       // between the header's parts, and between a row's key caps
    PALLO_METRIC(qreal, radius, 16)       // the top corners
    PALLO_METRIC(qreal, glyphSize, 14)    // a row's symbol
    PALLO_METRIC(qreal, heightShare, 0.6) // the most of the overlay layer's height the palette takes
};

// The welcome window, its practice checklist and the practice strip of the demo panel.
struct OnboardingMetrics {
    Q_GADGET
    QML_VALUE_TYPE(onboardingMetrics)
    PALLO_METRIC(qreal, windowWidth, 520)
    PALLO_METRIC(qreal, windowHeight, 412)
    PALLO_METRIC(qreal, inset, 32) // the window's content from every side
    PALLO_METRIC(qreal, titleTracking, -0.3)
    PALLO_METRIC(qreal, subtitleTop, 8)
    PALLO_METRIC(qreal, bodyTop, 32) // above the page's checklist or rows
    PALLO_METRIC(qreal, noteTop, 12) // above the shortcut advice
    PALLO_METRIC(qreal, buttonsTop, 20)
    PALLO_METRIC(qreal, buttonSpacing, 8)
    PALLO_METRIC(qreal, rowSpacing, 14)     // the contacts page's rows
    PALLO_METRIC(qreal, rowPartSpacing, 10) // symbol, label and key of such a row
    PALLO_METRIC(qreal, rowSymbolSize, 14)
    PALLO_METRIC(qreal, rowSymbolSlot, 20)
    PALLO_METRIC(qreal, rowMinimumGap, 12)
    PALLO_METRIC(qreal, stepSpacing, 18) // key cap, title column and check mark of a step
    PALLO_METRIC(qreal, lineSpacing, 1)  // title and explanation of a step
    PALLO_METRIC(qreal, keyWidth, 68)    // a step's key cap, at least…
    PALLO_METRIC(qreal, keyMaxWidth, 136) // … and at most, grown to hold its text
    PALLO_METRIC(qreal, keyHeight, 40)
    PALLO_METRIC(qreal, keyRadius, 9)
    PALLO_METRIC(qreal, keyPadding, 6)
    PALLO_METRIC(qreal, keyMinimumScale, 0.7) // the key text shrinks this far to fit
    PALLO_METRIC(qreal, connectorWidth, 1)
    PALLO_METRIC(qreal, connectorHeight, 14)
    PALLO_METRIC(qreal, doneMarkSize, 16)
    PALLO_METRIC(qreal, stripHorizontal, 16)
    PALLO_METRIC(qreal, stripVertical, 10)
    PALLO_METRIC(qreal, stripMinimumGap, 12)
    PALLO_METRIC(int, transitionDuration, 180) // page and check-mark changes, milliseconds, ease-out
};
