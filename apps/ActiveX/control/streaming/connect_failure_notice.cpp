#include "apps/ActiveX/control/streaming/connect_failure_notice.h"

#include "platform/base/utf8.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kConnectFailedFormat = L"Fail to connect: %0.256ls!";

// A URL pasted with credentials keeps them out of the log.
std::wstring withoutCredentials(const std::wstring& url)
{
    const size_t authority = url.find(L"://");
    if (authority == std::wstring::npos)
        return url;
    const size_t start = authority + 3;
    const size_t end = url.find(L'/', start);
    const size_t at = url.rfind(L'@', end == std::wstring::npos ? std::wstring::npos : end);
    if (at == std::wstring::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

} // namespace

std::wstring connectFailureText(const std::wstring& url)
{
    wchar_t text[300];
    std::swprintf(text, sizeof text / sizeof text[0], kConnectFailedFormat, withoutCredentials(url).c_str());
    return text;
}

std::optional<std::wstring> ConnectFailureNotice::failed(const std::wstring& url, int status,
                                                         const std::string& error)
{
    // A camera that answers fails by its status; one that does not, by what went wrong on the way.
    std::string failure =
        platform::utf8::fromWide(url) + '\n' + (status != 0 ? std::to_string(status) : error);
    if (failure == lastFailure_)
        return std::nullopt;
    lastFailure_ = std::move(failure);
    return connectFailureText(url);
}
