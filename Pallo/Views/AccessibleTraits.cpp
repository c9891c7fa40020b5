#include "Pallo/Views/AccessibleTraits.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QMetaProperty>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <algorithm>

// Qt's private headers are written for its own warning flags.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpedantic"
#pragma clang diagnostic ignored "-Wextra-semi"
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#pragma clang diagnostic ignored "-Wnested-anon-types"
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>
#pragma clang diagnostic pop

namespace {

// Qt Quick's interface of an item, corrected by its traits and its enabled state.
class TraitsAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::Role role() const override
    {
        const AccessibleTraits *traits = AccessibleTraits::of(item());
        return traits && traits->role() != QAccessible::NoRole ? QAccessible::Role(traits->role())
                                                               : QAccessibleQuickItem::role();
    }

    // Only the children that are shown: a list keeps the delegates of rows that left hidden for
    // rows to come, and a screen reader would count them ("List with 2 items" for one result).
    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QQuickItem *> children = shownChildren();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        auto *item = child ? qobject_cast<QQuickItem *>(child->object()) : nullptr;
        return item ? int(shownChildren().indexOf(item)) : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled()) {
            state.disabled = true;
        }
        if (hidesContent()) {
            state.invisible = true;
        }
        if (const AccessibleTraits *traits = AccessibleTraits::of(item())) {
            if (traits->checkable()) {
                state.checkable = true;
                state.checked = traits->checked();
            }
            if (traits->selected()) {
                state.selectable = true;
                state.selected = true;
            }
            if (traits->focused()) {
                state.focusable = true;
                state.focused = true;
            }
            if (traits->unavailable()) {
                state.disabled = true;
            }
        }
        return state;
    }

    // An item with a value text reads it through the text interface.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && hasValueText()) {
            return static_cast<QAccessibleTextInterface *>(this);
        }
        return QAccessibleQuickItem::interface_cast(type);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return hasValueText() ? valueText().mid(startOffset, endOffset - startOffset)
                              : QAccessibleQuickItem::text(startOffset, endOffset);
    }

    int characterCount() const override
    {
        return hasValueText() ? int(valueText().size()) : QAccessibleQuickItem::characterCount();
    }

    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Value && hasValueText() ? valueText() : QAccessibleQuickItem::text(type);
    }

    // Pallo's texts carry no attributes (font, language): one run without any covers the whole
    // text. Qt Quick answers every offset with an empty run (0 to 0), and Orca, which reads a
    // field's line run by run (each in its language), then finds no text in it: Tab into a filled
    // field read its label and example but never its content.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // Qt Quick answers a text edit's line at an offset with nothing (its document is not laid out
    // as shown), so a screen reader arriving in a filled text area reads no content: the line is
    // the paragraph around the offset.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        if (boundaryType != QAccessible::LineBoundary || hasValueText() || !item()->inherits("QQuickTextEdit")) {
            return QAccessibleQuickItem::textAtOffset(offset, boundaryType, startOffset, endOffset);
        }
        const QString all = QAccessibleQuickItem::text(0, QAccessibleQuickItem::characterCount());
        const int at = std::clamp(offset, 0, int(all.size()));
        const int start = at == 0 ? 0 : int(all.lastIndexOf(u'\n', at - 1)) + 1;
        const int newline = int(all.indexOf(u'\n', at));
        const int end = newline < 0 ? int(all.size()) : newline + 1;
        *startOffset = start;
        *endOffset = end;
        return all.mid(start, end - start);
    }

private:
    bool hidesContent() const
    {
        const AccessibleTraits *traits = AccessibleTraits::of(item());
        return traits && traits->hidesContent();
    }

    QList<QQuickItem *> shownChildren() const
    {
        if (hidesContent()) {
            return {};
        }
        QList<QQuickItem *> children = childItems();
        children.removeIf([](const QQuickItem *child) { return !child->isVisible(); });
        return children;
    }

    QString valueText() const
    {
        const AccessibleTraits *traits = AccessibleTraits::of(item());
        return traits ? traits->valueText() : QString();
    }
    bool hasValueText() const { return !valueText().isEmpty(); }
};

