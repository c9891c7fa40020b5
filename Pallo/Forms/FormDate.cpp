/*
 * Turns keystrokes into the parts of a date or date and time, and decides whether those parts
 * together name a real one. Keys go through handleKey(), which edits one part's text and asks for
 * focus moves by signal; the actual move comes back through enter() and leave(), which commit what
 * was typed. Each part carries its text, a complete flag and its last complete value, and the date
 * is derived from these on demand rather than stored. Edits that can alter the date end in
 * changed(), so texts, error and listeners stay in step. An error stays hidden until
 * revealProblem() turns it on.
 */
#include "Pallo/Forms/FormDate.h"

#include <algorithm>

namespace FormDate {

std::optional<QDate> date(int day, int month, int year)
{
    // QDate itself accepts years before 1 and beyond 9999, so the four-digit range is checked
    // separately from the calendar.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) {
        return std::nullopt;
    }
    return QDate(year, month, day);
}

std::optional<QDateTime> localDateTime(int day, int month, int year, int hour, int minute)
{
    const std::optional<QDate> onDate = date(day, month, year);
    if (!onDate || !QTime::isValid(hour, minute, 0)) {
        return std::nullopt;
    }
    // Day and time have only been checked apart so far, so the combined local value gets its own
    // validity check.
    QDateTime result(*onDate, QTime(hour, minute), Qt::LocalTime);
    if (!result.isValid()) {
        return std::nullopt;
    }
    return result;
}

} // namespace FormDate

namespace {

// The year a day and month are checked against while the year is not known: a leap year, so
// 29 February is a day.
constexpr int kLeapYear = 2000;

bool isSeparator(const QString &text)
{
    return text == QLatin1String("/") || text == QLatin1String(".") || text == QLatin1String("-") ||
           text == QLatin1String(":") || text == QLatin1String(" ");
}

} // namespace

FormDateEditor::FormDateEditor(bool showsTime, QObject *parent) : QObject(parent), m_showsTime(showsTime)
{
    // Gives each part a complete starting value, and with it a `last` from which Up and Down can
    // count.
    load(QDate(kLeapYear, 1, 1));
}

// Fills hidden parts too, so they have a value if they are shown later. Goes round changed() so
// that filling the field does not count as a user's edit.
void FormDateEditor::load(const QDate &date, const QTime &time)
{
    const std::array<int, partCount> values{date.day(), date.month(), date.year(), time.hour(), time.minute()};
    for (int i = 0; i < partCount; ++i) {
        // An out-of-range value leaves its part as it was. A null QDate, for instance, reports 0
        // for day, month and year, so none of the three is touched.
        if (values[size_t(i)] >= minimum(Part(i)) && values[size_t(i)] <= maximum(Part(i))) {
            setComplete(Part(i), values[size_t(i)]);
        }
    }
    m_replacing = m_active >= 0;
    m_revealed = false;
    updateError();
    Q_EMIT textsChanged();
}

void FormDateEditor::setShowsYear(bool shows)
{
    if (shows != m_showsYear) {
        m_showsYear = shows;
        Q_EMIT showsYearChanged();
        // Hiding or showing the year can change the date without a key: 29 February with 2023 in
        // the year part is a date only while the year is hidden.
        changed();
    }
}

QStringList FormDateEditor::texts() const
{
    QStringList result;
    for (const PartState &part : m_parts) {
        result.append(part.text);
    }
    return result;
}

bool FormDateEditor::isShown(int part) const
{
    switch (part) {
    case Day:
    case Month:
        return true;
    case Year:
        return m_showsYear;
    case Hour:
    case Minute:
        return m_showsTime;
    default:
        return false;
    }
}

int FormDateEditor::minimum(Part part) const { return part == Day || part == Month || part == Year ? 1 : 0; }

// Limits for a part on its own; whether day 31 fits the month is left to date().
int FormDateEditor::maximum(Part part) const
{
    switch (part) {
    case Day:
        return 31;
    case Month:
        return 12;
    case Year:
        return 9999;
    case Hour:
        return 23;
    case Minute:
        return 59;
    }
    return 0;
}

// Digits still being typed give no value, so a lone "1" in the month is not taken for January.
std::optional<int> FormDateEditor::value(Part part) const
{
    const PartState &state = m_parts[part];
    if (!state.complete) {
        return std::nullopt;
    }
    return state.text.toInt();
}

// Checks no range and emits nothing: callers pass a value within the part's limits and send the
// signals afterwards. A day of 4 becomes "04", a year of 14 "0014".
void FormDateEditor::setComplete(Part part, int value)
{
    PartState &state = m_parts[part];
    state.text = QString::number(value).rightJustified(width(part), u'0');
    state.complete = true;
    state.last = value;
}

void FormDateEditor::enter(int part)
{
    if (!isShown(part)) {
        return;
    }
    if (m_active >= 0 && m_active != part) {
        // Commits the old part before the new one takes over. A later leave() for the old part is
        // then ignored, so the order in which the two focus events arrive does not matter.
        leave(m_active);
    }
    m_active = part;
    m_replacing = true;
    Q_EMIT textsChanged();
}

