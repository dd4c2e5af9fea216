#include "apps/ActiveX/control/streaming/connect_failure_notice.h"

#include "platform/base/utf8.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kConnectFailedFormat = L"Fail to connect: %0.256ls!";
// A reason holds text of the camera's (the reason phrase of its answer): printable characters only,
// and no more than this many.
constexpr size_t kReasonLength = 200;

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

std::wstring printable(const std::string& text)
{
    std::wstring shown;
    for (const char c : text.substr(0, kReasonLength))
        shown += c >= ' ' && c <= '~' ? static_cast<wchar_t>(c) : L'?';
    return shown;
}

} // namespace

std::wstring connectFailureText(const std::wstring& url)
{
    wchar_t text[300];
    std::swprintf(text, sizeof text / sizeof text[0], kConnectFailedFormat, withoutCredentials(url).c_str());
    return text;
}

std::optional<std::wstring> ConnectFailureNotice::failed(const std::wstring& url,
                                                         const ConnectFailure& failure)
{
    if (failure.reason.empty())
        return std::nullopt;
    // A camera that answers fails by its status; one that does not, by what went wrong on the way.
    std::string key = platform::utf8::fromWide(url) + '\n' +
                      (failure.status != 0 ? std::to_string(failure.status) : failure.reason);
    if (key == lastFailure_)
        return std::nullopt;
    lastFailure_ = std::move(key);
    return connectFailureText(url) + L" " + printable(failure.reason);
}

std::wstring connectFailureSummary(const ConnectFailure& failure)
{
    if (!failure.answered)
        return L"No answer from the camera";
    if (const LastingRefusal* refusal = lastingRefusal(failure.status))
        return refusal->summary;
    switch (failure.status) {
    case 0:
        return L"Connection to the camera failed";
    case 200: // the camera agreed, but described nothing the control can receive
        return L"No stream the viewer can show";
    default:
        return L"Refused by the camera (" + std::to_wstring(failure.status) + L")";
    }
}
