#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The sizes of the shared components, in logical pixels (one design point each), read in
// QML as `Theme.keycap.height` and so on. Constants: components hold no size of their own.

// The key-cap button: a 30-high face of radius 8 with a bottom edge line, and its label row.
struct KeycapMetrics {
    Q_GADGET
    QML_VALUE_TYPE(keycapMetrics)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal padding MEMBER padding CONSTANT)
    Q_PROPERTY(qreal symbolPadding MEMBER symbolPadding CONSTANT)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal symbolSize MEMBER symbolSize CONSTANT)
    Q_PROPERTY(qreal badgeGap MEMBER badgeGap CONSTANT)
    Q_PROPERTY(qreal edgeInset MEMBER edgeInset CONSTANT)
    Q_PROPERTY(qreal edgeLift MEMBER edgeLift CONSTANT)
    Q_PROPERTY(qreal edgeHeight MEMBER edgeHeight CONSTANT)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth CONSTANT)
    Q_PROPERTY(qreal pressOffset MEMBER pressOffset CONSTANT)
    Q_PROPERTY(qreal disabledOpacity MEMBER disabledOpacity CONSTANT)
public:
    qreal height = 30;
    qreal radius = 8;
    qreal padding = 10;      // leading without a symbol, and trailing
    qreal symbolPadding = 8; // leading with a symbol
    qreal spacing = 8;       // between symbol, title and badge spacer
    qreal symbolSize = 14;
    qreal badgeGap = 12; // least room between the title and the shortcut badge
    qreal edgeInset = 4; // the bottom edge line, inset from both sides
    qreal edgeLift = 1;  // … lifted above the bottom
    qreal edgeHeight = 1;
    qreal borderWidth = 1;
    qreal pressOffset = 1; // how far a pressed key sinks
    qreal disabledOpacity = 0.4;
};

// The key badge: monospaced shortcut text on a key-cap surface of radius 6.
struct KeyBadgeMetrics {
    Q_GADGET
    QML_VALUE_TYPE(keyBadgeMetrics)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding CONSTANT)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding CONSTANT)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth CONSTANT)
    Q_PROPERTY(qreal edgeOffset MEMBER edgeOffset CONSTANT)
public:
    qreal radius = 6;
    qreal horizontalPadding = 6;
    qreal verticalPadding = 3;
    qreal borderWidth = 1;
    qreal edgeOffset = 1; // the surface's inner shadow: a band this high inside the bottom edge
};

// The card's two-step shadow (light appearance only: both colours are clear in the dark one).
struct CardMetrics {
    Q_GADGET
    QML_VALUE_TYPE(cardMetrics)
    Q_PROPERTY(qreal shadowRadius MEMBER shadowRadius CONSTANT)
    Q_PROPERTY(qreal shadowOffset MEMBER shadowOffset CONSTANT)
    Q_PROPERTY(qreal softShadowRadius MEMBER softShadowRadius CONSTANT)
    Q_PROPERTY(qreal softShadowOffset MEMBER softShadowOffset CONSTANT)
    Q_PROPERTY(qreal confirmRadius MEMBER confirmRadius CONSTANT)
public:
    qreal shadowRadius = 1;
    qreal shadowOffset = 1;
    qreal softShadowRadius = 2;
    qreal softShadowOffset = 2;
    qreal confirmRadius = 16; // the confirmation card
};

// The transient banner: a status dot, the message and an optional action key cap on a card.
struct BannerMetrics {
    Q_GADGET
    QML_VALUE_TYPE(bannerMetrics)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal dotSize MEMBER dotSize CONSTANT)
    Q_PROPERTY(qreal leadingPadding MEMBER leadingPadding CONSTANT)
    Q_PROPERTY(qreal trailingPadding MEMBER trailingPadding CONSTANT)
    Q_PROPERTY(qreal actionTrailingPadding MEMBER actionTrailingPadding CONSTANT)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding CONSTANT)
    Q_PROPERTY(qreal minimumHeight MEMBER minimumHeight CONSTANT)
    Q_PROPERTY(qreal layerSideMargin MEMBER layerSideMargin CONSTANT)
    Q_PROPERTY(qreal layerBottomMargin MEMBER layerBottomMargin CONSTANT)
    Q_PROPERTY(qreal leaveOffset MEMBER leaveOffset CONSTANT)
    Q_PROPERTY(int transitionDuration MEMBER transitionDuration CONSTANT)
public:
    qreal radius = 12;
    qreal spacing = 10;
    qreal dotSize = 6;
    qreal leadingPadding = 12;
    qreal trailingPadding = 12;      // without an action
    qreal actionTrailingPadding = 4; // with an action
    qreal verticalPadding = 4;
    qreal minimumHeight = 38;
    // The banner layer: where the banner sits in the panel and how it comes and goes.
    qreal layerSideMargin = 12;
    qreal layerBottomMargin = 46;
    qreal leaveOffset = 8;        // a leaving banner drops this far while it fades
    int transitionDuration = 180; // milliseconds, ease-out
};

