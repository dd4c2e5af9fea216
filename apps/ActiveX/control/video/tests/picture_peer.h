#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Pictures the control wrote, read back by the ffmpeg programs (an implementation independent of
// the image library that wrote them).
namespace picture_peer {

struct RgbPicture {
    std::string codec;       // as ffprobe names it: "mjpeg", "bmp"
    std::string pixelFormat; // of the file, as ffprobe names it: "yuvj420p", "bgr24"
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 8-bit R, G, B, top row first

    // 0xRRGGBB
    uint32_t pixel(int x, int y) const;
};

// Decodes an image file into RGB; nothing when ffmpeg cannot.
std::optional<RgbPicture> decode(const std::string& file);

// Colour distance: the largest difference of the three components.
int colourDistance(uint32_t a, uint32_t b);

} // namespace picture_peer