// Tells assistive technology of an item's keyboard focus before the item takes its focus-in
// event. Qt Quick announces the focus only after that event, and a text field's caret moves in it
// (or its text is put back): Orca takes a caret move in a focused field for the focus arriving,
// silently, and then ignores the focus event, so the field's label and content are never read.
// An item focused while it is still being made (a form's first field, focused as the form is
// loaded) is not accessible yet: Qt announces the nearest accessible item around it instead (the
// panel), so its own focus is announced once it is made, if it still has the focus then.
class FocusFirst : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window's activation is announced by Qt in its own order (the window, then its focus).
        if (event->type() == QEvent::FocusIn && QAccessible::isActive() &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason) {
            if (auto *item = qobject_cast<QQuickItem *>(watched); item && item->hasActiveFocus()) {
                if (QQuickItemPrivate::get(item)->isAccessible) {
                    announce(item);
                } else {
                    QMetaObject::invokeMethod(
                        item,
                        [item] {
                            if (item->hasActiveFocus() && QQuickItemPrivate::get(item)->isAccessible) {
                                announce(item);
                            }
                        },
                        Qt::QueuedConnection);
                }
            }
        }
        return false;
    }

private:
    static void announce(QQuickItem *item)
    {
        QAccessibleEvent focus(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
};

// Passes on what Qt tells assistive technology, less two kinds of noise that kept Orca from reading
// what matters:
// - the caret moves of text fields that do not have the keyboard: a field's text set as its screen
//   is made (a form opened on a contact, the search field given back its query) moves its caret.
//   Orca handles its events in order, after the fact: it takes such a move in a field that has the
//   focus by then for the focus arriving, silently, and ignores the focus event that follows, so
//   the field was never read;
// - the names, descriptions and values of items still being made, each first set as the screen is
//   built: a screen reader reads them from the item once it is there. A new page sent dozens, and
//   Orca, finding more than 50 events waiting, drops all but the focus: a banner shown as the page
//   changed ("Applied 1 change.") was never read;
// - the focus given, as a screen is replaced, to an item that is not accessible (the screen's
//   frame): Qt announces the nearest accessible item around it instead, which does not have the
//   focus, and Orca said "panel" before every screen. An item that stands for the focus
//   (`focused`) is announced as such.
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

bool isNoise(const QAccessibleEvent *event)
{
    auto *item = qobject_cast<QQuickItem *>(event->object());
    if (!item) {
        return false;
    }
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        return !item->hasActiveFocus();
    case QAccessible::Focus: {
        const AccessibleTraits *traits = AccessibleTraits::of(item);
        return !item->hasActiveFocus() && !(traits && traits->focused());
    }
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
    case QAccessible::ValueChanged:
        return !QQuickItemPrivate::get(item)->componentComplete;
    default:
        return false;
    }
}

void passOnUpdate(QAccessibleEvent *event)
{
    if (isNoise(event)) {
        return;
    }
    if (previousUpdateHandler) {
        previousUpdateHandler(event);
    } else if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility *accessibility = platform->accessibility()) {
            accessibility->notifyAccessibilityUpdate(event);
        }
    }
}

// The application as assistive technology lists it: Qt describes it by the program's full path,
// which a screen reader would read out; it is described by what it is, as its desktop entry does.
class ApplicationAccessible : public QAccessibleApplication {
public:
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Description
                   ? QCoreApplication::translate("AccessibleTraits", "Personal Relationship Manager")
                   : QAccessibleApplication::text(type);
    }
};

QAccessibleInterface *traitsFactory(const QString &, QObject *object)
{
    if (object && object == QCoreApplication::instance()) {
        return new ApplicationAccessible;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible) {
        return nullptr;
    }
    return new TraitsAccessible(item);
}

} // namespace

