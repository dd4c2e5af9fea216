#pragma once

#include "apps/ActiveX/control/streaming/connect_failure.h"

#include <optional>
#include <string>

// Decides when a failed connect is worth telling the host: once when a camera starts failing and
// once more whenever it fails for another reason, not at every retry. A stream that plays re-arms it.
// Used by the session thread only.
class ConnectFailureNotice {
public:
    // "Fail to connect: <url>! <reason>" for a failure of the camera at url; nothing when this
    // failure was already told, or it has no reason to tell.
    std::optional<std::wstring> failed(const std::wstring& url, const ConnectFailure& failure);
    void connected() { lastFailure_.clear(); }

private:
    std::string lastFailure_;
};

// "Fail to connect: <url>!" with any "user:password@" left out of the URL.
std::wstring connectFailureText(const std::wstring& url);

// A few words for the viewer tile, so that an operator tells at a glance a camera that refuses the
// login from one that is away.
std::wstring connectFailureSummary(const ConnectFailure& failure);
