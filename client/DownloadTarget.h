#pragma once
// Where the bytes of a download go on this machine, chosen from LOCAL as the
// command line gave it, so that a download never replaces anything but a
// regular file:
//   "-"                         standard output, written as the bytes arrive;
//   a symbolic link             whatever its chain of links ends at, below;
//   a regular file or new name  a PendingFile: a temporary file beside it,
//                               renamed over it once the whole file is there;
//   a device, FIFO or socket    opened as it is and written as the bytes
//                               arrive (a FIFO waits for its reader in Open).
// Data written to a stream stays written when a download fails later. One
// thread.
#include "client/PendingFile.h"

#include <cstdio>
#include <memory>
#include <string>

class DownloadTarget {
public:
    // local: the path to write, or "-" for out, which stays open.
    DownloadTarget(const std::string& local, std::FILE* out);
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    // Chooses the way as above and opens the target or the temporary file.
    // False with error() when it cannot be opened.
    bool Open();

    // Appends count bytes. False with error() on a write failure.
    bool Write(const char* data, size_t count);

    // Finishes the download: renames the temporary file over the target, or
    // flushes the stream and closes it. False with error().
    bool Commit();

    const std::string& error() const { return error_text; }

private:
    bool Fail(const std::string& text);
    bool OpenStream();
    // How messages name the stream: "standard output" or its path.
    std::string StreamName() const;

    std::string local;
    // The file that receives the bytes once links are followed; set by Open.
    std::string resolved;
    std::FILE* out;
    std::unique_ptr<PendingFile> pending;
    // Standard output or an opened device or FIFO; null while pending.
    std::FILE* stream = nullptr;
    bool owns_stream = false;
    std::string error_text;
};
