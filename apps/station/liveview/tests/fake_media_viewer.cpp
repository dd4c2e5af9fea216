// A stand-in for the media-viewer control: registered under the control's ProgID, it records every
// call it receives by member name and answers each method call and property get with one value the
// test chooses. The test reads and sets them through two members of its own (fake_media_viewer.h).
#include "apps/station/liveview/tests/fake_media_viewer.h"

#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/connection_point.h"
#include "platform/com/server.h"
#include "platform/ui/control_id.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>

using namespace platform::com;

namespace {

const std::map<DISPID, const wchar_t*>& memberNames()
{
    static const std::map<DISPID, const wchar_t*> names = {
        {0x00000001, L"MediaURL"},
        {0x00000004, L"Mute"},
        {0x00000006, L"MediaUsername"},
        {0x00000007, L"MediaPassword"},
        {0x00000009, L"MediaType"},
        {0x0000000F, L"status"},
        {0x00000065, L"Play"},
        {0x00000066, L"Stop"},
        {0x00000068, L"StartRecord"},
        {0x00000069, L"StopRecord"},
        {0x00000076, L"AudioTransmitStart"},
        {0x00000079, L"AudioTransmitStop"},
        {0x00000080, L"StartScheduledRecord"},
        {0x00FF0001, L"RequestService"},
        {0x00FF0004, L"Rotation"},
        {0x00FF0005, L"MediaFilePath"},
        {0x00FF0006, L"MediaFilePrefix"},
        {0x00FF0007, L"SetRecLimit"},
        {0x00FF0009, L"AudioTransEnc"},
        {0x00FF000A, L"AxC"},
        {0x00FF000C, L"SetPort"},
        {0x00FF0016, L"SnapshotFilePath"},
        {0x00FF0017, L"MediaFileFormat"},
        {0x00FF0018, L"JitterBufTime"},
        {0x00FF0019, L"SnapshotFilePrefix"},
        {0x00FF001A, L"ControlDecoding"},
        {0x00FF001F, L"GetVideoRenderInfo"},
        {0x00FF0022, L"ForceMulticast"},
        {0x00FF0024, L"EnablePopupRecord"},
        {0x00FF0025, L"EnablePopupSnapshot"},
        {0x00FF0026, L"FullScreen"},
        {0x00FF002A, L"AudioTransmitType"},
        {0x00FF002E, L"BackgroundBMP"},
        {0x00FF002F, L"ConnectingBMP"},
        {0x00FF0030, L"IsConnected"},
        {0x00FF0054, L"SetZoomInLimit"},
        {0x00FF0055, L"GetZoomInLimit"},
        {0x00FF0056, L"ConfigEventName"},
        {0x00FF0057, L"ConfigEventEnabled"},
        {0x00FF0058, L"ConfigEventActive"},
        {0x00FF0059, L"ConfigEventHWInputs"},
        {0x00FF005A, L"ConfigEventSWInput"},
        {0x00FF005B, L"ConfigEventBestEffort"},
        {0x00FF005C, L"RemoveEvent"},
        {0x00FF005D, L"SetFreeSpaceRecycle"},
        {0x00FF005E, L"SetFreeSpaceLimit"},
        {0x00FF005F, L"SetDebug"},
        {0x00FF0060, L"SetBackground"},
        {0x00FF0061, L"SetFullScreenEnabled"},
        {0x00FF0062, L"SetRenderFPSFactor"},
        {0x00FF0063, L"GetCurrentImage"},
        {0x00FF0064, L"SetAudioTransmitData"},
    };
    return names;
}

std::wstring describe(const VARIANT& value)
{
    if ((value.vt & VT_BYREF) != 0)
        return L"&";
    switch (value.vt) {
    case VT_I4:
        return std::to_wstring(value.lVal);
    case VT_I2:
        return std::to_wstring(value.iVal);
    case VT_BOOL:
        return value.boolVal == VARIANT_TRUE ? L"TRUE" : value.boolVal == VARIANT_FALSE ? L"FALSE" : L"BOOL?";
    case VT_BSTR:
        return L"\"" + std::wstring(bstrText(value.bstrVal)) + L"\"";
    default:
        return L"?";
    }
}

class FakeMediaViewer : public ComObject<IDispatch, IControlWindow, IConnectionPointContainer> {
public:
    FakeMediaViewer() { VariantInit(&answer_); }
    ~FakeMediaViewer() override { VariantClear(&answer_); }

    HRESULT GetIDsOfNames(const wchar_t* const*, uint32_t, DISPID*) override { return DISP_E_UNKNOWNNAME; }

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override
    {
        return events_.offerFor(iid, point);
    }

    HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, uint32_t*) override
    {
        if (id == fake_media_viewer::fireId && flags == DISPATCH_METHOD)
            return fire(params);
        if (id == fake_media_viewer::stopGateId && flags == DISPATCH_PROPERTYPUT) {
            std::lock_guard lock(gateMutex_);
            gateClosed_ = params->rgvarg[0].boolVal == VARIANT_TRUE;
            gateOpened_.notify_all();
            return S_OK;
        }
        if (id == StopId) {
            std::unique_lock lock(gateMutex_);
            gateOpened_.wait(lock, [this] { return !gateClosed_; });
        }
        std::lock_guard lock(mutex_);
        if (id == fake_media_viewer::logId && flags == DISPATCH_PROPERTYGET) {
            result->vt = VT_BSTR;
            result->bstrVal = newBstr(log_);
            log_.clear();
            return S_OK;
        }
        if (id == fake_media_viewer::answerId && flags == DISPATCH_PROPERTYPUT) {
            return VariantCopy(&answer_, &params->rgvarg[0]);
        }
        if (id == fake_media_viewer::memberAnswerId && params != nullptr && params->cArgs == 2) {
            return VariantCopy(&memberAnswers_[params->rgvarg[1].lVal], &params->rgvarg[0]);
        }
        if (id == fake_media_viewer::transmitDelayId && flags == DISPATCH_PROPERTYPUT) {
            transmitDelayMs_ = params->rgvarg[0].lVal;
            return S_OK;
        }
        const auto name = memberNames().find(id);
        if (name == memberNames().end())
            return DISP_E_MEMBERNOTFOUND;
        const wchar_t* kind = flags == DISPATCH_PROPERTYPUT   ? L"put "
                              : flags == DISPATCH_PROPERTYGET ? L"get "
                                                              : L"";
        std::wstring line = kind + std::wstring(name->second) + L"(";
        if (id == kSetAudioTransmitData && params != nullptr && params->cArgs == 1)
            line += describeFrame(params->rgvarg[0]);
        else
            for (uint32_t i = params != nullptr ? params->cArgs : 0; i > 0; --i) {
                line += describe(params->rgvarg[i - 1]);
                if (i > 1)
                    line += L",";
            }
        log_ += line + L")\n";
        if (id == kSetAudioTransmitData && transmitDelayMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(transmitDelayMs_));
        if (flags != DISPATCH_PROPERTYPUT && result != nullptr) {
            const auto own = memberAnswers_.find(id);
            return VariantCopy(result, own != memberAnswers_.end() ? &own->second : &answer_);
        }
        return S_OK;
    }

    HRESULT CreateWindow(QWidget* parent, int32_t controlId, QWidget** window) override
    {
        if (window == nullptr || parent == nullptr)
            return E_POINTER;
        window_ = new QWidget(parent);
        platform::ui::setControlId(window_, controlId);
        *window = window_;
        // A test watching the host from another process learns here that the controls are placed.
        if (const char* journal = std::getenv(fake_media_viewer::windowJournalVariable))
            std::ofstream(journal, std::ios::app) << controlId << '\n';
        return S_OK;
    }
    HRESULT DestroyWindow() override
    {
        delete window_.data();
        return S_OK;
    }

private:
    // The first argument is the event's DISPID, the others its arguments (DISPPARAMS reversed).
    HRESULT fire(DISPPARAMS* params)
    {
        if (params == nullptr || params->cArgs == 0 || params->cArgs > ConnectionPoint::maxEventArguments + 1)
            return E_INVALIDARG;
        const uint32_t count = params->cArgs - 1;
        const VARIANT* arguments[ConnectionPoint::maxEventArguments] = {};
        for (uint32_t i = 0; i < count; ++i)
            arguments[i] = &params->rgvarg[count - 1 - i];
        return events_.fire(params->rgvarg[count].lVal, std::span<const VARIANT* const>(arguments, count));
    }

    static constexpr DISPID StopId = 0x00000066;
    static constexpr DISPID kSetAudioTransmitData = 0x00FF0064;

    ConnectionPoint events_{*this, fake_media_viewer::eventInterface};
    std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool gateClosed_ = false;

    // The talk-back frame a host hands over by reference: byte count and first sample.
    static std::wstring describeFrame(const VARIANT& value)
    {
        if (value.vt != (VT_BYREF | VT_UI1) || value.pbVal == nullptr)
            return L"?";
        const int16_t* samples = nullptr;
        int32_t bytes = 0;
        std::memcpy(&samples, value.pbVal, sizeof samples);
        std::memcpy(&bytes, value.pbVal + sizeof samples, sizeof bytes);
        return std::to_wstring(bytes) + L":" +
               (samples != nullptr && bytes >= 2 ? std::to_wstring(samples[0]) : L"-");
    }

    std::mutex mutex_;
    std::wstring log_;
    VARIANT answer_;
    std::map<DISPID, Variant> memberAnswers_;
    int32_t transmitDelayMs_ = 0;
    QPointer<QWidget> window_;
};

const ServerClass server{fake_media_viewer::clsid, L"ZorvelPavexa.ZorvelMediaViewer.1",
                         L"ZorvelPavexa.ZorvelMediaViewer", L"ZorvelMediaViewer Class"};

} // namespace

ZV_COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    return getClassObject<FakeMediaViewer>(clsid, fake_media_viewer::clsid, iid, object);
}

ZV_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return canUnloadNow();
}

ZV_COM_EXPORT HRESULT DllRegisterServer()
{
    return registerServer(server, libraryPathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

ZV_COM_EXPORT HRESULT DllUnregisterServer()
{
    return unregisterServer(server);
}
