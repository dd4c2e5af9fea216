#pragma once

#include <string>

namespace KLV {

// The string of stringId with its "%s" replaced by text; formatted here rather than by printf, so
// that a translated string can never read arguments it was not given.
std::wstring formatString(int stringId, const std::wstring& text);
// The login id of the current user; empty without one.
std::wstring currentLoginId();
// logInfo of formatString(stringId, currentLoginId()).
void logWithLoginId(int stringId);

} // namespace KLV
