// The station allocates through jemalloc (linked in place of the C library's allocator), set up here.
// Over hours of many cameras the C library's allocator keeps the pages of freed blocks that lie
// among blocks still in use, and its resident size creeps up while the live data holds. jemalloc
// gives freed pages back a second after they fall idle, from a thread of its own, whatever lies
// beside them. The station's many threads a camera allocate little in steady work: two arenas are
// shared without contention, and no thread keeps a cache of freed blocks that it may not touch
// again for as long as its camera is away.
extern "C" {
// Read by jemalloc as it starts; the MALLOC_CONF environment variable may still override it.
const char* malloc_conf = "narenas:2,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,tcache:false";
}
