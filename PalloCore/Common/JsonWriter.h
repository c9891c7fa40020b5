#pragma once

// A streaming writer of compact JSON, for the large documents written straight from the model
// (the records file). Its bytes are what JsonCodec::dump gives for the same document: no
// spaces, text as UTF-8 with only '"', '\\' and the control characters escaped (\b \t \n \f \r,
// the others as \u00xx in lower-case hex). Keys are written as given: a caller that must match
// dump's output writes every object's keys in UTF-8 byte order.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <string_view>

class JsonWriter {
public:
    // `expectedSize` is room reserved up front; the writer grows past it as needed.
    explicit JsonWriter(qsizetype expectedSize = 0);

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

    // The bytes written so far, handed over without a copy; the writer is empty afterwards.
    QByteArray take();

private:
    // Room for `count` more bytes at `m_end`. The buffer is written through a pointer, without
    // the per-byte checks of appending to a container: a file of records is millions of bytes.
    char *room(qsizetype count)
    {
        if (m_limit - m_end < count)
            grow(count);
        return m_end;
    }
    void grow(qsizetype count);
    void put(char byte) { *room(1) = byte, ++m_end; }
    void put(const char *bytes, qsizetype count);
    void separate()
    {
        if (m_needsComma)
            put(',');
        m_needsComma = true;
    }
    void open(char bracket)
    {
        separate();
        put(bracket);
        m_needsComma = false;
    }
    void close(char bracket)
    {
        put(bracket);
        m_needsComma = true;
    }

    // The output is m_out's bytes up to m_end; m_limit is the end of its room.
    QByteArray m_out;
    char *m_end = nullptr;
    char *m_limit = nullptr;
    bool m_needsComma = false;
};
