/*
 * Small path and time helpers. getCurrentDir copies the current directory into a static buffer.
 * splitPath cuts a path at its last '/', and createEmptyFile uses it to create a file's parent
 * folders first. fileTimeToTime converts 100-nanosecond intervals counted from 1601 to Unix
 * seconds.
 */
#include "apps/station/core/files/path_helpers.h"

#include <cwchar>

#include "platform/base/files.h"
#include "platform/base/utf8.h"
#include "shared/text_helpers.h"

namespace {
constexpr size_t CurrentDirCapacity = 256;
constexpr uint64_t IntervalsPerSecond = 10'000'000;
constexpr int64_t SecondsFrom1601To1970 = 11'644'473'600;
} // namespace

const wchar_t* getCurrentDir()
{
    // One extra element for the terminator, so the 256 characters wcsncat may append always fit.
    static wchar_t buffer[CurrentDirCapacity + 1];
    std::unique_ptr<wchar_t[]> wide(newWideString(platform::fs::currentDirectory().c_str()));
    // Resets the buffer, so wcsncat appends to empty text instead of to the previous call's
    // result.
    buffer[0] = L'\0';
    if (wide)
        std::wcsncat(buffer, wide.get(), CurrentDirCapacity);
    return buffer;
}

std::unique_ptr<PathParts> splitPath(const wchar_t* path)
{
    if (isEmptyWide(path))
        return nullptr;
    const std::wstring text(path);
    auto parts = std::make_unique<PathParts>();
    const size_t slash = text.rfind(L'/');
    if (slash == std::wstring::npos) {
        parts->fileName = text;
    } else {
        // A slash at index 0 means the file sits in the root, so the folder is "/" rather than
        // empty.
        parts->folder = slash == 0 ? L"/" : text.substr(0, slash);
        parts->fileName = text.substr(slash + 1);
    }
    return parts;
}

bool createEmptyFile(const wchar_t* path)
{
    auto parts = splitPath(path);
    if (!parts)
        return false;
    if (!parts->folder.empty())
        createDirectoryPath(parts->folder.c_str());
    return platform::fs::createNewFile(platform::utf8::fromWide(path));
}

std::time_t fileTimeToTime(const FileTime* fileTime)
{
    if (!fileTime)
        return 0;
    // Dividing first drops the sub-second remainder. 116444736000000000 gives 11644473600, minus
    // the same offset, which is 0.
    return static_cast<std::time_t>(static_cast<int64_t>(fileTime->intervals / IntervalsPerSecond) -
                                    SecondsFrom1601To1970);
}
