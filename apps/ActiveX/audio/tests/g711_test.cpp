#include "apps/ActiveX/audio/g711.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Closed forms of the G.191 companding rules: segment from the bit length of the magnitude.
uint8_t alawReference(int sample)
{
    const int magnitude = (sample < 0 ? ~sample : sample) >> 4; // 0..2047
    const int segment = magnitude < 16 ? 0 : std::bit_width(static_cast<unsigned>(magnitude)) - 4;
    const int mantissa = segment == 0 ? magnitude : (magnitude >> (segment - 1)) & 15;
    return static_cast<uint8_t>(((segment << 4) | mantissa | (sample >= 0 ? 0x80 : 0)) ^ 0x55);
}

int alawExpandReference(uint8_t code)
{
    const int bits = code ^ 0x55;
    const int segment = (bits >> 4) & 7;
    const int mantissa = bits & 15;
    const int magnitude = segment == 0 ? (mantissa << 4) + 8 : (((mantissa | 16) << 4) + 8) << (segment - 1);
    return bits & 0x80 ? magnitude : -magnitude;
}

uint8_t ulawReference(int sample)
{
    const int biased = std::min(((sample < 0 ? ~sample : sample) >> 2) + 33, 8191); // 33..8191
    const int segment = std::bit_width(static_cast<unsigned>(biased)) - 6;
    const int mantissa = (biased >> (segment + 1)) & 15;
    return static_cast<uint8_t>((~((segment << 4) | mantissa) & 0x7F) | (sample >= 0 ? 0x80 : 0));
}

int ulawExpandReference(uint8_t code)
{
    const int bits = ~code & 0x7F;
    const int magnitude = ((((bits & 15) << 3) + 132) << (bits >> 4)) - 132;
    return code & 0x80 ? magnitude : -magnitude;
}

TEST(G711, SpotValues)
{
    struct Case {
        int16_t sample;
        uint8_t alaw;
        uint8_t ulaw;
    };
    const Case cases[] = {
        {0, 0xD5, 0xFF},     {-1, 0x55, 0x7F},     {1, 0xD5, 0xFF},      {8, 0xD5, 0xFE},
        {100, 0xD3, 0xF2},   {-100, 0x53, 0x73},   {1000, 0xFA, 0xCE},   {4096, 0x85, 0xAF},
        {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00}, {-32767, 0x2A, 0x00}, {-4096, 0x1A, 0x2F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(speech::alawCompress(c.sample), c.alaw) << c.sample;
        EXPECT_EQ(speech::ulawCompress(c.sample), c.ulaw) << c.sample;
    }
    EXPECT_EQ(speech::alawExpand(0xD5), 8);
    EXPECT_EQ(speech::alawExpand(0x55), -8);
    EXPECT_EQ(speech::alawExpand(0xAA), 32256);
    EXPECT_EQ(speech::alawExpand(0x2A), -32256);
    EXPECT_EQ(speech::ulawExpand(0xFF), 0);
    EXPECT_EQ(speech::ulawExpand(0x7F), 0);
    EXPECT_EQ(speech::ulawExpand(0x80), 32124);
    EXPECT_EQ(speech::ulawExpand(0x00), -32124);
}

TEST(G711, EveryInputMatchesTheClosedForm)
{
    for (int sample = -32768; sample <= 32767; ++sample) {
        ASSERT_EQ(speech::alawCompress(static_cast<int16_t>(sample)), alawReference(sample)) << sample;
        ASSERT_EQ(speech::ulawCompress(static_cast<int16_t>(sample)), ulawReference(sample)) << sample;
    }
    for (int code = 0; code < 256; ++code) {
        ASSERT_EQ(speech::alawExpand(static_cast<uint8_t>(code)),
                  alawExpandReference(static_cast<uint8_t>(code)));
        ASSERT_EQ(speech::ulawExpand(static_cast<uint8_t>(code)),
                  ulawExpandReference(static_cast<uint8_t>(code)));
    }
}

// Expanding and compressing again gives the code back (u-law's negative zero aside) and the error of a
// compressed sample stays within half a step of its segment.
TEST(G711, ExpansionIsTheMiddleOfEachInterval)
{
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<uint8_t>(code);
        EXPECT_EQ(speech::alawCompress(speech::alawExpand(c)), c);
        if (code != 0x7F) {
            EXPECT_EQ(speech::ulawCompress(speech::ulawExpand(c)), c);
        }
    }
    for (int sample = -32768; sample <= 32767; sample += 7) {
        const auto s = static_cast<int16_t>(sample);
        const int alawError = std::abs(speech::alawExpand(speech::alawCompress(s)) - sample);
        const int ulawError = std::abs(speech::ulawExpand(speech::ulawCompress(s)) - sample);
        EXPECT_LE(alawError, std::max(16, std::abs(sample) / 32)) << sample;
        EXPECT_LE(ulawError, std::max(4, std::abs(sample) / 16)) << sample;
    }
}

