#include "PalloCore/AI/JSONValue.h"

#include "PalloCore/Common/Text.h"

#include <nlohmann/json.hpp>

namespace {

void write(const JSONValue &value, std::string &out)
{
    if (value.isString()) {
        out += nlohmann::json(Text::withoutHiddenControls(value.asString()).toStdString())
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else if (value.isBool()) {
        out += value.asBool() ? "true" : "false";
    } else if (value.isArray()) {
        out += '[';
        bool first = true;
        for (const JSONValue &element : value.asArray()) {
            if (!first)
                out += ',';
            first = false;
            write(element, out);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.asObject()) {
            if (!first)
                out += ',';
            first = false;
            write(JSONValue::string(key), out);
            out += ':';
            write(member, out);
        }
        out += '}';
    }
}

} // namespace

JSONValue JSONValue::string(const QString &text)
{
    JSONValue value;
    value.m_value = text;
    return value;
}

JSONValue JSONValue::boolean(bool flag)
{
    JSONValue value;
    value.m_value = flag;
    return value;
}

JSONValue JSONValue::array(Array elements)
{
    JSONValue value;
    value.m_value = std::move(elements);
    return value;
}

JSONValue JSONValue::object(Object members)
{
    JSONValue value;
    value.m_value = std::move(members);
    return value;
}

JSONValue JSONValue::stringSchema() { return object({{QStringLiteral("type"), string(QStringLiteral("string"))}}); }

JSONValue JSONValue::nullableStringSchema()
{
    return object({{QStringLiteral("type"),
                    array({string(QStringLiteral("string")), string(QStringLiteral("null"))})}});
}

JSONValue JSONValue::listSchema(const JSONValue &items)
{
    return object({{QStringLiteral("type"), string(QStringLiteral("array"))}, {QStringLiteral("items"), items}});
}

JSONValue JSONValue::objectSchema(const Object &properties)
{
    Array names;
    names.reserve(properties.size());
    for (const auto &property : properties)
        names.append(string(property.first));
    return object({{QStringLiteral("type"), string(QStringLiteral("object"))},
                   {QStringLiteral("properties"), object(properties)},
                   {QStringLiteral("required"), array(std::move(names))},
                   {QStringLiteral("additionalProperties"), boolean(false)}});
}

QByteArray JSONValue::encoded() const
{
    std::string out;
    write(*this, out);
    return QByteArray::fromStdString(out);
}
