#pragma once

// A streaming writer of compact JSON, for the large documents written straight from the model
// (the records file). Its bytes are what JsonCodec::dump gives for the same document: no
// spaces, text as UTF-8 with only '"', '\\' and the control characters escaped (\b \t \n \f \r,
// the others as \u00xx in lower-case hex). Keys are written as given: a caller that must match
// dump's output writes every object's keys in UTF-8 byte order.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

class JsonWriter {
public:
    explicit JsonWriter(std::size_t expectedSize = 0) { m_out.reserve(expectedSize); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // An object key; the next call writes its value.
    void key(std::string_view utf8);

    void string(const QString &text);
    void utf8String(std::string_view utf8);
    void integer(qint64 number);
    void boolean(bool value);
    void null();
    void date(const QDateTime &date); // as JsonCodec::date writes it
    void uuid(const QUuid &uuid);     // as JsonCodec::uuid writes it
    // A value already written as compact JSON.
    void raw(std::string_view json);

    // The text or null, as JsonCodec::putOrNull writes it.
    void stringOrNull(const std::optional<QString> &text)
    {
        if (text)
            string(*text);
        else
            null();
    }

    const std::string &bytes() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void separate()
    {
        if (m_needsComma)
            m_out.push_back(',');
        m_needsComma = true;
    }
    void open(char bracket)
    {
        separate();
        m_out.push_back(bracket);
        m_needsComma = false;
    }
    void close(char bracket)
    {
        m_out.push_back(bracket);
        m_needsComma = true;
    }

    std::string m_out;
    bool m_needsComma = false;
};