// The panel's frame and its layers: the screen of the top route, the overlay, the confirmation card.
struct PanelMetrics {
    Q_GADGET
    QML_VALUE_TYPE(panelMetrics)
    Q_PROPERTY(qreal routeOffset MEMBER routeOffset CONSTANT)
    Q_PROPERTY(int routeDuration MEMBER routeDuration CONSTANT)
    Q_PROPERTY(int backdropDuration MEMBER backdropDuration CONSTANT)
    Q_PROPERTY(int overlayDuration MEMBER overlayDuration CONSTANT)
    Q_PROPERTY(qreal confirmWidth MEMBER confirmWidth CONSTANT)
    Q_PROPERTY(qreal confirmPadding MEMBER confirmPadding CONSTANT)
    Q_PROPERTY(qreal confirmSpacing MEMBER confirmSpacing CONSTANT)
    Q_PROPERTY(qreal confirmKeysTop MEMBER confirmKeysTop CONSTANT)
    Q_PROPERTY(qreal confirmKeysSpacing MEMBER confirmKeysSpacing CONSTANT)
    Q_PROPERTY(qreal placeholderSpacing MEMBER placeholderSpacing CONSTANT)
    Q_PROPERTY(qreal queryPadding MEMBER queryPadding CONSTANT)
    Q_PROPERTY(qreal rowHeight MEMBER rowHeight CONSTANT)
    Q_PROPERTY(qreal avatarSize MEMBER avatarSize CONSTANT)
    Q_PROPERTY(qreal listInset MEMBER listInset CONSTANT)
    Q_PROPERTY(qreal listBottom MEMBER listBottom CONSTANT)
    Q_PROPERTY(qreal rowSpacing MEMBER rowSpacing CONSTANT)
    Q_PROPERTY(qreal sectionGap MEMBER sectionGap CONSTANT)
    Q_PROPERTY(qreal sectionHeaderHeight MEMBER sectionHeaderHeight CONSTANT)
    Q_PROPERTY(qreal sectionHeaderInset MEMBER sectionHeaderInset CONSTANT)
    Q_PROPERTY(qreal sectionHeaderBottom MEMBER sectionHeaderBottom CONSTANT)
    Q_PROPERTY(qreal noticeInset MEMBER noticeInset CONSTANT)
    Q_PROPERTY(qreal noticeTop MEMBER noticeTop CONSTANT)
    Q_PROPERTY(qreal emptyInset MEMBER emptyInset CONSTANT)
    Q_PROPERTY(qreal circleDot MEMBER circleDot CONSTANT)
    Q_PROPERTY(qreal momentGlyph MEMBER momentGlyph CONSTANT)
    Q_PROPERTY(qreal rowKeySpacing MEMBER rowKeySpacing CONSTANT)
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius CONSTANT)
public:
    qreal routeOffset = 12;     // a new screen slides in from this far right while it fades in
    int routeDuration = 160;    // milliseconds, ease-out
    int backdropDuration = 180; // the overlay's dimming, ease-out
    int overlayDuration = 320;  // the palette and the card coming and going
    qreal confirmWidth = 360;
    qreal confirmPadding = 20;
    qreal confirmSpacing = 6;     // between title, message and the key caps
    qreal confirmKeysTop = 10;    // extra space above the key caps
    qreal confirmKeysSpacing = 8; // between the key caps
    qreal placeholderSpacing = 8;
    qreal queryPadding = 16; // around the search screen's query text
    qreal rowHeight = 52;    // a line of the search list
    qreal avatarSize = 36;   // the person's picture at the start of a search line
    qreal listInset = 12;    // the search list and the footer from the panel's sides
    qreal listBottom = 8;    // below the last line
    qreal rowSpacing = 2;    // between lines
    qreal sectionGap = 8;    // above every section header but the first
    qreal sectionHeaderHeight = 30; // a header's text with its padding (8 above, 4 below)
    qreal sectionHeaderInset = 12;  // the header's text from the list's sides
    qreal sectionHeaderBottom = 4;  // below the header's text
    qreal noticeInset = 12;  // the store notice from the panel's sides
    qreal noticeTop = 8;     // above the store notice
    qreal emptyInset = 20;   // the empty state's text from the sides
    qreal circleDot = 10;    // a circle row's colour dot
    qreal momentGlyph = 14;  // a Just happened row's calendar symbol
    qreal rowKeySpacing = 5; // between a search line's key caps
    qreal cornerRadius = 16; // the panel's corners where the desktop composes windows
};

