#pragma once

#include <FreeImage.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A temporary folder with one-colour GIF pictures made for a test.
class PictureFolder {
public:
    PictureFolder()
    {
        char pattern[] = "/tmp/zv-pictures-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    ~PictureFolder() { std::filesystem::remove_all(root_); }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    std::wstring path(const std::string& name) const { return (root_ / name).wstring(); }

    // An 8-bit GIF of width x height in one colour (0xRRGGBB), or with its top row in topRgb.
    std::wstring addGif(const std::string& name, unsigned rgb, int width = 20, int height = 10) const
    {
        return addGif(name, rgb, rgb, width, height);
    }
    std::wstring addGif(const std::string& name, unsigned topRgb, unsigned rgb, int width, int height) const
    {
        FIBITMAP* bitmap = FreeImage_Allocate(width, height, 8);
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        palette[7] = quad(rgb);
        palette[9] = quad(topRgb);
        for (int y = 0; y < height; ++y) {
            BYTE* row = FreeImage_GetScanLine(bitmap, y); // rows are stored bottom-up
            for (int x = 0; x < width; ++x)
                row[x] = y == height - 1 ? 9 : 7;
        }
        FreeImage_Save(FIF_GIF, bitmap, (root_ / name).c_str(), 0);
        FreeImage_Unload(bitmap);
        return path(name);
    }

private:
    static RGBQUAD quad(unsigned rgb)
    {
        return RGBQUAD{static_cast<BYTE>(rgb & 0xFF), static_cast<BYTE>((rgb >> 8) & 0xFF),
                       static_cast<BYTE>(rgb >> 16), 0};
    }

    std::filesystem::path root_;
};
