/*
 * Encodes test pictures with libavcodec. A BgraPicture is converted by libswscale into the
 * encoder's 4:2:0 frame and sent, and packets are collected afterwards. open sets up the codec
 * context, the frame and the scaler in that order and returns null if any step fails. send feeds
 * one picture, or flushes on null. encode expects one packet back per picture, while encodeAll
 * drains packets after every send and after the final flush. videoRangeYuv gives the BT.601 values
 * that tests compare decoded pictures against.
 */
#include "apps/ActiveX/control/video/tests/test_video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace video_test {

// The buffer holds width × height × 4 bytes. The default fill is black, opaque because set always
// writes alpha 0xff.
BgraPicture::BgraPicture(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4)
{
    fillRect(0, 0, width, height, fill);
}

// x and y must lie inside the picture; the index is (y × width + x) × 4.
void BgraPicture::set(int x, int y, Colour colour)
{
    uint8_t* pixel = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    pixel[0] = colour.b;
    pixel[1] = colour.g;
    pixel[2] = colour.r;
    pixel[3] = 0xff;
}

void BgraPicture::fillRect(int left, int top, int width, int height, Colour colour)
{
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            set(x, y, colour);
}

// Each free call does nothing on a null pointer, so an encoder abandoned part way through open is
// released too.
TestVideoEncoder::~TestVideoEncoder()
{
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
}

std::unique_ptr<TestVideoEncoder> TestVideoEncoder::open(const std::string& encoder, int width, int height,
                                                         Quality quality, int slices, int bFrames)
{
    const bool nearLossless = quality == Quality::NearLossless;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    // An unknown or unbuilt encoder name gives no encoder.
    if (codec == nullptr)
        return nullptr;
    std::unique_ptr<TestVideoEncoder> self(new TestVideoEncoder);
    AVCodecContext* c = self->context_ = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    // 25 pictures a second, with a key frame group of 25 pictures, so at least one key frame a
    // second.
    c->time_base = {1, 25};
    c->framerate = {25, 1};
    c->gop_size = 25;
    c->max_b_frames = bFrames;
    c->thread_count = 1;
    // Motion JPEG takes full-range YUVJ420P; the other encoders take video-range YUV420P.
    const bool fullRange = encoder == "mjpeg";
    c->pix_fmt = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (encoder == "libx264") {
        // A camera's stream: CABAC and the loop filter on, reordered frames only when asked for.
        av_opt_set(c->priv_data, "preset", nearLossless && bFrames == 0 ? "ultrafast" : "veryfast", 0);
        if (bFrames == 0)
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set(c->priv_data, "qp", nearLossless ? "8" : "26", 0);
        c->slices = slices;
    } else {
        // The other encoders use a fixed quantiser of 2 or 6, given as a lambda.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * (nearLossless ? 2 : 6);
    }
    // On failure the unique_ptr frees what was already allocated.
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;
    self->frame_ = av_frame_alloc();
    self->packet_ = av_packet_alloc();
    self->frame_->format = c->pix_fmt;
    self->frame_->width = width;
    self->frame_->height = height;
    if (av_frame_get_buffer(self->frame_, 0) < 0)
        return nullptr;
    self->scaler_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    // The scaler writes YUV420P even for Motion JPEG, because YUVJ420P has the same planes; the
    // range comes from these details instead. The source range is full (RGB), and the destination
    // range is full only for Motion JPEG. The last three arguments are brightness 0 and contrast
    // and saturation of 1.0 in 16.16 fixed point.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(self->scaler_, coefficients, 1, coefficients, fullRange ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    return self;
}

bool TestVideoEncoder::send(const BgraPicture* picture, bool keyFrame)
{
    if (picture == nullptr)
        return avcodec_send_frame(context_, nullptr) >= 0;
    // The encoder may still hold a reference to the previous buffer, so the frame is made writable
    // before being overwritten.
    if (av_frame_make_writable(frame_) < 0)
        return false;
    const uint8_t* source[1] = {picture->bits()};
    const int sourceStride[1] = {picture->width() * 4};
    sws_scale(scaler_, source, sourceStride, 0, picture->height(), frame_->data, frame_->linesize);
    // pts numbers the pictures from 0, and encodeAll reports it as Unit::picture.
    frame_->pts = index_++;
    // AV_PICTURE_TYPE_I forces a key frame, while NONE leaves the choice to the encoder.
    frame_->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return avcodec_send_frame(context_, frame_) >= 0;
}

std::vector<uint8_t> TestVideoEncoder::encode(const BgraPicture& picture, bool keyFrame)
{
    // A packet the encoder holds back (delay or B-frames) makes this return an empty unit.
    if (!send(&picture, keyFrame) || avcodec_receive_packet(context_, packet_) < 0)
        return {};
    std::vector<uint8_t> unit(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
    return unit;
}

std::vector<TestVideoEncoder::Unit> TestVideoEncoder::encodeAll(const std::vector<BgraPicture>& pictures)
{
    std::vector<Unit> units;
    // Drains every packet that is ready, keeping each one's picture number and key flag.
    // Unreferencing the packet lets packet_ be reused.
    const auto take = [&] {
        while (avcodec_receive_packet(context_, packet_) == 0) {
            units.push_back({std::vector<uint8_t>(packet_->data, packet_->data + packet_->size), packet_->pts,
                             (packet_->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(packet_);
        }
    };
    for (const BgraPicture& picture : pictures) {
        if (!send(&picture, false))
            return {};
        take();
    }
    // The flush releases the pictures the encoder still holds, and the second drain collects them.
    if (!send(nullptr, false))
        return {};
    take();
    return units;
}

// Studio-swing BT.601: white (255, 255, 255) gives Y = 16 + 219 = 235 and U = V = 128.
Yuv videoRangeYuv(Colour c)
{
    return {16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255,
            128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255,
            128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255};
}

} // namespace video_test
