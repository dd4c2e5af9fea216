#pragma once

#include <cstdint>
#include <string>

// One row of an event search, and the criteria of a search: the first row of a search holds the
// start of the time range and every other criterion, the second only the end of the range.
struct EventSearchRow {
    int32_t EventID;
    int32_t MediaID;
    int32_t RelationID;
    int32_t Timestamp; // seconds since 1970 (UTC)
    int32_t Duration;  // seconds
    int32_t Channel;
    std::string Path; // UTF-8
    std::string Type; // one character
    int32_t SWInputSource;
    std::string SWInputStatus; // one character
    char HWInputsP1;           // 0 when unset
    char HWInputsP2;
    char HWInputsP3;
    char HWInputsP4;
};

// The blank row: ids, channel and source -1, times 0, texts empty, pins 0.
EventSearchRow initEventSearchRow();