void installAccessibleTraits()
{
    static const bool installed = [] {
        QAccessible::installFactory(traitsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void installFocusFirst()
{
    static const bool installed = [] {
        QCoreApplication::instance()->installEventFilter(new FocusFirst(QCoreApplication::instance()));
        previousUpdateHandler = QAccessible::installUpdateHandler(passOnUpdate);
        return true;
    }();
    Q_UNUSED(installed);
}

AccessibleTraits::AccessibleTraits(QObject *item)
    : QObject(item)
    , m_item(qobject_cast<QQuickItem *>(item))
{
    if (m_item) {
        connect(m_item, &QQuickItem::enabledChanged, this, &AccessibleTraits::announceEnabled);
    }
}

AccessibleTraits *AccessibleTraits::of(const QObject *item)
{
    return qobject_cast<AccessibleTraits *>(qmlAttachedPropertiesObject<AccessibleTraits>(item, false));
}

void AccessibleTraits::setRole(int role)
{
    if (m_role == role)
        return;
    m_role = role;
    Q_EMIT changed();
}

void AccessibleTraits::setCheckable(bool checkable)
{
    if (m_checkable == checkable)
        return;
    m_checkable = checkable;
    Q_EMIT changed();
}

void AccessibleTraits::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    QAccessible::State state;
    state.checked = true;
    announceState(state);
    Q_EMIT changed();
}

void AccessibleTraits::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    QAccessible::State state;
    state.selected = true;
    announceState(state);
    Q_EMIT changed();
}

void AccessibleTraits::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    Q_EMIT changed();
    if (focused && m_item && QAccessible::isActive()) {
        QAccessibleEvent event(m_item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleTraits::setUnavailable(bool unavailable)
{
    if (m_unavailable == unavailable)
        return;
    m_unavailable = unavailable;
    announceEnabled();
    Q_EMIT changed();
}

void AccessibleTraits::setHidesContent(bool hides)
{
    if (m_hidesContent == hides)
        return;
    m_hidesContent = hides;
    Q_EMIT changed();
    QAccessible::State state;
    state.invisible = true;
    announceState(state);
    if (m_item && QAccessible::isActive()) {
        QAccessibleEvent event(m_item, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleTraits::setAnnouncesValue(bool announces)
{
    if (m_announcesValue == announces)
        return;
    m_announcesValue = announces;
    QObject::disconnect(m_valueConnection);
    if (announces && m_item) {
        const QMetaObject *meta = m_item->metaObject();
        const int index = meta->indexOfProperty("value");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("announceValue()"));
            m_valueConnection = QObject::connect(m_item, meta->property(index).notifySignal(), this, slot);
        }
    }
    Q_EMIT changed();
}

void AccessibleTraits::setValueText(const QString &text)
{
    if (m_valueText == text)
        return;
    const QString old = m_valueText;
    m_valueText = text;
    Q_EMIT changed();
    if (m_item && QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(m_item, 0, old, text);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleTraits::announceValue()
{
    if (!m_item || !QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(m_item, m_item->property("value"));
    QAccessible::updateAccessibility(&event);
}

void AccessibleTraits::announceEnabled()
{
    QAccessible::State state;
    state.disabled = true;
    announceState(state);
}

void AccessibleTraits::announceState(QAccessible::State changed)
{
    if (!m_item || !QAccessible::isActive())
        return;
    QAccessibleStateChangeEvent event(m_item, changed);
    QAccessible::updateAccessibility(&event);
}

// Every process with Pallo's views: the interface must come before Qt Quick's, which is installed
// when the first engine imports QtQuick.
Q_COREAPP_STARTUP_FUNCTION(installAccessibleTraits)
Q_COREAPP_STARTUP_FUNCTION(installFocusFirst)