void FormDateEditor::leave(int part)
{
    if (part != m_active) {
        return;
    }
    const bool committed = commit(Part(part));
    m_active = -1;
    m_replacing = false;
    if (committed) {
        changed();
    } else {
        Q_EMIT textsChanged();
    }
}

void FormDateEditor::commitTyping()
{
    if (m_active < 0) {
        return;
    }
    m_replacing = true;
    if (commit(Part(m_active))) {
        changed();
    } else {
        Q_EMIT textsChanged();
    }
}

// Returns true only when the part went from typed to complete, which tells callers whether to
// report an edit. A day typed as "3" becomes "03"; a lone "0" stays as typed because it is below
// the minimum.
bool FormDateEditor::commit(Part part)
{
    PartState &state = m_parts[part];
    if (state.complete || state.text.isEmpty() || (part == Year && state.text.size() < width(part))) {
        return false;
    }
    const int typed = state.text.toInt();
    if (typed < minimum(part) || typed > maximum(part)) {
        return false;
    }
    setComplete(part, typed);
    return true;
}

KeyResult FormDateEditor::handleKey(Part part, const KeyEvent &event)
{
    if (!isShown(part)) {
        return KeyResult::pass;
    }
    // A key may arrive before enter() was called for its part, so the part is made active here.
    if (m_active != part) {
        enter(part);
    }
    if (event.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        if (event.matches(Qt::Key_A, Qt::ControlModifier)) {
            m_replacing = true;
            Q_EMIT textsChanged();
            return KeyResult::handled;
        }
        return KeyResult::pass;
    }
    switch (event.key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        PartState &state = m_parts[part];
        // Empties the whole part, not one digit. `last` survives, so Up after clearing day 15
        // gives 16.
        state.text.clear();
        state.complete = false;
        m_replacing = true;
        changed();
        return KeyResult::handled;
    }
    case Qt::Key_Up:
        step(part, 1);
        return KeyResult::handled;
    case Qt::Key_Down:
        step(part, -1);
        return KeyResult::handled;
    case Qt::Key_Left:
        moveBy(part, -1);
        return KeyResult::handled;
    case Qt::Key_Right:
        moveBy(part, 1);
        return KeyResult::handled;
    case Qt::Key_Return:
        commitTyping();
        return KeyResult::handled;
    default:
        break;
    }
    if (event.text.size() == 1 && event.text.at(0) >= u'0' && event.text.at(0) <= u'9') {
        typeDigit(part, event.text.at(0).digitValue());
        return KeyResult::handled;
    }
    if (isSeparator(event.text)) {
        // Only while a part is being typed: the separator after a part that completed itself
        // (typing "4/") is no second move.
        if (!m_replacing) {
            // Only asks for the focus; the typed digits are committed when leave() or enter()
            // follows, or by moveBy() itself at the end of the field.
            moveBy(part, 1);
        }
        return KeyResult::handled;
    }
    // Other characters belong to no part of a date.
    return event.text.isEmpty() ? KeyResult::pass : KeyResult::handled;
}

bool FormDateEditor::press(int part, int key, int modifiers, const QString &text)
{
    if (part < 0 || part >= partCount) {
        return false;
    }
    return handleKey(Part(part), KeyEvent::ofKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers), text)) ==
           KeyResult::handled;
}

void FormDateEditor::typeDigit(Part part, int digit)
{
    PartState &state = m_parts[part];
    const QString typed = (m_replacing ? QString() : state.text) + QChar(u'0' + digit);
    const int number = typed.toInt();
    // A digit that makes the part too large starts it anew ("3" then "5" as a day is 5).
    if (typed.size() > 1 && number > maximum(part)) {
        m_replacing = true;
        // Goes one level deep at most: with m_replacing set, the second pass sees a single digit
        // and skips this branch.
        typeDigit(part, digit);
        return;
    }
    // A part is full at its width, or when one more digit would surely exceed the maximum. Day 4
    // is full since 40 > 31, while 3 waits because 30 fits; month 2 is full, 1 waits. A year fills
    // only by its four digits.
    const bool full = typed.size() == width(part) || number * 10 > maximum(part);
    if (full && number < minimum(part)) {
        // "00" as a day or month, "0000" as a year: no value, so the digit is refused.
        return;
    }
    if (full) {
        setComplete(part, number);
        m_replacing = true;
        // Reported before the focus moves. The leave() that follows finds the part complete and
        // does not report the edit again.
        changed();
        moveBy(part, 1);
        return;
    }
    state.text = typed;
    state.complete = false;
    m_replacing = false;
    changed();
}

