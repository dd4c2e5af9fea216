#include "shared/folder_chooser.h"

#include <cwchar>
#include <memory>
#include <string>

#include "platform/base/files.h"
#include "platform/ui/folder_dialog.h"
#include "shared/text_helpers.h"

namespace {
constexpr size_t MaximumStartFolderLength = 518;
} // namespace

bool chooseFolder(QWidget* owner, const wchar_t* startFolder, wchar_t* buffer, int length)
{
    if (!buffer || length < FolderBufferLength)
        return false;
    buffer[0] = L'\0';

    std::string start;
    if (!isEmptyWide(startFolder)) {
        std::unique_ptr<char[]> narrow(newNarrowString(
            std::wstring(startFolder, wcsnlen(startFolder, MaximumStartFolderLength)).c_str()));
        start = narrow.get();
    } else {
        start = platform::fs::currentDirectory();
    }

    const auto chosen = platform::ui::browseForFolder(owner, start);
    if (!chosen)
        return false;
    std::unique_ptr<wchar_t[]> wide(newWideString(chosen->c_str()));
    if (!wide || std::wcslen(wide.get()) >= static_cast<size_t>(length))
        return false;
    std::wcscpy(buffer, wide.get());
    return true;
}
