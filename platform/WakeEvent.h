#pragma once
// A descriptor that becomes readable once another thread signals it (an
// eventfd): how work done off an event loop tells the loop, which watches
// the descriptor like any socket, that it is done.
//
// Signal may be called from any thread; the rest by the owner.
#include "platform/FileDescriptor.h"

namespace platform {

class WakeEvent {
public:
    // False, with LastError, when no descriptor could be made.
    bool Open();

    // Makes the descriptor readable (again).
    void Signal();

    int descriptor() const { return descriptor_.get(); }

private:
    FileDescriptor descriptor_;
};

}  // namespace platform
