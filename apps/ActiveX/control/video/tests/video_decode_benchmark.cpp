// Decoding alone against decoding, converting for the renderer and presenting to the window, per
// frame of a 720p H.264 stream, in processor time of the whole process. A camera may cut each
// picture into slices (range 0: their count); each picture is still decoded whole, in one call.
#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/streaming/tests/client_fakes.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/ffmpeg_codec.h"
#include "apps/ActiveX/control/video/painter.h"
#include "apps/ActiveX/control/video/tests/test_video_encoder.h"
#include "apps/ActiveX/control/video/video_render.h"

#include "platform/ui/video_widget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWindow>

#include <map>
#include <memory>
#include <vector>

using video_test::BgraPicture;
using video_test::TestVideoEncoder;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 50;

// A moving gradient with a bouncing box, encoded once per slice count.
const std::vector<std::vector<uint8_t>>& stream(int slices = 1)
{
    static std::map<int, std::vector<std::vector<uint8_t>>> streams;
    std::vector<std::vector<uint8_t>>& encoded = streams[slices];
    if (encoded.empty()) {
        auto encoder =
            TestVideoEncoder::open("libx264", kWidth, kHeight, TestVideoEncoder::Quality::Camera, slices);
        for (int frame = 0; frame < kFrames; ++frame) {
            BgraPicture picture(kWidth, kHeight);
            for (int y = 0; y < kHeight; y += 8)
                for (int x = 0; x < kWidth; x += 8)
                    picture.fillRect(x, y, 8, 8,
                                     {static_cast<uint8_t>(x + frame * 4),
                                      static_cast<uint8_t>(y + frame * 2),
                                      static_cast<uint8_t>((x + y) / 4)});
            picture.fillRect(100 + frame * 16, 200 + frame * 4, 160, 120, {255, 255, 255});
            encoded.push_back(encoder->encode(picture, frame == 0));
        }
    }
    return encoded;
}

void decodeOnly(benchmark::State& state)
{
    const auto& units = stream(static_cast<int>(state.range(0)));
    FFMPEGCodec codec;
    codec.open(4);
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& unit = units[next];
        benchmark::DoNotOptimize(codec.decode(unit.data(), static_cast<int32_t>(unit.size())));
        next = (next + 1) % units.size();
    }
}
BENCHMARK(decodeOnly)->Arg(1)->Arg(8)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Through the YUV surface, as the decode thread draws an unmarked picture: the decoder's planes
// scaled into the window's frame, still YUV (the widget converts them as it paints, see
// widgetPaint). The window is as large as the picture (range 0) or a quarter of it, as in a 2 x 2
// matrix (1).
void decodeConvertPresent(benchmark::State& state)
{
    const auto& units = stream();
    const bool tile = state.range(0) == 1;
    auto window = std::make_shared<platform::ui::CachedVideoWindow>();
    window->setClientSize(tile ? kWidth / 2 : kWidth, tile ? kHeight / 2 : kHeight);
    window->setMonitor({{0, 0, 1920, 1080}, 0});
    Painter painter(window, nullptr);
    painter.open(kWidth, kHeight, kPixelFormatYuv, kRendererNone);
    if (painter.getRendererKind() != kRendererDirectDrawYuv) {
        state.SkipWithError("the YUV surface did not open");
        return;
    }
    FFMPEGCodec codec;
    codec.open(4);
    size_t next = 0;
    platform::media::SurfacePicture planes;
    for (auto _ : state) {
        const std::vector<uint8_t>& unit = units[next];
        if (codec.decode(unit.data(), static_cast<int32_t>(unit.size())) ==
                FFMPEGCodec::DecodeStatus::Picture &&
            codec.planes(planes))
            painter.drawPlanes(planes, kWidth, kHeight);
        benchmark::DoNotOptimize(window->latestFrame()); // the widget's side of the hand-over
        next = (next + 1) % units.size();
    }
}
BENCHMARK(decodeConvertPresent)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The whole way of a live frame: the ring, the decision, decoding, the current image, pacing
// (every picture due now), the overlay and drawing to a full-size window. Range 0: slices per
// picture; range 1: 1 while recording (the picture is copied to carry the recording mark).
void decodePaceDraw(benchmark::State& state)
{
    const auto& units = stream(static_cast<int>(state.range(0)));
    auto journal = std::make_shared<control_test::Journal>();
    journal->recording = state.range(1) == 1;
    MediaClient* client = MediaClient::create(0, control_test::makeParts(journal));
    auto window = std::make_shared<platform::ui::CachedVideoWindow>();
    window->setClientSize(kWidth, kHeight);
    window->setMonitor({{0, 0, 1920, 1080}, 0});
    client->attachViewer(window);
    MediaClientProbe::prepareStreams(*client, kVideoH264, 0);
    MediaClientProbe::synchroniseVideo(*client);
    {
        CVideoRender render(*client, [](int32_t) {});
        render.prepare();
        size_t next = 0;
        for (auto _ : state) {
            const std::vector<uint8_t>& unit = units[next];
            const int64_t now = client->clock().now();
            render.pushFrame(unit.data(), static_cast<int32_t>(unit.size()), now, now, next == 0 ? 0 : 1, 0);
            render.runOnce();
            benchmark::DoNotOptimize(window->latestFrame());
            next = (next + 1) % units.size();
        }
    }
    client->shutdown();
}
BENCHMARK(decodePaceDraw)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The viewer widget's paint of one new 720p frame at its own size (Qt's offscreen platform): a
// frame of converted pixels, as the RGB and GDI renderers hand it over (range 0), or a frame
// holding the YUV picture, as the YUV surface does (1), which the paint converts.
void widgetPaint(benchmark::State& state)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application keeps its arguments; it lives to the end of the program, never destroyed
    // after the platform it ran on.
    static int argc = 1;
    static char name[] = "video_decode_benchmark";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    benchmark::DoNotOptimize(application);
    platform::ui::VideoWidget widget;
    widget.resize(kWidth, kHeight);
    widget.show();
    QCoreApplication::processEvents(); // exposed: repaint() paints at once
    if (!widget.windowHandle() || !widget.windowHandle()->isExposed()) {
        state.SkipWithError("the widget is not exposed");
        return;
    }
    const bool picture = state.range(0) == 1;
    const std::shared_ptr<platform::ui::VideoWindowPort> port = widget.port();
    for (auto _ : state) {
        if (picture) {
            const platform::ui::YuvFrameSurface frame =
                port->beginPictureFrame(kWidth, kHeight, {0, 0, kWidth, kHeight}, kWidth, kHeight, false);
            if (!frame) {
                state.SkipWithError("the window cannot convert pictures here");
                return;
            }
            benchmark::DoNotOptimize(frame.planes.plane[0]);
        } else {
            benchmark::DoNotOptimize(port->beginFrame(kWidth, kHeight).bits);
        }
        port->present();
        widget.repaint();
    }
}
BENCHMARK(widgetPaint)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