// A list row: leading view, text column and trailing view on a rounded fill.
struct RowMetrics {
    Q_GADGET
    QML_VALUE_TYPE(rowMetrics)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal lineSpacing MEMBER lineSpacing CONSTANT)
    Q_PROPERTY(qreal minimumGap MEMBER minimumGap CONSTANT)
    Q_PROPERTY(qreal padding MEMBER padding CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal glyphFrame MEMBER glyphFrame CONSTANT)
    Q_PROPERTY(qreal dotSize MEMBER dotSize CONSTANT)
public:
    qreal spacing = 10;     // between leading view, text and trailing view
    qreal lineSpacing = 1;  // between title and subtitle
    qreal minimumGap = 8;   // least room before the trailing view
    qreal padding = 12;     // leading and trailing
    qreal radius = 8;
    qreal glyphFrame = 24;  // the square a symbol glyph occupies, whatever its size
    qreal dotSize = 10;     // a circle's colour dot
};

// The quiet action: a low-key text button with an optional symbol and key badge.
struct QuietActionMetrics {
    Q_GADGET
    QML_VALUE_TYPE(quietActionMetrics)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal symbolSize MEMBER symbolSize CONSTANT)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding CONSTANT)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal pressedScale MEMBER pressedScale CONSTANT)
public:
    qreal spacing = 6;
    qreal symbolSize = 11;
    qreal horizontalPadding = 6;
    qreal verticalPadding = 3;
    qreal radius = 6;
    qreal pressedScale = 0.96; // pressed buttons shrink about their centre
};

// The command bar at the top of the search screen and the footer bar of key hints.
struct BarMetrics {
    Q_GADGET
    QML_VALUE_TYPE(barMetrics)
    Q_PROPERTY(qreal commandHeight MEMBER commandHeight CONSTANT)
    Q_PROPERTY(qreal commandPadding MEMBER commandPadding CONSTANT)
    Q_PROPERTY(qreal commandSpacing MEMBER commandSpacing CONSTANT)
    Q_PROPERTY(qreal commandGlyphSize MEMBER commandGlyphSize CONSTANT)
    Q_PROPERTY(qreal commandGlyphFrame MEMBER commandGlyphFrame CONSTANT)
    Q_PROPERTY(qreal footerHeight MEMBER footerHeight CONSTANT)
    Q_PROPERTY(qreal footerSpacing MEMBER footerSpacing CONSTANT)
    Q_PROPERTY(qreal footerMinimumGap MEMBER footerMinimumGap CONSTANT)
    Q_PROPERTY(qreal hintSpacing MEMBER hintSpacing CONSTANT)
public:
    qreal commandHeight = 56;
    qreal commandPadding = 24;
    qreal commandSpacing = 10;
    qreal commandGlyphSize = 14;
    qreal commandGlyphFrame = 36; // the people glyph's frame width
    qreal footerHeight = 34;
    qreal footerSpacing = 14;
    qreal footerMinimumGap = 12; // between the note and the hints
    qreal hintSpacing = 5;       // between a hint's label and its key
};

// The inline circle chooser: its field over one row per choice.
struct ChooserMetrics {
    Q_GADGET
    QML_VALUE_TYPE(chooserMetrics)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal fieldPadding MEMBER fieldPadding CONSTANT)
    Q_PROPERTY(qreal fieldBottomPadding MEMBER fieldBottomPadding CONSTANT)
    Q_PROPERTY(qreal rowHeight MEMBER rowHeight CONSTANT)
public:
    qreal spacing = 4;
    qreal fieldPadding = 12; // leading and trailing
    qreal fieldBottomPadding = 4;
    qreal rowHeight = 36;
};

