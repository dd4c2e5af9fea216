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
// path can be (blanks or control characters, or a URL without a camera host).
bool takeStreamPath(CameraAddress& address);
// Takes the IP field as the operator meant it: "host:port" fills the IP and the RTSP port. False,
// and the address unchanged, when no camera can be reached at it (see isCameraHost) or the port is
// not a number from 1 to 65535.
bool takeHost(CameraAddress& address);
// Whether the viewer's URL can reach a camera at host: an IPv4 address or a host name of at most
// 255 characters, without blanks or control characters. An IPv6 address is not one (the RTSP
// client speaks IPv4 only), nor is a text that would end the URL's host early (':' or '/'). An
// empty host is a channel without a camera.
bool isCameraHost(const std::wstring& host);

} // namespace KLV
