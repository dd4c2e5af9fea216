#pragma once

namespace platform::memory {

// Keeps the allocator from holding on to freed memory over a long run.
// - By default the C library maps only blocks of 128 KiB and over on their own, and raises that
//   limit, and the one for giving back the free top of an arena, to the largest block freed so far.
//   Mid-size short-lived blocks (decoder and packet buffers) then come and go inside the arenas,
//   and the small long-lived blocks allocated between them keep the freed room from going back.
//   Blocks of 32 KiB and over are mapped on their own and go back to the system when freed; the
//   free top of an arena goes back once it passes 128 KiB.
// - By default it makes up to eight arenas a processor, and each keeps the memory its threads
//   freed. The station runs several threads a camera whose steady work allocates little, so two
//   arenas are shared without contention.
// Call once at start-up, before other threads start; true when the allocator took the settings.
bool limitFreedMemoryKept();

// Each thread's cache of the C library keeps small blocks that thread freed, out of reach of the
// others; over the station's long runs, with many threads a camera, they hold blocks scattered
// through the arenas and the freed room around them grows. The library reads whether it has these
// caches only from the environment a program starts in, so when they are on this starts the
// program again, as the same process with the same arguments (argv, as main was given it), with
// them off. Returns when they are off, or when they were turned on by the user's own setting or
// the program could not be started again. Call first thing in main.
void restartWithoutThreadCaches(char** argv);

} // namespace platform::memory
