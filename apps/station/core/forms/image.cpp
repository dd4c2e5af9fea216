/*
 * Wraps a library bitmap in an Image that owns it and mirrors its width, height and depth in
 * fields, which load, clone and convertTo refresh through adopt while the setters change only the
 * fields. Saving at another depth and cloning work on copies, so the held bitmap keeps its depth.
 * drawImage wraps the library's rows in a QImage for the paint, copying them only for 4- and 8-bit
 * pictures, which it expands through their palette.
 */
#include "apps/station/core/forms/image.h"

#include "shared/id_counter.h"
#include "shared/text_helpers.h"

#include <FreeImage.h>
#include <QImage>
#include <QPainter>

#include <memory>
#include <new>

namespace {

// Any other value gives FIF_UNKNOWN, which load refuses before touching the file.
FREE_IMAGE_FORMAT formatOf(int32_t type)
{
    switch (type) {
    case ImageFileBmp:
        return FIF_BMP;
    case ImageFileJpeg:
        return FIF_JPEG;
    case ImageFileGif:
        return FIF_GIF;
    default:
        return FIF_UNKNOWN;
    }
}

// The returned pointer frees the narrow copy with delete[] when it goes out of scope, so every
// return path of load and save releases it.
std::unique_ptr<char[]> narrowPath(const wchar_t* path)
{
    return std::unique_ptr<char[]>(newNarrowString(path));
}

// The rows of a 4- or 8-bit picture, top-down, as an indexed picture with its palette.
QImage indexedPicture(FIBITMAP* bitmap, int width, int height, int bits)
{
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    // Without a palette the result is a null picture, which makes drawImage return false.
    if (!palette)
        return {};
    QImage picture(width, height, QImage::Format_Indexed8);
    const int entries = 1 << bits;
    const int used = static_cast<int>(FreeImage_GetColorsUsed(bitmap));
    // Entries past the bitmap's used colours stay black: a 4-bit picture using 6 colours gets 16
    // entries, of which the last 10 are black.
    QList<QRgb> colours(entries, qRgb(0, 0, 0));
    for (int i = 0; i < entries && i < used; ++i)
        colours[i] = qRgb(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
    picture.setColorTable(colours);
    for (int y = 0; y < height; ++y) {
        // The library keeps rows bottom-up, so output row y reads library row height-1-y; the
        // result is top-down and drawImage draws it without a flip.
        const uint8_t* source = FreeImage_GetScanLine(bitmap, height - 1 - y);
        uint8_t* target = picture.scanLine(y);
        // At 4 bits two pixels share a byte, the even one in the high half: byte 0x3A gives 3 at
        // x=0 and 10 at x=1.
        for (int x = 0; x < width; ++x)
            target[x] = bits == 8 ? source[x] : (source[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
    }
    return picture;
}

} // namespace

Image* Image::create(int32_t id)
{
    static std::atomic<int32_t> counter{0};
    return new (std::nothrow) Image(takeId(id, counter));
}

Image::Image(int32_t id) : id_(id) {}

Image::~Image()
{
    if (bitmap_)
        FreeImage_Unload(bitmap_);
}

bool Image::release()
{
    delete this;
    return true;
}

void Image::adopt(FIBITMAP* bitmap)
{
    // The old bitmap is unloaded unless it is the one adopted, so adopting the held bitmap again
    // does not free it; the size fields are then read back from the library, undoing any setter.
    if (bitmap_ && bitmap_ != bitmap)
        FreeImage_Unload(bitmap_);
    bitmap_ = bitmap;
    width_ = static_cast<int32_t>(FreeImage_GetWidth(bitmap));
    height_ = static_cast<int32_t>(FreeImage_GetHeight(bitmap));
    bpp_ = static_cast<int32_t>(FreeImage_GetBPP(bitmap));
}

bool Image::load(const wchar_t* path, int32_t type)
{
    const FREE_IMAGE_FORMAT format = formatOf(type);
    const auto narrow = narrowPath(path);
    // An unknown type, a failed narrowing or a failed load returns false and leaves the current
    // picture untouched.
    if (format == FIF_UNKNOWN || !narrow)
        return false;
    FIBITMAP* loaded = FreeImage_Load(format, narrow.get(), 0);
    if (!loaded)
        return false;
    adopt(loaded);
    // Only a successful load resets the drawing rectangle to the whole picture.
    drawRect_ = {0, 0, width_, height_};
    return true;
}

bool Image::save(const wchar_t* path, int32_t type)
{
    const auto narrow = narrowPath(path);
    // Only JPEG is written; any other type is refused rather than reported as saved.
    if (type != ImageFileJpeg || !bitmap_ || !narrow)
        return false;
    // A 24-bit picture is written directly; other depths go through a converted copy so the image
    // itself keeps its depth.
    if (bpp_ == 24)
        return FreeImage_Save(FIF_JPEG, bitmap_, narrow.get(), 0);
    Image* copy = cloneAs(24);
    if (!copy)
        return false;
    // The copy is released whether or not the write succeeded.
    const bool saved = copy->getBpp() == 24 && FreeImage_Save(FIF_JPEG, copy->bitmap_, narrow.get(), 0);
    copy->release();
    return saved;
}

Image* Image::clone()
{
    if (!bitmap_)
        return nullptr;
    // The library's copy keeps the palette too, so that an indexed copy keeps its colours.
    FIBITMAP* copied = FreeImage_Clone(bitmap_);
    if (!copied)
        return nullptr;
    // Id 0 gives the copy a new id from the counter rather than the source's.
    Image* copy = Image::create(0);
    if (!copy) {
        FreeImage_Unload(copied);
        return nullptr;
    }
    copy->adopt(copied);
    // The copy's drawing rectangle is its whole picture, not the source's rectangle.
    copy->drawRect_ = {0, 0, copy->width_, copy->height_};
    return copy;
}

bool Image::convertTo(int32_t bits)
{
    // Returns false without a picture or with a non-positive size or depth, which the setters
    // could have stored.
    if (!bitmap_ || width_ <= 0 || height_ <= 0 || bpp_ <= 0)
        return false;
    // Equal depths succeed without work; only 24 and 32 are produced, any other target leaves
    // converted null and returns false.
    if (bits == bpp_)
        return true;
    FIBITMAP* converted = nullptr;
    if (bits == 24)
        converted = FreeImage_ConvertTo24Bits(bitmap_);
    else if (bits == 32)
        converted = FreeImage_ConvertTo32Bits(bitmap_);
    if (!converted)
        return false;
    // adopt unloads the previous bitmap and refreshes the size fields; the drawing rectangle is
    // kept.
    adopt(converted);
    return true;
}

Image* Image::cloneAs(int32_t bits)
{
    Image* copy = clone();
    // A copy that cannot be converted is released, so the caller gets null instead of a copy at
    // the wrong depth.
    if (copy && !copy->convertTo(bits)) {
        copy->release();
        return nullptr;
    }
    return copy;
}

uint8_t* Image::getBits()
{
    return bitmap_ ? FreeImage_GetBits(bitmap_) : nullptr;
}

tagRGBQUAD* Image::getPalette()
{
    return bitmap_ ? FreeImage_GetPalette(bitmap_) : nullptr;
}

int32_t Image::getId() const
{
    return id_;
}

int32_t Image::getWidth() const
{
    return width_;
}

void Image::setWidth(int32_t width)
{
    width_ = width;
}

int32_t Image::getHeight() const
{
    return height_;
}

void Image::setHeight(int32_t height)
{
    height_ = height;
}

int32_t Image::getBpp() const
{
    return bpp_;
}

void Image::setBpp(int32_t bits)
{
    bpp_ = bits;
}

int32_t Image::getAttribute() const
{
    return attribute_;
}

void Image::setAttribute(int32_t value)
{
    attribute_ = value;
}

ImageRect Image::getDrawRect() const
{
    return drawRect_;
}

void Image::setDrawRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    drawRect_ = {x, y, width, height};
}

int32_t rowPitch(int32_t width, int32_t bits)
{
    if (bits != 8 && bits != 24 && bits != 32)
        return 0;
    // Rounds the row up to whole 4-byte words: width 10 at 24 bits is 30 bytes, padded to 32.
    return ((width * bits / 8) + 3) / 4 * 4;
}

bool drawImage(QPainter* painter, Image* image)
{
    if (!painter || !image || !image->getBits())
        return false;
    const int width = image->getWidth();
    const int height = image->getHeight();
    const int bits = image->getBpp();
    FIBITMAP* bitmap = image->bitmap_;
    // The fields have setters of their own: never read rows the picture does not have.
    if (width <= 0 || height <= 0 || width != static_cast<int>(FreeImage_GetWidth(bitmap)) ||
        height != static_cast<int>(FreeImage_GetHeight(bitmap)) ||
        bits != static_cast<int>(FreeImage_GetBPP(bitmap)))
        return false;
    // The library's own pitch steps the rows; a QImage built on this memory reads it without
    // copying, so it is valid only while the bitmap is held.
    const int pitch = static_cast<int>(FreeImage_GetPitch(bitmap));
    const uint8_t* rows = FreeImage_GetBits(bitmap);
    // The library holds 16, 24 and 32-bit rows bottom-up: they are drawn through a flip rather
    // than as a flipped copy, which for a large picture costs more than the drawing.
    QImage picture;
    bool bottomUp = true;
    switch (bits) {
    case 4:
    case 8:
        picture = indexedPicture(bitmap, width, height, bits);
        bottomUp = false;
        break;
    case 16:
        picture = QImage(rows, width, height, pitch, QImage::Format_RGB555);
        break;
    case 24:
        picture = QImage(rows, width, height, pitch, QImage::Format_BGR888);
        break;
    case 32:
        picture = QImage(rows, width, height, pitch, QImage::Format_RGB32);
        break;
    default:
        return false;
    }
    if (picture.isNull())
        return false;
    const ImageRect target = image->getDrawRect();
    // save and restore leave the caller's transform and render hints as they were.
    painter->save();
    // Smooth scaling is off, so a stretched picture keeps hard pixel edges.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (bottomUp) {
        // With target (10,20,100,50) the origin moves to (10,70) and y is flipped, so the first
        // stored row, the picture's bottom one, lands at the bottom edge and the picture still
        // covers y 20 to 70.
        painter->translate(target.x, target.y + target.height);
        painter->scale(1, -1);
        painter->drawImage(QRect(0, 0, target.width, target.height), picture);
    } else {
        painter->drawImage(QRect(target.x, target.y, target.width, target.height), picture);
    }
    painter->restore();
    return true;
}
