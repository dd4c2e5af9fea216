/*
 * Accepts talk-back uploads on kPath and records what arrives. The factory registered with the
 * server stores each connection's head as a new session in the shared list. By the current
 * behaviour it then closes the connection or hands back a Stream. Stream::receive buffers body
 * bytes and cuts "$"-prefixed packets from them: a channel byte, a 16-bit big-endian length, a
 * 12-byte RTP header and a payload. It decodes the payloads and appends the results to its session
 * under the mutex. Each change notifies the condition variable that waitFor sleeps on.
 */
#include "tools/simcam/talkback_receiver.h"

#include "tools/simcam/audio_decoder.h"

#include <cstring>

namespace simcam {

namespace {

constexpr size_t kPrefixBytes = 4;
constexpr size_t kHeaderBytes = 12;
// The largest accepted length field is 12 header bytes plus 8000 payload bytes; a longer one is
// rejected as malformed rather than waited for.
constexpr size_t kMaxPacketBytes = kHeaderBytes + 8000;

std::string headerValue(const std::string& head, const std::string& name)
{
    // The leading "\r\n" means the request line never matches and the name must match exactly as
    // given; an absent header yields an empty string.
    const std::string key = "\r\n" + name + ": ";
    const size_t start = head.find(key);
    if (start == std::string::npos)
        return {};
    const size_t valueStart = start + key.size();
    // If the value's line has no closing "\r\n", find returns npos and substr takes the rest of
    // head.
    return head.substr(valueStart, head.find("\r\n", valueStart) - valueStart);
}

} // namespace

// One connection's body: packets are cut from the bytes as they come.
class TalkbackReceiver::Stream final : public HttpStream {
public:
    Stream(std::shared_ptr<Shared> shared, size_t index, std::unique_ptr<AudioDecoder> decoder, bool reading)
        : shared_(std::move(shared)), index_(index), decoder_(std::move(decoder)), reading_(reading)
    {
    }

    StreamVerdict receive(std::string_view bytes) override
    {
        // Nothing is buffered in this mode, so the sender's writes back up.
        if (!reading_)
            return StreamVerdict::StopReading;
        pending_.append(bytes);
        size_t used = 0;
        std::vector<TalkbackPacket> packets;
        std::vector<int16_t> pcm;
        std::string error;
        // Stops at the first error or when fewer than 4 unconsumed bytes remain; a partial packet
        // stays in pending_ for the next call.
        while (error.empty() && pending_.size() - used >= kPrefixBytes) {
            const auto* at = reinterpret_cast<const uint8_t*>(pending_.data()) + used;
            // Big-endian length from bytes 2 and 3: 0x00, 0xAC gives 172, a 12-byte header plus
            // 160 payload bytes.
            const size_t length = size_t{at[2]} << 8 | at[3];
            if (at[0] != '$' || length < kHeaderBytes || length > kMaxPacketBytes) {
                error = "malformed packet";
                break;
            }
            // The whole packet has not arrived yet, so its prefix is left unconsumed.
            if (pending_.size() - used < kPrefixBytes + length)
                break;
            const uint8_t* rtp = at + kPrefixBytes;
            // Version comes from the top two bits of byte 0, the payload type from the low 7 bits
            // of byte 1, and the marker from its top bit; sequence, timestamp and ssrc are
            // big-endian.
            packets.push_back(
                {at[1], static_cast<uint16_t>(length), static_cast<uint8_t>(rtp[0] >> 6),
                 static_cast<uint8_t>(rtp[1] & 0x7F), (rtp[1] & 0x80) != 0,
                 static_cast<uint16_t>(rtp[2] << 8 | rtp[3]),
                 uint32_t{rtp[4]} << 24 | uint32_t{rtp[5]} << 16 | uint32_t{rtp[6]} << 8 | rtp[7],
                 uint32_t{rtp[8]} << 24 | uint32_t{rtp[9]} << 16 | uint32_t{rtp[10]} << 8 | rtp[11],
                 length - kHeaderBytes});
            // A header-only packet, or any packet without a decoder, is recorded but not decoded;
            // samples from all packets of this call collect in pcm.
            if (decoder_ && length > kHeaderBytes &&
                !decoder_->decode(std::span(rtp + kHeaderBytes, length - kHeaderBytes), pcm))
                error = "payload not decodable";
            used += kPrefixBytes + length;
        }
        // Consumed bytes are erased only after the loop so the offsets held in used stay valid
        // while cutting.
        pending_.erase(0, used);
        // Results are gathered without the lock and published in one step, so a waiter sees
        // packets together with their samples and error.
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
    std::unique_ptr<AudioDecoder> decoder_;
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
            std::unique_ptr<AudioDecoder> decoder;
            if (const auto codec = AudioDecoder::parseTalkbackCodec(session.codec))
                decoder = AudioDecoder::open(codec->first, codec->second);
            // The session is still read and its packets recorded; only the decoding is skipped.
            if (!decoder)
                session.error = "no decoder for x-Codec \"" + session.codec + "\"";
            std::lock_guard lock(shared->mutex);
            // Behaviour is read under the same lock as the push, so the returned Stream's index
            // names the session just added.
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
    // An empty factory unregisters the path; Streams already created keep Shared alive through
    // their own pointer.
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
    // The predicate runs under the lock, first at once and again after each notify; the result is
    // its last value.
    return shared_->changed.wait_for(lock, bound, [&] { return done(shared_->sessions); });
}

} // namespace simcam