// The AI screens: quick capture, enrich from text and the proposal review with its rows.
struct AIScreenMetrics {
    Q_GADGET
    QML_VALUE_TYPE(aiScreenMetrics)
    Q_PROPERTY(qreal topBarHeight MEMBER topBarHeight CONSTANT)
    Q_PROPERTY(qreal formPadding MEMBER formPadding CONSTANT)
    Q_PROPERTY(qreal formSpacing MEMBER formSpacing CONSTANT)
    Q_PROPERTY(qreal fieldLabelSpacing MEMBER fieldLabelSpacing CONSTANT)
    Q_PROPERTY(qreal fieldPadding MEMBER fieldPadding CONSTANT)
    Q_PROPERTY(qreal fieldRadius MEMBER fieldRadius CONSTANT)
    Q_PROPERTY(qreal captureTextHeight MEMBER captureTextHeight CONSTANT)
    Q_PROPERTY(qreal enrichTextHeight MEMBER enrichTextHeight CONSTANT)
    Q_PROPERTY(qreal avatarSize MEMBER avatarSize CONSTANT)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal reviewPadding MEMBER reviewPadding CONSTANT)
    Q_PROPERTY(qreal reviewVerticalPadding MEMBER reviewVerticalPadding CONSTANT)
    Q_PROPERTY(qreal reviewSpacing MEMBER reviewSpacing CONSTANT)
    Q_PROPERTY(qreal sectionInset MEMBER sectionInset CONSTANT)
    Q_PROPERTY(qreal provenanceSymbolSize MEMBER provenanceSymbolSize CONSTANT)
    Q_PROPERTY(qreal rowHeight MEMBER rowHeight CONSTANT)
    Q_PROPERTY(qreal checkboxSize MEMBER checkboxSize CONSTANT)
    Q_PROPERTY(qreal checkboxRadius MEMBER checkboxRadius CONSTANT)
    Q_PROPERTY(qreal checkmarkSize MEMBER checkmarkSize CONSTANT)
    Q_PROPERTY(qreal detailSpacing MEMBER detailSpacing CONSTANT)
    Q_PROPERTY(qreal busyDotSize MEMBER busyDotSize CONSTANT)
    Q_PROPERTY(int busyPulse MEMBER busyPulse CONSTANT)
public:
    qreal topBarHeight = 48;
    qreal formPadding = 20;
    qreal formSpacing = 16;
    qreal fieldLabelSpacing = 6;
    qreal fieldPadding = 10;
    qreal fieldRadius = 8;
    qreal captureTextHeight = 120; // least height of the note
    qreal enrichTextHeight = 160;  // least height of the pasted text
    qreal avatarSize = 28;
    qreal spacing = 10;            // avatar and name, check box, title and detail
    qreal reviewPadding = 8;       // the review's column, left and right
    qreal reviewVerticalPadding = 20;
    qreal reviewSpacing = 8;
    qreal sectionInset = 12; // provenance, person and empty state, left and right
    qreal provenanceSymbolSize = 14;
    qreal rowHeight = 44; // a proposed change and a picker result
    qreal checkboxSize = 16;
    qreal checkboxRadius = 6;
    qreal checkmarkSize = 10;
    qreal detailSpacing = 5; // old value, arrow and new value
    qreal busyDotSize = 8;   // the top bar's dot while the model works
    int busyPulse = 900;     // milliseconds of one pulse, ease-in-out, there and back
};

// The editors: the form frame, its fields and text areas, the date field and the circle manager.
struct FormMetrics {
    Q_GADGET
    QML_VALUE_TYPE(formMetrics)
    Q_PROPERTY(qreal topBarHeight MEMBER topBarHeight CONSTANT)
    Q_PROPERTY(qreal margin MEMBER margin CONSTANT)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal labelSpacing MEMBER labelSpacing CONSTANT)
    Q_PROPERTY(qreal fieldHeight MEMBER fieldHeight CONSTANT)
    Q_PROPERTY(qreal focusLineWidth MEMBER focusLineWidth CONSTANT)
    Q_PROPERTY(int focusDuration MEMBER focusDuration CONSTANT)
    Q_PROPERTY(qreal areaMaxHeight MEMBER areaMaxHeight CONSTANT)
    Q_PROPERTY(qreal areaRadius MEMBER areaRadius CONSTANT)
    Q_PROPERTY(qreal areaInsetX MEMBER areaInsetX CONSTANT)
    Q_PROPERTY(qreal areaInsetY MEMBER areaInsetY CONSTANT)
    Q_PROPERTY(qreal shortAreaHeight MEMBER shortAreaHeight CONSTANT)
    Q_PROPERTY(qreal tallAreaHeight MEMBER tallAreaHeight CONSTANT)
    Q_PROPERTY(qreal sectionOutset MEMBER sectionOutset CONSTANT)
    Q_PROPERTY(qreal chipSpacing MEMBER chipSpacing CONSTANT)
    Q_PROPERTY(qreal chipFocusOutset MEMBER chipFocusOutset CONSTANT)
    Q_PROPERTY(qreal dateSpacing MEMBER dateSpacing CONSTANT)
    Q_PROPERTY(qreal datePartWidth MEMBER datePartWidth CONSTANT)
    Q_PROPERTY(qreal dateYearWidth MEMBER dateYearWidth CONSTANT)
    Q_PROPERTY(qreal listSideMargin MEMBER listSideMargin CONSTANT)
    Q_PROPERTY(qreal listEndMargin MEMBER listEndMargin CONSTANT)
    Q_PROPERTY(qreal listSpacing MEMBER listSpacing CONSTANT)
    Q_PROPERTY(qreal fieldInset MEMBER fieldInset CONSTANT)
    Q_PROPERTY(qreal renameSpacing MEMBER renameSpacing CONSTANT)
    Q_PROPERTY(qreal managerRowHeight MEMBER managerRowHeight CONSTANT)
    Q_PROPERTY(int scrollDuration MEMBER scrollDuration CONSTANT)
