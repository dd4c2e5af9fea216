#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

// Why a connect to the camera failed.
struct ConnectFailure {
    int32_t status = 0;    // the camera's RTSP answer to the last request; 0 when none came
    bool answered = false; // the camera answered any request of the try
    bool loggedIn = false; // the try sent credentials: the camera asked for a login
    // What went wrong, for the log ("DESCRIBE refused: 401 Unauthorized"); empty when the failure
    // is told otherwise (a refused PLAY has a message of its own).
    std::string reason;
};

// An answer a retry cannot change by itself: the camera refuses the same way until the login, its
// settings or the Media Type change. With the few words the viewer tile shows for it.
struct LastingRefusal {
    int32_t status;
    const wchar_t* summary;
};

inline constexpr LastingRefusal kLastingRefusals[] = {
    {401, L"Login refused"},
    {403, L"Access forbidden"},
    {404, L"No such stream"},
    {461, L"Transport refused"},
};

// The lasting refusal a status stands for; null when a retry may change it.
inline const LastingRefusal* lastingRefusal(int32_t status)
{
    const auto found =
        std::find_if(std::begin(kLastingRefusals), std::end(kLastingRefusals),
                     [status](const LastingRefusal& refusal) { return refusal.status == status; });
    return found == std::end(kLastingRefusals) ? nullptr : found;
}
