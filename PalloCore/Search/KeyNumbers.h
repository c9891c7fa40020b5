#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

// A number for each key of the search index's grams or initial pairs (SearchIndexData::gramKey,
// never 0: no text of the index holds U+0000), 0 until set: an open-addressed table at most half
// full. A build looks each of a few thousand keys up hundreds of times.
class KeyNumbers {
public:
    quint32 &operator[](quint32 key)
    {
        for (size_t at = slotOf(key);; at = (at + 1) & (m_keys.size() - 1)) {
            if (m_keys[at] == key)
                return m_values[at];
            if (m_keys[at] == 0) {
                if (2 * (m_count + 1) > m_keys.size()) {
                    grow();
                    return (*this)[key];
                }
                ++m_count;
                m_keys[at] = key;
                return m_values[at];
            }
        }
    }
    std::vector<quint32> keys() const
    {
        std::vector<quint32> keys;
        keys.reserve(m_count);
        std::copy_if(m_keys.begin(), m_keys.end(), std::back_inserter(keys),
                     [](quint32 key) { return key != 0; });
        return keys;
    }

private:
    size_t slotOf(quint32 key) const { return size_t((key * 0x9E3779B1u) >> m_shift); }
    void grow()
    {
        std::vector<quint32> keys = std::exchange(m_keys, std::vector<quint32>(m_keys.size() * 2, 0));
        std::vector<quint32> values = std::exchange(m_values, std::vector<quint32>(m_keys.size(), 0));
        --m_shift;
        m_count = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != 0)
                (*this)[keys[i]] = values[i];
        }
    }

    std::vector<quint32> m_keys = std::vector<quint32>(1024, 0);
    std::vector<quint32> m_values = std::vector<quint32>(1024, 0);
    int m_shift = 32 - 10;
    size_t m_count = 0;
};
