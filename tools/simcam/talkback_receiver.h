#pragma once

#include "tools/simcam/http/http_server.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace simcam {

// One RTP packet of a talk-back upload, as it arrived.
struct TalkbackPacket {
    uint8_t channel;
    uint16_t length; // of the prefix: header and payload
    uint8_t version;
    uint8_t payloadType;
    bool marker;
    uint16_t sequence;
    uint32_t timestamp;
    uint32_t ssrc;
    size_t payloadBytes;
};

// One talk-back connection: its request head, the packets and what they decode to.
struct TalkbackSession {
    std::string head;
    std::string codec; // the x-Codec value
    std::vector<TalkbackPacket> packets;
    std::vector<int16_t> pcm; // 8 kHz for G.711 and G.726, 16 kHz for G.722
    std::string error;        // why decoding or reading stopped, if it did
    bool ended = false;
};

// What the camera does with a talk-back connection.
enum class TalkbackBehaviour {
    Read,        // read and decode every packet
    StopReading, // read nothing after the head: the station's writes pile up and stall
    Close,       // close the connection right after the head
};

// The camera's talk-back endpoint ("/audio/transmit.cgi"): keeps the connection after the head,
// reads the interleaved ("$") RTP packets and decodes their payloads by the x-Codec header with
// the camera's own decoders (AudioDecoder).
class TalkbackReceiver {
public:
    static constexpr const char* kPath = "/audio/transmit.cgi";

    explicit TalkbackReceiver(HttpServer& server);
    ~TalkbackReceiver();
    TalkbackReceiver(const TalkbackReceiver&) = delete;
    TalkbackReceiver& operator=(const TalkbackReceiver&) = delete;

    // For connections that arrive from now on.
    void setBehaviour(TalkbackBehaviour behaviour);

    std::vector<TalkbackSession> sessions() const;
    // Waits until done(sessions) holds; false when the time ran out.
    bool waitFor(const std::function<bool(const std::vector<TalkbackSession>&)>& done,
                 std::chrono::milliseconds bound = std::chrono::seconds(20)) const;

private:
    class Stream;
    friend class Stream;

    struct Shared {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::vector<TalkbackSession> sessions;
        TalkbackBehaviour behaviour = TalkbackBehaviour::Read;
    };
    std::shared_ptr<Shared> shared_;
    HttpServer& server_;
};

} // namespace simcam
