#include "shared/event_record.h"
#include "shared/event_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int32_t int32At(const EventRecord& record, size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + offset, sizeof value);
    return value;
}

TEST(EventRecordTest, DefaultRecordHoldsEveryDefaultAtItsOffset)
{
    struct Field {
        size_t offset;
        int32_t control;
        int32_t station;
    };
    const Field fields[] = {
        {0, 0, 0},    {4, -1, -1},    {8, 'T', 'T'},  {12, 0, 0},     {44, 1, 1},     {48, 0, 0},
        {52, 3, 3},   {56, 'x', 'x'}, {60, 'x', 'x'}, {64, 'x', 'x'}, {68, 'x', 'x'}, {72, 0, 0},
        {76, -1, -1}, {80, 'x', 'x'}, {84, 1, 1},     {112, 1, 1},    {116, 0, 0},    {148, 0, 0},
        {152, 0, 0},  {160, 0, 0},    {164, 0, 0},    {168, 24, 24},  {172, 0, 0},    {192, 0, 0},
        {196, 0, 0},  {204, 1, 1},    {208, 0, 0},    {216, 0, 0},    {220, 0, 0},    {228, 0, 0},
        {232, 0, 0},  {236, 0, 10},   {240, 0, 0},    {244, 0, 0},    {248, 0, 0},    {252, 0, 0},
        {256, 0, 0},  {288, 0, 0},    {320, 0, 0},    {324, 0, 0},    {328, 0, 0},    {332, -1, -1},
    };
    const EventRecord control = makeDefaultEventRecord(EventRecordOwner::Control);
    const EventRecord station = makeDefaultEventRecord(EventRecordOwner::Station);
    for (const Field& field : fields) {
        SCOPED_TRACE("offset " + std::to_string(field.offset));
        EXPECT_EQ(int32At(control, field.offset), field.control);
        EXPECT_EQ(int32At(station, field.offset), field.station);
    }
    // Only BestEffortDuration tells the two variants apart.
    EventRecord adjusted = station;
    adjusted.BestEffortDuration = 0;
    EXPECT_EQ(std::memcmp(&adjusted, &control, sizeof control), 0);
}

struct TextCase {
    const char* label;
    std::string name; // bytes copied into Name, up to 32 and without a NUL when 32
    int32_t pins[4];
    int32_t source, channel, status;
    int32_t timestamp, microseconds;
    std::wstring expected;
};

TEST(EventTextTest, FormatsThirteenItems)
{
    const int32_t kMarch5th2009 = 1236262029; // 2009-03-05 14:07:09 UTC
    const std::string name32(32, 'N');
    const TextCase cases[] = {
        {"alarm input",
         "Door",
         {'1', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         kMarch5th2009,
         250000,
         L"Door||T||1xxx||0||-1||x||2009||3||5||14||7||9||250"},
        {"empty name",
         "",
         {'x', 'x', 'x', 'x'},
         3,
         1,
         '1',
         0,
         0,
         L"||T||xxxx||3||1||1||1970||1||1||0||0||0||0"},
        {"last microsecond",
         "M",
         {'x', 'x', 'x', 'x'},
         3,
         0,
         '0',
         0,
         999999,
         L"M||T||xxxx||3||0||0||1970||1||1||0||0||0||999"},
        {"32-byte name without NUL",
         name32,
         {'0', '1', '2', 'x'},
         5,
         2,
         '1',
         kMarch5th2009,
         0,
         std::wstring(32, L'N') + L"||T||012x||5||2||1||2009||3||5||14||7||9||0"},
        {"UTF-8 name",
         "T\xC3\xBCr",
         {'x', 'x', 'x', 'x'},
         1,
         -1,
         'x',
         0,
         0,
         L"T\u00FCr||T||xxxx||1||-1||x||1970||1||1||0||0||0||0"},
        {"Latin-1 name",
         "T\xFCr",
         {'x', 'x', 'x', 'x'},
         1,
         -1,
         'x',
         0,
         0,
         L"T\u00FCr||T||xxxx||1||-1||x||1970||1||1||0||0||0||0"},
        // Readers split the text at "|": a record cannot shift its items.
        {"separators in the name",
         "||T||xxxx||1||2",
         {'1', '1', '1', '1'},
         INT32_MIN,
         -1,
         '1',
         0,
         0,
         L"??T??xxxx??1??2||T||1111||-2147483648||-1||1||1970||1||1||0||0||0||0"},
        {"separators in the pins and status",
         "Door|",
         {'|', '|', '1', 'x'},
         3,
         0,
         '|',
         0,
         0,
         L"Door?||T||??1x||3||0||?||1970||1||1||0||0||0||0"},
        // Readers may end the text at a NUL: a character whose low byte is 0 cannot end it.
        {"zero bytes in the pins and status",
         "Door",
         {0x00, 0x100, '1', 'x'},
         2,
         0,
         0x100,
         0,
         0,
         L"Door||T||??1x||2||0||?||1970||1||1||0||0||0||0"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
        std::memcpy(record.Name, c.name.data(), std::min(c.name.size(), sizeof record.Name));
        // A neighbour right after Name that must not leak into the text.
        record.Enabled = 'Z';
        record.HWInputsP1 = c.pins[0];
        record.HWInputsP2 = c.pins[1];
        record.HWInputsP3 = c.pins[2];
        record.HWInputsP4 = c.pins[3];
        record.SWInputSource = c.source;
        record.SWInputChannel = c.channel;
        record.SWInputStatus = c.status;
        record.Timestamp = c.timestamp;
        record.Microseconds = c.microseconds;
        const auto text = formatEventText(record);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
    }
    EventRecord separatorType = makeDefaultEventRecord(EventRecordOwner::Control);
    separatorType.Type = '|';
    EXPECT_EQ(formatEventText(separatorType), L"||?||xxxx||0||-1||x||1970||1||1||0||0||0||0");
    EventRecord zeroByteType = makeDefaultEventRecord(EventRecordOwner::Control);
    zeroByteType.Type = 0x100;
    EXPECT_EQ(formatEventText(zeroByteType), L"||?||xxxx||0||-1||x||1970||1||1||0||0||0||0");
}

TEST(EventTextTest, CameraTextDecoderKeepsEveryByte)
{
    // Truncated, overlong and surrogate sequences are taken byte by byte as Latin-1.
    EXPECT_EQ(decodeCameraText("a\xE2\x82"), L"a\u00E2\u0082");
    EXPECT_EQ(decodeCameraText("\xC0\xAF"), L"\u00C0\u00AF");
    EXPECT_EQ(decodeCameraText("\xED\xA0\x80"), L"\u00ED\u00A0\u0080");
    EXPECT_EQ(decodeCameraText("\xE2\x82\xAC\xF0\x9F\x93\xB7"), L"\u20AC\U0001F4F7");
}

TEST(EventRecordTest, SetNameKeepsTerminator)
{
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    setEventName(record, std::string(40, 'q'));
    EXPECT_EQ(eventName(record), std::string(31, 'q'));
    // 30 ASCII bytes and a two-byte character would take 32: the character goes whole.
    setEventName(record, std::string(30, 'q') + "\xC3\xA9");
    EXPECT_EQ(eventName(record), std::string(30, 'q'));
    setEventName(record, std::string(29, 'q') + "\xC3\xA9x");
    EXPECT_EQ(eventName(record), std::string(29, 'q') + "\xC3\xA9");
}

} // namespace
