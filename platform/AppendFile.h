#pragma once
// A host file that lines are appended to, as a log: opened by name,
// created when missing (mode 0640), every line one write() in append mode,
// so lines from several processes never interleave; and opened again by the
// same name after log rotation has moved the file away.
//
// Any thread. Appends never wait for one another: each writes through its
// own share of the descriptor in use, taken under a lock that is never
// held across a system call, and a reopen swaps that descriptor under
// them (the old one closes when its last append is done).
// Every failure returns false with the code in LastError().
#include "platform/FileDescriptor.h"

#include <memory>
#include <mutex>
#include <string>

namespace platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path for appending, creating it when missing. A file already
    // open is closed first.
    bool Open(const std::string& path);

    // Opens the same path again and, once that worked, closes the file held
    // until now; when it fails, the old file stays open and in use.
    bool Reopen();

    // Appends the bytes; false when not all of them were written.
    bool Append(const std::string& bytes);

    bool IsOpen() const;

    void Close();

    // Whether this process could open path for appending: an existing file
    // it may write, or a missing one in a directory it may write to. Creates
    // nothing.
    static bool CanAppend(const std::string& path);

private:
    std::shared_ptr<const FileDescriptor> InUse() const;
    // Puts file in use in place of the one before.
    void Replace(std::shared_ptr<const FileDescriptor> file);

    mutable std::mutex mutex_;
    std::shared_ptr<const FileDescriptor> file_;
    std::string path_;
};

// Writes all the bytes to descriptor, going on after interruptions and
// short writes. False (errno set) when a write fails.
bool WriteAll(int descriptor, const std::string& bytes);

}  // namespace platform
