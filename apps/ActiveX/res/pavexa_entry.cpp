// The entries of the control library libpavexa.so.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "apps/ActiveX/control/streaming/client_sound.h"
#include "apps/ActiveX/control/streaming/client_uploaders.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/res/pavexa_strings.h"
#include "apps/ActiveX/res/registration.h"
#include "platform/com/class_factory.h"
#include "platform/com/server.h"

using namespace platform::com;

namespace {

ViewerEnvironment libraryEnvironment()
{
    ViewerEnvironment environment;
    environment.libraryName = pavexa::loadLibraryString(pavexa::kLibraryNameString);
    environment.makeClient = [] {
        MediaClientParts parts;
        parts.makeAudioOutput = makeClientSound;
        parts.microphoneUploader = makeMicrophoneUploader();
        parts.hostFedUploader = makeHostFedUploader();
        return MediaClient::create(0, std::move(parts));
    };
    return environment;
}

// The class the library serves: a control in the library's environment.
class ZorvelMediaViewer : public MediaViewer {
public:
    ZorvelMediaViewer() : MediaViewer(libraryEnvironment()) {}
};

} // namespace

ZV_COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    return getClassObject<ZorvelMediaViewer>(clsid, pavexa::CLSID_ZorvelMediaViewer, iid, object);
}

ZV_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return canUnloadNow();
}

ZV_COM_EXPORT HRESULT DllRegisterServer()
{
    return pavexa::registerControlClass(libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

ZV_COM_EXPORT HRESULT DllUnregisterServer()
{
    return pavexa::unregisterControlClass();
}
