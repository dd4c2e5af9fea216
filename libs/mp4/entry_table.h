#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mp4 {

// The entries of a sample table box, each of the same number of big-endian 32-bit words, read
// where they lie in the movie box instead of being copied.
class EntryTable {
public:
    EntryTable() = default;
    // bytes holds whole entries of entrySize bytes.
    EntryTable(std::span<const uint8_t> bytes, size_t entrySize)
        : bytes_(bytes), entrySize_(entrySize), count_(uint32_t(bytes.size() / entrySize))
    {
    }

    uint32_t count() const { return count_; }
    // The word-th 32-bit word of an entry below count().
    uint32_t word(uint32_t entry, size_t word = 0) const
    {
        const uint8_t* at = bytes_.data() + size_t(entry) * entrySize_ + word * 4;
        return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    }
    // An entry that is one 64-bit value.
    uint64_t wideWord(uint32_t entry) const { return uint64_t(word(entry, 0)) << 32 | word(entry, 1); }

private:
    std::span<const uint8_t> bytes_;
    size_t entrySize_ = 0;
    uint32_t count_ = 0;
};

} // namespace mp4
