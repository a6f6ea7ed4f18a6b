#include "platform/SharedRootLock.h"

#include "platform/SystemError.h"

#include <ace/Log_Msg.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

SharedRootLock::SharedRootLock(const RootDirectory& tree, const std::string& root, bool enabled)
{
    if (!enabled)
        return;
    file_ = FileDescriptor(tree.OpenPath(root + kFileName, O_RDWR | O_CREAT, 0666));
    int error = file_ ? 0 : LastError();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (error == 0 && !lock_.Take(file_.get(), FileLock::Mode::kExclusive)) {
        error = LastError();
        if (error != kSharingViolation || std::chrono::steady_clock::now() >= deadline)
            break;
        error = 0;
        // Held for a directory and a create at most: short, so asked often.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (error != 0)
        ACE_DEBUG((LM_WARNING, ACE_TEXT("Going on without the lock of the shared root %C: %C\n"), root.c_str(),
                   (error == kSharingViolation ? "still held by another server after " + std::to_string(kWaitMs) + " ms"
                                               : ErrorText(error))
                       .c_str()));
}

SharedRootLock::~SharedRootLock() { lock_.Release(); }

}  // namespace platform
