#include "PalloCore/Search/EditDistance.h"

#include "PalloCore/Search/SearchText.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Whether every UTF-16 unit of `text` is a character of its own that no other unit can equal
// canonically: below U+0300, no CR.
bool isPlain(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    }
    return true;
}

template <typename Sequence, typename Same>
std::optional<int> boundedDistance(const Sequence &a, const Sequence &b, int limit, Same same)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (limit < 0 || std::abs(n - m) > limit)
        return std::nullopt;
    if (n == 0)
        return m <= limit ? std::optional<int>(int(m)) : std::nullopt;
    if (m == 0)
        return int(n);

    // Row-major (n + 1) x (m + 1) table, filled completely.
    const qsizetype width = m + 1;
    std::vector<int> d(size_t((n + 1) * width));
    const auto at = [&](qsizetype i, qsizetype j) -> int & { return d[size_t(i * width + j)]; };
    for (qsizetype i = 0; i <= n; ++i)
        at(i, 0) = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        at(0, j) = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i >= 2 && j >= 2 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    const int result = at(n, m);
    return result <= limit ? std::optional<int>(result) : std::nullopt;
}

} // namespace

std::optional<int> EditDistance::distance(QStringView a, QStringView b, int limit)
{
    if (isPlain(a) && isPlain(b))
        return boundedDistance(a, b, limit, [](QChar x, QChar y) { return x == y; });
    return distance(SearchText::characters(a), SearchText::characters(b), limit);
}

std::optional<int> EditDistance::distance(const QList<QStringView> &a, const QList<QStringView> &b, int limit)
{
    return boundedDistance(a, b, limit, SearchText::sameCharacter);
}
