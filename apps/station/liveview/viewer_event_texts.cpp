#include "apps/station/liveview/viewer_event_texts.h"

#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cwctype>

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/string_ids.h"
#include "platform/ui/resources.h"

namespace KLV {

namespace {

struct KnownMessage {
    const wchar_t* contained;
    int stringId;
};

// Tried in this order.
constexpr KnownMessage knownMessages[] = {
    {L"fail to play media session, max server connections may be reached", StringId::MaxConnectionsReached},
    {L"[MediaClient::paint()] painter->paint() failed", StringId::PaintFailed},
    {L"no audio input device in the system", StringId::NoAudioInputDevice},
    {L"stop recording due to space full", StringId::RecordingStoppedSpaceFull},
    {L"there's no audio output device in the system", StringId::NoAudioOutputDevice},
    {L"fail to open audio output device", StringId::AudioOutputOpenFailed},
    {L"failed to snapshot", StringId::SnapshotFailed},
    {L"failed to change the system color depth to a proper value", StringId::ColorDepthFailed},
    {L"Your computer needs to reboot for setting a suitable display mode", StringId::RebootForDisplayMode},
};

// The control's words for why a tile's pictures are lost. What follows them (the decoder's own
// text) is kept as it came.
constexpr KnownMessage pictureLossReasons[] = {
    {L"the camera sends no pictures", StringId::NoPicturesSent},
    {L"the decoder refuses the camera's pictures", StringId::PicturesRefused},
    {L"the decoder finds the camera's pictures damaged", StringId::PicturesDamaged},
    {L"the camera's pictures are lost on the way", StringId::PicturesLostOnTheWay},
    {L"the camera's pictures come faster than they are decoded", StringId::PicturesTooFast},
};

// The whole number that text holds at offset, followed by suffix; nothing otherwise.
std::optional<int> numberFollowedBy(const std::wstring& text, size_t offset, const std::wstring& suffix,
                                    size_t& end)
{
    size_t digits = offset;
    while (digits < text.size() && digits - offset < 9 && std::iswdigit(text[digits]))
        ++digits;
    if (digits == offset || text.compare(digits, suffix.size(), suffix) != 0)
        return std::nullopt;
    end = digits + suffix.size();
    return std::stoi(text.substr(offset, digits - offset));
}

// The string of stringId, a format taking a number and maybe a text, filled in (UTF-8).
std::string formatted(int stringId, int number, const std::wstring& text = {})
{
    char line[512];
    std::snprintf(line, sizeof line, toUtf8(platform::ui::loadString(stringId)).c_str(), number,
                  toUtf8(text).c_str());
    return line;
}

// An event text's fields after its name. Pins that the text does not give stay empty.
struct EventFields {
    wchar_t type = 0;
    wchar_t pins[4] = {};
    int source = 0;
    int channel = 0;
    wchar_t status = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// Reads the fields with four pin characters, then three, two, one and none, each further form
// only when the one before did not fill all of its fields; the count the last form filled.
int parseEventFields(const wchar_t* rest, EventFields& f)
{
    int filled =
        std::swscanf(rest, L"||%lc||%lc%lc%lc%lc||%d||%d||%lc||%d||%d||%d||%d||%d||%d||%d", &f.type,
                     &f.pins[0], &f.pins[1], &f.pins[2], &f.pins[3], &f.source, &f.channel, &f.status,
                     &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.milliseconds);
    if (filled >= 15)
        return filled;
    f = {};
    filled = std::swscanf(rest, L"||%lc||%lc%lc%lc||%d||%d||%lc||%d||%d||%d||%d||%d||%d||%d", &f.type,
                          &f.pins[0], &f.pins[1], &f.pins[2], &f.source, &f.channel, &f.status, &f.year,
                          &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.milliseconds);
    if (filled >= 14)
        return filled;
    f = {};
    filled = std::swscanf(rest, L"||%lc||%lc%lc||%d||%d||%lc||%d||%d||%d||%d||%d||%d||%d", &f.type,
                          &f.pins[0], &f.pins[1], &f.source, &f.channel, &f.status, &f.year, &f.month, &f.day,
                          &f.hour, &f.minute, &f.second, &f.milliseconds);
    if (filled >= 13)
        return filled;
    f = {};
    filled = std::swscanf(rest, L"||%lc||%lc||%d||%d||%lc||%d||%d||%d||%d||%d||%d||%d", &f.type, &f.pins[0],
                          &f.source, &f.channel, &f.status, &f.year, &f.month, &f.day, &f.hour, &f.minute,
                          &f.second, &f.milliseconds);
    if (filled >= 12)
        return filled;
    f = {};
    return std::swscanf(rest, L"||%lc||||%d||%d||%lc||%d||%d||%d||%d||%d||%d||%d", &f.type, &f.source,
                        &f.channel, &f.status, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                        &f.milliseconds);
}

// The kind of a source that starts and stops: "1" starts and "0" stops, as the control's triggers
// take them; any other state is shown as it came, after the source's name.
std::wstring startOrStop(const EventFields& f, int startId, int stopId, int sourceId)
{
    if (f.status == L'1' || f.status == L'0')
        return platform::ui::loadString(f.status == L'1' ? startId : stopId);
    return platform::ui::loadString(sourceId) + L" '" + f.status + L"'";
}

std::wstring eventKind(const EventFields& f)
{
    if (f.type != L'T')
        return platform::ui::loadString(StringId::ScheduledRecordingStart);
    switch (f.source) {
    case 0: {
        std::wstring pins;
        for (wchar_t pin : f.pins) {
            if (pin != 0)
                pins += pin;
        }
        return platform::ui::loadString(StringId::AlarmInput) + L" '" + pins + L"'";
    }
    case 1:
        return platform::ui::loadString(StringId::DeviceBoot);
    case 2:
        return startOrStop(f, StringId::VideoAlive, StringId::VideoLoss, StringId::VideoSignal);
    case 3:
        return startOrStop(f, StringId::MotionStart, StringId::MotionStop, StringId::MotionDetection);
    case 4:
        return startOrStop(f, StringId::ManualRecordingStart, StringId::ManualRecordingStop,
                           StringId::ManualRecording);
    case 5:
        return platform::ui::loadString(StringId::CameraBlind);
    default:
        return platform::ui::loadString(StringId::ScheduledRecordingStart);
    }
}

// The camera's time, which it sends in UTC; nothing when a field is outside its calendar range.
std::optional<std::time_t> cameraTime(const EventFields& f)
{
    const auto within = [](int value, int first, int last) { return value >= first && value <= last; };
    if (!within(f.year, 1900, 9999) || !within(f.month, 1, 12) || !within(f.day, 1, 31) ||
        !within(f.hour, 0, 23) || !within(f.minute, 0, 59) || !within(f.second, 0, 60))
        return std::nullopt;
    std::tm utc{};
    utc.tm_year = f.year - 1900;
    utc.tm_mon = f.month - 1;
    utc.tm_mday = f.day;
    utc.tm_hour = f.hour;
    utc.tm_min = f.minute;
    utc.tm_sec = f.second;
    return timegm(&utc);
}

template <typename... Arguments> std::string formatLine(const char* format, Arguments... arguments)
{
    char line[512];
    std::snprintf(line, sizeof line, format, arguments...);
    return line;
}

} // namespace

std::wstring controlMessageText(const std::wstring& text)
{
    for (const KnownMessage& known : knownMessages) {
        if (text.find(known.contained) == std::wstring::npos)
            continue;
        const std::wstring replaced = platform::ui::loadString(known.stringId);
        return replaced.empty() ? text : replaced;
    }
    return text;
}

std::optional<PictureLossReport> pictureLossReport(const std::wstring& text)
{
    static const std::wstring lossStart = L"no picture for ";
    static const std::wstring backStart = L"pictures again after ";
    size_t end = 0;
    if (text.starts_with(backStart)) {
        const std::optional<int> seconds = numberFollowedBy(text, backStart.size(), L" s", end);
        if (!seconds || end != text.size())
            return std::nullopt;
        return PictureLossReport{true, *seconds, formatted(StringId::PicturesBack, *seconds)};
    }
    if (!text.starts_with(lossStart))
        return std::nullopt;
    const std::optional<int> seconds =
        numberFollowedBy(text, lossStart.size(), L" s, the tile shows none until one comes: ", end);
    if (!seconds)
        return std::nullopt;
    std::wstring why = text.substr(end);
    for (const KnownMessage& reason : pictureLossReasons) {
        if (why.starts_with(reason.contained)) {
            why.replace(0, std::wcslen(reason.contained), platform::ui::loadString(reason.stringId));
            break;
        }
    }
    return PictureLossReport{false, *seconds, formatted(StringId::PictureLoss, *seconds, why)};
}

std::string gatheredPictureLossesText(int losses, int seconds)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  toUtf8(platform::ui::loadString(StringId::PictureLossesGathered)).c_str(), losses, seconds);
    return line;
}

std::optional<std::string> cameraEventLine(int32_t channel, const std::wstring& eventText)
{
    const size_t separator = eventText.find(L"||");
    if (separator == std::wstring::npos)
        return std::nullopt;
    EventFields fields;
    if (parseEventFields(eventText.c_str() + separator, fields) < 11)
        return std::nullopt;
    const std::string kind = toUtf8(eventKind(fields));
    if (fields.source == 0)
        return formatLine("channel[%d] %s", channel, kind.c_str());

    std::tm local{};
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    const std::optional<std::time_t> time = cameraTime(fields);
    if (time && localtime_r(&*time, &local) != nullptr) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    return formatLine("channel[%d] %s at %02d/%02d/%02d %02d:%02d:%02d", channel, kind.c_str(), year, month,
                      day, hour, minute, second);
}

} // namespace KLV
