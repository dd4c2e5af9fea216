/*
 * Encodes a moving, noisy test picture with a libavcodec encoder chosen by name, and collects each
 * packet's bytes, key flag, pts and dts. encodeVideo configures and opens the codec context. For
 * each frame it makes the frame writable, paints it with paint and sends it, then drain pulls
 * every packet that is ready; a final null frame flushes the rest. The noise state runs on across
 * frames, so the same settings give the same pictures. Any failure returns an empty vector.
 */
#include "libs/mp4/tests/encoded_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <memory>

namespace mp4::testing {

namespace {

// Deleters for unique_ptr, so every early return frees the libav objects.
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Fills the three 4:2:0 planes; chroma planes have half the width and height. Luma is x + y + 4 ·
// index, so the picture shifts from frame to frame, and chroma is 128 + (x − y) / 4. A linear
// congruential step adds its top 4 bits (0 to 15) as noise. For example, at x = 10, y = 5 and
// index 2, luma is 23 plus the noise, and values wrap at 256.
void paint(AVFrame* frame, int index, uint32_t& noise)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame->width : frame->width / 2;
        const int height = plane == 0 ? frame->height : frame->height / 2;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                row[x] = uint8_t((plane == 0 ? x + y + index * 4 : 128 + (x - y) / 4) + (noise >> 28));
            }
        }
    }
}

// Takes packets until the encoder asks for input (EAGAIN) or is flushed (EOF); any other code
// counts as failure. Each unref lets the packet be reused.
bool drain(AVCodecContext* context, AVPacket* packet, std::vector<EncodedFrame>& frames)
{
    int result;
    while ((result = avcodec_receive_packet(context, packet)) == 0) {
        frames.push_back({{packet->data, packet->data + packet->size},
                          (packet->flags & AV_PKT_FLAG_KEY) != 0,
                          packet->pts,
                          packet->dts});
        av_packet_unref(packet);
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

} // namespace

std::vector<EncodedFrame> encodeVideo(const EncoderSettings& settings)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
    if (!codec)
        return {};
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    const bool jpeg = settings.encoder == "mjpeg";
    context->width = settings.width;
    context->height = settings.height;
    context->time_base = {1, settings.framesPerSecond};
    context->framerate = {settings.framesPerSecond, 1};
    context->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    context->gop_size = settings.keyInterval;
    context->max_b_frames = settings.bFrames;
    context->bit_rate = settings.bitRate;
    if (settings.encoder == "libx264") {
        context->rc_max_rate = settings.bitRate;
        context->rc_buffer_size = int(settings.bitRate);
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context->priv_data, "x264-params", "scenecut=0:repeat-headers=1:b-adapt=0", 0);
        if (settings.bFrames > 0)
            av_opt_set(context->priv_data, "profile", "main", 0);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    frame->format = context->pix_fmt;
    frame->width = settings.width;
    frame->height = settings.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    std::vector<EncodedFrame> frames;
    uint32_t noise = 1;
    for (int i = 0; i < settings.frames; ++i) {
        // The encoder may still hold the previous buffer; in that case a fresh one is made.
        if (av_frame_make_writable(frame.get()) < 0)
            return {};
        paint(frame.get(), i, noise);
        frame->pts = i;
        if (avcodec_send_frame(context.get(), frame.get()) < 0 || !drain(context.get(), packet.get(), frames))
            return {};
    }
    if (avcodec_send_frame(context.get(), nullptr) < 0 || !drain(context.get(), packet.get(), frames))
        return {};
    return frames;
}

} // namespace mp4::testing
