#pragma once

#include <QHashFunctions>
#include <QStringView>
#include <QtGlobal>

#include <bit>
#include <memory>
#include <vector>

// The position of an item of a list found by the item's id, the ids read from the list itself: an
// open-addressed table of positions, four bytes a slot and at most half full. A QHash<QString,
// position> keeps a node with a copy of each id, about ten times the room at ten thousand items.
// Of items sharing an id, the first is found. Copies share one table; any thread may read it.
//
// `idOf(i)` gives the id of item i (anything a QStringView converts from); lookups must read the
// list the table was made of.
class PositionsByID {
public:
    PositionsByID() = default;

    template <typename IdOf> PositionsByID(qsizetype count, const IdOf &idOf)
    {
        if (count <= 0)
            return;
        auto slots = std::make_shared<std::vector<qint32>>(std::bit_ceil(size_t(count) * 2), -1);
        const size_t mask = slots->size() - 1;
        for (qint32 i = 0; i < qint32(count); ++i) {
            const QStringView id(idOf(i));
            for (size_t at = qHash(id) & mask;; at = (at + 1) & mask) {
                qint32 &slot = (*slots)[at];
                if (slot < 0) {
                    slot = i;
                    break;
                }
                if (QStringView(idOf(slot)) == id)
                    break; // the first with this id stays
            }
        }
        m_slots = std::move(slots);
    }

    // -1 when no item has `id`.
    template <typename IdOf> qsizetype find(QStringView id, const IdOf &idOf) const
    {
        if (!m_slots)
            return -1;
        const std::vector<qint32> &slots = *m_slots;
        const size_t mask = slots.size() - 1;
        for (size_t at = qHash(id) & mask;; at = (at + 1) & mask) {
            const qint32 slot = slots[at];
            if (slot < 0)
                return -1;
            if (QStringView(idOf(slot)) == id)
                return slot;
        }
    }

    bool isEmpty() const { return !m_slots; }

private:
    std::shared_ptr<const std::vector<qint32>> m_slots; // -1 for a free slot; null for no items
};
