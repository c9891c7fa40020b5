#include "Pallo/Views/CircleChooser.h"

#include "PalloCore/Common/Async.h"
#include "PalloCore/Common/Text.h"
#include "PalloCore/Records/TagCatalog.h"

#include <algorithm>

CircleChooser::CircleChooser(CircleChooserHost &host, TagCatalog &catalog, QObject *parent)
    : QObject(parent), m_host(host), m_catalog(&catalog)
{
    connect(&catalog, &TagCatalog::tagsChanged, this, &CircleChooser::refresh);
    m_choices = choicesFor(m_query, m_host.circleIDs(), catalog);
}

QList<CircleChoice> CircleChooser::choicesFor(const QString &query, const QSet<QString> &excluding,
                                              const TagCatalog &catalog)
{
    const QString trimmed = Text::trimmed(query);
    QList<CircleChoice> choices;
    const QList<Tag> suggestions = catalog.suggestions(trimmed, excluding);
    for (qsizetype i = 0; i < std::min(suggestions.size(), maxSuggestions); ++i) {
        const Tag &tag = suggestions[i];
        choices << CircleChoice{tag.id, tag.name, tag.name, tag.colorIndex};
    }
    if (!trimmed.isEmpty() && !catalog.tag(Tag::normalizedNameKey(trimmed))) {
        // The colour the circle is created with, not one of its own.
        choices << CircleChoice{createID, tr("Create “%1”").arg(trimmed), trimmed, catalog.colorForName(trimmed)};
    }
    return choices;
}

void CircleChooser::setQuery(const QString &query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    Q_EMIT queryChanged();
    refresh();
    setHighlight(0);
}

void CircleChooser::refresh()
{
    if (!m_catalog) {
        return;
    }
    QList<CircleChoice> choices = choicesFor(m_query, m_host.circleIDs(), *m_catalog);
    if (choices != m_choices) {
        m_choices = std::move(choices);
        Q_EMIT choicesChanged();
    }
}

void CircleChooser::start()
{
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged();
    }
    refresh();
    setHighlight(0);
}

void CircleChooser::setHighlight(int highlight)
{
    if (highlight != m_highlight) {
        m_highlight = highlight;
        Q_EMIT highlightChanged();
    }
}

void CircleChooser::choose(int index)
{
    if (index >= 0 && index < m_choices.size()) {
        spawn(m_host.addCircle(m_choices[index].name), this);
    }
    close();
}

void CircleChooser::close()
{
    // Ending the adding state may take the chooser away: touch nothing of it afterwards.
    CircleChooserHost &host = m_host;
    host.setAddingCircle(false);
    host.setSelectedID(addTagActionID);
}

const KeyTable<CircleChooser::KeyAction> &CircleChooser::keys()
{
    static constexpr KeyBinding<KeyAction> bindings[] = {
        {Qt::Key_Return, KeyAction::choose},
        {Qt::Key_Escape, KeyAction::close},
        {Qt::Key_Up, KeyAction::up},
        {Qt::Key_Down, KeyAction::down},
    };
    static constexpr KeyTable<KeyAction> table(bindings);
    return table;
}

KeyResult CircleChooser::handleKey(const KeyEvent &event)
{
    const std::optional<KeyAction> action = keys().actionFor(event);
    if (!action) {
        // Quit and Settings still reach the application; every other command is swallowed.
        return KeyChord::unboundKey(event);
    }
    switch (*action) {
    case KeyAction::choose:
        choose(m_highlight); // outside the rows, this only closes
        return KeyResult::handled;
    case KeyAction::close:
        close();
        return KeyResult::handled;
    case KeyAction::down:
    case KeyAction::up:
        if (const auto moved = movedSelection(m_highlight, *action == KeyAction::down ? 1 : -1, m_choices.size())) {
            setHighlight(int(*moved));
        }
        return KeyResult::handled;
    }
    return KeyResult::pass;
}
