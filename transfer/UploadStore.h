#pragma once
// The disk work that completes an upload before its acknowledgement, as
// the context asks: the file's bytes on stable storage (sync on complete),
// its final name given by one rename that never replaces a file (atomic
// uploads), and, when synced, the names made for it on stable storage too.
//
// It keeps copies of the paths and, until OwnDescriptor, uses the
// connection's descriptor of the file: run on the loop, the connection
// waits for it. To run on the disk worker while its connection serves on,
// or ends, it first takes a descriptor of its own, so that nothing it
// touches goes with the connection. The context outlives it.
#include "platform/FileDescriptor.h"
#include "protocol/ConnectionContext.h"

#include <atomic>
#include <string>

class UploadStore {
public:
    // file_descriptor: the upload's open file (borrowed). open_path:
    // where it is now; destination: its final path; made_directories:
    // whether the upload made directories up from the destination's.
    UploadStore(const ConnectionContext& context, int file_descriptor, std::string open_path,
                std::string destination, bool made_directories);

    // True when the work waits for the disk (a flush), so that it belongs
    // on the disk worker rather than on an event loop.
    bool Flushes() const { return context_.sync_on_complete; }

    // Takes a descriptor of its own for the file, so that Run no longer
    // needs the connection's. False, with LastError, when none could be
    // had: the work must then run while the connection's is open.
    bool OwnDescriptor();

    // Does the work: 0, or the error code of the step that failed, which
    // is reported with the final path.
    int Run();

    // Whether Run gave the file its final name (read after Run ended).
    bool renamed() const { return renamed_.load(); }

private:
    bool SyncDirectories() const;

    const ConnectionContext& context_;
    const int borrowed_file_;
    platform::FileDescriptor own_file_;
    const std::string open_path_;
    const std::string destination_;
    const bool made_directories_;
    std::atomic<bool> renamed_{false};
};
