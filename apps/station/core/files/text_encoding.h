#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Wide text (UTF-32) to and from UTF-8 and the UTF-16LE bytes that stored formats and digests use.

// UTF-8 text of wide text, and back; invalid input becomes U+FFFD.
std::string toUtf8(std::wstring_view text);
std::wstring fromUtf8(std::string_view text);

// The UTF-16LE bytes of the text, without a terminator; characters that are no Unicode scalar
// value become U+FFFD.
std::string toUtf16le(std::wstring_view text);
// The text of UTF-16LE bytes; an unpaired surrogate becomes U+FFFD and an odd last byte is ignored.
std::wstring fromUtf16le(const unsigned char* bytes, size_t length);
// How many UTF-16 units the character takes (1 or 2).
size_t utf16Units(wchar_t character);
