#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The sound a recording holds back while it is to go on in a new file at the next key picture: that
// picture's time tells which file each piece belongs to, and the camera's sound may run ahead of its
// pictures or lag behind them. Pieces are kept in their order, with their place on the time line,
// in buffers taken once; the hold spans at most kSpanUs of sound and kBytes, beyond which its oldest
// pieces are handed out for the file being written (they lie well before any picture still to come).
class SoundHold {
public:
    static constexpr int64_t kSpanUs = 2'000'000;
    static constexpr size_t kBytes = size_t{128} << 10;
    static constexpr size_t kPieces = 256;

    struct Piece {
        const uint8_t* data = nullptr;
        int32_t size = 0;
        int64_t timeUs = 0;
        int64_t samples = 0;
        int64_t lengthUs = 0;
    };

    // False when the piece is larger than the hold: it is to be written at once.
    bool push(const uint8_t* data, int32_t size, int64_t timeUs, int64_t samples, int64_t lengthUs);
    bool empty() const { return count_ == 0; }
    void clear() { head_ = count_ = writeOffset_ = 0; }
    // The oldest piece; valid until the next push or pop.
    const Piece& front() const { return pieces_[head_]; }
    void pop();
    // The oldest piece loses its first bytes, a part of samples; the rest begins at timeUs.
    void cutFront(int64_t samples, int32_t bytes, int64_t timeUs);
    // The oldest piece, when the hold spans more than kSpanUs with it.
    bool overdue() const;
    // Where the newest piece ends on the time line.
    int64_t endUs() const;

private:
    bool fits(int32_t size, size_t& offset) const;

    std::unique_ptr<uint8_t[]> bytes_;
    std::array<Piece, kPieces> pieces_{};
    size_t head_ = 0;
    size_t count_ = 0;
    size_t writeOffset_ = 0;
};
