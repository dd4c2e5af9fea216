#pragma once

// Hosted controls that record streams, each stream by two controls at once: one to MP4 and one
// to AVI.
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "tools/testsupport/event_loop.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace hosted_pavexa {

class RecordingControlsFixture : public PavexaHostFixture {
protected:
    struct Recording {
        size_t stream;  // the caller's index of the stream
        int32_t format; // 1 MP4, 2 AVI
        int controlId;
        std::unique_ptr<HostedControl> control;
        bool recordAsked = false;
    };

    // Two controls play the stream at url, recording into folders of their own.
    void playInBothFormats(size_t stream, const std::string& url)
    {
        for (const int32_t format : {1, 2}) {
            const int controlId = 40 + int(recordings.size());
            std::unique_ptr<HostedControl> control = createControl(controlId);
            ASSERT_TRUE(control);
            putProperty(control->dispatch(), kMediaFileFormat, Variant(format));
            putProperty(control->dispatch(), kMediaFilePath, wide(folder.path(std::to_string(controlId))));
            ASSERT_TRUE(play(*control, url));
            recordings.push_back({stream, format, controlId, std::move(control)});
        }
    }
    // Each control starts recording as soon as it plays, and ready says so.
    void recordOnceEachPlays(const std::function<bool(const Recording&)>& ready = {})
    {
        ASSERT_TRUE(testsupport::processEventsUntil([&] {
            for (Recording& recording : recordings)
                if (!recording.recordAsked && status(*recording.control) == 3 &&
                    (!ready || ready(recording))) {
                    Variant result;
                    EXPECT_EQ(callMethod(recording.control->dispatch(), kStartRecord, &result,
                                         Variant(std::wstring())),
                              S_OK);
                    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
                    recording.recordAsked = true;
                }
            return std::all_of(recordings.begin(), recordings.end(),
                               [](const Recording& r) { return r.recordAsked; });
        })) << statuses()
            << journal.describe();
    }
    void stopAndWaitForFiles()
    {
        for (Recording& recording : recordings)
            EXPECT_TRUE(call(*recording.control, kStopRecord));
        ASSERT_TRUE(testsupport::processEventsUntil([&] {
            return std::all_of(recordings.begin(), recordings.end(),
                               [&](const Recording& r) { return !recordedFile(r).empty(); });
        })) << journal.describe();
    }
    // The first file the control recorded; empty before it told of one.
    std::string recordedFile(const Recording& recording)
    {
        const std::vector<Heard> recorded = journal.of(pavexa::kOnMediaRecorded, recording.controlId);
        return recorded.empty() ? std::string()
                                : std::string(recorded[0].text.begin(), recorded[0].text.end());
    }
    // Each control's status, for failure messages.
    std::string statuses()
    {
        std::string text;
        for (const Recording& r : recordings)
            text += "stream " + std::to_string(r.stream) + " format " + std::to_string(r.format) +
                    ": status " + std::to_string(status(*r.control)) + "\n";
        return text;
    }

    std::vector<Recording> recordings;
};

} // namespace hosted_pavexa
