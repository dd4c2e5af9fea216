#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "apps/station/liveview/tests/fake_media_viewer.h"
#include "apps/station/liveview/viewer.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"

// The test's side of the stand-in control (FAKE_MEDIA_VIEWER_LIBRARY).
namespace fake_media_viewer {

// Registers the stand-in under the control's ProgID in the current registry file.
inline void registerControl()
{
    void* library = ::dlopen(FAKE_MEDIA_VIEWER_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto registerServer =
        reinterpret_cast<platform::com::HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), platform::com::S_OK);
}

// The calls the viewer's control received since the last look.
inline std::wstring calls(KLV::Viewer& viewer)
{
    platform::com::Variant log;
    platform::com::getProperty(viewer.hostedControl()->dispatch(), logId, &log);
    return std::wstring(platform::com::bstrText(log.bstrVal));
}

inline void answer(KLV::Viewer& viewer, const platform::com::Variant& value)
{
    platform::com::putProperty(viewer.hostedControl()->dispatch(), answerId, value);
}

// While closed, the viewer's control holds every Stop until the gate opens.
inline void closeStopGate(KLV::Viewer& viewer, bool closed)
{
    platform::com::putProperty(viewer.hostedControl()->dispatch(), stopGateId,
                               platform::com::Variant::boolean(closed));
}

static_assert(eventInterface == KLV::Viewer::EventInterface);

// The viewer's control fires the event on the calling thread.
template <typename... Arguments>
void fire(KLV::Viewer& viewer, platform::com::DISPID event, const Arguments&... arguments)
{
    platform::com::Variant ignored;
    EXPECT_EQ(platform::com::callMethod(viewer.hostedControl()->dispatch(), fireId, &ignored,
                                        platform::com::Variant(int32_t(event)), arguments...),
              platform::com::S_OK);
}

// What one member of the viewer's control answers from now on.
inline void answerFor(KLV::Viewer& viewer, platform::com::DISPID member, const platform::com::Variant& value)
{
    platform::com::Variant ignored;
    platform::com::callMethod(viewer.hostedControl()->dispatch(), memberAnswerId, &ignored,
                              platform::com::Variant(static_cast<int32_t>(member)), value);
}

inline void setTransmitDelay(KLV::Viewer& viewer, int32_t milliseconds)
{
    platform::com::putProperty(viewer.hostedControl()->dispatch(), transmitDelayId,
                               platform::com::Variant(milliseconds));
}

} // namespace fake_media_viewer
