#include "PalloCore/Search/Embedder.h"

#include "PalloCore/Common/Hashing.h"
#include "PalloCore/Common/Text.h"

#include <cmath>

Q_LOGGING_CATEGORY(lcEmbeddings, "com.corvane.Pallo.embeddings")

EmbedderUnavailableError::EmbedderUnavailableError(QString message) : UserFacingError(std::move(message)) {}

QCoro::Task<QList<std::optional<EmbeddingVector>>> FakeEmbedder::embed(QStringList texts)
{
    QList<std::optional<EmbeddingVector>> vectors;
    vectors.reserve(texts.size());
    for (const QString &text : std::as_const(texts)) {
        vectors.append(vector(text));
    }
    co_return vectors;
}

std::optional<EmbeddingVector> FakeEmbedder::vector(const QString &text)
{
    const QString lower = text.toLower();
    EmbeddingVector result(fakeDimension, 0.0f);
    bool anyToken = false;
    QString token;
    const auto addToken = [&] {
        if (token.isEmpty()) {
            return;
        }
        const quint64 bucket = Hashing::fnv1a64Hex(token).left(8).toULongLong(nullptr, 16) % fakeDimension;
        result[qsizetype(bucket)] += 1.0f;
        anyToken = true;
        token.clear();
    };
    for (qsizetype i = 0; i < lower.size();) {
        const char32_t c = Text::firstScalar(QStringView(lower).mid(i));
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (Text::isLetter(c) || Text::isNumber(c)) {
            token.append(QStringView(lower).mid(i, width));
        } else {
            addToken();
        }
        i += width;
    }
    addToken();
    if (!anyToken) {
        return std::nullopt;
    }
    float squares = 0.0f;
    for (const float value : std::as_const(result)) {
        squares += value * value;
    }
    const float norm = std::sqrt(squares);
    if (!(norm > 0.0f)) {
        return std::nullopt;
    }
    for (float &value : result) {
        value /= norm;
    }
    return result;
}
