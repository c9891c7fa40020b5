#include "PalloCore/Search/EmbeddingTable.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <optional>

namespace {

constexpr std::size_t kAlignment = 64;
constexpr int kLevels = 127; // 8-bit values run from -127 to 127 (never -128: products stay symmetric)
// Magnitudes a vector's largest element must lie between to be rounded: beyond them the sums of
// squares and products of the exact similarity (in single precision) can under- or overflow, so
// its result need not keep to the bound, and only the exact path is trusted.
constexpr float kSmallest = 1e-15f;
constexpr float kLargest = 1e15f;

float dot(const float *a, const float *b, qsizetype n)
{
    // Eight running sums: the compiler keeps them in vector registers.
    float sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) {
            sums[k] += a[i + k] * b[i + k];
        }
    }
    float total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; i < n; ++i) {
        total += a[i] * b[i];
    }
    return total;
}

// Cosine similarity over the common length; nothing when either norm is not positive.
std::optional<double> cosine(const EmbeddingVector &query, float queryNorm, const EmbeddingVector &vector,
                             float vectorNorm)
{
    if (!(vectorNorm > 0.0f)) {
        return std::nullopt;
    }
    const qsizetype n = std::min(query.size(), vector.size());
    const float similarity = dot(query.constData(), vector.constData(), n) / (queryNorm * vectorNorm);
    if (!std::isfinite(similarity)) {
        return std::nullopt;
    }
    return double(similarity);
}

// A person's similarity: their document vector's, or a memory's when that is closer; nothing when
// the document vector has no direction.
std::optional<double> similarity(const EmbeddingIndex::Entry &entry, const EmbeddingVector &query,
                                 float queryNorm)
{
    std::optional<double> score = cosine(query, queryNorm, entry.vector, entry.norm);
    if (!score) {
        return std::nullopt;
    }
    for (qsizetype m = 0; m < entry.memories.size(); ++m) {
        if (const std::optional<double> memory =
                cosine(query, queryNorm, entry.memories[m], entry.memoryNorms[m])) {
            score = std::max(*score, *memory);
        }
    }
    return score;
}

// A vector rounded to 8 bits: values = round(vector / scale), the rest beside it.
struct Rounded {
    float scale = 0;
    double residual = 0; // length of vector - scale * values
    double norm = 0;     // length of vector
};

// Rounds `vector` into `out` (`vector.size()` values); nothing when its values are not all finite
// or its largest magnitude is out of range.
std::optional<Rounded> round8(const EmbeddingVector &vector, qint8 *out)
{
    float largest = 0;
    for (const float value : vector) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
        largest = std::max(largest, std::abs(value));
    }
    if (!(largest >= kSmallest && largest <= kLargest)) {
        return std::nullopt;
    }
    Rounded rounded;
    rounded.scale = largest / float(kLevels);
    const float inverse = 1.0f / rounded.scale;
    double residual = 0;
    double squares = 0;
    for (qsizetype i = 0; i < vector.size(); ++i) {
        // Any nearby level will do (the remainder is measured below): truncate half away from zero.
        const float scaled = vector[i] * inverse;
        const int level = std::clamp(int(scaled + std::copysign(0.5f, scaled)), -kLevels, kLevels);
        out[i] = qint8(level);
        const double rest = double(vector[i]) - double(rounded.scale) * double(level);
        residual += rest * rest;
        squares += double(vector[i]) * double(vector[i]);
    }
    rounded.residual = std::sqrt(residual);
    rounded.norm = std::sqrt(squares);
    return rounded;
}

// The 8-bit dot products of `query` with each of `count` rows, `stride` values apart (a multiple
// of 64; the rows and the query aligned to 64 bytes and zero beyond their length).
void dotRowsPortable(const qint8 *__restrict query, const qint8 *__restrict rows, qsizetype stride,
                     qsizetype count, qint32 *__restrict out)
{
    for (qsizetype r = 0; r < count; ++r) {
        const qint8 *row = rows + r * stride;
        qint32 sum = 0;
        for (qsizetype i = 0; i < stride; ++i) {
            sum += qint16(query[i]) * qint16(row[i]);
        }
        out[r] = sum;
    }
}

