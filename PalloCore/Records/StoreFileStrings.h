#pragma once

// The string escapes of the records file's written form, for its one-pass reader
// (StoreFileScanner.cpp).

#include <string>
#include <string_view>

namespace StoreFile::detail {

// Reads on from `at`, inside a JSON string, up to and past its closing quote, appending the
// string's bytes to `out` with every escape resolved (\uXXXX as UTF-8, surrogate pairs joined).
// False, with `at` anywhere, when the bytes leave JSON's string form (a control character, an
// unknown escape, a lone surrogate, no closing quote) or `out` is not UTF-8.
bool readEscapedString(const char *&at, const char *end, std::string &out);

bool isUtf8(std::string_view bytes);

} // namespace StoreFile::detail
