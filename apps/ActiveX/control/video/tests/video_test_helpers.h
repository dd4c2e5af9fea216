#pragma once

#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "platform/ui/video_window.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace video_test {

// A packed picture whose every pixel tells its own coordinates (up to 4095 each way):
// B = x low byte, G = y low byte, R = x high nibble | y high nibble << 4.
inline std::vector<uint8_t> coordinatePicture(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    const int32_t stride = packedRowStride(width, bytesPerPixel);
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &picture[static_cast<size_t>(y) * stride + x * bytesPerPixel];
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = static_cast<uint8_t>((x >> 8) | (y >> 8) << 4);
        }
    }
    return picture;
}

struct Point {
    int32_t x;
    int32_t y;
    bool operator==(const Point&) const = default;
};

// The coordinates a shown pixel (0xffRRGGBB) of a coordinate picture tells.
inline Point pointOf(uint32_t shown)
{
    const uint32_t b = shown & 0xff, g = (shown >> 8) & 0xff, r = (shown >> 16) & 0xff;
    return {static_cast<int32_t>(b | (r & 0x0f) << 8), static_cast<int32_t>(g | (r >> 4) << 8)};
}

// An in-memory window of the given client size on a 1280 x 1024 monitor (unless told otherwise).
inline std::shared_ptr<platform::ui::CachedVideoWindow>
memoryWindow(int32_t width, int32_t height, int32_t depth = 32,
             const platform::ui::Rect& monitor = {0, 0, 1280, 1024})
{
    auto port = std::make_shared<platform::ui::CachedVideoWindow>();
    port->setClientSize(width, height);
    port->setMonitor({monitor, 0});
    port->setDisplayDepth(depth);
    return port;
}

// What the headers of a BMP file tell (BITMAPFILEHEADER, then BITMAPINFOHEADER).
struct BitmapInfo {
    int32_t width = 0;
    int32_t height = 0; // positive: rows stored bottom-up
    int32_t bitsPerPixel = 0;
    uint32_t dataOffset = 0; // of the first stored row
};

inline std::optional<BitmapInfo> bitmapInfo(const std::vector<uint8_t>& file)
{
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    BitmapInfo info;
    uint16_t bits = 0;
    std::memcpy(&info.dataOffset, file.data() + 10, 4);
    std::memcpy(&info.width, file.data() + 18, 4);
    std::memcpy(&info.height, file.data() + 22, 4);
    std::memcpy(&bits, file.data() + 28, 2);
    info.bitsPerPixel = bits;
    return info;
}

// The current image of a client encoded as a BMP file into file, and what its headers tell;
// nothing without a current image.
inline std::optional<BitmapInfo> currentBitmap(MediaClient& client, std::vector<uint8_t>& file)
{
    if (!client.snapshots().encodeCurrent(kSnapshotBmp, file))
        return std::nullopt;
    return bitmapInfo(file);
}

} // namespace video_test
