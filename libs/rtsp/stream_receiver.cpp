#include "libs/rtsp/stream_receiver.h"

#include "libs/rtsp/socket_util.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace rtsp {

namespace {
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;

std::string localHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
        return "localhost";
    return name;
}
} // namespace

StreamReceiver::StreamReceiver(std::string_view codecName, int payloadType, uint32_t clockRate)
    : depacketizer_(makeDepacketizer(codecName)), payloadType_(payloadType),
      clockRate_(clockRate ? clockRate : 90000), clock_(clockRate), held_(kMaxPacketSize),
      cname_(localHostName())
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&ownSsrc_), sizeof ownSsrc_) != 1)
        ownSsrc_ = static_cast<uint32_t>(wallClockUs()) ^ static_cast<uint32_t>(getpid());
}

bool StreamReceiver::requestFrame(uint8_t* buffer, size_t room, FrameSink& sink)
{
    if (sink_ || !buffer || closed_)
        return false;
    sink_ = &sink;
    writer_.attach(buffer, room);
    drain();
    return true;
}

void StreamReceiver::cancelRequest()
{
    if (!sink_)
        return;
    if (writer_.total() > 0)
        lossPending_ = true;
    sink_ = nullptr;
    writer_.detach();
}

bool StreamReceiver::acceptSequence(uint16_t sequence)
{
    if (!sequenceStarted_) {
        sequenceStarted_ = true;
        maxSequence_ = sequence;
        baseSequence_ = sequence;
        cycles_ = 0;
        return true;
    }
    uint16_t ahead = static_cast<uint16_t>(sequence - maxSequence_);
    if (ahead == 0)
        return false; // duplicate
    if (ahead < kMaxDropout) {
        if (sequence < maxSequence_)
            cycles_ += 65536;
        if (ahead > 1) {
            statistics_.packetsLost += ahead - 1;
            lossPending_ = true;
        }
        maxSequence_ = sequence;
        return true;
    }
    if (ahead <= 65535 - kMaxMisorder) {
        // The sender jumped (restart): follow it and treat the frame under way as broken.
        maxSequence_ = sequence;
        baseSequence_ = cycles_ + sequence;
        expectedPrior_ = 0;
        receivedPrior_ = 0;
        received_ = 0;
        lossPending_ = true;
        return true;
    }
    return false; // late: its frame has already been given up
}

void StreamReceiver::updateJitter(uint32_t timestamp, int64_t arrivalWallUs)
{
    if (!transitStarted_) {
        transitStarted_ = true;
        firstArrivalUs_ = arrivalWallUs;
    }
    int64_t arrivalTicks = (arrivalWallUs - firstArrivalUs_) * clockRate_ / 1000000;
    int64_t transit = arrivalTicks - static_cast<int64_t>(timestamp);
    int64_t difference = static_cast<int32_t>(static_cast<uint32_t>(transit - lastTransit_));
    lastTransit_ = transit;
    if (received_ > 1)
        jitter_ += (std::fabs(static_cast<double>(difference)) - jitter_) / 16.0;
}

void StreamReceiver::onRtpPacket(const uint8_t* data, size_t size, int64_t arrivalWallUs)
{
    RtpPacket packet;
    if (size > kMaxPacketSize || !parseRtpPacket(data, size, packet) ||
        (payloadType_ >= 0 && packet.payloadType != payloadType_) || (ssrcLatched_ && packet.ssrc != ssrc_)) {
        ++statistics_.packetsRejected;
        return;
    }
    if (!acceptSequence(packet.sequence)) {
        ++statistics_.packetsRejected;
        return;
    }
    if (!ssrcLatched_) {
        ssrcLatched_ = true;
        ssrc_ = packet.ssrc;
    }
    ++statistics_.packetsReceived;
    ++received_;
    updateJitter(packet.timestamp, arrivalWallUs);
    if (hasHeld_) {
        ++statistics_.packetsUnrequested;
        lossPending_ = true;
    }
    std::memcpy(held_.data(), data, size);
    heldPacket_ = packet;
    heldPacket_.payload = held_.data() + (packet.payload - data);
    heldCursor_ = 0;
    hasHeld_ = true;
    heldPresentationUs_ = clock_.presentationTimeUs(packet.timestamp, arrivalWallUs);
    drain();
}