#if defined(__x86_64__)
// The same with AVX2, 32 values a step: |query| times (row with query's sign) in pairs of 16-bit
// sums (at most 2 * 127 * 127, no saturation), then in 32 bits.
__attribute__((target("avx2"))) void dotRowsAvx2(const qint8 *__restrict query, const qint8 *__restrict rows,
                                                 qsizetype stride, qsizetype count, qint32 *__restrict out)
{
    const __m256i ones = _mm256_set1_epi16(1);
    for (qsizetype r = 0; r < count; ++r) {
        const qint8 *row = rows + r * stride;
        __m256i sums = _mm256_setzero_si256();
        for (qsizetype i = 0; i < stride; i += 32) {
            const __m256i q = _mm256_load_si256(reinterpret_cast<const __m256i *>(query + i));
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(row + i));
            const __m256i pairs = _mm256_maddubs_epi16(_mm256_abs_epi8(q), _mm256_sign_epi8(v, q));
            sums = _mm256_add_epi32(sums, _mm256_madd_epi16(pairs, ones));
        }
        const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        out[r] =
            _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, _MM_SHUFFLE(2, 3, 0, 1))));
    }
}
#endif

// The release build runs on any x86-64: AVX2 only where the processor has it.
void dotRows(const qint8 *query, const qint8 *rows, qsizetype stride, qsizetype count, qint32 *out)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        dotRowsAvx2(query, rows, stride, count, out);
        return;
    }
#endif
    dotRowsPortable(query, rows, stride, count, out);
}

// Largest error of the exact path's single-precision similarity, as a share of 1: the dot
// product's and the norms' rounding over `length` elements, with room to spare.
double roundingMargin(qsizetype length) { return (4.0 * double(length) + 16.0) * double(FLT_EPSILON); }

} // namespace

float EmbeddingTable::norm(const EmbeddingVector &vector)
{
    return std::sqrt(dot(vector.constData(), vector.constData(), vector.size()));
}

void EmbeddingTable::AlignedFree::operator()(qint8 *block) const
{
    ::operator delete[](block, std::align_val_t(kAlignment));
}

EmbeddingTable::EmbeddingTable(Entries entries) : m_entries(std::move(entries))
{
    if (m_entries.isEmpty()) {
        return;
    }
    m_dimension = m_entries.cbegin()->vector.size();
    m_stride = (m_dimension + qsizetype(kAlignment) - 1) / qsizetype(kAlignment) * qsizetype(kAlignment);
    // 8-bit products summed in 32 bits: at most 127 * 127 per element.
    if (m_dimension > (qint64(1) << 31) / (kLevels * kLevels) - 1) {
        m_dimension = 0;
        m_stride = 0;
    }
    qsizetype rows = 0;
    for (const EmbeddingIndex::Entry &entry : std::as_const(m_entries)) {
        rows += 1 + entry.memories.size();
    }
    m_people.reserve(m_entries.size());
    m_rows.reserve(rows);
    const std::size_t bytes = std::size_t(rows) * std::size_t(m_stride);
    m_block.reset(static_cast<qint8 *>(
        ::operator new[](std::max<std::size_t>(bytes, 1), std::align_val_t(kAlignment))));
    std::fill_n(m_block.get(), bytes, qint8(0));
    qint8 *out = m_block.get();
    const auto add = [&](const EmbeddingVector &vector) {
        Row row;
        const std::optional<Rounded> rounded =
            vector.size() == m_dimension && m_stride > 0 ? round8(vector, out) : std::nullopt;
        if (rounded) {
            row.scale = rounded->scale;
            row.residual = rounded->residual;
            row.norm = rounded->norm;
        } else {
            std::fill_n(out, m_stride, qint8(0));
            row.exactOnly = true;
        }
        m_rows.append(row);
        out += m_stride;
    };
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        Person person;
        person.id = &it.key();
        person.entry = &it.value();
        person.firstRow = m_rows.size();
        person.rowCount = 1 + it->memories.size();
        add(it->vector);
        for (const EmbeddingVector &memory : it->memories) {
            add(memory);
        }
        m_people.append(person);
    }
}

