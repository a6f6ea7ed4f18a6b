#pragma once
// What every connection of one server run shares and only reads: the root
// it serves and how long a message or a send may make no progress. Made by
// the server loop before the first connection and outliving the last one;
// any loop thread reads it, nobody writes it.
#include "platform/RootDirectory.h"

#include <string>

class TransferLog;
class WorkerThread;

struct ConnectionContext {
    static constexpr int kDefaultTimeoutMs = 30000;

    // The server root in server form (drive letter, backslashes) and in the
    // server's code page, as clients send and are told paths, always
    // ending in a backslash: what MSG_ROOT answers and every stored path is
    // relative to.
    std::string root;

    // A message whose bytes stop arriving, or output the client stops
    // taking, fails after this many milliseconds without progress.
    int timeout_ms = kDefaultTimeoutMs;

    // A directory that could not be made is tried once more after this
    // many milliseconds: one made by another upload at the same moment, or
    // a share briefly unavailable, usually succeeds then.
    int directory_retry_ms = 500;

    // A connection that sends nothing for this long between commands is
    // closed; 0 keeps it open for as long as the client likes.
    int idle_timeout_ms = 0;

    // Uploads are written under a hidden temporary name beside their final
    // one and renamed only when the client completes them, so no other
    // reader ever sees a partial file under the final name.
    bool atomic_uploads = false;

    // A completed upload (its bytes, its name and directories made for it)
    // is on stable storage before it is acknowledged.
    bool sync_on_complete = false;

    // Where those flushes wait for the disk, away from the event loops;
    // null flushes on the loop itself.
    WorkerThread* disk_worker = nullptr;

    // Where finished uploads, downloads, deletes and refusals are recorded;
    // null records nothing.
    TransferLog* transfer_log = nullptr;

    // Whether making an upload's directory and file, and the upward walk
    // after a delete, take the root's lock shared with other servers
    // (platform/SharedRootLock.h).
    bool shared_root_lock = false;

    // The root's directory, opened from root by whoever makes the context,
    // before the first connection: every path a client gives is found
    // beneath it by the kernel.
    platform::RootDirectory root_directory;
};
