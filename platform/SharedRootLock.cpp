/*
 * Makes one attempt at the lock in the constructor and leaves one of three outcomes: held, busy so
 * that the caller tries again with a new object, or logged and carried on without.
 */
#include "platform/SharedRootLock.h"

#include "platform/SystemError.h"

#include <ace/Log_Msg.h>

#include <fcntl.h>

namespace platform {

SharedRootLock::SharedRootLock(const RootDirectory& tree, const std::string& root, bool enabled, bool last_try)
{
    if (!enabled)
        return;
    file_ = FileDescriptor(tree.OpenPath(root + kFileName, O_RDWR | O_CREAT, 0666));
    int error = 0;
    if (!file_)
        error = LastError();
    else if (!lock_.Take(file_.get(), FileLock::Mode::kExclusive))
        error = LastError();
    // Only contention is worth another try; a failure to open the file, for example, is logged at
    // once, even on a first try.
    if (error == kSharingViolation && !last_try) {
        busy_ = true;
        return;
    }
    if (error != 0)
        ACE_DEBUG((LM_WARNING, ACE_TEXT("Going on without the lock of the shared root %C: %C\n"), root.c_str(),
                   (error == kSharingViolation ? "still held by another server after " + std::to_string(kWaitMs) + " ms"
                                               : ErrorText(error))
                       .c_str()));
}

// The body runs before the members are destroyed, so the lock goes while its descriptor is still
// open.
SharedRootLock::~SharedRootLock() { lock_.Release(); }

}  // namespace platform
