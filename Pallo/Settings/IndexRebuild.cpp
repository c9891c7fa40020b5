/*
 * Rebuilds a semantic index, resetting it before embedding the profiles, with a shared set of
 * index addresses refusing a second run on the same one.
 */
#include "Pallo/Settings/IndexRebuild.h"

#include "PalloCore/Search/EmbeddingIndex.h"

#include <QCoreApplication>
#include <QSet>

namespace {

QSet<const EmbeddingIndex *> &running()
{
    static QSet<const EmbeddingIndex *> set;
    return set;
}

} // namespace

namespace IndexRebuild {

bool isRunning(const EmbeddingIndex *index) { return running().contains(index); }

QCoro::Task<std::optional<int>> run(std::shared_ptr<EmbeddingIndex> index, QList<Profile> profiles)
{
    const EmbeddingIndex *key = index.get();
    if (!key || running().contains(key)) {
        co_return std::nullopt;
    }
    running().insert(key);
    // Takes the key out again however the coroutine ends, an exception included; otherwise this
    // index could never be rebuilt again. The index parameter outlives it, keeping the address
    // valid.
    struct Release {
        const EmbeddingIndex *key;
        ~Release() { running().remove(key); }
    } release{key};
    co_await index->reset();
    const int embedded = co_await index->reindex(std::move(profiles));
    co_return embedded;
}

QString resultText(int embedded)
{
    return QCoreApplication::translate("IndexRebuild", "Indexed %n people.", nullptr, embedded);
}

} // namespace IndexRebuild
