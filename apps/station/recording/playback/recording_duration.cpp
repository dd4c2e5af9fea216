#include "apps/station/recording/playback/recording_duration.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

#include "shared/lib_dvr/mp4_file_writer.h"

namespace {

// An AVI file's header list comes first and is small; what does not fit here is not read.
constexpr size_t kAviHeaderBytes = 16 * 1024;

uint32_t u32At(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool fourccAt(const uint8_t* bytes, std::string_view fourcc)
{
    return std::memcmp(bytes, fourcc.data(), 4) == 0;
}

// The chunks of one list's body, in order: fourcc, body pointer and size; stops at the first
// chunk that does not fit.
template <class Visit> void forEachChunk(const uint8_t* begin, const uint8_t* end, Visit visit)
{
    while (end - begin >= 8) {
        const uint32_t size = u32At(begin + 4);
        const uint8_t* body = begin + 8;
        if (size > size_t(end - body))
            return;
        if (!visit(begin, body, size))
            return;
        // Bodies of odd size are padded; a pad byte missing at the end ends the walk.
        const size_t padded = size_t(size) + (size & 1);
        if (padded >= size_t(end - body))
            return;
        begin = body + padded;
    }
}

// length x scale / rate of the first video stream header ("strl" list with a "vids" "strh").
std::optional<uint64_t> aviDurationSeconds(const uint8_t* bytes, size_t size)
{
    if (size < 12 || !fourccAt(bytes, "RIFF") || !fourccAt(bytes + 8, "AVI "))
        return std::nullopt;
    std::optional<uint64_t> seconds;
    forEachChunk(bytes + 12, bytes + size, [&](const uint8_t* chunk, const uint8_t* body, uint32_t length) {
        if (!fourccAt(chunk, "LIST") || length < 4 || !fourccAt(body, "hdrl"))
            return true;
        forEachChunk(
            body + 4, body + length, [&](const uint8_t* item, const uint8_t* itemBody, uint32_t itemSize) {
                if (!fourccAt(item, "LIST") || itemSize < 4 || !fourccAt(itemBody, "strl"))
                    return true;
                forEachChunk(itemBody + 4, itemBody + itemSize,
                             [&](const uint8_t* header, const uint8_t* headerBody, uint32_t headerSize) {
                                 if (!fourccAt(header, "strh") || headerSize < 36 ||
                                     !fourccAt(headerBody, "vids"))
                                     return true;
                                 const uint64_t scale = u32At(headerBody + 20);
                                 const uint64_t rate = u32At(headerBody + 24);
                                 const uint64_t length = u32At(headerBody + 32);
                                 if (rate != 0)
                                     seconds = length * scale / rate;
                                 return false;
                             });
                return !seconds;
            });
        return false;
    });
    return seconds;
}

std::optional<uint64_t> readAviDuration(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<uint8_t, kAviHeaderBytes> bytes;
    size_t size = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n <= 0)
            break;
        size += size_t(n);
    }
    ::close(fd);
    return aviDurationSeconds(bytes.data(), size);
}

} // namespace

std::optional<uint64_t> recordingDurationSeconds(const std::string& path)
{
    lib_dvr::MP4FileWriter reader;
    if (reader.openForReading(path.c_str())) {
        const uint64_t seconds = reader.getDuration();
        reader.close(false);
        return seconds;
    }
    return readAviDuration(path);
}
