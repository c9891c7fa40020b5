/*
 * Resolves the rest of a JSON string once its reader has met a backslash. One cursor, passed by
 * reference, runs through the loop and the hex reader, so each step resumes where the last
 * stopped. Raw bytes are copied unchecked and escapes are encoded as they come; UTF-8 is validated
 * once, over the whole output, at the closing quote.
 */
#include "PalloCore/Records/StoreFileStrings.h"

#include <simdjson.h>

namespace StoreFile::detail {

namespace {

// The four hex digits at `at`, moved past; false when there are not four.
bool hex4(const char *&at, const char *end, char32_t &code)
{
    if (end - at < 4)
        return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *at++;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        code = code << 4 | digit;
    }
    return true;
}

// Expects a code point that is no surrogate, which the caller has ruled out. U+00E9 takes the
// second branch: 0xE9 >> 6 is 3, giving C3, and the low six bits give A9.
void appendUtf8(char32_t code, std::string &out)
{
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | code >> 6));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | code >> 12));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | code >> 18));
        out.push_back(char(0x80 | (code >> 12 & 0x3F)));
        out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

bool isUtf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

bool readEscapedString(const char *&at, const char *end, std::string &out)
{
    while (at < end) {
        // Unsigned, so that bytes from 0x80 up do not compare as below 0x20 where char is signed.
        const unsigned char c = static_cast<unsigned char>(*at++);
        // The check also covers what the caller had put in `out` before the first escape.
        if (c == '"')
            return isUtf8(out);
        if (c < 0x20)
            return false;
        if (c != '\\') {
            out.push_back(char(c));
            continue;
        }
        if (at == end)
            return false;
        switch (*at++) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '/':
            out.push_back('/');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            char32_t code = 0;
            if (!hex4(at, end, code) || (code >= 0xDC00 && code <= 0xDFFF))
                return false; // no four digits, or a low surrogate without its high one
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low = 0;
                if (end - at < 2 || at[0] != '\\' || at[1] != 'u')
                    return false;
                at += 2;
                if (!hex4(at, end, low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(code, out);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

} // namespace StoreFile::detail
