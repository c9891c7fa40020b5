#include "PalloCore/Common/VersionOrder.h"

#include <QStringList>

#include <optional>

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// One run of a version part: a decimal integer of any length, or the text between integers.
// An integer is held as its sign and its digits without leading zeros, so that comparing needs
// no conversion that could overflow.
struct Run {
    bool isNumber = false;
    bool negative = false;
    QStringView text; // the magnitude (no leading zero; empty for zero), or the text
};

// The runs of one part, in order. A "+" or "-" directly before a digit at the start of the part
// is the integer's sign; anywhere else it is text.
class Runs {
public:
    explicit Runs(QStringView part) : m_rest(part) {}

    std::optional<Run> next()
    {
        if (m_rest.isEmpty()) {
            return std::nullopt;
        }
        Run run;
        if (m_atStart && m_rest.size() > 1 && (m_rest.front() == u'+' || m_rest.front() == u'-') &&
            isDigit(m_rest.at(1))) {
            run.negative = m_rest.front() == u'-';
            m_rest = m_rest.mid(1);
        }
        m_atStart = false;
        run.isNumber = isDigit(m_rest.front());
        qsizetype length = 0;
        while (length < m_rest.size() && isDigit(m_rest.at(length)) == run.isNumber) {
            ++length;
        }
        run.text = m_rest.first(length);
        m_rest = m_rest.mid(length);
        if (run.isNumber) {
            qsizetype zeros = 0;
            while (zeros < run.text.size() && run.text.at(zeros) == u'0') {
                ++zeros;
            }
            run.text = run.text.mid(zeros);
            if (run.text.isEmpty()) {
                run.negative = false; // "-0" is zero
            }
        }
        return run;
    }

private:
    QStringView m_rest;
    bool m_atStart = true;
};

// <0, 0 or >0 as the integer `m` is below, equal to or above `n`.
int compareIntegers(const Run &m, const Run &n)
{
    if (m.negative != n.negative) {
        return m.negative ? -1 : 1;
    }
    // Same sign: the longer magnitude is the larger; equal lengths compare digit by digit.
    int order = 0;
    if (m.text.size() != n.text.size()) {
        order = m.text.size() < n.text.size() ? -1 : 1;
    } else {
        order = m.text.compare(n.text, Qt::CaseSensitive);
    }
    return m.negative ? -order : order;
}

// <0, 0 or >0 as the part `x` comes before, with or after `y`.
int compareParts(QStringView x, QStringView y)
{
    Runs left(x);
    Runs right(y);
    for (;;) {
        const std::optional<Run> m = left.next();
        const std::optional<Run> n = right.next();
        if (!m || !n) {
            return m ? 1 : n ? -1 : 0;
        }
        if (m->isNumber != n->isNumber) {
            return m->isNumber ? -1 : 1;
        }
        const int order = m->isNumber ? compareIntegers(*m, *n) : m->text.compare(n->text, Qt::CaseSensitive);
        if (order != 0) {
            return order;
        }
    }
}

} // namespace

VersionOrder compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.', Qt::KeepEmptyParts);
    const QStringList right = b.split(u'.', Qt::KeepEmptyParts);
    const qsizetype count = std::max(left.size(), right.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < count; ++i) {
        const QString &x = i < left.size() ? left.at(i) : zero;
        const QString &y = i < right.size() ? right.at(i) : zero;
        if (x == y) {
            continue;
        }
        const int order = compareParts(x, y);
        if (order != 0) {
            return order < 0 ? VersionOrder::ascending : VersionOrder::descending;
        }
    }
    return VersionOrder::same;
}
