/*
 * Turns what the operator typed into the Channel page's camera fields into a CameraAddress.
 * takeStreamPath turns a bare path or a whole URL into path, host, port and login; takeHost splits
 * "host:port". isCameraHost is the host check both of them use. Each function builds on a copy or
 * a local and writes the address only when it returns true.
 */
#include "apps/station/settings/stream_path_entry.h"

#include <algorithm>
#include <cwctype>
#include <optional>

namespace KLV {

namespace {

constexpr int32_t kDefaultRtspPort = 554; // RTSP defaults to port 554
constexpr size_t kMaxHostLength = 255;    // the longest host the control takes

bool isSendable(const std::wstring& text)
{
    return std::none_of(text.begin(), text.end(),
                        [](wchar_t c) { return std::iswspace(c) || std::iswcntrl(c); });
}

std::optional<int32_t> portNumber(const std::wstring& text)
{
    // At most five digits are allowed before stoi, so it cannot overflow; 99999 passes this test
    // and then fails the range check.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswdigit(c); }))
        return std::nullopt;
    const int32_t port = std::stoi(text);
    return port >= 1 && port <= 65535 ? std::optional(port) : std::nullopt;
}

// "scheme://[login[:password]@]host[:port][/path]" into address, "/" when it names no path; false
// when it is not one.
bool takeUrl(const std::wstring& url, size_t authorityStart, CameraAddress& address)
{
    // find gives npos when there is no slash, and min turns that into the end of the string.
    const size_t pathStart = std::min(url.find(L'/', authorityStart), url.size());
    std::wstring authority = url.substr(authorityStart, pathStart - authorityStart);
    CameraAddress taken = address;
    // The last '@' splits the credentials from the host, so an '@' inside a password stays in it;
    // the first ':' splits the login from the password.
    if (const size_t at = authority.rfind(L'@'); at != std::wstring::npos) {
        const std::wstring credentials = authority.substr(0, at);
        const size_t colon = credentials.find(L':');
        taken.login = credentials.substr(0, colon);
        taken.password = colon == std::wstring::npos ? L"" : credentials.substr(colon + 1);
        authority.erase(0, at + 1);
    }
    // The port goes back to 554 when the URL names none, rather than keeping the field's port.
    taken.rtspPort = kDefaultRtspPort;
    const size_t colon = authority.rfind(L':');
    const size_t bracket = authority.rfind(L']'); // an IPv6 address's colons are inside brackets
    // In "[::1]" the last colon comes before the bracket, so no port is taken, and isCameraHost
    // then refuses the brackets.
    if (colon != std::wstring::npos && (bracket == std::wstring::npos || bracket < colon)) {
        const std::optional<int32_t> port = portNumber(authority.substr(colon + 1));
        if (!port)
            return false;
        taken.rtspPort = *port;
        authority.erase(colon);
    }
    if (authority.empty() || !isCameraHost(authority))
        return false;
    taken.ip = authority;
    taken.path = pathStart < url.size() ? url.substr(pathStart) : L"/";
    address = std::move(taken);
    return true;
}

} // namespace

bool takeStreamPath(CameraAddress& address)
{
    const std::wstring& typed = address.path;
    if (typed.empty())
        return true;
    if (!isSendable(typed))
        return false;
    if (const size_t scheme = typed.find(L"://");
        scheme != std::wstring::npos && scheme > 0 && typed.find(L'/') == scheme + 1)
        return takeUrl(typed, scheme + 3, address);
    // "live.sdp" becomes "/live.sdp".
    if (typed.front() != L'/')
        address.path.insert(0, 1, L'/');
    return true;
}

bool takeHost(CameraAddress& address)
{
    std::wstring host = address.ip;
    int32_t port = address.rtspPort;
    // One colon parts a host from its port; an IPv6 address has more.
    if (const size_t colon = host.find(L':');
        colon != std::wstring::npos && host.find(L':', colon + 1) == std::wstring::npos) {
        const std::optional<int32_t> typedPort = portNumber(host.substr(colon + 1));
        if (colon == 0 || !typedPort)
            return false;
        port = *typedPort;
        host.erase(colon);
    }
    if (!isCameraHost(host))
        return false;
    address.ip = std::move(host);
    address.rtspPort = port;
    return true;
}

bool isCameraHost(const std::wstring& host)
{
    return isSendable(host) && host.size() <= kMaxHostLength &&
           host.find_first_of(L":/[]") == std::wstring::npos;
}

} // namespace KLV
