#pragma once

#include "platform/media/yuv_to_bgra.h"
#include "platform/ui/frame_exchange.h"
#include "platform/ui/video_window.h"

#include <cstdint>
#include <vector>

// Display surfaces in software: a picture in YV12 or packed RGB is scaled bilinearly in its own
// format to the size shown, with SIMD. Where the processor has AVX2, a YV12 picture goes into the
// window's frame as YUV at the size shown, which the window converts where it paints it;
// otherwise, and for packed RGB, the surface converts to the frame's 32-bit pixels. There is no
// hardware overlay here.
namespace platform::media {

enum class SurfaceFormat {
    Yv12,   // planar 4:2:0
    Bgr24,  // packed B, G, R
    Bgra32, // packed B, G, R, A
};

// Where a picture's samples lie: the Y, U and V planes (indexed by component, whatever their
// order in memory), or the packed rows in plane 0. Strides are bytes from one row to the next.
struct SurfacePicture {
    const uint8_t* plane[3] = {};
    int32_t stride[3] = {};
    bool fullRange = false; // YUV only: samples use 0..255 instead of 16..235
};

// The packed surface format of a display depth: 24 and 32 bits; false for any other depth.
bool surfaceFormatForDepth(int32_t bitsPerPixel, SurfaceFormat& format);

// One picture-sized surface. It keeps no copy of the picture: each blit reads the picture where
// it lies. Not for concurrent use.
class SoftwareSurface {
public:
    static constexpr int32_t kMaxDimension = 8192;

    SoftwareSurface() = default;
    SoftwareSurface(const SoftwareSurface&) = delete;
    SoftwareSurface& operator=(const SoftwareSurface&) = delete;

    // False for a size below 1 or above kMaxDimension.
    bool create(SurfaceFormat format, int32_t width, int32_t height);
    void release();
    bool isCreated() const { return width_ > 0; }
    SurfaceFormat format() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Shows the source rectangle of picture (picture pixels, clipped to the picture; a YV12 source
    // starts on even coordinates) over the destination rectangle of target (clipped to target).
    // Allocates only when the size shown grows. False when nothing is drawn.
    bool blit(const SurfacePicture& picture, ui::Rect source, const ui::FrameSurface& target,
              ui::Rect destination);
    // The same for a YV12 surface into a frame that holds the picture at the frame's size.
    bool blit(const SurfacePicture& picture, ui::Rect source, const ui::YuvFrameSurface& target);

private:
    // The source rectangle clipped to the surface, on whole chroma samples for YV12; empty when
    // nothing lies inside.
    ui::Rect clipSource(ui::Rect source) const;
    // The picture from the source rectangle's top-left corner.
    SurfacePicture partOf(const SurfacePicture& picture, const ui::Rect& source) const;
    // Scales a YV12 or 24-bit picture to width x height in its own format into scaled_ and points
    // picture there.
    bool scale(SurfacePicture& picture, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
               int32_t height);

    SurfaceFormat format_ = SurfaceFormat::Yv12;
    int32_t width_ = 0;
    int32_t height_ = 0;
    Yuv420Scaler scaler_;
    std::vector<uint8_t> scaled_; // the part shown, at the size shown, before conversion
};

} // namespace platform::media
