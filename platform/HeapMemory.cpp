#include "platform/HeapMemory.h"

#include <malloc.h>

// AddressSanitizer and ThreadSanitizer bring an allocator of their own, and
// glibc's heap, which malloc_trim walks, is then never set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUORVEL_FOREIGN_ALLOCATOR 1
#endif
#endif

namespace platform {

void ReturnFreeHeapMemory()
{
#ifndef QUORVEL_FOREIGN_ALLOCATOR
    malloc_trim(0);
#endif
}

}  // namespace platform