void StreamReceiver::drain()
{
    if (draining_)
        return;
    draining_ = true;
    while (hasHeld_ && sink_) {
        if (lossPending_) {
            writer_.clear();
            depacketizer_->onLoss();
            lossPending_ = false;
            lostSinceDelivery_ = true;
        }
        Depacketizer::Step step = depacketizer_->take(heldPacket_, heldCursor_, writer_);
        if (heldCursor_ >= heldPacket_.payloadSize)
            hasHeld_ = false;
        if (step == Depacketizer::Step::FrameDone)
            deliver();
    }
    draining_ = false;
}

void StreamReceiver::deliver()
{
    FrameInfo frame;
    frame.size = writer_.written();
    frame.truncatedBytes = writer_.truncated();
    frame.presentationTimeUs = heldPresentationUs_;
    frame.rtpTimestamp = heldPacket_.timestamp;
    frame.synchronisedByRtcp = clock_.synchronised();
    frame.marker = heldPacket_.marker && !hasHeld_;
    frame.afterLoss = lostSinceDelivery_;
    lostSinceDelivery_ = false;
    FrameSink* sink = sink_;
    sink_ = nullptr;
    writer_.detach();
    ++statistics_.framesDelivered;
    sink->onFrame(frame);
}

void StreamReceiver::onRtcpPacket(const uint8_t* data, size_t size)
{
    RtcpSummary summary;
    if (!parseRtcp(data, size, summary) || !summary.hasSenderReport)
        return;
    if (ssrcLatched_ && summary.senderSsrc != ssrc_)
        return;
    clock_.onSenderReport(summary.ntpTimestamp, summary.rtpTimestamp);
    lastReportMiddle_ = static_cast<uint32_t>(summary.ntpTimestamp >> 16);
    lastReportArrivalUs_ = monotonicMs() * 1000;
}

size_t StreamReceiver::makeReceiverReport(uint8_t* out, size_t room, bool bye)
{
    if (!ssrcLatched_)
        return buildReceiverReport(out, room, ownSsrc_, nullptr, cname_, bye);
    ReceptionReport report;
    report.sourceSsrc = ssrc_;
    uint32_t extendedMax = cycles_ + maxSequence_;
    uint32_t expected = extendedMax - baseSequence_ + 1;
    int64_t lost = static_cast<int64_t>(expected) - static_cast<int64_t>(received_);
    report.cumulativeLost = static_cast<int32_t>(lost > 0x7fffff    ? 0x7fffff
                                                 : lost < -0x800000 ? -0x800000
                                                                    : lost);
    uint32_t expectedInterval = expected - expectedPrior_;
    int64_t receivedInterval = static_cast<int64_t>(received_ - receivedPrior_);
    int64_t lostInterval = static_cast<int64_t>(expectedInterval) - receivedInterval;
    expectedPrior_ = expected;
    receivedPrior_ = received_;
    if (expectedInterval > 0 && lostInterval > 0)
        report.fractionLost = static_cast<uint8_t>((lostInterval << 8) / expectedInterval);
    report.extendedHighestSequence = extendedMax;
    report.jitter = static_cast<uint32_t>(jitter_);
    if (lastReportArrivalUs_ != 0) {
        report.lastSenderReport = lastReportMiddle_;
        int64_t delayUs = monotonicMs() * 1000 - lastReportArrivalUs_;
        report.delaySinceSenderReport = static_cast<uint32_t>(delayUs * 65536 / 1000000);
    }
    return buildReceiverReport(out, room, ownSsrc_, &report, cname_, bye);
}

void StreamReceiver::close()
{
    closed_ = true;
    if (!sink_)
        return;
    FrameSink* sink = sink_;
    sink_ = nullptr;
    writer_.detach();
    sink->onSourceClosed();
}

} // namespace rtsp
