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
// top row first); the still image has the display's colour depth (24 or 32 bits), as a bitmap
// stored bottom row first, made on first use. Every memory it holds is kept and reused when a
// new picture replaces the old one. Not thread-safe: its owner locks.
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
    // The bitmap of the current picture, made or refreshed on first use; null on failure.
    FIBITMAP* bitmap();
    // The bitmap itself when it has 24 bits, else a 24-bit clone the caller frees; null on failure.
    FIBITMAP* jpegBitmap(bool& clone);

    FIBITMAP* bitmap_ = nullptr;
    bool bitmapCurrent_ = false;
    SwsContext* scaler_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t colourDepth_ = 0;
    int32_t format_ = 0;
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> encoded_; // grows, never shrinks
};
