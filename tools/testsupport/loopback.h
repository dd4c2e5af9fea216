#pragma once

#include <cstdint>

// Ports on 127.0.0.1 for servers that tests start themselves.
namespace testsupport {

// A TCP port nobody listens on when asked (a server the test starts takes it right after); 0 when
// none can be found.
uint16_t freeTcpPort();

// True when something accepts TCP connections on the port.
bool acceptsConnections(uint16_t port);

} // namespace testsupport
