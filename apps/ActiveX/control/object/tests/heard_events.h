/*
 * Connects an event sink to a MediaViewer for the object's lifetime and writes each fired event
 * into a vector the caller owns; the sink's callback holds a reference to that vector, so the
 * vector must outlive this object. The constructor takes a reference on the sink, then finds the
 * connection point and advises it. The destructor unadvises, then releases in reverse order.
 */
#pragma once

// A host listening to a control's events, as the control's tests hear them.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "platform/com/event_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Adds each event the viewer fires to heard as "id,argument,argument..." until destroyed.
class HeardEvents {
public:
    HeardEvents(MediaViewer& viewer, std::vector<std::wstring>& heard)
        : sink_(new platform::com::EventSink(
              pavexa::DIID__IMediaViewerEvents, 5,
              [&heard](int, platform::com::DISPID id, const platform::com::EventArguments& arguments) {
                  std::wstring entry = std::to_wstring(id);
                  for (size_t i = 0; i < arguments.size(); ++i)
                      entry += L"," + arguments.text(i);
                  heard.push_back(entry);
              }))
    {
        sink_->AddRef();
        EXPECT_EQ(viewer.FindConnectionPoint(pavexa::DIID__IMediaViewerEvents, &point_), platform::com::S_OK);
        // If FindConnectionPoint fails, the failure is recorded and nothing is advised; the
        // destructor then only releases the sink.
        if (point_ != nullptr) {
            EXPECT_EQ(point_->Advise(sink_, &cookie_), platform::com::S_OK);
        }
    }
    ~HeardEvents()
    {
        if (point_ != nullptr) {
            point_->Unadvise(cookie_);
            point_->Release();
        }
        sink_->Release();
    }
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;

private:
    platform::com::EventSink* sink_;
    platform::com::IConnectionPoint* point_ = nullptr;
    uint32_t cookie_ = 0;
};
