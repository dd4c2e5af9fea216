#pragma once

namespace platform::memory {

// Keeps the allocator from holding on to freed memory over a long run.
// - By default the C library raises its limits for mapping a block on its own and for giving
//   back the free top of an arena to the largest block freed so far; large short-lived buffers
//   (file write buffers, decoder blocks) then stay in the arenas. Both limits are fixed at the
//   library's initial 128 KiB.
// - By default it makes up to eight arenas a processor, and each keeps the memory its threads
//   freed. The station runs several threads a camera whose steady work allocates little, so two
//   arenas are shared without contention.
// Call once at start-up, before other threads start; true when the allocator took the settings.
bool limitFreedMemoryKept();

} // namespace platform::memory
