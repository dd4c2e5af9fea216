#pragma once

#include <cstdint>

struct FIBITMAP;
struct tagRGBQUAD;
class QPainter;

enum ImageFileType : int32_t { ImageFileBmp = 1, ImageFileJpeg = 2, ImageFileGif = 3 };

struct ImageRect {
    int32_t x, y, width, height;
};

// A picture held by the image library, with the rectangle drawImage() paints it into.
class Image {
public:
    // A new empty image; id 0 takes the next value of the class's counter. Null when out of memory.
    static Image* create(int32_t id);

    explicit Image(int32_t id);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    virtual bool release();
    // Loads a BMP, JPEG or GIF file; the drawing rectangle becomes the whole picture.
    virtual bool load(const wchar_t* path, int32_t type);
    // Saves as JPEG (type 2), through a 24-bit copy when the picture has another depth.
    virtual bool save(const wchar_t* path, int32_t type);
    // A new image holding a copy of the picture; null without a picture.
    virtual Image* clone();
    // Converts the picture in place to 24 or 32 bits per pixel.
    virtual bool convertTo(int32_t bits);
    virtual Image* cloneAs(int32_t bits);
    // The pixel rows, bottom-up, each rowPitch() bytes; null without a picture.
    virtual uint8_t* getBits();
    virtual tagRGBQUAD* getPalette();
    virtual int32_t getId() const;
    virtual int32_t getWidth() const;
    virtual void setWidth(int32_t width);
    virtual int32_t getHeight() const;
    virtual void setHeight(int32_t height);
    virtual int32_t getBpp() const;
    virtual void setBpp(int32_t bits);
    virtual int32_t getAttribute() const;
    virtual void setAttribute(int32_t value);
    virtual ImageRect getDrawRect() const;
    virtual void setDrawRect(int32_t x, int32_t y, int32_t width, int32_t height);

private:
    friend bool drawImage(QPainter* painter, Image* image);
    void adopt(FIBITMAP* bitmap);

    FIBITMAP* bitmap_ = nullptr;
    int32_t id_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bpp_ = 0;
    int32_t attribute_ = 0;
    ImageRect drawRect_{0, 0, 0, 0};
};

// Bytes of one pixel row for 8, 24 and 32 bits per pixel (a multiple of 4); 0 for other depths.
int32_t rowPitch(int32_t width, int32_t bits);

// Paints the whole picture stretched into its drawing rectangle. Pictures of 4, 8 (through their
// palette), 16, 24 and 32 bits per pixel are drawn; false for any other depth, a missing picture,
// or a width, height or depth that no longer matches the picture held.
bool drawImage(QPainter* painter, Image* image);
