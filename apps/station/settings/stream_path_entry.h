#pragma once

#include <cstdint>
#include <string>

namespace KLV {

// What the Channel page's camera fields hold: the viewer asks for rtsp://<ip>:<port><path>.
struct CameraAddress {
    std::wstring ip;
    int32_t rtspPort = 554;
    std::wstring path;
    std::wstring login;
    std::wstring password;
};

// Takes the stream path the operator typed as it was clearly meant: "live.sdp" is "/live.sdp", and
// a whole "rtsp://[login[:password]@]host[:port][/path]" fills the address, port (554 unless named),
// path ("/" unless named) and login it names. False, and the address unchanged, for a text no camera
// path can be (blanks or control characters, or a URL without a host).
bool takeStreamPath(CameraAddress& address);
// False for an IP field no camera can be reached at: one with blanks or control characters. An empty
// one is a channel without a camera.
bool isCameraHost(const std::wstring& ip);

} // namespace KLV
