// The control's settings file: its members and the keys the control saves by itself.
#include "apps/ActiveX/control/object/media_viewer.h"

#include <array>
#include <string>

using namespace platform::com;

namespace {

// The keys ApplyAllSavedClientCfg applies, in order, with their defaults, and the put each feeds.
struct SavedKey {
    const wchar_t* key;
    const wchar_t* fallback;
    HRESULT (MediaViewer::*put)(BSTR);
};
const std::array<SavedKey, 5> kSavedKeys{{
    {L"MediaFilePath", L"./video", &MediaViewer::put_MediaFilePath},
    {L"MediaFilePrefix", L"", &MediaViewer::put_MediaFilePrefix},
    {L"SnapshotFilePath", L"./snapshot", &MediaViewer::put_SnapshotFilePath},
    {L"SnapshotFilePrefix", L"", &MediaViewer::put_SnapshotFilePrefix},
    {L"MediaType", L"UDP", &MediaViewer::put_MediaType},
}};

} // namespace

std::wstring MediaViewer::GetClientCfgPath()
{
    return settingsFile_.path();
}

std::optional<std::wstring> MediaViewer::ReadClientCfg(std::wstring_view key, std::wstring_view def)
{
    return settingsFile_.read(key, def);
}

bool MediaViewer::WriteClientCfg(std::wstring_view key, std::wstring_view value)
{
    return settingsFile_.write(key, value);
}

bool MediaViewer::WriteClientCfgInt(std::wstring_view key, int32_t number)
{
    return settingsFile_.write(key, std::to_wstring(number));
}

bool MediaViewer::ApplyClientCfgFile()
{
    if (client_ == nullptr || !settingsFile_.exists()) {
        return false;
    }
    // With auto-save on, each put writes its key back; the lock keeps the whole pass together.
    std::lock_guard lock(settingsFile_.lock());
    for (const SavedKey& saved : kSavedKeys) {
        const Variant value(ReadClientCfg(saved.key, saved.fallback).value_or(L""));
        (this->*saved.put)(value.bstrVal);
    }
    return true;
}

void MediaViewer::autoSaveClientCfg(const wchar_t* key, std::wstring_view value)
{
    if (autoSaveClientCfg_) {
        WriteClientCfg(key, value);
    }
}

HRESULT MediaViewer::LoadClientCfg(BSTR name, BSTR* result)
{
    *result = newBstr(ReadClientCfg(bstrText(name), L"").value_or(L""));
    return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaViewer::SaveClientCfg(BSTR name, BSTR val, VARIANT_BOOL* result)
{
    *result = WriteClientCfg(bstrText(name), bstrText(val)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT MediaViewer::ApplyAllSavedClientCfg(VARIANT_BOOL* result)
{
    *result = ApplyClientCfgFile() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
