#include "apps/station/liveview/camera_web_page.h"

#include <string_view>

namespace KLV {

namespace {

constexpr size_t MaxHostLength = 253;
constexpr size_t MaxLabelLength = 63;
constexpr int32_t MaxPort = 65535;

bool isLetterOrDigit(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

bool isHostLabel(std::wstring_view label)
{
    if (label.empty() || label.size() > MaxLabelLength || label.front() == L'-' || label.back() == L'-')
        return false;
    for (wchar_t c : label) {
        if (!isLetterOrDigit(c) && c != L'-')
            return false;
    }
    return true;
}

// A dotted IPv4 address is a DNS name by these rules as well.
bool isHostName(std::wstring_view host)
{
    if (host.empty() || host.size() > MaxHostLength)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find(L'.', start);
        if (!isHostLabel(host.substr(start, dot == std::wstring_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::wstring_view::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

std::optional<std::string> cameraWebAddress(const std::wstring& host, int32_t port)
{
    if (!isHostName(host) || port < 1 || port > MaxPort)
        return std::nullopt;
    // The checks leave only ASCII.
    return "http://" + std::string(host.begin(), host.end()) + ":" + std::to_string(port);
}

} // namespace KLV
