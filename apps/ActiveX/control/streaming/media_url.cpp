/*
 * Splits a URL at its first "://", takes the host up to the first ':' or '/', and reads an
 * optional decimal port; any broken rule gives an empty result.
 */
#include "apps/ActiveX/control/streaming/media_url.h"

std::optional<MediaUrlParts> parseMediaUrl(std::wstring_view url)
{
    const size_t separator = url.find(L"://");
    if (separator == 0 || separator == std::wstring_view::npos || separator > 4 ||
        url.substr(0, separator).find(L':') != std::wstring_view::npos)
        return std::nullopt;
    const std::wstring_view rest = url.substr(separator + 3);
    const size_t hostEnd = rest.find_first_of(L":/");
    const std::wstring_view host = rest.substr(0, hostEnd);
    if (host.empty() || host.size() > kMaxHostLength)
        return std::nullopt;
    MediaUrlParts parts{std::wstring(host)};
    // Without a colon the default port stays and anything after the host is ignored.
    if (hostEnd == std::wstring_view::npos || rest[hostEnd] != L':')
        return parts;
    const std::wstring_view afterColon = rest.substr(hostEnd + 1);
    const std::wstring_view port = afterColon.substr(0, afterColon.find(L'/'));
    // Five digits at most keep value below 100000, so the loop cannot overflow before the range
    // check.
    if (port.empty() || port.size() > 5)
        return std::nullopt;
    int32_t value = 0;
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    parts.port = value;
    return parts;
}
