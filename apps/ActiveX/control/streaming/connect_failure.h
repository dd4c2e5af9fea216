#pragma once

#include <cstdint>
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
