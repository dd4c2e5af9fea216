#pragma once

#include "apps/station/core/app/station_parts.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace KLV {

// The audio-upload groups: named sets of channels that talk-back reaches together, in the code-unit
// order of their names. A group's membership text has one character per channel, '1' when channel
// i + 1 belongs to it. Stored in the configuration file as sections BROADCAST00, BROADCAST01, ...
// with the keys GroupName and GroupCHs. Every operation holds the table's lock: any thread.
class AudioUploadGroupTable : public AudioUploadGroups {
public:
    static constexpr int32_t kChannelCount = 36;
    // The most groups the operator can add; loading has no limit.
    static constexpr int32_t kMaxGroups = 100;

    int32_t getGroupCount() const override;
    std::wstring getGroupName(int32_t index) const override;
    std::wstring getGroupChannels(const std::wstring& name) const override;
    bool hasGroup(const std::wstring& name) const;
    // Replaces the membership of the group, or adds the group; true.
    bool setGroup(const std::wstring& name, const std::wstring& channels);
    // False when there is no such group.
    bool removeGroup(const std::wstring& name);

    // Adds the groups of the configuration of that name (null: the current one) to the table, up to the
    // first section without a name. False when the file cannot be found.
    bool loadGroups(const wchar_t* configName);
    // Writes the table as BROADCAST00 on and deletes the sections of removed groups, in one rewrite of the
    // file; false, leaving the file as it was, when it cannot be written.
    bool saveGroups(const wchar_t* configName) const;

    // A name the operator may give a group: not empty, no blanks at its ends (a stored name is read
    // back trimmed, and an empty one ends the loading of groups), and no line break.
    static bool isAcceptableName(const std::wstring& name);
    // Whether channel (1 to 36) belongs to the group of that membership text; a missing character is '0'.
    static bool isMember(const std::wstring& channels, int32_t channel);
    // The membership text padded to 36 characters with '0', with channel's character set.
    static std::wstring withMember(std::wstring channels, int32_t channel, bool member);

private:
    mutable std::mutex mutex_;
    std::map<std::wstring, std::wstring> groups_;
};

} // namespace KLV
