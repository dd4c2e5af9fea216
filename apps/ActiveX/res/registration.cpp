#include "apps/ActiveX/res/registration.h"

#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "platform/base/registry.h"
#include "platform/base/utf8.h"
#include "platform/com/server.h"

namespace pavexa {

using namespace platform::com;

namespace {

const ServerClass kServer{CLSID_ZorvelMediaViewer, kProgId, kVersionIndependentProgId, kClassDescription};

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
// OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST
constexpr wchar_t kMiscStatus[] = L"131473";

struct KeyValue {
    std::wstring subkey;
    std::wstring value;
};

} // namespace

HRESULT registerControlClass(const std::string& libraryPath)
{
    const HRESULT result = registerServer(kServer, libraryPath);
    if (failed(result)) {
        return result;
    }
    const std::wstring classKey = L"HKEY_CLASSES_ROOT\\CLSID\\" + guidText(CLSID_ZorvelMediaViewer);
    const KeyValue entries[] = {
        {L"Programmable", L""},
        {L"Control", L""},
        {L"Insertable", L""},
        {L"ToolboxBitmap32", platform::utf8::toWide(libraryPath) + L", 101"},
        {L"MiscStatus", L"0"},
        {L"MiscStatus\\1", kMiscStatus},
        {L"TypeLib", guidText(LIBID_ZorvelPavexa)},
        {L"Version", L"1.0"},
    };
    for (const KeyValue& entry : entries) {
        if (!platform::registry::setString(classKey + L"\\" + entry.subkey, L"", entry.value)) {
            unregisterServer(kServer);
            return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT unregisterControlClass()
{
    return unregisterServer(kServer);
}

} // namespace pavexa