QList<SemanticHit> EmbeddingTable::rank(const EmbeddingVector &query, qsizetype limit,
                                        const CurrentFilter &isCurrent, qsizetype *scoredExactly) const
{
    QList<SemanticHit> hits;
    qsizetype exact = 0;
    const float queryNorm = norm(query);
    if (!(queryNorm > 0.0f) || limit <= 0) {
        if (scoredExactly) {
            *scoredExactly = 0;
        }
        return hits;
    }

    // The query rounded like the rows. When it cannot be, every person is scored exactly.
    std::unique_ptr<qint8[], AlignedFree> roundedQuery(static_cast<qint8 *>(
        ::operator new[](std::size_t(std::max<qsizetype>(m_stride, 1)), std::align_val_t(kAlignment))));
    std::fill_n(roundedQuery.get(), m_stride, qint8(0));
    const std::optional<Rounded> q =
        query.size() == m_dimension && m_stride > 0 ? round8(query, roundedQuery.get()) : std::nullopt;
    QList<qint32> products(m_rows.size(), 0);
    if (q) {
        dotRows(roundedQuery.get(), m_block.get(), m_stride, m_rows.size(), products.data());
    }

    // Each person's bound. With x the query, y a row's vector and ^ their rounded forms:
    // x.y = x^.y^ + x^.(y - y^) + (x - x^).y, so |x.y - x^.y^| <= |x^| |y - y^| + |x - x^| |y|.
    // On top of it the exact path's own rounding, for its result is what the bound must hold.
    double queryRoundedNorm = 0;
    if (q) {
        double squares = 0;
        for (qsizetype i = 0; i < m_dimension; ++i) {
            squares += double(roundedQuery[i]) * double(roundedQuery[i]);
        }
        queryRoundedNorm = double(q->scale) * std::sqrt(squares);
    }
    const double margin = roundingMargin(std::max(query.size(), m_dimension));
    struct Candidate {
        double bound;
        qsizetype person;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(std::size_t(m_people.size()));
    for (qsizetype p = 0; p < m_people.size(); ++p) {
        const Person &person = m_people[p];
        const EmbeddingIndex::Entry &entry = *person.entry;
        if (!(entry.norm > 0.0f)) {
            continue; // no direction: never a hit
        }
        double bound = -HUGE_VAL;
        for (qsizetype k = 0; k < person.rowCount; ++k) {
            const float vectorNorm = k == 0 ? entry.norm : entry.memoryNorms[k - 1];
            if (!(vectorNorm > 0.0f)) {
                continue; // a memory without direction counts for nothing
            }
            const Row &row = m_rows[person.firstRow + k];
            if (!q || row.exactOnly) {
                bound = HUGE_VAL;
                break;
            }
            const double norms = q->norm * row.norm;
            const double approximate =
                double(q->scale) * double(row.scale) * double(products[person.firstRow + k]);
            const double error = queryRoundedNorm * row.residual + q->residual * row.norm;
            bound = std::max(bound, (approximate + error) / norms + margin);
        }
        candidates.push_back({bound, p});
    }

    // Best first: a person is taken once no one unscored can still beat or tie them.
    const auto lowerBound = [](const Candidate &a, const Candidate &b) { return a.bound < b.bound; };
    std::make_heap(candidates.begin(), candidates.end(), lowerBound);
    struct Scored {
        double similarity;
        qsizetype person;
    };
    const auto worse = [this](const Scored &a, const Scored &b) {
        return a.similarity != b.similarity ? a.similarity < b.similarity
                                            : *m_people[a.person].id > *m_people[b.person].id;
    };
    std::vector<Scored> scored;
    const auto next = [&]() -> std::optional<Scored> {
        while (!candidates.empty() &&
               (scored.empty() || candidates.front().bound >= scored.front().similarity)) {
            std::pop_heap(candidates.begin(), candidates.end(), lowerBound);
            const qsizetype p = candidates.back().person;
            candidates.pop_back();
            ++exact;
            if (const std::optional<double> score = similarity(*m_people[p].entry, query, queryNorm)) {
                scored.push_back({*score, p});
                std::push_heap(scored.begin(), scored.end(), worse);
            }
        }
        if (scored.empty()) {
            return std::nullopt;
        }
        std::pop_heap(scored.begin(), scored.end(), worse);
        const Scored best = scored.back();
        scored.pop_back();
        return best;
    };
    while (hits.size() < limit) {
        const std::optional<Scored> best = next();
        if (!best) {
            break;
        }
        const Person &person = m_people[best->person];
        if (!isCurrent || isCurrent(*person.id, person.entry->hash)) {
            hits.append({*person.id, best->similarity});
        }
    }
    if (scoredExactly) {
        *scoredExactly = exact;
    }
    return hits;
}