public:
    qreal topBarHeight = 44;
    qreal margin = 20;       // around the form's column, and the top bar's sides
    qreal spacing = 16;      // between the column's blocks and a row's two fields
    qreal labelSpacing = 4;  // between a label and its field
    qreal fieldHeight = 22;
    qreal focusLineWidth = 1; // the underline and border while focused
    int focusDuration = 120;  // their change, ease-out
    qreal areaMaxHeight = 180;
    qreal areaRadius = 8;
    qreal areaInsetX = 3;
    qreal areaInsetY = 8;
    qreal shortAreaHeight = 72; // "What happened", "About"
    qreal tallAreaHeight = 120; // the memory editor
    qreal sectionOutset = 12;   // a section label reaches this far beyond the column
    qreal chipSpacing = 8;      // between kind chips, in both directions
    qreal chipFocusOutset = 3;  // the focus ring around the chosen chip, outside its edge
    qreal dateSpacing = 8;      // between the date field's parts and its buttons
    qreal datePartWidth = 32;   // day, month, hour, minute
    qreal dateYearWidth = 48;
    qreal listSideMargin = 8;   // the circle manager's list
    qreal listEndMargin = 20;
    qreal listSpacing = 8;
    qreal fieldInset = 12;
    qreal renameSpacing = 10;
    qreal managerRowHeight = 44;
    int scrollDuration = 160;
};

// The settings window: fixed-width panes of grouped sections.
struct SettingsMetrics {
    Q_GADGET
    QML_VALUE_TYPE(settingsMetrics)
    Q_PROPERTY(qreal paneWidth MEMBER paneWidth CONSTANT)
    Q_PROPERTY(qreal paneHeight MEMBER paneHeight CONSTANT)
    Q_PROPERTY(qreal padding MEMBER padding CONSTANT)
    Q_PROPERTY(qreal sectionSpacing MEMBER sectionSpacing CONSTANT)
    Q_PROPERTY(qreal rowSpacing MEMBER rowSpacing CONSTANT)
    Q_PROPERTY(qreal groupPadding MEMBER groupPadding CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal labelWidth MEMBER labelWidth CONSTANT)
    Q_PROPERTY(qreal tabHeight MEMBER tabHeight CONSTANT)
    Q_PROPERTY(qreal iconSize MEMBER iconSize CONSTANT)
    Q_PROPERTY(qreal controlHeight MEMBER controlHeight CONSTANT)
    Q_PROPERTY(qreal tabPadding MEMBER tabPadding CONSTANT)
    Q_PROPERTY(qreal tabSpacing MEMBER tabSpacing CONSTANT)
    Q_PROPERTY(qreal tabSymbolSize MEMBER tabSymbolSize CONSTANT)
    Q_PROPERTY(qreal tabMinimumWidth MEMBER tabMinimumWidth CONSTANT)
public:
    qreal paneWidth = 520; // the window's width at first; it grows to fit its tab strip
    qreal paneHeight = 640; // the tallest pane; shorter ones scroll never
    qreal padding = 20;
    qreal sectionSpacing = 18;
    qreal rowSpacing = 10;
    qreal groupPadding = 12;
    qreal radius = 8;
    qreal labelWidth = 150;
    qreal tabHeight = 34;
    qreal iconSize = 64;
    qreal controlHeight = 28;
    qreal tabPadding = 10;     // around a tab's symbol and title (half above and below)
    qreal tabSpacing = 3;      // between a tab's symbol and its title
    qreal tabSymbolSize = 18;
    qreal tabMinimumWidth = 64;
};

