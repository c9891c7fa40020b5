/*
 * Turns a kind of route into the address of the QML file that draws it: the kind picks a component
 * name, and the name is set into a resource path. Nothing is stored, so the answers do not depend
 * on the order of calls.
 */
#include "Pallo/Panel/ScreenTable.h"

namespace {

QUrl component(const QString &name) { return QUrl(QStringLiteral("qrc:/qt/qml/Pallo/%1.qml").arg(name)); }

} // namespace

QString ScreenTable::screenName(Route::Kind kind)
{
    switch (kind) {
    case Route::Kind::search:
        return QStringLiteral("SearchScreen");
    case Route::Kind::profile:
        return QStringLiteral("ProfileScreen");
    case Route::Kind::contactForm:
        return QStringLiteral("ContactForm");
    case Route::Kind::quickLinkForm:
        return QStringLiteral("QuickLinkForm");
    case Route::Kind::manageTags:
        return QStringLiteral("ManageTagsScreen");
    case Route::Kind::logInteraction:
        return QStringLiteral("LogInteractionForm");
    case Route::Kind::capture:
        return QStringLiteral("CaptureScreen");
    case Route::Kind::enrich:
        return QStringLiteral("EnrichScreen");
    case Route::Kind::review:
        return QStringLiteral("ProposalReviewScreen");
    case Route::Kind::diagnostics:
        return QStringLiteral("DiagnosticsScreen");
    case Route::Kind::momentCapture:
        return QStringLiteral("MomentCaptureScreen");
    case Route::Kind::editInteraction:
        return QStringLiteral("InteractionEditorScreen");
    }
    // sourceOf() and nameOf() cast any int, so a value outside the cases can end here with an
    // empty name; source() then gives a path ending in "/.qml", not an empty URL.
    return {};
}

QUrl ScreenTable::source(Route::Kind kind)
{
    return component(screenName(kind));
}

// Written out by hand: a new kind has to be added here as well as in screenName().
QList<Route::Kind> ScreenTable::allKinds()
{
    return {Route::Kind::search,       Route::Kind::profile,        Route::Kind::contactForm,
            Route::Kind::quickLinkForm, Route::Kind::manageTags,     Route::Kind::logInteraction,
            Route::Kind::capture,      Route::Kind::enrich,         Route::Kind::review,
            Route::Kind::diagnostics,  Route::Kind::momentCapture,  Route::Kind::editInteraction};
}
