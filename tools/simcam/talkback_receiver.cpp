#include "tools/simcam/talkback_receiver.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace simcam {

namespace {

constexpr size_t kPrefixBytes = 4;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kMaxPacketBytes = kHeaderBytes + 8000;

// How the x-Codec values are decoded.
struct PeerCodec {
    const char* xCodec;
    const char* decoder;
    int sampleRate;
    int bits;
    int bitRate;
};
constexpr PeerCodec kCodecs[] = {
    {"G711A", "pcm_alaw", 8000, 8, 0},    {"G711U", "pcm_mulaw", 8000, 8, 0},
    {"G726/32A", "g726", 8000, 4, 32000}, {"G726/32U", "g726", 8000, 4, 32000},
    {"G726/24A", "g726", 8000, 3, 24000}, {"G726/24U", "g726", 8000, 3, 24000},
    {"G722/64", "g722", 16000, 8, 64000}, {"G722/56", "g722", 16000, 7, 56000},
    {"G722/48", "g722", 16000, 6, 48000},
};

std::string headerValue(const std::string& head, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t start = head.find(key);
    if (start == std::string::npos)
        return {};
    const size_t valueStart = start + key.size();
    return head.substr(valueStart, head.find("\r\n", valueStart) - valueStart);
}

// One libavcodec decoder for a session.
class Decoder {
public:
    ~Decoder()
    {
        avcodec_free_context(&context_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }

    static std::unique_ptr<Decoder> open(const PeerCodec& codec)
    {
        const AVCodec* found = avcodec_find_decoder_by_name(codec.decoder);
        if (found == nullptr)
            return nullptr;
        auto self = std::unique_ptr<Decoder>(new Decoder);
        self->bits_ = codec.decoder == std::string("g722") ? codec.bits : 8;
        self->context_ = avcodec_alloc_context3(found);
        self->frame_ = av_frame_alloc();
        self->packet_ = av_packet_alloc();
        if (!self->context_ || !self->frame_ || !self->packet_)
            return nullptr;
        self->context_->sample_rate = codec.sampleRate;
        self->context_->bits_per_coded_sample = codec.bits;
        self->context_->bit_rate = codec.bitRate;
        av_channel_layout_default(&self->context_->ch_layout, 1);
        AVDictionary* options = nullptr;
        if (self->bits_ != 8)
            av_dict_set(&options, "bits_per_codeword", std::to_string(self->bits_).c_str(), 0);
        const int opened = avcodec_open2(self->context_, found, &options);
        av_dict_free(&options);
        return opened < 0 ? nullptr : std::move(self);
    }

    // Appends the samples of one payload; false when the decoder refuses it.
    bool decode(const uint8_t* payload, size_t bytes, std::vector<int16_t>& pcm)
    {
        input_.clear();
        if (bits_ == 8) {
            input_.assign(payload, payload + bytes);
        } else {
            // Codes packed least significant bit first go one a byte, in its top bits.
            uint32_t held = 0;
            int count = 0;
            for (size_t i = 0; i < bytes; ++i) {
                held |= uint32_t{payload[i]} << count;
                for (count += 8; count >= bits_; count -= bits_, held >>= bits_)
                    input_.push_back(static_cast<uint8_t>((held & ((1u << bits_) - 1)) << (8 - bits_)));
            }
        }
        packet_->data = input_.data();
        packet_->size = static_cast<int>(input_.size());
        if (avcodec_send_packet(context_, packet_) < 0)
            return false;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            const auto* samples = reinterpret_cast<const int16_t*>(frame_->data[0]);
            pcm.insert(pcm.end(), samples, samples + frame_->nb_samples);
            av_frame_unref(frame_);
        }
        return true;
    }

private:
    Decoder() = default;

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int bits_ = 8;
    std::vector<uint8_t> input_;
};

} // namespace

// One connection's body: packets are cut from the bytes as they come.
class TalkbackReceiver::Stream final : public HttpStream {
public:
    Stream(std::shared_ptr<Shared> shared, size_t index, std::unique_ptr<Decoder> decoder, bool reading)
        : shared_(std::move(shared)), index_(index), decoder_(std::move(decoder)), reading_(reading)
    {
    }

