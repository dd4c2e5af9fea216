#pragma once

#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "platform/com/event_sink.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

// The host's view of a marks camera (simcam's marks option) through the control's events: when
// the marked frame of every whole second of the stream reached OnNewVideoFrame, and when the click
// at the start of that second reached OnNewAudioFrame (the block it starts in, plus its place in
// the block). Events arrive on the decode and audio threads.
class AvMarks {
public:
    using Clock = std::chrono::steady_clock;

    platform::com::EventHandler handler()
    {
        return [this](int, platform::com::DISPID id, const platform::com::EventArguments& arguments) {
            const auto now = Clock::now();
            if (id == pavexa::kOnNewAudioFrame)
                onAudio(arguments[0], now);
            else if (id == pavexa::kOnNewVideoFrame)
                onVideo(arguments, now);
        };
    }
    size_t marks()
    {
        std::lock_guard lock(mutex_);
        return marks_.size();
    }
    size_t clicks()
    {
        std::lock_guard lock(mutex_);
        return clicks_.size();
    }
    // For each mark from the first given on: the nearest click's time less the mark's, in ms.
    std::vector<double> offsetsMs(size_t firstMark)
    {
        std::lock_guard lock(mutex_);
        std::vector<double> offsets;
        for (size_t m = firstMark; m < marks_.size() && !clicks_.empty(); ++m) {
            auto nearest = clicks_.front() - marks_[m];
            for (const Clock::time_point click : clicks_)
                if (std::chrono::abs(click - marks_[m]) < std::chrono::abs(nearest))
                    nearest = click - marks_[m];
            offsets.push_back(std::chrono::duration<double, std::milli>(nearest).count());
        }
        return offsets;
    }

private:
    void onAudio(const platform::com::VARIANT& buffer, Clock::time_point now)
    {
        // The wave header of the block: its data pointer and byte count.
        const int16_t* samples = nullptr;
        uint32_t bytes = 0;
        std::memcpy(&samples, buffer.pbVal, sizeof samples);
        std::memcpy(&bytes, buffer.pbVal + sizeof samples, sizeof bytes);
        bool loud = false;
        size_t at = 0;
        for (size_t i = 0; i < bytes / 2 && !loud; ++i)
            if (std::abs(samples[i]) > 12000) {
                loud = true;
                at = i;
            }
        std::lock_guard lock(mutex_);
        // A click lasts 10 ms: the loud block after a quiet one starts it (8 kHz: 125 us a sample).
        if (loud && !lastLoud_)
            clicks_.push_back(now + std::chrono::microseconds(at * 125));
        lastLoud_ = loud;
    }
    void onVideo(const platform::com::EventArguments& arguments, Clock::time_point now)
    {
        const uint8_t* picture = arguments[0].pbVal;
        const int width = arguments.int32(1);
        const int height = arguments.int32(2);
        const int bytesPerPixel = arguments.int32(3) / 8;
        const bool planar = arguments.int32(4) == 1;
        // Inside the bottom right square: luma of a planar picture, green of a packed one.
        const int x = width - 6;
        const int y = height - 6;
        const int level = planar ? picture[y * width + x] : picture[(y * width + x) * bytesPerPixel + 1];
        const bool marked = level > 160;
        std::lock_guard lock(mutex_);
        if (marked && !lastMarked_)
            marks_.push_back(now);
        lastMarked_ = marked;
    }

    std::mutex mutex_;
    std::vector<Clock::time_point> clicks_;
    std::vector<Clock::time_point> marks_;
    bool lastLoud_ = false;
    bool lastMarked_ = false;
};
