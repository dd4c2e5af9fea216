/*
 * Converts a channel's event definitions between EventRecord and the '|'-separated stored text.
 * format writes the nine fields in order. parse reads them back with FieldReader, which walks the
 * split fields and stops at the first missing or malformed one, leaving the rest at initRecord's
 * defaults. The softwareInputs table gives each of the eight indexes its source and area;
 * defaultRecord and defaultText both use it. Names pass through boundedUtf8 so a stored name never
 * ends in a split UTF-8 character. Character fields pass through storableCharacter so they can
 * never hold the separator.
 */
#include "apps/station/liveview/event_definition_text.h"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "apps/station/core/files/text_encoding.h"
#include "platform/ui/resources.h"

namespace EventDefinition {
namespace {

struct SoftwareInput {
    int32_t source;
    int32_t area;
};

// The table is indexed by event index 0 to 7, so its order must follow those indexes.
constexpr std::array<SoftwareInput, Count> softwareInputs = {{
    {1, -1}, // EventBoot
    {0, -1}, // EventHWInput
    {3, 0},  // EventMD1
    {3, 1},  // EventMD2
    {3, 2},  // EventMD3
    {5, 0},  // EventBD1
    {5, 1},  // EventBD2
    {5, 2},  // EventBD3
}};

constexpr wchar_t DefaultNameFormat[] = L"ch[%d] event";

// The format with its first "%d" replaced by the number; the text is never used as a printf
// format since it comes from a language library.
std::wstring withNumber(std::wstring format, int32_t number)
{
    // Only the first %d is replaced, and a format without one comes back unchanged. For example,
    // "ch[%d] event" with 3 gives "ch[3] event".
    const size_t at = format.find(L"%d");
    if (at != std::wstring::npos)
        format.replace(at, 2, std::to_wstring(number));
    return format;
}

std::vector<std::wstring_view> splitFields(std::wstring_view text)
{
    std::vector<std::wstring_view> fields;
    size_t start = 0;
    while (true) {
        // An empty text gives one empty field, and a trailing '|' gives a final empty field;
        // "a||b" gives a, an empty field, and b.
        const size_t bar = text.find(L'|', start);
        fields.push_back(
            text.substr(start, bar == std::wstring_view::npos ? std::wstring_view::npos : bar - start));
        if (bar == std::wstring_view::npos)
            return fields;
        start = bar + 1;
    }
}

// A whole field as "%d" reads it: leading blanks, an optional sign, decimal digits.
std::optional<int32_t> parseInt(std::wstring_view field)
{
    size_t at = 0;
    while (at < field.size() && (field[at] == L' ' || field[at] == L'\t'))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == L'-' || field[at] == L'+'))
        negative = field[at++] == L'-';
    // A field of only blanks, or only a sign, has no digits and fails.
    if (at == field.size())
        return std::nullopt;
    int64_t value = 0;
    for (; at < field.size(); ++at) {
        if (field[at] < L'0' || field[at] > L'9')
            return std::nullopt;
        value = value * 10 + (field[at] - L'0');
        // Capping the magnitude at INT32_MAX + 1 prevents int64 overflow. It also lets -2147483648
        // through while rejecting any larger magnitude.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    // A positive 2147483648 passes the loop and is rejected here.
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Parses the fields in order into the record; stops at the first field that does not fit.
class FieldReader {
public:
    FieldReader(std::wstring_view text, EventRecord& record) : fields_(splitFields(text)), record_(record) {}

    bool integer(int32_t& target)
    {
        const auto field = next();
        // A bad field leaves target unchanged, so the record keeps its default.
        const auto value = field ? parseInt(*field) : std::nullopt;
        if (value)
            target = *value;
        return value.has_value();
    }
    bool characters(std::initializer_list<int32_t*> targets)
    {
        const auto field = next();
        // The field must hold exactly one character per target. The pins need four, and "xxxx"
        // sets all four to 'x'.
        if (!field || field->size() != targets.size())
            return false;
        size_t at = 0;
        for (int32_t* target : targets)
            *target = storableCharacter(static_cast<int32_t>((*field)[at++]));
        return true;
    }
    bool name()
    {
        const auto field = next();
        if (!field)
            return false;
        // The name is converted to UTF-8, cut to 31 bytes, then stored. An empty field is a valid
        // empty name.
        setEventName(record_, boundedUtf8(toUtf8(*field), MaxNameBytes));
        return true;
    }

private:
    std::optional<std::wstring_view> next()
    {
        if (index_ >= fields_.size())
            return std::nullopt;
        return fields_[index_++];
    }

    std::vector<std::wstring_view> fields_;
    size_t index_ = 0;
    EventRecord& record_;
};

wchar_t characterOf(int32_t field)
{
    return static_cast<wchar_t>(storableCharacter(field));
}

} // namespace

int32_t storableCharacter(int32_t field)
{
    // Keeps printable ASCII from 0x20 to 0x7E except '|'. For example, 'T' stays, while '|' or 0
    // becomes 'x'.
    return field >= 0x20 && field <= 0x7E && field != '|' ? field : 'x';
}

EventRecord withStorableCharacters(EventRecord record)
{
    for (int32_t* field : {&record.Type, &record.HWInputsP1, &record.HWInputsP2, &record.HWInputsP3,
                           &record.HWInputsP4, &record.SWInputStatus})
        *field = storableCharacter(*field);
    return record;
}

EventRecord initRecord()
{
    return makeDefaultEventRecord(EventRecordOwner::Station);
}

EventRecord defaultRecord(int32_t index, int32_t channelNumber)
{
    EventRecord record = initRecord();
    // Channel holds the event index, not the channel number.
    record.Channel = index;
    std::wstring nameFormat = platform::ui::loadString(NameStringId);
    // If the string resource is missing or empty, the built-in format is used.
    if (nameFormat.empty())
        nameFormat = DefaultNameFormat;
    setEventName(record, boundedUtf8(toUtf8(withNumber(nameFormat, channelNumber)), MaxNameBytes));
    record.Enabled = 0;
    record.Active = 0;
    // Indexes outside 0 to 7 keep initRecord's source and area.
    if (index >= 0 && index < Count) {
        record.SWInputSource = softwareInputs[index].source;
        record.SWInputChannel = softwareInputs[index].area;
    }
    return record;
}

std::wstring defaultText(int32_t index, int32_t channelNumber)
{
    if (index < 0 || index >= Count)
        return {};
    const SoftwareInput& input = softwareInputs[index];
    // Unlike defaultRecord, this always uses the built-in name format. For example, index 5 on
    // channel 1 gives "5|ch[1] event|T|0|xxxx|5|0|x|10".
    return std::to_wstring(index) + L"|" + withNumber(DefaultNameFormat, channelNumber) + L"|T|0|xxxx|" +
           std::to_wstring(input.source) + L"|" + std::to_wstring(input.area) + L"|x|10";
}

EventRecord parse(std::wstring_view text)
{
    EventRecord record = initRecord();
    FieldReader fields(text, record);
    // Each step needs the ones before it, as the stored format is read left to right.
    (void)(fields.integer(record.Channel) && fields.name() && fields.characters({&record.Type}) &&
           fields.integer(record.Enabled) &&
           fields.characters(
               {&record.HWInputsP1, &record.HWInputsP2, &record.HWInputsP3, &record.HWInputsP4}) &&
           fields.integer(record.SWInputSource) && fields.integer(record.SWInputChannel) &&
           fields.characters({&record.SWInputStatus}) && fields.integer(record.BestEffortDuration));
    // IncludeBestEffort is set after parsing, whatever the text held.
    record.IncludeBestEffort = 1;
    return record;
}

std::wstring format(const EventRecord& record)
{
    std::wstring text = std::to_wstring(record.Channel) + L"|" + fromUtf8(eventName(record)) + L"|" +
                        characterOf(record.Type) + L"|" + std::to_wstring(record.Enabled) + L"|" +
                        characterOf(record.HWInputsP1) + characterOf(record.HWInputsP2) +
                        characterOf(record.HWInputsP3) + characterOf(record.HWInputsP4) + L"|" +
                        std::to_wstring(record.SWInputSource) + L"|" +
                        std::to_wstring(record.SWInputChannel) + L"|" + characterOf(record.SWInputStatus) +
                        L"|" + std::to_wstring(record.BestEffortDuration);
    // The cut falls at 255 characters regardless of field boundaries, so it can drop or shorten
    // the trailing fields.
    if (text.size() > MaxTextLength)
        text.resize(MaxTextLength);
    return text;
}

std::string_view boundedUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // If the byte at maxBytes starts a character, the cut is exactly maxBytes. For "aé" (61 C3 A9)
    // with maxBytes 2, byte 2 is a continuation byte and byte 1 is not, so only "a" is kept.
    size_t length = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that was cut.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return text.substr(0, length);
}

} // namespace EventDefinition
