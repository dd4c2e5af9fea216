/*
 * Maps an SDP medium to how the client receives it. chooseCodec scans kRows for the row whose
 * medium and codec name match exactly. It then sets the receive buffer by stream kind, derives
 * G.722's id from the bitrate, and sets ulaw for PCMU only.
 */
#include "apps/ActiveX/control/streaming/codec_table.h"

#include <string_view>

namespace {

// Socket receive buffer sizes in bytes for video, audio and event subsessions.
constexpr int32_t kVideoReceiveBuffer = 2000000;
constexpr int32_t kAudioReceiveBuffer = 100000;
constexpr int32_t kEventReceiveBuffer = 8192;

struct Row {
    std::string_view medium;
    std::string_view codec;
    StreamKind kind;
    int32_t codecId;
};

// Each medium and codec pair appears once, so at most one row matches. The event row carries id 0.
constexpr Row kRows[] = {
    {"video", "MP4V-ES", StreamKind::Video, kVideoMpeg4},
    {"video", "JPEG", StreamKind::Video, kVideoMjpeg},
    {"video", "H264", StreamKind::Video, kVideoH264},
    {"video", "H263-1998", StreamKind::Video, kVideoH263},
    {"audio", "L16", StreamKind::Audio, kAudioL16},
    {"audio", "PCMA", StreamKind::Audio, kAudioPcma},
    {"audio", "PCMU", StreamKind::Audio, kAudioPcmu},
    {"audio", "G726-24", StreamKind::Audio, kAudioG726_24},
    {"audio", "G726-32", StreamKind::Audio, kAudioG726_32},
    {"audio", "G722", StreamKind::Audio, kAudioG722_64},
    {"audio", "AMR", StreamKind::Audio, kAudioAmr},
    {"event", "EVET", StreamKind::Event, 0},
};

int32_t g722Id(const rtsp::SdpMedia& media)
{
    // For example, 48000 gives kAudioG722_48. Any bitrate other than 48000 or 56000 falls back to
    // 64 kbit/s.
    switch (media.bitrate()) {
    case 48000:
        return kAudioG722_48;
    case 56000:
        return kAudioG722_56;
    default:
        return kAudioG722_64;
    }
}

} // namespace

std::optional<CodecChoice> chooseCodec(const rtsp::SdpMedia& media)
{
    for (const Row& row : kRows) {
        if (media.medium != row.medium || media.codecName != row.codec)
            continue;
        CodecChoice choice{row.kind, row.codecId};
        switch (row.kind) {
        case StreamKind::Video:
            choice.receiveBufferBytes = kVideoReceiveBuffer;
            break;
        case StreamKind::Audio:
            choice.receiveBufferBytes = kAudioReceiveBuffer;
            // The G.722 row holds the 64 kbit/s id as a marker, replaced here by the id that
            // matches the bitrate.
            if (row.codecId == kAudioG722_64)
                choice.codecId = g722Id(media);
            choice.ulaw = row.codecId == kAudioPcmu ? 1 : 0;
            break;
        case StreamKind::Event:
            choice.receiveBufferBytes = kEventReceiveBuffer;
            break;
        }
        return choice;
    }
    return std::nullopt;
}
