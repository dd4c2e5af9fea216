#pragma once

#include <string>

// The per-user data folder, $HOME/Dacro36, and its sub-folders:
//   etc    configuration files
//   var    "log.bin" and one sub-folder per configuration (its event database)
//   tmp    playlists of the external players and the login's file-name test
//   media  the default media path
namespace UserDataFolder {

inline constexpr wchar_t Etc[] = L"etc";
inline constexpr wchar_t Var[] = L"var";
inline constexpr wchar_t Tmp[] = L"tmp";
inline constexpr wchar_t Media[] = L"media";

// $HOME followed by "/Dacro36"; empty when HOME is not set.
std::wstring root();

// base/folder/name with base/folder created (all parents too); base/folder alone for a null or
// empty name. Empty when base is empty, the folder cannot be created or the name is not a plain
// file name.
std::wstring pathIn(const std::wstring& base, const std::wstring& folder, const wchar_t* name);

} // namespace UserDataFolder

// True for a name that can only designate an entry of the folder it is joined to: not empty, at
// most 255 characters, no '/' or '\', no "..", not starting with '.', and no control character
// (a line break would split the name wherever it is written). Configuration names from the login
// dialog or the command line must pass it.
bool isPlainFileName(const wchar_t* name);
