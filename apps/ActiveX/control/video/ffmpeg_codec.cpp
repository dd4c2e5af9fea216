#include "apps/ActiveX/control/video/ffmpeg_codec.h"

#include "apps/ActiveX/control/streaming/video_frame_scan.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

// Library set-up, decoder open and close are serialised across every codec of the process.
std::mutex& libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool libraryInitialised = false; // guarded by libraryMutex()

void discardLogMessage(void*, int, const char*, va_list) {}

AVCodecID libraryCodecId(int32_t codecId)
{
    switch (codecId) {
    case 1:
        return AV_CODEC_ID_MPEG4;
    case 2:
        return AV_CODEC_ID_MJPEG;
    case 3:
        return AV_CODEC_ID_H263;
    case 4:
        return AV_CODEC_ID_H264;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// The full-range ("J") formats as their plain twins; the range travels separately.
AVPixelFormat withoutFullRangeAlias(AVPixelFormat format, bool& fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    default:
        return format;
    }
}

AVPixelFormat libraryOutputFormat(int32_t format)
{
    switch (format) {
    case kOutputYuyv:
        return AV_PIX_FMT_YUYV422;
    case kOutputBgr24:
        return AV_PIX_FMT_BGR24;
    case kOutputBgra32:
        return AV_PIX_FMT_BGRA;
    case kOutputYv12:
    case kOutputI420:
        return AV_PIX_FMT_YUV420P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

} // namespace

FFMPEGCodec::FFMPEGCodec()
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (!libraryInitialised) {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback(discardLogMessage);
        libraryInitialised = true;
    }
}

FFMPEGCodec::~FFMPEGCodec()
{
    close();
    av_buffer_unref(&input_);
}

bool FFMPEGCodec::open(int32_t codecId)
{
    close();
    const AVCodecID id = libraryCodecId(codecId);
    if (id == AV_CODEC_ID_NONE)
        return false;
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (decoder == nullptr)
        return false;
    context_ = avcodec_alloc_context3(decoder);
    if (context_ == nullptr)
        return false;
    // Each unit is a whole picture (the sink gathers an H.264 picture's slices), so the decoder ends
    // the picture with its unit and conceals what a damaged one lacks. Told that units may be parts
    // of pictures, the H.264 decoder waits for a last macroblock row that a damaged picture never
    // brings, and then gives no picture again, not even at the next key frame. The decoder keeps
    // back only what the stream reorders (its B-pictures, as the stream's headers or its pictures
    // tell): a stream without them loses no time.
    // A JPEG picture with broken scan data is otherwise returned decoded as far as it could be read,
    // over whatever the picture's buffer held before: a band of noise over an old picture.
    if (id == AV_CODEC_ID_MJPEG)
        context_->err_recognition |= AV_EF_EXPLODE;
    int result;
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        result = avcodec_open2(context_, decoder, nullptr);
    }
    picture_ = av_frame_alloc();
    received_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (result < 0 || !picture_ || !received_ || !packet_) {
        close();
        return false;
    }
    width_ = 0;
    height_ = 0;
    lastError_ = 0;
    opened_ = true;
    return true;
}

bool FFMPEGCodec::close()
{
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        avcodec_free_context(&context_);
    }
    av_frame_free(&picture_);
    av_frame_free(&received_);
    av_packet_free(&packet_);
    opened_ = false;
    return true;
}

