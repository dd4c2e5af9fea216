#pragma once

#include "platform/media/software_surface.h"

#include <cstdint>

// A decoded picture on its way to the screen, laid out in a DecoderOutputFormat. A YV12 picture
// may still lie in the decoder's own planes, which the YUV surface shows as they are; bytes()
// makes the contiguous copy that marks are stamped into and the host is handed, once per picture.
class DecodedPicture {
public:
    virtual int32_t format() const = 0;
    // Where a YV12 picture's planes lie now: the decoder's, or those of bytes() once made.
    virtual platform::media::SurfacePicture planes() = 0;
    // The picture in one buffer laid out as pictureLayout(format()); null when it cannot be made.
    virtual uint8_t* bytes() = 0;

protected:
    ~DecodedPicture() = default;
};