// Every 16-bit input, in order from -32768, encoded by libavcodec's own encoder of the law.
std::vector<uint8_t> libavcodecEncodesEveryInput(AVCodecID law)
{
    std::vector<uint8_t> codes;
    const AVCodec* codec = avcodec_find_encoder(law);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    if (!codec || !context || !frame || !packet)
        return codes;
    context->sample_rate = 8000;
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context->ch_layout, 1);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return codes;
    frame->nb_samples = 65536;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return codes;
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int sample = -32768; sample <= 32767; ++sample)
        samples[sample + 32768] = static_cast<int16_t>(sample);
    if (avcodec_send_frame(context.get(), frame.get()) < 0)
        return codes;
    while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
        codes.insert(codes.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }
    return codes;
}

struct PeerCase {
    const char* law;
    AVCodecID codec;
    uint8_t (*compress)(int16_t);
    int16_t (*expand)(uint8_t);
    int differences;
};

// libavcodec builds its encoder from its decoder: it decides at the middle between two
// reconstruction levels, in steps of four inputs, and mirrors its positive half for the negative
// one. G.711 decides at its own decision levels and mirrors by one's complement. The two differ at
// decision boundaries only: by four inputs at each on the negative side, and where a segment begins
// on the positive side, between its decision level and the middle of the two levels around it.
// Elsewhere they agree, input for input; the count of differences is pinned.
TEST(G711, EveryInputAgreesWithLibavcodecExceptAtDecisionBoundaries)
{
    const PeerCase cases[] = {
        {"A-law", AV_CODEC_ID_PCM_ALAW, speech::alawCompress, speech::alawExpand, 964},
        {"u-law", AV_CODEC_ID_PCM_MULAW, speech::ulawCompress, speech::ulawExpand, 964},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.law);
        const std::vector<uint8_t> peer = libavcodecEncodesEveryInput(c.codec);
        ASSERT_EQ(peer.size(), 65536u);
        int differences = 0;
        for (int sample = -32768; sample <= 32767; ++sample) {
            const uint8_t ours = c.compress(static_cast<int16_t>(sample));
            const uint8_t theirs = peer[static_cast<size_t>(sample + 32768)];
            if (ours == theirs)
                continue;
            ++differences;
            // Both chose one of the two levels around the input.
            const int low = std::min(c.expand(ours), c.expand(theirs));
            const int high = std::max(c.expand(ours), c.expand(theirs));
            ASSERT_LE(low, sample);
            ASSERT_GE(high, sample);
            for (int code = 0; code < 256; ++code) {
                const int level = c.expand(static_cast<uint8_t>(code));
                ASSERT_FALSE(level > low && level < high) << sample << ": a level lies between the two";
            }
        }
        EXPECT_EQ(differences, c.differences);
    }
}

} // namespace