void FormDateEditor::step(Part part, int delta)
{
    const std::optional<int> current = value(part);
    // Half-typed digits are ignored: with "14" in the year and 2000 as its last complete value, Up
    // gives 2001.
    int next = (current ? *current : m_parts[part].last) + delta;
    if (part == Year) {
        next = std::clamp(next, minimum(part), maximum(part));
    } else {
        int top = maximum(part);
        if (part == Day) {
            if (const std::optional<int> month = value(Month)) {
                const std::optional<int> year = isShown(Year) ? value(Year) : std::nullopt;
                // Days wrap at the real month length, so in April 30 steps up to 1 and 1 steps
                // down to 30. With the year hidden or incomplete, February has 29 days.
                top = QDate(year.value_or(kLeapYear), *month, 1).daysInMonth();
            }
        }
        if (next > top) {
            next = minimum(part);
        } else if (next < minimum(part)) {
            next = top;
        }
    }
    setComplete(part, next);
    m_replacing = true;
    changed();
}

void FormDateEditor::moveBy(Part part, int delta)
{
    // Skips hidden parts: with the year hidden and the time shown, Right from the month reaches
    // the hour.
    for (int other = int(part) + delta; other >= 0 && other < partCount; other += delta) {
        if (isShown(other)) {
            Q_EMIT focusRequested(other);
            return;
        }
    }
    // The first or the last part: the keyboard stays, and the next digit starts the part anew.
    if (commit(part)) {
        changed();
    }
    m_replacing = true;
    Q_EMIT textsChanged();
}

std::optional<QDate> FormDateEditor::date() const
{
    const std::optional<int> day = value(Day);
    const std::optional<int> month = value(Month);
    if (!day || !month) {
        return std::nullopt;
    }
    const std::optional<int> year = value(Year);
    if (m_showsYear) {
        return year ? FormDate::date(*day, *month, *year) : std::nullopt;
    }
    if (year) {
        // A hidden year is kept when the day exists in it; 29 February with 2023 falls through to
        // the leap year, while 31 April fails in both.
        if (const std::optional<QDate> inYear = FormDate::date(*day, *month, *year)) {
            return inYear;
        }
    }
    return FormDate::date(*day, *month, kLeapYear);
}

std::optional<QDateTime> FormDateEditor::localDateTime() const
{
    const std::optional<QDate> onDate = date();
    const std::optional<int> hour = value(Hour);
    const std::optional<int> minute = value(Minute);
    if (!m_showsTime || !onDate || !hour || !minute) {
        return std::nullopt;
    }
    return FormDate::localDateTime(onDate->day(), onDate->month(), onDate->year(), *hour, *minute);
}

bool FormDateEditor::isEmpty() const
{
    for (int i = 0; i < partCount; ++i) {
        // Hidden parts may still hold text, which must not make the field look filled.
        if (isShown(i) && !m_parts[size_t(i)].text.isEmpty()) {
            return false;
        }
    }
    return true;
}

// Incomplete parts come first, in display order. The combined checks run only once each shown part
// is complete, and problem() relies on that to tell a missing part from an impossible date or
// time.
std::optional<FormDateEditor::Part> FormDateEditor::problemPart() const
{
    for (int i = 0; i < partCount; ++i) {
        if (isShown(i) && !m_parts[size_t(i)].complete) {
            return Part(i);
        }
    }
    if (!date()) {
        return Day;
    }
    if (m_showsTime && !localDateTime()) {
        return Hour;
    }
    return std::nullopt;
}

QString FormDateEditor::problem() const
{
    const std::optional<Part> part = problemPart();
    if (!part) {
        return {};
    }
    const PartState &state = m_parts[*part];
    if (state.complete) {
        // Every part is there, yet no date or time: 31 April, 29 February of a common year, or
        // a time the clocks skip here.
        return *part == Day ? tr("There is no such day in that month.") : tr("That time does not exist here.");
    }
    switch (*part) {
    case Day:
        return tr("Enter the day.");
    case Month:
        return tr("Enter the month.");
    case Year:
        return state.text.isEmpty() ? tr("Enter the year.") : tr("Enter the year with all four digits.");
    case Hour:
        return tr("Enter the hour.");
    case Minute:
        return tr("Enter the minutes.");
    }
    return {};
}

bool FormDateEditor::revealProblem()
{
    // Commits first, so that a day typed as "5" counts as the 5th instead of being reported as
    // missing.
    commitTyping();
    const std::optional<Part> part = problemPart();
    if (!part) {
        return false;
    }
    m_revealed = true;
    updateError();
    Q_EMIT focusRequested(*part);
    return true;
}

// The error is refreshed before edited() goes out, so its listeners read one that matches the new
// texts.
void FormDateEditor::changed()
{
    Q_EMIT textsChanged();
    updateError();
    Q_EMIT edited();
}

void FormDateEditor::updateError()
{
    const QString problemText = m_revealed ? problem() : QString();
    if (problemText.isEmpty()) {
        // Once the problem is gone the error is switched off, and later incomplete typing stays
        // quiet until the next revealProblem(). While it is on, the message follows the edits, say
        // from the day to the month.
        m_revealed = false;
    }
    // A non-empty text comes only from a part with a problem, so the optional holds a value here.
    const int part = problemText.isEmpty() ? -1 : int(*problemPart());
    if (problemText != m_error || part != m_errorPart) {
        m_error = problemText;
        m_errorPart = part;
        Q_EMIT errorChanged();
    }
}
