#pragma once
// The process's heap as the system sees it.
namespace platform {

// Gives the heap's free pages back to the system. Memory that a busy moment
// allocated and freed otherwise stays with the process wherever a block
// still in use sits above it. Any thread; it takes each arena's lock in
// turn and walks its free blocks, so it is for quiet moments, not for
// every request. Nothing to do under a sanitizer that brings its own
// allocator.
void ReturnFreeHeapMemory();

}  // namespace platform
