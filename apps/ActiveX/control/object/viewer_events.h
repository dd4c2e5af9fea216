#pragma once

#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "platform/com/connection_point.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

// _IMediaViewerEvents: the signature of each event and the proxy that fires them to the connected
// sinks. Every firing is checked against its signature, so a host always receives the types its
// event table promises.
namespace pavexa {

struct EventSignature {
    std::wstring_view name;
    platform::com::DISPID id;
    std::array<platform::com::VARTYPE, 5> parameters; // the first parameterCount are used
    size_t parameterCount;
};

using platform::com::VT_BOOL;
using platform::com::VT_BSTR;
using platform::com::VT_I4;
using platform::com::VT_VARIANT;

inline constexpr std::array<EventSignature, 21> kViewerEventSignatures{{
    {L"OnError", kOnError, {VT_I4, VT_BSTR}, 2},
    {L"OnNewImage", kOnNewImage, {}, 0},
    {L"OnClick", kOnClick, {VT_I4, VT_I4}, 2},
    {L"OnDoubleClick", kOnDoubleClick, {VT_I4, VT_I4}, 2},
    {L"OnMouseDown", kOnMouseDown, {VT_I4, VT_I4, VT_I4, VT_I4}, 4},
    {L"OnMouseUp", kOnMouseUp, {VT_I4, VT_I4, VT_I4, VT_I4}, 4},
    {L"OnMouseMove", kOnMouseMove, {VT_I4, VT_I4, VT_I4, VT_I4}, 4},
    {L"OnMouseWheel", kOnMouseWheel, {VT_I4, VT_I4, VT_I4, VT_I4}, 4},
    {L"OnStatusChange", kOnStatusChange, {VT_I4, VT_I4}, 2},
    {L"OnRequestResponsed", kOnRequestResponsed, {VT_I4, VT_I4, VT_BSTR}, 3},
    {L"OnMediaInfo", kOnMediaInfo, {VT_BSTR}, 1},
    {L"OnEvent", kOnEvent, {VT_BSTR}, 1},
    {L"OnReconnect", kOnReconnect, {VT_I4, VT_BOOL}, 2},
    {L"OnSpaceRecycled", kOnSpaceRecycled, {VT_BOOL}, 1},
    {L"OnMediaRecorded", kOnMediaRecorded, {VT_BSTR}, 1},
    {L"OnFullScreen", kOnFullScreen, {}, 0},
    {L"OnRecord", kOnRecord, {VT_I4}, 1},
    {L"OnSnapshot", kOnSnapshot, {VT_I4}, 1},
    {L"OnNewAudioFrame", kOnNewAudioFrame, {VT_VARIANT}, 1},
    {L"OnNewVideoFrame", kOnNewVideoFrame, {VT_VARIANT, VT_I4, VT_I4, VT_I4, VT_I4}, 5},
    {L"OnNewEventFrame", kOnNewEventFrame, {VT_BSTR}, 1},
}};

// Null for an id outside the event interface.
const EventSignature* findEventSignature(platform::com::DISPID id);

// Fires the events of one control on the calling thread (CProxy_IMediaViewerEvents).
class ViewerEvents : public platform::com::ConnectionPoint {
public:
    explicit ViewerEvents(platform::com::IConnectionPointContainer& owner)
        : ConnectionPoint(owner, DIID__IMediaViewerEvents)
    {
    }

    // arguments in declaration order. E_INVALIDARG when they do not match the event's signature
    // (a VARIANT parameter takes any argument; OnReconnect's BOOL travels as VT_I2 0 or 1).
    platform::com::HRESULT fireEvent(ViewerEvent id,
                                     std::initializer_list<const platform::com::VARIANT*> arguments);
};

} // namespace pavexa
