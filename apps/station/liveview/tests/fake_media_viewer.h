#pragma once

#include "platform/com/types.h"

// The recording stand-in for the media-viewer control (library liveview_fake_media_viewer).
namespace fake_media_viewer {

// {5B0E7C21-3A44-4E0B-9C7A-2F61D8E4B913}
inline constexpr platform::com::CLSID clsid{
    0x5B0E7C21, 0x3A44, 0x4E0B, {0x9C, 0x7A, 0x2F, 0x61, 0xD8, 0xE4, 0xB9, 0x13}};

// Get: the calls received since the last get, one a line ("put MediaType(\"udp\")",
// "SetRecLimit(1,60)", "get status()"); the log is then emptied.
inline constexpr platform::com::DISPID logId = 0x7F000001;
// Put: the value every later method call and property get answers (empty at first).
inline constexpr platform::com::DISPID answerId = 0x7F000002;
// Method (member DISPID, value): the value that member answers from now on, instead of the one above.
inline constexpr platform::com::DISPID memberAnswerId = 0x7F000003;
// Put: milliseconds each SetAudioTransmitData takes; it is logged as
// "SetAudioTransmitData(<byte count>:<first sample>)".
inline constexpr platform::com::DISPID transmitDelayId = 0x7F000004;
// Put TRUE: a later Stop waits until FALSE is put (from another thread) before it answers.
inline constexpr platform::com::DISPID stopGateId = 0x7F000006;
// Call (event DISPID, the event's arguments...): the control fires that event to its sinks on the
// calling thread.
inline constexpr platform::com::DISPID fireId = 0x7F000005;

// The control's event interface, _IMediaViewerEvents.
inline constexpr platform::com::IID eventInterface{
    0xAB527A0C, 0x79AB, 0x46D5, {0xB7, 0xA8, 0x21, 0xF1, 0x39, 0xDB, 0xDA, 0x56}};

// When this environment variable names a file, every control window created appends its control
// id to it, one a line.
inline constexpr const char* windowJournalVariable = "FAKE_MEDIA_VIEWER_WINDOWS";

} // namespace fake_media_viewer
