#pragma once

// The process's use of malloc (glibc's; elsewhere these do nothing). The profile list, the index
// and the records are many small blocks made and freed by worker threads; left at its defaults,
// malloc keeps an arena per such thread and holds on to most of what a refresh frees.
namespace Memory {

// Fewer arenas and large blocks always in their own mappings (returned when freed). Call first
// thing in main(), before any thread starts.
void configureAllocator();

// Gives the freed memory malloc holds back to the system (its whole free pages). Any thread; a
// few milliseconds per hundred megabytes of heap, so call it after large frees, on a worker.
void returnFreed();

} // namespace Memory
