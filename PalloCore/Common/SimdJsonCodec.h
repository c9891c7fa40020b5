#pragma once

// The strict reading helpers of JsonCodec.h over documents parsed by simdjson, for the one large
// document, the records file. Same rules and messages as the Json helpers; codec-internal like
// them (include only from codec .cpp files).

#include "PalloCore/Common/JsonCodec.h"

#include <simdjson.h>

#include <optional>

namespace JsonCodec {

// A value of a document parsed by simdjson. Valid while its parser lives and parses nothing else.
class SimdValue {
public:
    explicit SimdValue(simdjson::dom::element element) : m_element(element) {}

    simdjson::dom::element element() const { return m_element; }
    bool isNull() const { return m_element.is_null(); }

    // The elements of an array value (checked with requireArray first), as the Json helpers
    // iterate a Json array.
    class Iterator {
    public:
        explicit Iterator(simdjson::dom::array::iterator it) : m_it(it) {}
        SimdValue operator*() const { return SimdValue(*m_it); }
        Iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return m_it != other.m_it; }

    private:
        simdjson::dom::array::iterator m_it;
    };
    Iterator begin() const { return Iterator(array().begin()); }
    Iterator end() const { return Iterator(array().end()); }
    std::size_t size() const { return array().size(); }

private:
    simdjson::dom::array array() const { return m_element.get_array().value_unsafe(); }

    simdjson::dom::element m_element;
};

// Parses a whole document with `parser`, or gives nothing when the fast reader cannot decide on
// it: malformed JSON, a number simdjson cannot hold, an object key given twice, nesting deeper
// than maxNestingDepth. parse() gives the verdict on those (an error, or a value simdjson lacks
// such as an integer beyond 64 bits read as a double).
std::optional<SimdValue> parseStrict(simdjson::dom::parser &parser, const QByteArray &bytes);

// The value as a Json document (its compact text read back), for reading it the general way.
Json toJson(const SimdValue &value);

void requireObject(const SimdValue &value);
void requireArray(const SimdValue &value);
qint64 requireInt(const SimdValue &value);
int requireInt32(const SimdValue &value);
bool requireBool(const SimdValue &value);
QString requireString(const SimdValue &value);
std::string_view requireUtf8(const SimdValue &value);
QStringList requireStringList(const SimdValue &value);
QDateTime requireDate(const SimdValue &value);
QUuid requireUuid(const SimdValue &value);

std::optional<SimdValue> member(const SimdValue &object, std::string_view key);
SimdValue requireMember(const SimdValue &object, std::string_view key);

} // namespace JsonCodec
