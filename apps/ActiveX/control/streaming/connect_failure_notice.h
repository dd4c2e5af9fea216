#pragma once

#include <optional>
#include <string>

// Decides when a failed connect is worth telling the host: once when a camera starts failing and
// once more whenever it fails for another reason, not at every retry. A stream that plays re-arms it.
// Used by the session thread only.
class ConnectFailureNotice {
public:
    // The message for a DESCRIBE of url that failed with the RTSP status (0 when no reply came) and
    // the error text; nothing when this failure was already told.
    std::optional<std::wstring> failed(const std::wstring& url, int status, const std::string& error);
    void connected() { lastFailure_.clear(); }

private:
    std::string lastFailure_;
};

// "Fail to connect: <url>!" with any "user:password@" left out of the URL.
std::wstring connectFailureText(const std::wstring& url);
