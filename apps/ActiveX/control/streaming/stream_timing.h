#pragma once

#include <atomic>
#include <cstdint>

// Maps one stream's media times onto a client's clock, smooths the arrival jitter and adds the
// presentation delay. All times are microseconds. Updated by the streaming thread only (the
// first anchoring under the client's clock lock); the delay is also set by the host at any time.
struct StreamTiming {
    std::atomic<int64_t> delay{150000}; // added to every presentation time
    int64_t arrivalMean = 0;            // running mean of (due clock time - arrival time)
    int64_t offset = 0;                 // running mean of (clock-implied media position - media time)
    int64_t mediaBase = 0;              // anchor: media time
    int64_t clockBase = 0;              // anchor: clock time
    int64_t lastMediaTime = 0;
    int64_t lastPresentation = 0; // due clock time of the last presentationTime(), without delay
    int32_t noBase = 1;
    int32_t window = 60;
};
