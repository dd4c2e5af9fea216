#pragma once

#include <string>

// Under a media path, channel n (1 to 36) records into <media path>/NN/video and keeps its
// snapshots in <media path>/NN/snapshot, NN being the channel number with two digits.
namespace MediaFolderLayout {

inline constexpr int FirstChannel = 1;
inline constexpr int LastChannel = 36;

// Empty for a channel outside 1 to 36.
std::wstring videoFolder(const std::wstring& mediaPath, int channel);
std::wstring snapshotFolder(const std::wstring& mediaPath, int channel);

} // namespace MediaFolderLayout
