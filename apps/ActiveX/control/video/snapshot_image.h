#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FIBITMAP;
struct SwsContext;

// What encodeToMemory writes.
enum SnapshotFormat : int32_t {
    kSnapshotJpeg = 0,
    kSnapshotBmp = 1,
};

// One decoded picture kept as a still image and encoded with FreeImage into JPEG or BMP. The
// picture arrives in the renderer's layout (DecoderOutputFormat 3 or 4 packed BGR, or 8 YV12,
// top row first); the still image has the display's colour depth (24 or 32 bits). Bitmaps
// (stored bottom row first) are made from the picture on first use: one of the colour depth for
// BMP and one of 24 bits for JPEG, the same one at depth 24. Every memory it holds is kept and
// reused when a new picture replaces the old one. Not thread-safe: its owner locks.
class SnapshotImage {
public:
    SnapshotImage() = default;
    ~SnapshotImage();
    SnapshotImage(const SnapshotImage&) = delete;
    SnapshotImage& operator=(const SnapshotImage&) = delete;

    // Copies the picture. False, leaving no picture, for a depth other than 24 or 32, another
    // format, a size out of range, or fewer bytes than the layout needs.
    bool assign(int32_t width, int32_t height, int32_t colourDepth, const uint8_t* picture, int64_t bytes,
                int32_t format);
    bool empty() const { return raw_.empty(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t colourDepth() const { return colourDepth_; }

    // JPEG (24 bits, the library's default quality) or BMP (the colour depth, bottom-up) into the
    // image's encode buffer, which only grows. data stays valid until the next encoding or the
    // image's end. False with data null and size 0 for another format, without a picture, or
    // when the library fails.
    bool encodeToMemory(int32_t format, const uint8_t*& data, int32_t& size);
    // A JPEG file of 24 bits at the library's default quality.
    bool saveJpeg(const std::string& path);

private:
    // A bitmap of the current picture, kept until the next picture.
    struct Bitmap {
        FIBITMAP* bitmap = nullptr;
        SwsContext* scaler = nullptr;
        bool current = false;
    };

    // The bitmap of 24 or 32 bits of the current picture, made or refreshed on first use; null on
    // failure.
    FIBITMAP* bitmap(int32_t bitsPerPixel);

    Bitmap bitmaps_[2]; // 24 and 32 bits
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t colourDepth_ = 0;
    int32_t format_ = 0;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> encoded_; // grows, never shrinks
};
