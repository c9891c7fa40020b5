#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <variant>

// A JSON value built in code, written with its object members in the order they were given (the
// answer schemas depend on it). Written only, never read; no number and no null case.
//
// It is what every request to a model server is written with (the cloud and the local model's
// chat requests, the embeddings requests), so it is the one place every text leaving this
// computer passes: each string is written as sentText() leaves it, whatever record, note or answer
// it came from.
class JSONValue {
public:
    using Array = QList<JSONValue>;
    using Object = QList<QPair<QString, JSONValue>>;

    static JSONValue string(const QString &text);
    static JSONValue boolean(bool value);
    static JSONValue array(Array elements);
    static JSONValue object(Object members);

    // {"type":"string"}
    static JSONValue stringSchema();
    // {"type":["string","null"]}
    static JSONValue nullableStringSchema();
    // {"type":"array","items":items}
    static JSONValue listSchema(const JSONValue &items);
    // {"type":"object","properties":{…},"required":[every name, in order],"additionalProperties":false}
    static JSONValue objectSchema(const Object &properties);

    bool isString() const { return std::holds_alternative<QString>(m_value); }
    bool isBool() const { return std::holds_alternative<bool>(m_value); }
    bool isArray() const { return std::holds_alternative<Array>(m_value); }
    bool isObject() const { return std::holds_alternative<Object>(m_value); }
    const QString &asString() const { return std::get<QString>(m_value); }
    bool asBool() const { return std::get<bool>(m_value); }
    const Array &asArray() const { return std::get<Array>(m_value); }
    const Object &asObject() const { return std::get<Object>(m_value); }

    // Compact JSON text, UTF-8, slashes unescaped, members in order, repeated keys kept, strings
    // and keys as sentText() leaves them.
    QByteArray encoded() const;

    // `text` as a request carries it: without its hidden controls (Text::withoutHiddenControls)
    // and without the invisible marks that say nothing a model needs: the direction marks
    // (U+200E, U+200F, U+061C), soft hyphens, zero-width spaces, word joiners and byte-order
    // marks, invisible operators (U+2061 to U+2064), deprecated format characters (U+206A to
    // U+206F), interlinear annotation controls (U+FFF9 to U+FFFB) and tag characters (U+E0001,
    // U+E0020 to U+E007F). Stored and shown texts keep their direction marks; nothing a reader of
    // a text cannot see leaves with it. The joiners (U+200C, U+200D), which spell words in some
    // scripts and emoji, stay.
    static QString sentText(const QString &text);

    friend bool operator==(const JSONValue &, const JSONValue &) = default;

private:
    std::variant<QString, bool, Array, Object> m_value;
};
