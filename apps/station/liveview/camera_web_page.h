#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KLV {

// The address of a camera's web page, "http://<host>:<port>", for a host that is an IPv4
// address or a DNS name (labels of letters, digits and inner hyphens, joined by dots) and a port
// of 1 to 65535; nothing for anything else, so that no other text reaches the browser.
std::optional<std::string> cameraWebAddress(const std::wstring& host, int32_t port);

} // namespace KLV
