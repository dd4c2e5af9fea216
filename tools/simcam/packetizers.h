#pragma once

#include "tools/simcam/codecs.h"
#include "tools/simcam/rtp_stream.h"

#include <memory>
#include <string>
#include <vector>

namespace simcam {

// The packetizer of a video codec; headers are the encoder's stream headers, sent in-band before
// every key frame (H264 and MPEG-4).
// With setsInSdpOnly H.264 key frames go without the parameter sets in front.
std::unique_ptr<Packetizer> makeVideoPacketizer(VideoCodec codec, const std::vector<uint8_t>& headers,
                                                bool setsInSdpOnly = false);

// The SDP fmtp parameters of a video stream ("" when it has none).
std::string videoFmtp(VideoCodec codec, const std::vector<uint8_t>& headers);

// Appends the NAL units (without start codes) of an Annex B byte stream to units.
void splitAnnexB(std::span<const uint8_t> stream, std::vector<std::span<const uint8_t>>& units);

} // namespace simcam
