#include "platform/ProcessLimits.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

namespace platform {

long RaiseOpenFileLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

bool KeepChunkBuffersInHeap()
{
    // Left to itself glibc maps each megabyte-sized buffer afresh, or gives
    // the heap top back as soon as two chunks are freed; either way every
    // chunk of a transfer pays a page fault per 4 KiB, which made 1 MiB
    // downloads over ten times slower than the network. Setting the
    // thresholds also stops glibc from moving them on its own.
    constexpr int kLargestHeapBlock = 16 << 20;
    constexpr int kFreeHeapKept = 32 << 20;
    return mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1 && mallopt(M_TRIM_THRESHOLD, kFreeHeapKept) == 1;
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
