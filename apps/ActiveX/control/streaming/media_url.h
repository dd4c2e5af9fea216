#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The parts of a MediaURL the client keeps: "scheme://host[:port][path]".
struct MediaUrlParts {
    std::wstring host;
    int32_t port = 554; // RTSP defaults to port 554
};

// Empty when the scheme (1 to 4 characters) or the host is missing, the host is longer than
// kMaxHostLength, or a port is given that is not a number from 1 to 65535.
std::optional<MediaUrlParts> parseMediaUrl(std::wstring_view url);

constexpr size_t kMaxHostLength = 255;
