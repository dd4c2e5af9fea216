/*
 * Builds per-channel folder paths under a media path through one helper, which checks the channel
 * range and writes the number with two digits.
 */
#include "apps/station/core/config/media_folder_layout.h"

namespace MediaFolderLayout {
namespace {
std::wstring channelFolder(const std::wstring& mediaPath, int channel, const wchar_t* leaf)
{
    if (channel < FirstChannel || channel > LastChannel)
        return {};
    // Channel 7 gives "07" and 36 gives "36"; the range check keeps the number within two digits.
    const wchar_t digits[] = {static_cast<wchar_t>(L'0' + channel / 10),
                              static_cast<wchar_t>(L'0' + channel % 10), L'\0'};
    return mediaPath + L"/" + digits + L"/" + leaf;
}
} // namespace

std::wstring videoFolder(const std::wstring& mediaPath, int channel)
{
    return channelFolder(mediaPath, channel, L"video");
}

std::wstring snapshotFolder(const std::wstring& mediaPath, int channel)
{
    return channelFolder(mediaPath, channel, L"snapshot");
}

} // namespace MediaFolderLayout
