/*
 * Copies each piece of sound into one buffer of kBytes, allocated on the first push, and keeps its
 * description in a ring of kPieces slots. Both rings advance together, so the bytes held always
 * run from the front piece to writeOffset_. push asks fits where the next bytes go, pop frees the
 * oldest piece, and cutFront trims it in place.
 */
#include "apps/ActiveX/control/recording/sound_hold.h"

#include <cstring>

bool SoundHold::push(const uint8_t* data, int32_t size, int64_t timeUs, int64_t samples, int64_t lengthUs)
{
    size_t offset = 0;
    // A non-positive size, a full ring or no room in the buffer leaves the hold as it was.
    if (size <= 0 || count_ == kPieces || !fits(size, offset))
        return false;
    // The buffer outlives clear and pop; it is taken only once.
    if (!bytes_)
        bytes_ = std::make_unique_for_overwrite<uint8_t[]>(kBytes);
    std::memcpy(bytes_.get() + offset, data, size_t(size));
    pieces_[(head_ + count_) % kPieces] = {bytes_.get() + offset, size, timeUs, samples, lengthUs};
    ++count_;
    // The next piece's bytes start straight after this one's.
    writeOffset_ = offset + size_t(size);
    return true;
}

bool SoundHold::fits(int32_t size, size_t& offset) const
{
    const size_t bytes = size_t(size);
    if (count_ == 0) {
        offset = 0;
        return bytes <= kBytes;
    }
    // The held bytes run from the front piece to writeOffset_, round the end when that lies below.
    const size_t start = size_t(front().data - bytes_.get());
    // Unwrapped: the free space is after writeOffset_, else at the buffer's start, before the
    // front piece; a piece is never split across the end.
    if (writeOffset_ > start) {
        if (writeOffset_ + bytes <= kBytes) {
            offset = writeOffset_;
            return true;
        }
        offset = 0;
        return bytes <= start;
    }
    offset = writeOffset_;
    // With writeOffset_ equal to start the buffer is full, and no positive size fits.
    return writeOffset_ + bytes <= start;
}

void SoundHold::pop()
{
    head_ = (head_ + 1) % kPieces;
    // An empty hold starts again at offset 0, so it has the whole buffer free.
    if (--count_ == 0)
        head_ = writeOffset_ = 0;
}

void SoundHold::cutFront(int64_t samples, int32_t bytes, int64_t timeUs)
{
    Piece& piece = pieces_[head_];
    // For example, a 64 ms piece at 1'000'000 cut to begin at 1'020'000 has 44 ms left.
    const int64_t leftUs = piece.lengthUs - (timeUs - piece.timeUs);
    piece.data += bytes;
    piece.size -= bytes;
    piece.samples -= samples;
    piece.timeUs = timeUs;
    piece.lengthUs = leftUs;
}

bool SoundHold::overdue() const
{
    return count_ > 0 && endUs() - front().timeUs > kSpanUs;
}

int64_t SoundHold::endUs() const
{
    const Piece& newest = pieces_[(head_ + count_ - 1) % kPieces];
    return newest.timeUs + newest.lengthUs;
}
