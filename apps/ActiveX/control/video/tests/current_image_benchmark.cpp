// GetCurrentImage's JPEG of a 1280 x 720 YV12 picture against the image library's own JPEG save
// to memory of the same picture held as a 24-bit bitmap, in the same run.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "tools/simcam/test_picture.h"

#include <FreeImage.h>
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {

using namespace platform::com;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The stand-in camera's picture (gradients, a box and its text line) in the YV12 layout the
// decode thread hands over.
const std::vector<uint8_t>& yv12Picture()
{
    static const std::vector<uint8_t> picture = [] {
        simcam::TestPicture source(kWidth, kHeight);
        source.draw(123, 1236000000000);
        const PictureLayout layout = pictureLayout(kOutputYv12, kWidth, kHeight);
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.totalBytes));
        for (int plane = 0; plane < 3; ++plane)
            for (int row = 0; row < layout.rows[plane]; ++row)
                std::memcpy(bytes.data() + layout.offset[plane] +
                                static_cast<size_t>(row) * layout.stride[plane],
                            source.plane(plane) + static_cast<size_t>(row) * source.stride(plane),
                            static_cast<size_t>(layout.rowBytes[plane]));
        return bytes;
    }();
    return picture;
}

// A control without a window whose client holds the picture as its current image, at the
// display depth of the benchmark's argument.
struct ControlWithPicture {
    explicit ControlWithPicture(int32_t depth) : depth(depth)
    {
        ViewerEnvironment environment;
        environment.makeClient = [this] { return client = MediaClient::create(0); };
        viewer = new MediaViewer(std::move(environment));
        viewer->AddRef();
        offer();
    }
    ~ControlWithPicture() { viewer->Release(); }
    void offer()
    {
        const std::vector<uint8_t>& picture = yv12Picture();
        client->setCurrentImage(picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight, depth,
                                kOutputYv12);
    }
    bool getJpeg()
    {
        Variant buffer;
        int32_t size = 0;
        VARIANT_BOOL result = 0;
        viewer->GetCurrentImage(0, &buffer, &size, &result);
        benchmark::DoNotOptimize(buffer.pbVal);
        return result == VARIANT_TRUE && size > 0;
    }

    const int32_t depth;
    MediaClient* client = nullptr;
    MediaViewer* viewer = nullptr;
};

// The same picture encoded again and again: the bitmap is made once.
void getCurrentImageJpeg(benchmark::State& state)
{
    ControlWithPicture control(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        if (!control.getJpeg())
            state.SkipWithError("GetCurrentImage failed");
}
BENCHMARK(getCurrentImageJpeg)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// A new picture before each call, as when the host asks after every OnNewImage: each call converts
// the picture to a bitmap first. The decode thread's copy of the picture is not timed.
void getCurrentImageJpegOfANewPicture(benchmark::State& state)
{
    ControlWithPicture control(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        control.offer();
        state.ResumeTiming();
        if (!control.getJpeg())
            state.SkipWithError("GetCurrentImage failed");
    }
}
BENCHMARK(getCurrentImageJpegOfANewPicture)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// The reference: the library's own save to memory of a 24-bit bitmap of the same picture.
void freeImageJpegToMemory(benchmark::State& state)
{
    FIBITMAP* bitmap = FreeImage_Allocate(kWidth, kHeight, 24);
    const std::vector<uint8_t>& picture = yv12Picture();
    const PictureLayout layout = pictureLayout(kOutputYv12, kWidth, kHeight);
    const uint8_t* planes[3];
    int strides[3];
    for (int plane = 0; plane < 3; ++plane) {
        planes[plane] = picture.data() + layout.offset[plane];
        strides[plane] = layout.stride[plane];
    }
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight,
                                        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* top = FreeImage_GetScanLine(bitmap, kHeight - 1);
    const int pitch = -static_cast<int>(FreeImage_GetPitch(bitmap));
    sws_scale(scaler, planes, strides, 0, kHeight, &top, &pitch);
    sws_freeContext(scaler);
    for (auto _ : state) {
        FIMEMORY* memory = FreeImage_OpenMemory();
        if (!FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, JPEG_DEFAULT))
            state.SkipWithError("FreeImage_SaveToMemory failed");
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        benchmark::DoNotOptimize(data);
        FreeImage_CloseMemory(memory);
    }
    FreeImage_Unload(bitmap);
}
BENCHMARK(freeImageJpegToMemory)->Unit(benchmark::kMillisecond);

} // namespace