    StreamVerdict receive(std::string_view bytes) override
    {
        if (!reading_)
            return StreamVerdict::StopReading;
        pending_.append(bytes);
        size_t used = 0;
        std::vector<TalkbackPacket> packets;
        std::vector<int16_t> pcm;
        std::string error;
        while (error.empty() && pending_.size() - used >= kPrefixBytes) {
            const auto* at = reinterpret_cast<const uint8_t*>(pending_.data()) + used;
            const size_t length = size_t{at[2]} << 8 | at[3];
            if (at[0] != '$' || length < kHeaderBytes || length > kMaxPacketBytes) {
                error = "malformed packet";
                break;
            }
            if (pending_.size() - used < kPrefixBytes + length)
                break;
            const uint8_t* rtp = at + kPrefixBytes;
            packets.push_back(
                {at[1], static_cast<uint16_t>(length), static_cast<uint8_t>(rtp[0] >> 6),
                 static_cast<uint8_t>(rtp[1] & 0x7F), (rtp[1] & 0x80) != 0,
                 static_cast<uint16_t>(rtp[2] << 8 | rtp[3]),
                 uint32_t{rtp[4]} << 24 | uint32_t{rtp[5]} << 16 | uint32_t{rtp[6]} << 8 | rtp[7],
                 uint32_t{rtp[8]} << 24 | uint32_t{rtp[9]} << 16 | uint32_t{rtp[10]} << 8 | rtp[11],
                 length - kHeaderBytes});
            if (decoder_ && length > kHeaderBytes &&
                !decoder_->decode(rtp + kHeaderBytes, length - kHeaderBytes, pcm))
                error = "payload not decodable";
            used += kPrefixBytes + length;
        }
        pending_.erase(0, used);
        std::lock_guard lock(shared_->mutex);
        TalkbackSession& session = shared_->sessions[index_];
        session.packets.insert(session.packets.end(), packets.begin(), packets.end());
        session.pcm.insert(session.pcm.end(), pcm.begin(), pcm.end());
        if (!error.empty())
            session.error = error;
        shared_->changed.notify_all();
        return error.empty() ? StreamVerdict::Continue : StreamVerdict::Close;
    }

    void ended() override
    {
        std::lock_guard lock(shared_->mutex);
        shared_->sessions[index_].ended = true;
        shared_->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> shared_;
    size_t index_;
    std::unique_ptr<Decoder> decoder_;
    const bool reading_;
    std::string pending_;
};

TalkbackReceiver::TalkbackReceiver(HttpServer& server) : shared_(std::make_shared<Shared>()), server_(server)
{
    server_.setStreamFactory(
        kPath, [shared = shared_](const std::string& head) -> std::unique_ptr<HttpStream> {
            TalkbackSession session;
            session.head = head;
            session.codec = headerValue(head, "x-Codec");
            std::unique_ptr<Decoder> decoder;
            for (const PeerCodec& codec : kCodecs)
                if (session.codec == codec.xCodec)
                    decoder = Decoder::open(codec);
            if (!decoder)
                session.error = "no decoder for x-Codec \"" + session.codec + "\"";
            std::lock_guard lock(shared->mutex);
            const TalkbackBehaviour behaviour = shared->behaviour;
            if (behaviour == TalkbackBehaviour::Close)
                session.ended = true;
            shared->sessions.push_back(std::move(session));
            shared->changed.notify_all();
            if (behaviour == TalkbackBehaviour::Close)
                return nullptr;
            return std::make_unique<Stream>(shared, shared->sessions.size() - 1, std::move(decoder),
                                            behaviour == TalkbackBehaviour::Read);
        });
}

TalkbackReceiver::~TalkbackReceiver()
{
    server_.setStreamFactory(kPath, {});
}

void TalkbackReceiver::setBehaviour(TalkbackBehaviour behaviour)
{
    std::lock_guard lock(shared_->mutex);
    shared_->behaviour = behaviour;
}

std::vector<TalkbackSession> TalkbackReceiver::sessions() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->sessions;
}

bool TalkbackReceiver::waitFor(const std::function<bool(const std::vector<TalkbackSession>&)>& done,
                               std::chrono::milliseconds bound) const
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, bound, [&] { return done(shared_->sessions); });
}

} // namespace simcam
