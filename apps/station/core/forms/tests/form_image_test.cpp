/*
 * Tests the Image wrapper: loading by file type, converting bit depth, drawing into a QPainter
 * canvas and saving. The pictures come from PictureFolder, which writes one-colour GIFs into a
 * temporary folder. The helpers loaded, drawn and rgbAt wrap creation, loading, drawing and pixel
 * reading, so each test only states the results it expects. ImagePtr hands every image back
 * through release() when it goes out of scope.
 */
#include "apps/station/core/forms/image.h"
#include "apps/station/core/forms/tests/picture_fixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

namespace {

// Colours as 0xRRGGBB, the form rgbAt returns, so they compare directly with canvas pixels.
constexpr unsigned kRed = 0xFF0000, kBlue = 0x0000FF;

// Deleter that makes unique_ptr call release() on the image instead of delete.
struct Release {
    void operator()(Image* image) const { image->release(); }
};
using ImagePtr = std::unique_ptr<Image, Release>;

// On a failed load the function returns null, and the local ImagePtr releases the created image
// when it leaves scope.
ImagePtr loaded(const std::wstring& path, int type)
{
    ImagePtr image(Image::create(0));
    return image->load(path.c_str(), type) ? std::move(image) : nullptr;
}

// Draws the image into a canvas of its drawing rectangle's size; null when nothing was drawn.
QImage drawn(Image* image, int width, int height)
{
    // Black matches neither test colour, so a pixel the image did not draw cannot pass for red or
    // blue.
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    // The drawing rectangle is the whole canvas, so the picture is stretched to it: a 4 x 2
    // picture on an 8 x 4 canvas covers 2 x 2 canvas pixels with each of its own pixels.
    image->setDrawRect(0, 0, width, height);
    return drawImage(&painter, image) ? canvas : QImage();
}

unsigned rgbAt(const QImage& canvas, int x, int y)
{
    // QImage::pixel puts the alpha byte in the top 8 bits (0xFF for Format_RGB32); the mask keeps
    // only RGB.
    return canvas.pixel(x, y) & 0xFFFFFF;
}

TEST(ImageTest, RowPitchIsRoundedToFourBytesForTheDrawnDepths)
{
    struct Case {
        int width, bits, pitch;
    };
    // The pitch is width times bits over 8, rounded up to a multiple of 4: 10 x 8 gives 10 bytes
    // and then 12; 3 x 24 gives 9 and then 12; 10 x 24 gives 30 and then 32. Depths 16, 1 and 4
    // give 0.
    for (const Case& test : {Case{10, 8, 12}, Case{1, 8, 4}, Case{3, 24, 12}, Case{10, 24, 32},
                             Case{10, 32, 40}, Case{10, 16, 0}, Case{10, 1, 0}, Case{10, 4, 0}})
        EXPECT_EQ(rowPitch(test.width, test.bits), test.pitch) << test.width << " x " << test.bits;
}

TEST(ImageTest, DrawsEveryDepthUprightAndStretched)
{
    PictureFolder folder;
    // A 4 x 2 GIF whose top row is blue and whose bottom row is red.
    const ImagePtr indexed = loaded(folder.addGif("two.gif", kBlue, kRed, 4, 2), ImageFileGif);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->getBpp(), 8);
    const ImageRect whole = indexed->getDrawRect();
    EXPECT_EQ(whole.width, 4);
    EXPECT_EQ(whole.height, 2);

    for (int bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        const ImagePtr image(indexed->cloneAs(bits));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getBpp(), bits);
        // Canvas rows 0 and 1 come from the picture's top row and rows 2 and 3 from its bottom
        // row, which the checks below expect.
        const QImage canvas = drawn(image.get(), 8, 4);
        ASSERT_FALSE(canvas.isNull());
        EXPECT_EQ(rgbAt(canvas, 0, 0), kBlue); // the top row is the last one the library holds
        // (7, 1) is still in the doubled top row, and (7, 3) is in the doubled bottom row.
        EXPECT_EQ(rgbAt(canvas, 7, 1), kBlue);
        EXPECT_EQ(rgbAt(canvas, 7, 3), kRed);
    }
}

TEST(ImageTest, RefusesWhatItCannotLoadOrDraw)
{
    PictureFolder folder;
    const std::wstring gif = folder.addGif("one.gif", kRed, 4, 2);
    ImagePtr image(Image::create(5));
    EXPECT_EQ(image->getId(), 5);
    // load fails for type 4 even though the file is a valid GIF. It also fails for a missing file,
    // and an image that never loaded neither draws nor converts.
    EXPECT_FALSE(image->load(gif.c_str(), 4));
    EXPECT_FALSE(image->load(folder.path("missing.gif").c_str(), ImageFileGif));
    EXPECT_TRUE(drawn(image.get(), 4, 2).isNull());
    EXPECT_FALSE(image->convertTo(24));

    ASSERT_TRUE(image->load(gif.c_str(), ImageFileGif));
    image->setWidth(4000); // a width the picture does not have is never drawn
    EXPECT_TRUE(drawn(image.get(), 4, 2).isNull());

    // An 8 x 8 bitmap of 1 bit per pixel, saved as BMP. It loads with depth 1, which rowPitch
    // gives 0 for, and it neither draws nor converts to 16 bits.
    FIBITMAP* mono = FreeImage_Allocate(8, 8, 1);
    const std::wstring bmp = folder.path("mono.bmp");
    FreeImage_Save(FIF_BMP, mono, std::filesystem::path(bmp).c_str(), 0);
    FreeImage_Unload(mono);
    const ImagePtr oneBit = loaded(bmp, ImageFileBmp);
    ASSERT_TRUE(oneBit);
    EXPECT_EQ(oneBit->getBpp(), 1);
    EXPECT_TRUE(drawn(oneBit.get(), 8, 8).isNull());
    EXPECT_FALSE(oneBit->convertTo(16));
}

TEST(ImageTest, SavesJpegOnlyAndKeepsTheColoursOfAnIndexedPicture)
{
    PictureFolder folder;
    const ImagePtr image = loaded(folder.addGif("red.gif", kRed, 16, 16), ImageFileGif);
    ASSERT_TRUE(image);
    const std::wstring jpeg = folder.path("red.jpg");
    EXPECT_TRUE(image->save(jpeg.c_str(), ImageFileJpeg));
    // Saving as JPEG leaves the loaded image at 8 bits.
    EXPECT_EQ(image->getBpp(), 8);
    const ImagePtr reloaded = loaded(jpeg, ImageFileJpeg);
    ASSERT_TRUE(reloaded);
    const QColor centre = QColor::fromRgb(drawn(reloaded.get(), 16, 16).pixel(8, 8));
    // JPEG is lossy, so the check allows a margin around pure red instead of an exact colour.
    EXPECT_GT(centre.red(), 230);
    EXPECT_LT(centre.green(), 30);

    const std::wstring bmp = folder.path("red.bmp");
    // Saving to BMP is refused and creates no file.
    EXPECT_FALSE(image->save(bmp.c_str(), ImageFileBmp));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(bmp)));
}

} // namespace
