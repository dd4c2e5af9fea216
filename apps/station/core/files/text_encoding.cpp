/*
 * Converts between wide strings and UTF-16LE byte strings, and wraps the platform's UTF-8
 * conversions. Out-of-range and unpaired surrogate values become U+FFFD in both directions. A code
 * point above U+FFFF becomes a surrogate pair.
 */
#include "apps/station/core/files/text_encoding.h"

#include "platform/base/utf8.h"

namespace {
constexpr char32_t Replacement = 0xFFFD;

bool isSurrogate(char32_t code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

void appendUnit(std::string& out, char32_t unit)
{
    // The low byte is written first, which makes the encoding little-endian.
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}
} // namespace

size_t utf16Units(wchar_t character)
{
    const auto code = static_cast<char32_t>(character);
    return code >= 0x10000 && code <= 0x10FFFF ? 2 : 1;
}

std::string toUtf16le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t character : text) {
        char32_t code = static_cast<char32_t>(character);
        // A wide value past U+10FFFF, or a lone surrogate, cannot be encoded, so it becomes
        // U+FFFD.
        if (code > 0x10FFFF || isSurrogate(code))
            code = Replacement;
        if (code < 0x10000) {
            appendUnit(out, code);
        } else {
            // U+1F600 gives 0xF600, so the high unit is 0xD800+0x3D=0xD83D and the low unit is
            // 0xDC00+0x200=0xDE00.
            code -= 0x10000;
            appendUnit(out, 0xD800 + (code >> 10));
            appendUnit(out, 0xDC00 + (code & 0x3FF));
        }
    }
    return out;
}

std::wstring fromUtf16le(const unsigned char* bytes, size_t length)
{
    std::wstring text;
    // An odd trailing byte is ignored.
    const size_t units = length / 2;
    text.reserve(units);
    auto unitAt = [bytes](size_t i) { return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (size_t i = 0; i < units; ++i) {
        const char32_t unit = unitAt(i);
        // A high surrogate is combined only when a low surrogate follows. Otherwise it falls
        // through and becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        text += static_cast<wchar_t>(isSurrogate(unit) ? Replacement : unit);
    }
    return text;
}

std::string toUtf8(std::wstring_view text)
{
    return platform::utf8::fromWide(text);
}

std::wstring fromUtf8(std::string_view text)
{
    return platform::utf8::toWide(text);
}
