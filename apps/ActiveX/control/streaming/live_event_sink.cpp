/*
 * Takes each event payload from the event stream and copies its leading record out of the buffer.
 * It skips records marked dropped, normalises untyped and alarm-input records, queues them for the
 * control and writes them to a running recording. A trigger that matches a record opens an event
 * recording first, so the write that follows goes into the new file. Every path ends by asking the
 * source for the next frame.
 */
#include "apps/ActiveX/control/streaming/live_event_sink.h"

#include "apps/ActiveX/control/streaming/media_client.h"

#include <cstring>

LiveEventSink::LiveEventSink(MediaClient& client, rtsp::StreamReceiver& source)
    : LiveSink(client, source, client.eventBuffer_.get())
{
}

void LiveEventSink::continuePlaying()
{
    source_.requestFrame(buffer_, MediaClient::kEventBufferSize, *this);
}

void LiveEventSink::onFrame(const rtsp::FrameInfo& frame)
{
    // Latched once: the first payload stamped by a sender report marks the event stream
    // synchronised.
    if (!client_.eventSynchronised_ && frame.synchronisedByRtcp)
        client_.eventSynchronised_ = 1;
    // A shorter payload is no record; a longer one carries the record in its first bytes.
    if (frame.size < sizeof(EventRecord)) {
        continuePlaying();
        return;
    }
    EventRecord record;
    // Copied out, so the record can be changed without touching the receive buffer and read
    // whatever that buffer's alignment.
    std::memcpy(&record, buffer_, sizeof record);
    if (eventCharacter(record.Type) == kEventTypeDropped) {
        continuePlaying();
        return;
    }
    if (eventCharacter(record.Type) == 0)
        record.Type = kEventTypeTriggered;
    if (record.SWInputSource == static_cast<int32_t>(EventSource::AlarmInputs)) {
        record.SWInputChannel = -1;
        record.SWInputStatus = kEventAnyState;
    }
    client_.eventQueue_.push(&record);

    MediaRecorder* recorder = client_.currentRecorder();
    if (EventTriggers* triggers = client_.parts_.triggers.get()) {
        if (const std::optional<EventRecord> trigger = triggers->match(record)) {
            // A matching trigger with no recording format chosen ends here: the record stays
            // queued but is not written.
            if (!recorder) {
                continuePlaying();
                return;
            }
            recorder->openFile(true, trigger->BestEffortDuration, trigger->BestEffortInterval);
        }
    }
    // The presentation time is split into seconds and microseconds, e.g. 12345678 µs gives 12 and
    // 345678.
    if (recorder && recorder->isRecording())
        recorder->writeEvent(record, sizeof record, static_cast<int32_t>(frame.presentationTimeUs / 1000000),
                             static_cast<int32_t>(frame.presentationTimeUs % 1000000), true);
    continuePlaying();
}
