#pragma once

namespace platform::memory {

// Keeps the allocator from holding on to large freed blocks. By default the C library raises its
// limits for mapping a block on its own and for giving back the free top of an arena to the
// largest block freed so far; with an arena per thread, every streaming, decoding and recording
// thread then keeps its own share of short-lived buffers (file write buffers, decoder tables) and
// the resident memory of a long run climbs. This fixes both limits at the library's initial
// 128 KiB. Call once at start-up; true when the allocator took the settings.
bool limitFreedMemoryKept();

} // namespace platform::memory