// The person page: its bars, its sections' frame and the parts inside the sections.
struct ProfileMetrics {
    Q_GADGET
    QML_VALUE_TYPE(profileMetrics)
    Q_PROPERTY(qreal topBarHeight MEMBER topBarHeight CONSTANT)
    Q_PROPERTY(qreal topBarSpacing MEMBER topBarSpacing CONSTANT)
    Q_PROPERTY(qreal contentMaxWidth MEMBER contentMaxWidth CONSTANT)
    Q_PROPERTY(qreal contentVerticalInset MEMBER contentVerticalInset CONSTANT)
    Q_PROPERTY(qreal headerStripSpacing MEMBER headerStripSpacing CONSTANT)
    Q_PROPERTY(qreal starFrame MEMBER starFrame CONSTANT)
    Q_PROPERTY(qreal starFace MEMBER starFace CONSTANT)
    Q_PROPERTY(qreal starPull MEMBER starPull CONSTANT)
    Q_PROPERTY(qreal sectionTop MEMBER sectionTop CONSTANT)
    Q_PROPERTY(qreal sectionInset MEMBER sectionInset CONSTANT)
    Q_PROPERTY(qreal headingTop MEMBER headingTop CONSTANT)
    Q_PROPERTY(qreal headingHeight MEMBER headingHeight CONSTANT)
    Q_PROPERTY(qreal headingTrailing MEMBER headingTrailing CONSTANT)
    Q_PROPERTY(qreal headingSpacing MEMBER headingSpacing CONSTANT)
    Q_PROPERTY(qreal contentTop MEMBER contentTop CONSTANT)
    Q_PROPERTY(qreal headerSpacing MEMBER headerSpacing CONSTANT)
    Q_PROPERTY(qreal photoSize MEMBER photoSize CONSTANT)
    Q_PROPERTY(qreal nameSpacing MEMBER nameSpacing CONSTANT)
    Q_PROPERTY(qreal nameTracking MEMBER nameTracking CONSTANT)
    Q_PROPERTY(qreal circlesTop MEMBER circlesTop CONSTANT)
    Q_PROPERTY(qreal miniCapHorizontal MEMBER miniCapHorizontal CONSTANT)
    Q_PROPERTY(qreal miniCapVertical MEMBER miniCapVertical CONSTANT)
    Q_PROPERTY(qreal miniCapRadius MEMBER miniCapRadius CONSTANT)
    Q_PROPERTY(qreal detailsSpacing MEMBER detailsSpacing CONSTANT)
    Q_PROPERTY(qreal gridColumnSpacing MEMBER gridColumnSpacing CONSTANT)
    Q_PROPERTY(qreal cellSpacing MEMBER cellSpacing CONSTANT)
    Q_PROPERTY(qreal flowSpacing MEMBER flowSpacing CONSTANT)
    Q_PROPERTY(qreal flowInset MEMBER flowInset CONSTANT)
    Q_PROPERTY(qreal flowTop MEMBER flowTop CONSTANT)
    Q_PROPERTY(qreal timelineSpacing MEMBER timelineSpacing CONSTANT)
    Q_PROPERTY(qreal dateColumn MEMBER dateColumn CONSTANT)
    Q_PROPERTY(qreal entrySpacing MEMBER entrySpacing CONSTANT)
    Q_PROPERTY(qreal buttonShift MEMBER buttonShift CONSTANT)
    Q_PROPERTY(qreal linkRowHeight MEMBER linkRowHeight CONSTANT)
    Q_PROPERTY(qreal linkSpacing MEMBER linkSpacing CONSTANT)
    Q_PROPERTY(qreal linkGroupSpacing MEMBER linkGroupSpacing CONSTANT)
    Q_PROPERTY(qreal menuWidth MEMBER menuWidth CONSTANT)
    Q_PROPERTY(qreal brandSize MEMBER brandSize CONSTANT)
    Q_PROPERTY(qreal chipSpacing MEMBER chipSpacing CONSTANT)
    Q_PROPERTY(qreal chipInnerSpacing MEMBER chipInnerSpacing CONSTANT)
    Q_PROPERTY(qreal chipHorizontal MEMBER chipHorizontal CONSTANT)
    Q_PROPERTY(qreal chipVertical MEMBER chipVertical CONSTANT)
    Q_PROPERTY(qreal chipRadius MEMBER chipRadius CONSTANT)
    Q_PROPERTY(qreal chipMaxWidth MEMBER chipMaxWidth CONSTANT)
    Q_PROPERTY(qreal chipFillOpacity MEMBER chipFillOpacity CONSTANT)
    Q_PROPERTY(qreal chipLineOpacity MEMBER chipLineOpacity CONSTANT)
    Q_PROPERTY(qreal ringRadius MEMBER ringRadius CONSTANT)
    Q_PROPERTY(qreal ringOutset MEMBER ringOutset CONSTANT)
    Q_PROPERTY(qreal removeFrame MEMBER removeFrame CONSTANT)
    Q_PROPERTY(qreal removeSymbol MEMBER removeSymbol CONSTANT)
    Q_PROPERTY(qreal briefingSpacing MEMBER briefingSpacing CONSTANT)
    Q_PROPERTY(qreal openerPadding MEMBER openerPadding CONSTANT)
    Q_PROPERTY(qreal openerRadius MEMBER openerRadius CONSTANT)
    Q_PROPERTY(qreal barHeight MEMBER barHeight CONSTANT)
    Q_PROPERTY(qreal barRadius MEMBER barRadius CONSTANT)
    Q_PROPERTY(qreal barDim MEMBER barDim CONSTANT)
    Q_PROPERTY(qreal barBright MEMBER barBright CONSTANT)
    Q_PROPERTY(int breathDuration MEMBER breathDuration CONSTANT)
    Q_PROPERTY(qreal dotSize MEMBER dotSize CONSTANT)
    Q_PROPERTY(qreal dotDim MEMBER dotDim CONSTANT)
    Q_PROPERTY(qreal badgeSpacing MEMBER badgeSpacing CONSTANT)
    Q_PROPERTY(qreal badgeHorizontal MEMBER badgeHorizontal CONSTANT)
    Q_PROPERTY(qreal badgeVertical MEMBER badgeVertical CONSTANT)
    Q_PROPERTY(qreal badgeRadius MEMBER badgeRadius CONSTANT)
    Q_PROPERTY(qreal smallSymbol MEMBER smallSymbol CONSTANT)
    Q_PROPERTY(int scrollDuration MEMBER scrollDuration CONSTANT)
public:
    qreal topBarHeight = 44;
    qreal topBarSpacing = 8;
    qreal contentMaxWidth = 720;
    qreal contentVerticalInset = 20;
    qreal headerStripSpacing = 16; // between the header, the action strip and the circle chooser
    qreal starFrame = 40;          // the star button's hit area…
    qreal starFace = 28;           // … its highlighted face
    qreal starPull = 8;            // … pulled towards the trailing edge
    qreal sectionTop = 22;         // above each section's hairline
    qreal sectionInset = 12;       // the hairline's and the content's side inset
    qreal headingTop = 16;
    qreal headingHeight = 24;
    qreal headingTrailing = 6;
    qreal headingSpacing = 8;
    qreal contentTop = 8;
    qreal headerSpacing = 16; // photo to text column
    qreal photoSize = 64;
    qreal nameSpacing = 3; // between the header's lines
    qreal nameTracking = -0.3;
    qreal circlesTop = 6;
    qreal miniCapHorizontal = 6;
    qreal miniCapVertical = 2;
    qreal miniCapRadius = 5;
    qreal detailsSpacing = 14; // the details grid, both ways, and the notes below it
    qreal gridColumnSpacing = 24;
    qreal cellSpacing = 3;
    qreal flowSpacing = 8; // the empty-sections row
    qreal flowInset = 6;
    qreal flowTop = 16;
    qreal timelineSpacing = 10;
    qreal dateColumn = 84;
    qreal entrySpacing = 12;
    qreal buttonShift = 6; // quiet buttons pulled out to line their titles up
    qreal linkRowHeight = 36;
    qreal linkSpacing = 10;
    qreal linkGroupSpacing = 5;
    qreal menuWidth = 32;
    qreal brandSize = 18; // a link kind's mark inside the 24-point glyph frame
    qreal chipSpacing = 6;
    qreal chipInnerSpacing = 5;
    qreal chipHorizontal = 8;
    qreal chipVertical = 4;
    qreal chipRadius = 12;
    qreal chipMaxWidth = 220;
    qreal chipFillOpacity = 0.22;
    qreal chipLineOpacity = 0.45;
    qreal ringRadius = 14; // the selected chip's ring…
    qreal ringOutset = 2;  // … this far outside the chip
    qreal removeFrame = 18;
    qreal removeSymbol = 11;
    qreal briefingSpacing = 8;
    qreal openerPadding = 8;
    qreal openerRadius = 8;
    qreal barHeight = 10; // the briefing's waiting bars
    qreal barRadius = 6;
    qreal barDim = 0.4;
    qreal barBright = 0.7;
    int breathDuration = 900; // waiting marks fade in and out over this, milliseconds
    qreal dotSize = 6;        // the AI activity dot
    qreal dotDim = 0.4;
    qreal badgeSpacing = 3;
    qreal badgeHorizontal = 6;
    qreal badgeVertical = 3;
    qreal badgeRadius = 6;
    qreal smallSymbol = 10;
    int scrollDuration = 160; // keeping the selection in view, milliseconds, ease-out
};

