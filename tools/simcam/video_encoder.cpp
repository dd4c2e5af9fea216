/*
 * Wraps one libavcodec encoder. open checks slices and B-frames against the codec, finds the
 * encoder by name, sets the time base, key interval and per-codec options, keeps any extradata as
 * the stream headers and allocates one reusable frame. encode copies a TestPicture into that frame
 * plane by plane, sends it and asks for one packet back, keeping its bytes, key flag and pts. Only
 * one packet is taken per call, so while the encoder is still buffering (B-frames), encode returns
 * false and frame() keeps the previous packet.
 */
#include "tools/simcam/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simcam {

namespace {

const char* encoderName(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
        return "libx264";
    case VideoCodec::Mpeg4:
        return "mpeg4";
    case VideoCodec::Jpeg:
        return "mjpeg";
    case VideoCodec::H263:
        return "h263p";
    }
    return "";
}

} // namespace

// The libavutil and libavcodec free functions accept null pointers, so this also cleans up after
// an open that failed partway.
VideoEncoder::~VideoEncoder()
{
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

std::unique_ptr<VideoEncoder> VideoEncoder::open(VideoCodec codec, int width, int height, double fps,
                                                 int slices, int bFrames, std::string& error)
{
    // For example, 2 slices with Mpeg4 is rejected; only H264 may cut a picture into more than one
    // slice.
    if (slices < 1 || slices > kMaxSlices || (slices > 1 && codec != VideoCodec::H264)) {
        error = "slices are 1 to " + std::to_string(kMaxSlices) + ", more than 1 for H264 only";
        return nullptr;
    }
    if (bFrames < 0 || bFrames > kMaxBFrames || (bFrames > 0 && !takesBFrames(codec))) {
        error =
            "B-frames are 0 to " + std::to_string(kMaxBFrames) + ", more than 0 for H264 and MP4V-ES only";
        return nullptr;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName(codec));
    if (encoder == nullptr) {
        error = std::string("encoder not available: ") + encoderName(codec);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used; every later failure returns and
    // lets self free what was allocated.
    std::unique_ptr<VideoEncoder> self(new VideoEncoder);
    self->context_ = avcodec_alloc_context3(encoder);
    self->picture_ = av_frame_alloc();
    self->packet_ = av_packet_alloc();
    if (!self->context_ || !self->picture_ || !self->packet_) {
        error = "out of memory";
        return nullptr;
    }
    AVCodecContext* c = self->context_;
    c->width = width;
    c->height = height;
    // MPEG-4 part 2 keeps the time base's denominator in 16 bits.
    c->framerate = av_d2q(fps, 65535);
    // One pts step is one picture: for fps 25, framerate is 25/1 and time_base is 1/25, matching
    // the frameIndex that encode uses as pts.
    c->time_base = av_inv_q(c->framerate);
    // A key picture each second's worth of pictures: fps 25 gives 25, while fps 0.2 rounds to 0
    // and is raised to 1, making every picture a key picture.
    c->gop_size = std::max(1, static_cast<int>(std::lround(fps)));
    c->max_b_frames = bFrames;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->thread_count = 1;
    switch (codec) {
    case VideoCodec::H264:
        // With this flag the encoder puts its SPS and PPS into extradata, which becomes headers_
        // below.
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        if (bFrames == 0) {
            c->profile = FF_PROFILE_H264_CONSTRAINED_BASELINE;
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        } else {
            // A camera set to main profile: B-pictures (pyramid from two on) and no delay beyond them.
            c->profile = FF_PROFILE_H264_MAIN;
            av_opt_set(c->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0:force-cfr=1", 0);
        }
        c->slices = slices;
        c->bit_rate = 800000;
        break;
    case VideoCodec::Mpeg4:
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (bFrames > 0) {
            // The B-VOPs after a key picture refer to nothing before it, so a receiver can start there.
            c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
            // A very high scene-change threshold keeps key pictures at the gop_size interval
            // instead of at content changes.
            av_opt_set_int(c->priv_data, "sc_threshold", 1000000000, 0);
        }
        c->bit_rate = 800000;
        break;
    case VideoCodec::Jpeg:
        // mjpeg takes full-range YUVJ420P; the frame format set below comes from c->pix_fmt, so it
        // matches.
        c->pix_fmt = AV_PIX_FMT_YUVJ420P;
        c->color_range = AVCOL_RANGE_JPEG;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Fixed quantizer 4 instead of a bit rate.
        c->global_quality = FF_QP2LAMBDA * 4;
        av_opt_set(c->priv_data, "huffman", "default", 0);
        break;
    case VideoCodec::H263:
        c->bit_rate = 600000;
        break;
    }
    if (avcodec_open2(c, encoder, nullptr) < 0) {
        error = std::string("cannot open encoder ") + encoderName(codec);
        return nullptr;
    }
    // H263 is not given the global-header flag, so its headers_ may stay empty.
    if (c->extradata_size > 0)
        self->headers_.assign(c->extradata, c->extradata + c->extradata_size);

    self->picture_->format = c->pix_fmt;
    self->picture_->width = width;
    self->picture_->height = height;
    // Alignment 0 lets libavutil choose, so linesize may be larger than the picture's width.
    if (av_frame_get_buffer(self->picture_, 0) < 0) {
        error = "out of memory";
        return nullptr;
    }
    return self;
}

bool VideoEncoder::encode(const TestPicture& picture, int64_t frameIndex, bool forceKeyFrame)
{
    // The encoder may still reference the previous frame's buffers; this makes them writable
    // before they are overwritten.
    if (av_frame_make_writable(picture_) < 0)
        return false;
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the rows, rounded up: height 121 gives 61.
        const int rows = plane == 0 ? picture.height() : (picture.height() + 1) / 2;
        // Copies the shorter of the two row lengths, so neither buffer's row is overrun.
        const int bytes = std::min(picture.stride(plane), picture_->linesize[plane]);
        for (int row = 0; row < rows; ++row)
            std::memcpy(picture_->data[plane] + static_cast<ptrdiff_t>(row) * picture_->linesize[plane],
                        picture.plane(plane) + static_cast<ptrdiff_t>(row) * picture.stride(plane), bytes);
    }
    picture_->pts = frameIndex;
    // NONE leaves the picture type to the encoder.
    picture_->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_, picture_) < 0)
        return false;
    // This fails, for example with EAGAIN, when the encoder needs more pictures before it emits a
    // packet.
    if (avcodec_receive_packet(context_, packet_) < 0)
        return false;
    frame_.assign(packet_->data, packet_->data + packet_->size);
    keyFrame_ = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    // With reordering this is an earlier picture's pts than the frameIndex just passed in.
    frameIndex_ = packet_->pts;
    // Releases the packet's data so packet_ can be reused on the next call.
    av_packet_unref(packet_);
    return true;
}

} // namespace simcam
