#include "apps/station/liveview/status_round.h"

#include <cstdio>
#include <cwchar>

#include "apps/station/core/files/text_encoding.h"
#include "platform/base/files.h"

namespace KLV {

namespace {

constexpr double BytesPerMB = 1024.0 * 1024.0;
constexpr double MBPerGB = 1024.0;

// The wide format given a UTF-8 text for its %s and a number, formatted as 8-bit text so that
// the text passes whatever the locale.
std::wstring formatWithText(const std::wstring& format, const std::string& text, double number)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, toUtf8(format).c_str(), text.c_str(), number);
    return fromUtf8(buffer);
}

} // namespace

CpuOverloadGuard::Action CpuOverloadGuard::onLoad(int32_t load, bool keyFramesOnly)
{
    Action action = Action::None;
    if (load >= OverloadPercent && counter_ == 0 && !keyFramesOnly) {
        counter_ = 1;
        action = Action::SwitchOn;
    }
    if (counter_ > 0) {
        ++counter_;
        if (counter_ >= HoldTicks && load <= RelievedPercent) {
            counter_ = 0;
            action = Action::SwitchOff;
        }
    }
    return action;
}

std::optional<MediaDisk> queryMediaDisk(const std::string& path)
{
    const std::string folder = platform::fs::nearestExisting(path);
    if (folder.empty())
        return std::nullopt;
    const auto space = platform::fs::space(folder);
    if (!space)
        return std::nullopt;
    return MediaDisk{platform::fs::mountPointOf(folder), space->totalBytes, space->freeBytes};
}

std::optional<DiskGauge> diskGauge(const MediaDisk& disk, const std::wstring& freeFormat)
{
    if (disk.totalBytes == 0 || disk.freeBytes > disk.totalBytes)
        return std::nullopt;
    const int32_t used = int32_t((disk.totalBytes - disk.freeBytes) * 100 / disk.totalBytes);
    const double freeMB = double(disk.freeBytes) / BytesPerMB;
    const bool inGB = freeMB > MBPerGB;
    std::wstring text = formatWithText(freeFormat, disk.mountPoint, inGB ? freeMB / MBPerGB : freeMB);
    text += inGB ? L" GB" : L" MB";
    return DiskGauge{used, std::move(text)};
}

std::wstring statusLine(std::time_t now, int32_t load, const std::wstring& loadFormat)
{
    std::tm local{};
    wchar_t line[160] = L"";
    if (localtime_r(&now, &local) != nullptr)
        std::wcsftime(line, std::size(line), L"%A %B %d %Y %H:%M:%S", &local);
    wchar_t loadText[64] = L"";
    std::swprintf(loadText, std::size(loadText), loadFormat.c_str(), load);
    return std::wstring(line) + loadText;
}

} // namespace KLV
