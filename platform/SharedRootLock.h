#pragma once
// Serialises, across every server that shares one root, the steps that
// make and remove directories in it: making an upload's directory and
// creating its file there, and the upward walk of emptied directories
// after a delete. Some shared file systems (GlusterFS) cannot take two
// servers doing these at the same moment; on others the bounded retries of
// the steps themselves suffice, and this stays off.
//
// An exclusive FileLock on the hidden file .quorvel-root.lock in the root,
// made when missing, held for the life of the object. It is asked for once
// and never waited for here: the loop thread that asks serves other
// connections too. A caller that finds it busy comes back every kRetryMs
// and, once kWaitMs have passed since its first try, makes its last try; a
// lock that cannot be had then (a server that hangs holding it) or at all
// is logged, and the steps go on unserialised, as with the setting off.
//
// A scope on one thread.
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/RootDirectory.h"

#include <string>

namespace platform {

class SharedRootLock {
public:
    static constexpr int kWaitMs = 2000;
    static constexpr int kRetryMs = 1;
    static constexpr char kFileName[] = ".quorvel-root.lock";

    // Tries once to take the lock of the root (server form, ending in a
    // separator) found in tree when enabled; does nothing otherwise.
    SharedRootLock(const RootDirectory& tree, const std::string& root, bool enabled, bool last_try);
    ~SharedRootLock();
    SharedRootLock(const SharedRootLock&) = delete;
    SharedRootLock& operator=(const SharedRootLock&) = delete;

    bool held() const { return lock_.held(); }
    // Another server holds the lock and this was not the last try: the
    // steps wait for a later one.
    bool busy() const { return busy_; }

private:
    FileDescriptor file_;
    FileLock lock_;
    bool busy_ = false;
};

}  // namespace platform
