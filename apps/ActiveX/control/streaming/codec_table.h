#pragma once

#include "apps/ActiveX/audio/audio_codec_id.h"
#include "libs/rtsp/sdp.h"

#include <cstdint>
#include <optional>

// Video codec ids (also the recorders' video codec).
enum VideoCodecId : int32_t {
    kVideoNone = 0,
    kVideoMpeg4 = 1,
    kVideoMjpeg = 2,
    kVideoH263 = 3,
    kVideoH264 = 4,
};

enum class StreamKind { Video, Audio, Event };

// How a subsession the client uses is received.
struct CodecChoice {
    StreamKind kind;
    int32_t codecId = 0;            // VideoCodecId or AudioCodecId; 0 for events
    int32_t receiveBufferBytes = 0; // socket receive buffer of its RTP socket
    int32_t ulaw = 0;               // 1 for PCMU only
};

// The row of the client's codec table that a medium matches (medium and codec name exactly, case
// included); empty for every other medium or codec, which the client ignores. G.722's id follows
// the a=fmtp bitrate (48000, 56000, else 64 kbit/s).
std::optional<CodecChoice> chooseCodec(const rtsp::SdpMedia& media);
