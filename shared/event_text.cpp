#include "shared/event_text.h"

#include <algorithm>
#include <ctime>

namespace {

// Length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when invalid.
size_t decodeUtf8(std::string_view bytes, char32_t& codePoint)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

constexpr wchar_t kSeparator = L'|';
constexpr wchar_t kStandIn = L'?';

// A NUL would end the text where readers take it as a C string, a '|' would split an item.
wchar_t characterOf(int32_t field)
{
    const auto character = static_cast<wchar_t>(eventCharacter(field));
    return character == kSeparator || character == L'\0' ? kStandIn : character;
}

} // namespace

std::wstring decodeCameraText(std::string_view bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t codePoint = 0;
        size_t used = decodeUtf8(bytes, codePoint);
        if (used == 0) {
            codePoint = static_cast<unsigned char>(bytes[0]);
            used = 1;
        }
        text.push_back(static_cast<wchar_t>(codePoint));
        bytes.remove_prefix(used);
    }
    return text;
}

std::optional<std::wstring> formatEventText(const EventRecord& record)
{
    const std::time_t when = record.Timestamp;
    std::tm utc{};
    if (gmtime_r(&when, &utc) == nullptr)
        return std::nullopt;

    constexpr size_t kMaxNameCharacters = 32;
    std::wstring text = decodeCameraText(eventName(record)).substr(0, kMaxNameCharacters);
    std::replace(text.begin(), text.end(), kSeparator, kStandIn);
    const auto item = [&text](const std::wstring& value) {
        text += L"||";
        text += value;
    };
    item(std::wstring(1, characterOf(record.Type)));
    item({characterOf(record.HWInputsP1), characterOf(record.HWInputsP2), characterOf(record.HWInputsP3),
          characterOf(record.HWInputsP4)});
    item(std::to_wstring(record.SWInputSource));
    item(std::to_wstring(record.SWInputChannel));
    item(std::wstring(1, characterOf(record.SWInputStatus)));
    item(std::to_wstring(utc.tm_year + 1900));
    item(std::to_wstring(utc.tm_mon + 1));
    item(std::to_wstring(utc.tm_mday));
    item(std::to_wstring(utc.tm_hour));
    item(std::to_wstring(utc.tm_min));
    item(std::to_wstring(utc.tm_sec));
    item(std::to_wstring(record.Microseconds / 1000));
    return text;
}
