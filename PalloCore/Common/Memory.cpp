#include "PalloCore/Common/Memory.h"

#include <cstdlib> // defines __GLIBC__ under glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Memory {

void configureAllocator()
{
#if defined(__GLIBC__)
    // Two arenas: the main thread's and one the workers share (with one per thread, each refresh's
    // garbage stayed in the arena of whichever worker made it).
    mallopt(M_ARENA_MAX, 2);
    // A fixed threshold: glibc otherwise raises it to the size of each large block freed, so the
    // records file's parse buffers would be kept in the heap after the load.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

void returnFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace Memory