bool FFMPEGCodec::prepareInput(const uint8_t* data, int32_t size)
{
    const size_t needed = static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (input_ == nullptr || input_->size < needed || !av_buffer_is_writable(input_)) {
        av_buffer_unref(&input_);
        input_ = av_buffer_alloc(std::max<size_t>(needed, 64 * 1024));
        if (input_ == nullptr)
            return false;
    }
    std::memcpy(input_->data, data, static_cast<size_t>(size));
    std::memset(input_->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return true;
}

FFMPEGCodec::DecodeStatus FFMPEGCodec::decode(const uint8_t* data, int32_t size, int64_t time)
{
    if (data == nullptr || size < 1 || !opened_)
        return DecodeStatus::Error;
    av_frame_unref(picture_);
    if (!prepareInput(data, size))
        return DecodeStatus::Error;

    // The packet borrows the input buffer; the decoder takes its own reference when it keeps it.
    packet_->buf = input_;
    packet_->data = input_->data;
    packet_->size = size;
    packet_->pts = time;
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->buf = nullptr;
    packet_->data = nullptr;
    packet_->size = 0;

    bool gotPicture = false;
    while (avcodec_receive_frame(context_, received_) == 0) {
        av_frame_unref(picture_);
        av_frame_move_ref(picture_, received_);
        gotPicture = true;
    }
    if (!gotPicture) {
        // A unit of parameter sets alone is taken, though the decoder calls it no picture.
        if (sent >= 0 || (context_->codec_id == AV_CODEC_ID_H264 && !holdsH264Slice(data, size)))
            return DecodeStatus::NoPicture;
        // A bare -1 is some decoders' failure of any kind, not the errno it reads as.
        lastError_ = sent == AVERROR(EPERM) ? AVERROR_INVALIDDATA : sent;
        return DecodeStatus::Error;
    }
    // The decoder's own verdict: parts it could not read were concealed (copied from the picture
    // before, or left grey), or it does not hold the picture whole.
    if (picture_->decode_error_flags != 0 || (picture_->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        av_frame_unref(picture_);
        return DecodeStatus::Concealed;
    }
    if (picture_->width < 1 || picture_->height < 1 || picture_->width > kMaxPictureDimension ||
        picture_->height > kMaxPictureDimension || picture_->data[0] == nullptr) {
        av_frame_unref(picture_);
        lastError_ = AVERROR_INVALIDDATA;
        return DecodeStatus::Error;
    }
    width_ = picture_->width;
    height_ = picture_->height;
    return DecodeStatus::Picture;
}

int64_t FFMPEGCodec::pictureTime() const
{
    return picture_ != nullptr ? picture_->pts : 0;
}

bool FFMPEGCodec::reorders() const
{
    return context_ != nullptr && context_->has_b_frames > 0;
}

std::string FFMPEGCodec::lastErrorText() const
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (lastError_ == 0 || av_strerror(lastError_, text, sizeof text) < 0)
        return {};
    return text;
}

int64_t FFMPEGCodec::pictureBytes(int32_t format) const
{
    return converter_.bytes(picture_, format);
}

int64_t FFMPEGCodec::convert(uint8_t* buffer, int64_t capacity, int32_t format)
{
    return converter_.convert(picture_, buffer, capacity, format);
}

namespace {

class KeptPicture final : public StillPicture {
public:
    explicit KeptPicture(AVFrame* frame) : frame_(frame) {}
    ~KeptPicture() override { av_frame_free(&frame_); }
    int64_t bytes(int32_t format) const override { return FFMPEGCodec::Converter().bytes(frame_, format); }
    bool copyTo(uint8_t* buffer, int64_t capacity, int32_t format) const override
    {
        return FFMPEGCodec::Converter().convert(frame_, buffer, capacity, format) > 0;
    }

private:
    AVFrame* frame_;
};

} // namespace

std::shared_ptr<const StillPicture> FFMPEGCodec::keepPicture() const
{
    if (picture_ == nullptr || picture_->data[0] == nullptr)
        return nullptr;
    AVFrame* kept = av_frame_clone(picture_);
    return kept != nullptr ? std::make_shared<KeptPicture>(kept) : nullptr;
}

bool FFMPEGCodec::planes(platform::media::SurfacePicture& picture) const
{
    if (picture_ == nullptr || picture_->data[0] == nullptr)
        return false;
    const auto format = static_cast<AVPixelFormat>(picture_->format);
    if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P)
        return false;
    for (int component = 0; component < 3; ++component) {
        picture.plane[component] = picture_->data[component];
        picture.stride[component] = picture_->linesize[component];
    }
    picture.fullRange = format == AV_PIX_FMT_YUVJ420P || picture_->color_range == AVCOL_RANGE_JPEG;
    return true;
}

FFMPEGCodec::Converter::~Converter()
{
    sws_freeContext(scaler_);
}

int64_t FFMPEGCodec::Converter::bytes(const AVFrame* picture, int32_t format) const
{
    if (picture == nullptr || picture->data[0] == nullptr)
        return 0;
    const PictureLayout layout = pictureLayout(format, picture->width, picture->height);
    if (layout.planes > 0)
        return layout.totalBytes;
    const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(picture->format), picture->width,
                                              picture->height, 1);
    return std::max(size, 0);
}

bool FFMPEGCodec::Converter::prepare(const AVFrame* picture, int32_t outputPixelFormat, bool outputIsYuv)
{
    bool fullRange = picture->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source =
        withoutFullRangeAlias(static_cast<AVPixelFormat>(picture->format), fullRange);
    const Key key{picture->width, picture->height, source, outputPixelFormat, picture->colorspace, fullRange};
    if (scaler_ != nullptr && key == key_)
        return true;
    sws_freeContext(scaler_);
    key_ = {};
    // Pictures for the renderers are in video range when YUV (full-range JPEG is compressed into
    // it) and full range when RGB. The ranges are set before the context is initialised, so
    // that no shortcut of the library copies YUV planes unconverted.
    scaler_ = sws_alloc_context();
    if (scaler_ == nullptr)
        return false;
    av_opt_set_int(scaler_, "srcw", key.width, 0);
    av_opt_set_int(scaler_, "srch", key.height, 0);
    av_opt_set_int(scaler_, "src_format", source, 0);
    av_opt_set_int(scaler_, "dstw", key.width, 0);
    av_opt_set_int(scaler_, "dsth", key.height, 0);
    av_opt_set_int(scaler_, "dst_format", outputPixelFormat, 0);
    av_opt_set_int(scaler_, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(scaler_, "src_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(scaler_, "dst_range", outputIsYuv ? 0 : 1, 0);
    if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        return false;
    }
    if (!outputIsYuv) {
        const int* coefficients = sws_getCoefficients(key.colorSpace);
        sws_setColorspaceDetails(scaler_, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
    }
    key_ = key;
    return true;
}

int64_t FFMPEGCodec::Converter::convert(const AVFrame* picture, uint8_t* buffer, int64_t capacity,
                                        int32_t format)
{
    const int64_t bytes = this->bytes(picture, format);
    if (buffer == nullptr || bytes == 0 || capacity < bytes)
        return 0;
    const PictureLayout layout = pictureLayout(format, picture->width, picture->height);
    if (layout.planes == 0) {
        const int written = av_image_copy_to_buffer(
            buffer, static_cast<int>(capacity), picture->data, picture->linesize,
            static_cast<AVPixelFormat>(picture->format), picture->width, picture->height, 1);
        return written > 0 ? written : 0;
    }
    const AVPixelFormat output = libraryOutputFormat(format);
    if (!prepare(picture, output, layout.planes == 3 || format == kOutputYuyv))
        return 0;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int plane = 0; plane < layout.planes; ++plane) {
        planes[plane] = buffer + layout.offset[plane];
        strides[plane] = layout.stride[plane];
    }
    const int rows =
        sws_scale(scaler_, picture->data, picture->linesize, 0, picture->height, planes, strides);
    return rows > 0 ? bytes : 0;
}