// The actions palette: a sheet rising from the panel's bottom edge, a header over a list of rows.
// The row, header and bottom padding also make the palette's height estimate.
struct PaletteMetrics {
    Q_GADGET
    QML_VALUE_TYPE(paletteMetrics)
    Q_PROPERTY(qreal rowHeight MEMBER rowHeight CONSTANT)
    Q_PROPERTY(qreal headerHeight MEMBER headerHeight CONSTANT)
    Q_PROPERTY(qreal bottomPadding MEMBER bottomPadding CONSTANT)
    Q_PROPERTY(qreal inset MEMBER inset CONSTANT)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal glyphSize MEMBER glyphSize CONSTANT)
    Q_PROPERTY(qreal heightShare MEMBER heightShare CONSTANT)
public:
    qreal rowHeight = 36;
    qreal headerHeight = 34;
    qreal bottomPadding = 8; // below the last row
    qreal inset = 12;        // the header and the rows from the sides
    qreal spacing = 8;       // between the header's parts, and between a row's key caps
    qreal radius = 16;       // the top corners
    qreal glyphSize = 14;    // a row's symbol
    qreal heightShare = 0.6; // the most of the overlay layer's height the palette takes
};

// The welcome window, its practice checklist and the practice strip of the demo panel.
struct OnboardingMetrics {
    Q_GADGET
    QML_VALUE_TYPE(onboardingMetrics)
    Q_PROPERTY(qreal windowWidth MEMBER windowWidth CONSTANT)
    Q_PROPERTY(qreal windowHeight MEMBER windowHeight CONSTANT)
    Q_PROPERTY(qreal inset MEMBER inset CONSTANT)
    Q_PROPERTY(qreal titleTracking MEMBER titleTracking CONSTANT)
    Q_PROPERTY(qreal subtitleTop MEMBER subtitleTop CONSTANT)
    Q_PROPERTY(qreal bodyTop MEMBER bodyTop CONSTANT)
    Q_PROPERTY(qreal noteTop MEMBER noteTop CONSTANT)
    Q_PROPERTY(qreal buttonsTop MEMBER buttonsTop CONSTANT)
    Q_PROPERTY(qreal buttonSpacing MEMBER buttonSpacing CONSTANT)
    Q_PROPERTY(qreal rowSpacing MEMBER rowSpacing CONSTANT)
    Q_PROPERTY(qreal rowPartSpacing MEMBER rowPartSpacing CONSTANT)
    Q_PROPERTY(qreal rowSymbolSize MEMBER rowSymbolSize CONSTANT)
    Q_PROPERTY(qreal rowSymbolSlot MEMBER rowSymbolSlot CONSTANT)
    Q_PROPERTY(qreal rowMinimumGap MEMBER rowMinimumGap CONSTANT)
    Q_PROPERTY(qreal stepSpacing MEMBER stepSpacing CONSTANT)
    Q_PROPERTY(qreal lineSpacing MEMBER lineSpacing CONSTANT)
    Q_PROPERTY(qreal keyWidth MEMBER keyWidth CONSTANT)
    Q_PROPERTY(qreal keyHeight MEMBER keyHeight CONSTANT)
    Q_PROPERTY(qreal keyRadius MEMBER keyRadius CONSTANT)
    Q_PROPERTY(qreal keyPadding MEMBER keyPadding CONSTANT)
    Q_PROPERTY(qreal keyMinimumScale MEMBER keyMinimumScale CONSTANT)
    Q_PROPERTY(qreal connectorWidth MEMBER connectorWidth CONSTANT)
    Q_PROPERTY(qreal connectorHeight MEMBER connectorHeight CONSTANT)
    Q_PROPERTY(qreal doneMarkSize MEMBER doneMarkSize CONSTANT)
    Q_PROPERTY(qreal stripHorizontal MEMBER stripHorizontal CONSTANT)
    Q_PROPERTY(qreal stripVertical MEMBER stripVertical CONSTANT)
    Q_PROPERTY(qreal stripMinimumGap MEMBER stripMinimumGap CONSTANT)
    Q_PROPERTY(int transitionDuration MEMBER transitionDuration CONSTANT)
public:
    qreal windowWidth = 520;
    qreal windowHeight = 412;
    qreal inset = 32;          // the window's content from every side
    qreal titleTracking = -0.3;
    qreal subtitleTop = 8;
    qreal bodyTop = 32;        // above the page's checklist or rows
    qreal noteTop = 12;        // above the shortcut advice
    qreal buttonsTop = 20;
    qreal buttonSpacing = 8;
    qreal rowSpacing = 14;     // the contacts page's rows
    qreal rowPartSpacing = 10; // symbol, label and key of such a row
    qreal rowSymbolSize = 14;
    qreal rowSymbolSlot = 20;
    qreal rowMinimumGap = 12;
    qreal stepSpacing = 18;    // key cap, title column and check mark of a step
    qreal lineSpacing = 1;     // title and explanation of a step
    qreal keyWidth = 68;       // a step's key cap
    qreal keyHeight = 40;
    qreal keyRadius = 9;
    qreal keyPadding = 6;
    qreal keyMinimumScale = 0.7; // the key text shrinks this far to fit
    qreal connectorWidth = 1;
    qreal connectorHeight = 14;
    qreal doneMarkSize = 16;
    qreal stripHorizontal = 16;
    qreal stripVertical = 10;
    qreal stripMinimumGap = 12;
    int transitionDuration = 180; // page and check-mark changes, milliseconds, ease-out
};
