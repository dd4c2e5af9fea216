#pragma once

#include <cstdint>

// A decoded picture kept as it came out of the decoder, copied into a layout only when someone
// reads it: the current image is refreshed five times a second but read rarely.
class StillPicture {
public:
    virtual ~StillPicture() = default;
    // Bytes the picture takes in a DecoderOutputFormat; 0 when it cannot be laid out so.
    virtual int64_t bytes(int32_t format) const = 0;
    // The picture in format into buffer; false when capacity is below bytes(format) or the
    // conversion fails.
    virtual bool copyTo(uint8_t* buffer, int64_t capacity, int32_t format) const = 0;
};
