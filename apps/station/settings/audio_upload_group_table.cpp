/*
 * Keeps the audio-upload groups in a map from name to membership text, guarded by one mutex.
 * Lookup by index walks the map, so index 0 is the group with the smallest name. setGroup and
 * removeGroup change only the map; saveGroups writes the whole table to the configuration file's
 * BROADCASTnn sections. loadGroups adds to the current table rather than replacing it. Static
 * helpers check group names and read or change one channel's character in a membership text.
 */
#include "apps/station/settings/audio_upload_group_table.h"

#include "apps/station/core/config/configuration_file.h"

#include <cwchar>

namespace KLV {

namespace {

std::wstring sectionOf(int32_t index)
{
    wchar_t section[32];
    // The number has at least two digits: 7 gives BROADCAST07 and 123 gives BROADCAST123.
    std::swprintf(section, std::size(section), L"BROADCAST%02d", index);
    return section;
}

} // namespace

int32_t AudioUploadGroupTable::getGroupCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(groups_.size());
}

std::wstring AudioUploadGroupTable::getGroupName(int32_t index) const
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(groups_.size()))
        return {};
    // Walks index steps from the first entry, in name order; an index out of range returns an
    // empty name.
    return std::next(groups_.begin(), index)->first;
}

std::wstring AudioUploadGroupTable::getGroupChannels(const std::wstring& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = groups_.find(name);
    return found == groups_.end() ? std::wstring() : found->second;
}

bool AudioUploadGroupTable::hasGroup(const std::wstring& name) const
{
    std::lock_guard lock(mutex_);
    return groups_.contains(name);
}

bool AudioUploadGroupTable::setGroup(const std::wstring& name, const std::wstring& channels)
{
    std::lock_guard lock(mutex_);
    // Adds the group or overwrites its membership, so the result is true in every case.
    groups_[name] = channels;
    return true;
}

bool AudioUploadGroupTable::removeGroup(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    // erase returns how many entries it removed, which is 0 or 1 for a map.
    return groups_.erase(name) != 0;
}

bool AudioUploadGroupTable::loadGroups(const wchar_t* configName)
{
    const std::optional<ConfigurationFile> file = ConfigurationFile::open(configName);
    if (!file)
        return false;
    const auto batch = file->readBatch();
    // Sections are read from BROADCAST00 upward until one has an empty GroupName, so a gap ends
    // loading: when BROADCAST04 is missing, BROADCAST05 is never read.
    for (int32_t index = 0;; ++index) {
        const std::wstring section = sectionOf(index);
        const std::wstring name = file->readString(section.c_str(), L"GroupName", L"", 255);
        if (name.empty())
            break;
        // setGroup takes the lock once per group; a name found twice keeps the later membership.
        setGroup(name, file->readString(section.c_str(), L"GroupCHs", L"", 255));
    }
    return true;
}

bool AudioUploadGroupTable::saveGroups(const wchar_t* configName) const
{
    const std::optional<ConfigurationFile> file = ConfigurationFile::open(configName);
    if (!file)
        return false;
    // Writes go through batch and take effect only at commit, whose result is returned.
    platform::profile::WriteBatch batch(file->path().c_str());
    std::lock_guard lock(mutex_);
    // Groups are renumbered from 00 in name order, so after a removal the later names move down
    // one section.
    int32_t index = 0;
    for (const auto& [name, channels] : groups_) {
        const std::wstring section = sectionOf(index++);
        file->writeString(section.c_str(), L"GroupName", name);
        file->writeString(section.c_str(), L"GroupCHs", channels);
    }
    // Deletes every section from the group count up to BROADCAST99; with 3 groups, BROADCAST03 to
    // BROADCAST99 go. A table that holds 100 or more groups deletes none.
    for (; index < kMaxGroups; ++index)
        platform::profile::writeString(sectionOf(index).c_str(), nullptr, nullptr, file->path().c_str());
    return batch.commit();
}

bool AudioUploadGroupTable::isAcceptableName(const std::wstring& name)
{
    // Only space and tab count as blanks, so "a b" is accepted and " a" is refused.
    const auto isBlank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    return !name.empty() && !isBlank(name.front()) && !isBlank(name.back()) &&
           name.find_first_of(L"\r\n") == std::wstring::npos;
}

bool AudioUploadGroupTable::isMember(const std::wstring& channels, int32_t channel)
{
    // Channel 1 reads character 0. A short text, a channel outside the range, or any character
    // other than '1' means not a member.
    return channel >= 1 && channel <= static_cast<int32_t>(channels.size()) && channels[channel - 1] == L'1';
}

std::wstring AudioUploadGroupTable::withMember(std::wstring channels, int32_t channel, bool member)
{
    // A text longer than 36 characters keeps its extra characters. For a channel outside 1 to 36,
    // only the padding is applied. For example, "1" with channel 3 set to true becomes "101"
    // followed by 33 '0' characters.
    if (channels.size() < kChannelCount)
        channels.resize(kChannelCount, L'0');
    if (channel >= 1 && channel <= kChannelCount)
        channels[channel - 1] = member ? L'1' : L'0';
    return channels;
}

} // namespace KLV
