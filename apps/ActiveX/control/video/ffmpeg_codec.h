#pragma once

#include "apps/ActiveX/control/video/still_picture.h"
#include "platform/media/software_surface.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Turns compressed video access units into pictures, then converts a picture into the layout a
// renderer wants (DecoderOutputFormat). Decoding and converting are two steps, so a caller learns a
// new picture size before anything is written and can size its buffer first. A camera that
// reorders its pictures (B-pictures) sends them in decode order: the decoder gives them back in
// presentation order, some units later, each with the time its unit was handed in with. Pictures
// of a stream without reordered pictures come out with their own unit.
// Many instances live in one process; library set-up, open and close run under one lock.
class FFMPEGCodec {
public:
    enum class DecodeStatus {
        Picture,   // a picture came out
        NoPicture, // the unit was taken but gave no picture (parameter sets alone)
        Error,     // the unit could not be decoded; the reference chain is broken
        // A picture came out that the decoder could not read whole and concealed: not one to show,
        // though the pictures after it may be.
        Concealed,
    };

    FFMPEGCodec();
    virtual ~FFMPEGCodec();
    FFMPEGCodec(const FFMPEGCodec&) = delete;
    FFMPEGCodec& operator=(const FFMPEGCodec&) = delete;

    // codecId is a VideoCodecId: 1 MPEG-4 part 2, 2 Motion JPEG, 3 H.263, 4 H.264. False for any
    // other id or when the library cannot open the decoder.
    virtual bool open(int32_t codecId);
    // Always true; closing a closed codec is harmless.
    virtual bool close();
    bool isOpen() const { return opened_; }

    // Decodes one access unit, stamped with time (the input is copied into a padded buffer; the
    // caller's may be reused at once). A picture larger than kMaxPictureDimension either way is an
    // error.
    virtual DecodeStatus decode(const uint8_t* data, int32_t size, int64_t time = 0);
    // The time of the unit the picture of the last decode came from.
    int64_t pictureTime() const;
    // Whether the decoder holds pictures back to give them in presentation order: the stream
    // reorders, as its headers or its pictures told.
    bool reorders() const;
    // What the decoder said of the last unit it refused; empty before any.
    std::string lastErrorText() const;
    // Bytes the picture of the last decode needs in format; 0 without a picture.
    int64_t pictureBytes(int32_t format) const;
    // Writes the picture of the last decode into buffer in format; the bytes written, or 0
    // without a picture or when capacity is below pictureBytes(format).
    virtual int64_t convert(uint8_t* buffer, int64_t capacity, int32_t format);

    // The last picture's planes where the decoder left them, when they are 8-bit 4:2:0 as a YV12
    // surface takes them; false otherwise. Valid until the next decode or close.
    bool planes(platform::media::SurfacePicture& picture) const;

    // The last picture, kept by reference (no copy) until the still is released; null without one.
    std::shared_ptr<const StillPicture> keepPicture() const;

    // Size of the last picture that came out with both dimensions above 0; 0 after open.
    virtual int32_t getWidth() const { return width_; }
    virtual int32_t getHeight() const { return height_; }

    // Lays pictures out in a DecoderOutputFormat, keeping its scaler between pictures of one kind.
    class Converter {
    public:
        Converter() = default;
        ~Converter();
        Converter(const Converter&) = delete;
        Converter& operator=(const Converter&) = delete;
        int64_t bytes(const AVFrame* picture, int32_t format) const;
        int64_t convert(const AVFrame* picture, uint8_t* buffer, int64_t capacity, int32_t format);

    private:
        bool prepare(const AVFrame* picture, int32_t outputPixelFormat, bool outputIsYuv);

        SwsContext* scaler_ = nullptr;
        struct Key {
            int32_t width = 0, height = 0, sourceFormat = -1, outputFormat = -1, colorSpace = -1;
            bool fullRange = false;
            bool operator==(const Key&) const = default;
        } key_;
    };

private:
    bool prepareInput(const uint8_t* data, int32_t size);

    AVCodecContext* context_ = nullptr;
    AVFrame* picture_ = nullptr; // the picture of the last decode (empty when there was none)
    AVFrame* received_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVBufferRef* input_ = nullptr; // padded copy of the access unit, reused while the decoder lets go
    Converter converter_;
    bool opened_ = false;
    int lastError_ = 0; // the library's error code of the last refused unit
    int32_t width_ = 0;
    int32_t height_ = 0;
};
