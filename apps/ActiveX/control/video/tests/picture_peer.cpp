/*
 * Decodes a picture or video file to packed RGB by running the external ffprobe and ffmpeg
 * programs, and measures how far two colours are apart. decode first asks ffprobe for the first
 * video stream's codec, width, height and pixel format, then has ffmpeg write raw rgb24 into a
 * temporary folder and reads it back. Any failed program, unparsed line or wrong byte count gives
 * nullopt.
 */
#include "apps/ActiveX/control/video/tests/picture_peer.h"

#include "platform/base/tests/temp_folder.h"
#include "tools/testsupport/child_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace picture_peer {

// rgb is row-major at 3 bytes per pixel with no padding; the result is 0xRRGGBB.
uint32_t RgbPicture::pixel(int x, int y) const
{
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t{rgb[at]} << 16 | uint32_t{rgb[at + 1]} << 8 | rgb[at + 2];
}

std::optional<RgbPicture> decode(const std::string& file)
{
    const testsupport::ProgramResult probe =
        testsupport::runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height,pix_fmt", "-of", "csv=p=0:s=|", file});
    RgbPicture picture;
    char codec[32] = {}, pixelFormat[32] = {};
    // All four '|'-separated fields must parse; the 31-character limit leaves room for the
    // terminator in each 32-byte array.
    if (probe.exitCode != 0 || std::sscanf(probe.output.c_str(), "%31[^|]|%d|%d|%31[^|\n]", codec,
                                           &picture.width, &picture.height, pixelFormat) != 4)
        return std::nullopt;
    picture.codec = codec;
    picture.pixelFormat = pixelFormat;
    TempFolder folder;
    const std::string raw = folder.path("picture.rgb");
    if (testsupport::runProgram(
            {"ffmpeg", "-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", raw})
            .exitCode != 0)
        return std::nullopt;
    const std::optional<std::string> bytes = readFile(raw);
    // The raw file must be exactly width x height x 3 bytes, e.g. 921600 for 640 x 480.
    if (!bytes || bytes->size() != static_cast<size_t>(picture.width) * picture.height * 3)
        return std::nullopt;
    picture.rgb.assign(bytes->begin(), bytes->end());
    return picture;
}

// The largest difference in any one channel: 0x102030 against 0x0f2535 gives max(1, 5, 5) = 5.
int colourDistance(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (int shift : {16, 8, 0})
        largest = std::max(
            largest, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
    return largest;
}

} // namespace picture_peer
