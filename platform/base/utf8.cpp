#include "platform/base/utf8.h"

#include <algorithm>

namespace platform::utf8 {
namespace {

constexpr wchar_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the valid sequence starting at text[at] and its code point; 0 when invalid.
size_t decodeOne(std::string_view text, size_t at, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte)) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(std::wstring_view text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

} // namespace

std::wstring toWide(std::string_view text)
{
    if (isAscii(text)) {
        return std::wstring(text.begin(), text.end());
    }
    std::wstring wide;
    wide.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t codePoint = 0;
        const size_t length = decodeOne(text, at, codePoint);
        wide.push_back(length == 0 ? replacement : static_cast<wchar_t>(codePoint));
        at += length == 0 ? 1 : length;
    }
    return wide;
}

std::string fromWide(std::wstring_view text)
{
    if (isAscii(text)) {
        return std::string(text.begin(), text.end());
    }
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t character : text) {
        auto codePoint = static_cast<char32_t>(character);
        if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            codePoint = replacement;
        }
        if (codePoint < 0x80) {
            narrow.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            narrow.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            narrow.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            narrow.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    return narrow;
}

} // namespace platform::utf8
