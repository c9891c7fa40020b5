#pragma once

#include "Pallo/Forms/FormDate.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// A date field typed into as its view does it: the keyboard goes where the editor asks.
//
// type() takes words: "@d", "@m", "@y", "@h", "@i" (the minute) are the keyboard arriving at a
// part, "tab" is it leaving the field, "ctrl+a", "bs", "up", "down", "left", "right", "enter" are
// those keys, any other word is its characters typed one by one.
class DateTyping {
public:
    explicit DateTyping(FormDateEditor &editor) : m_editor(editor)
    {
        QObject::connect(&editor, &FormDateEditor::focusRequested, &m_context, [this](int part) {
            if (part != focused) {
                moveTo(part);
            }
        });
    }

    void type(const QString &words)
    {
        for (const QString &word : words.split(u' ', Qt::SkipEmptyParts)) {
            if (word.startsWith(u'@')) {
                moveTo(int(QStringLiteral("dmyhi").indexOf(word.at(1))));
            } else if (word == QLatin1String("tab")) {
                moveTo(-1);
            } else if (const std::optional<KeyEvent> key = namedKey(word)) {
                press(*key);
            } else {
                for (const QChar c : word) {
                    press(KeyEvent::ofKey(Qt::Key(c.toUpper().unicode()), {}, QString(c)));
                }
            }
        }
    }

    KeyResult press(const KeyEvent &event)
    {
        return focused < 0 ? KeyResult::pass : m_editor.handleKey(FormDateEditor::Part(focused), event);
    }

    // The parts as shown, "14/12/2026 09:30", an empty part as "_".
    QString shown() const
    {
        QStringList texts = m_editor.texts();
        for (QString &text : texts) {
            if (text.isEmpty()) {
                text = QStringLiteral("_");
            }
        }
        return QStringLiteral("%1/%2/%3 %4:%5").arg(texts[0], texts[1], texts[2], texts[3], texts[4]);
    }

    int focused = -1;

private:
    static std::optional<KeyEvent> namedKey(const QString &word)
    {
        static const QHash<QString, KeyEvent> keys{
            {QStringLiteral("ctrl+a"), KeyEvent::ofKey(Qt::Key_A, Qt::ControlModifier)},
            {QStringLiteral("bs"), KeyEvent::ofKey(Qt::Key_Backspace)},
            {QStringLiteral("up"), KeyEvent::ofKey(Qt::Key_Up)},
            {QStringLiteral("down"), KeyEvent::ofKey(Qt::Key_Down)},
            {QStringLiteral("left"), KeyEvent::ofKey(Qt::Key_Left)},
            {QStringLiteral("right"), KeyEvent::ofKey(Qt::Key_Right)},
            {QStringLiteral("enter"), KeyEvent::ofKey(Qt::Key_Return)},
        };
        const auto found = keys.find(word);
        return found == keys.end() ? std::nullopt : std::optional<KeyEvent>(*found);
    }

    void moveTo(int part)
    {
        if (focused >= 0) {
            m_editor.leave(focused);
        }
        focused = part;
        if (part >= 0) {
            m_editor.enter(part);
        }
    }

    FormDateEditor &m_editor;
    QObject m_context;
};
