#pragma once

#include "Pallo/Navigation/KeyEvent.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <array>
#include <optional>

// The keyboard-first date field's rule: a day, a month and a year typed apart make a date only
// when that day exists in that month of that year (years 1 to 9999).
namespace FormDate {
std::optional<QDate> date(int day, int month, int year);
// The date at that hour and minute in local time; nothing when the date or the time is not one.
std::optional<QDateTime> localDateTime(int day, int month, int year, int hour, int minute);
} // namespace FormDate

// What one date field of a form shows and how its keys change it, as a date field of the desktop
// does: day, month and year (the year may be hidden), and the hour and minute when the field shows
// the time, each typed as a number.
//
// A part the keyboard arrives at is selected: the first digit replaces it, later ones add to it,
// and the part is committed once no further digit could belong to it ("4" as a day, "12" as a
// month, four digits of a year), or when the keyboard leaves it, when Enter or a separator is
// typed, or before a save. A committed part shows its leading zeros and hands the keyboard to the
// next part. A one- or two-digit day, month, hour or minute is complete when the keyboard leaves
// it; a year is complete only with four digits, so "14" stays as typed and is the field's problem
// rather than year 14. Backspace and Delete empty the part; Up and Down step it by one (the day,
// month, hour and minute go round, the year stops at 1 and 9999); Left and Right move to the part
// before or after. Any date from year 1 to 9999 can be entered.
//
// The field holds a date only when every part shown is complete and they make a date; the form
// keeps its last such date and refuses to save while the field holds none, showing why
// (revealProblem()). Main thread.
class FormDateEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each form holds the editors of its date fields")
    // Each part's text by `Part`: digits as typed, a committed part with its leading zeros, or
    // empty.
    Q_PROPERTY(QStringList texts READ texts NOTIFY textsChanged)
    // The part the keyboard is in (-1 when none), and whether the next digit replaces it (the part
    // is drawn selected then).
    Q_PROPERTY(int activePart READ activePart NOTIFY textsChanged)
    Q_PROPERTY(bool replacing READ replacing NOTIFY textsChanged)
    Q_PROPERTY(bool showsYear READ showsYear NOTIFY showsYearChanged)
    Q_PROPERTY(bool showsTime READ showsTime CONSTANT)
    // Why the field holds no date, once a save was refused for it; empty otherwise. It follows
    // the field's changes and goes when the field holds a date again.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The part the error is about; -1 without an error.
    Q_PROPERTY(int errorPart READ errorPart NOTIFY errorChanged)

public:
    enum Part { Day, Month, Year, Hour, Minute };
    Q_ENUM(Part)
    static constexpr int partCount = 5;

    explicit FormDateEditor(bool showsTime, QObject *parent = nullptr);

    // Shows `date`, and the hour and minute of `time` when the field shows the time, in every
    // part, all complete; the error goes. Emits no edited().
    void load(const QDate &date, const QTime &time = QTime(0, 0));
    // Whether the year is a part of the field; a hidden year is not typed and not required.
    void setShowsYear(bool shows);
    bool showsYear() const { return m_showsYear; }
    bool showsTime() const { return m_showsTime; }

    QStringList texts() const;
    QString text(Part part) const { return m_parts[part].text; }
    int activePart() const { return m_active; }
    bool replacing() const { return m_replacing; }

    // The keyboard arrives at `part` / leaves it (the part's focus).
    Q_INVOKABLE void enter(int part);
    Q_INVOKABLE void leave(int part);
    // A key pressed in `part`; handled or left to the window (Tab, Escape, Ctrl chords but
    // Ctrl+A, which selects the part).
    KeyResult handleKey(Part part, const KeyEvent &event);
    // The same for QML's key events: true when handled.
    Q_INVOKABLE bool press(int part, int key, int modifiers, const QString &text);
    // Commits the part being typed, as leaving it would; the keyboard stays there.
    void commitTyping();

    // The date the field holds: every part shown is complete and they make a date (a hidden year
    // counts as the year part's value when the day exists in it, else as the leap year 2000).
    std::optional<QDate> date() const;
    // The same with the hour and minute, in local time; only for a field that shows the time.
    std::optional<QDateTime> localDateTime() const;
    bool holdsDate() const { return m_showsTime ? localDateTime().has_value() : date().has_value(); }
    // Whether every part shown is empty, a part being typed included: the user took the date away.
    bool isEmpty() const;

    // Why the field holds no date, for the user; empty when it holds one.
    QString problem() const;
    // Before a save: commits the part being typed; when the field then holds no date, shows
    // problem() as the field's error, asks for the keyboard at its part and returns true.
    bool revealProblem();
    QString error() const { return m_error; }
    int errorPart() const { return m_errorPart; }

Q_SIGNALS:
    void textsChanged();
    void showsYearChanged();
    void errorChanged();
    // A part was committed, emptied or typed into: the date the field holds may have changed.
    void edited();
    // The keyboard should go to `part`: the next one after a committed part, the one before or
    // after on Left and Right, the one with the error.
    void focusRequested(int part);

private:
    struct PartState {
        QString text;
        bool complete = false;
        int last = 0; // the value it last held complete, for Up and Down while it is empty
    };

    bool isShown(int part) const;
    int minimum(Part part) const;
    int maximum(Part part) const;
    static int width(Part part) { return part == Year ? 4 : 2; }
    // The part's value when complete.
    std::optional<int> value(Part part) const;
    void typeDigit(Part part, int digit);
    void setComplete(Part part, int value);
    // Completes a partly typed part that can be completed as it stands.
    bool commit(Part part);
    void step(Part part, int delta);
    void moveBy(Part part, int delta);
    void changed();
    void updateError();
    std::optional<Part> problemPart() const;

    const bool m_showsTime;
    bool m_showsYear = true;
    std::array<PartState, partCount> m_parts;
    int m_active = -1;
    bool m_replacing = false;
    bool m_revealed = false;
    QString m_error;
    int m_errorPart = -1;
};
