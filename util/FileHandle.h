#pragma once
// One open file, the path it was opened by, and the system error code of
// the last operation that failed, kept for the caller to report later.
//
// Owned by one connection handler and used on the reactor thread only.
// last_error() is 0 until something fails, kEndOfFile after a short read,
// else the LastError() code of the failed call; a success never clears it.
#include <cstdint>

#include "platform/FileModes.h"
#include "platform/PlatformFile.h"

class FileHandle {
public:
    // Opens path as Open would, with the normal attribute, when a path is
    // given; a failure leaves the object closed with last_error() set.
    explicit FileHandle(const char* path = nullptr, bool read_only = false);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens a file with the platform's access, share and creation values
    // (platform/FileModes.h), found in tree: the server's root for a path a
    // client gave, the whole host for the server's own. name() takes the
    // path cut to 259 characters; the whole path is opened. A file still
    // held is closed first.
    bool OpenEx(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t attributes,
                const platform::RootDirectory& tree = platform::RootDirectory::WholeHost());

    // Read-only: read an existing file. Otherwise: read and write a file
    // that is created, or emptied when it exists. Either way others may
    // read the file while it is open, but not write or delete it.
    bool Open(const char* path, bool read_only, uint32_t attributes,
              const platform::RootDirectory& tree = platform::RootDirectory::WholeHost());

    bool IsOpen() const { return handle_.IsOpen(); }

    // The descriptor of the open file (-1 when closed), for a socket's
    // sendfile.
    int native_handle() const { return handle_.descriptor(); }

    // The file's size; 0 with last_error() set when it cannot be read.
    uint64_t GetSize();

    // The file's size when it was opened, without asking the system again.
    uint64_t size_at_open() const { return handle_.size_at_open(); }

    // One write call. *written (when given) gets the count written, also on
    // failure. True when the call succeeded; a short write is not detected.
    bool Write(const void* bytes, uint32_t count, uint32_t* written = nullptr);

    // Waits until the file's bytes are on stable storage (fdatasync).
    bool SyncData();

    // One read call. *read (when given) gets the count read in every case.
    // True only when exactly count bytes came; fewer (end of file) gives
    // false with last_error() kEndOfFile, the bytes being in the buffer.
    bool Read(void* buffer, uint32_t count, uint32_t* read = nullptr);

    // Closes the file and clears the first character of name(); true also
    // when nothing was open. When the system reports an error while
    // closing, the result is false and name() stays, but the file is
    // released all the same.
    bool Close();

    const char* name() const { return name_; }
    uint32_t last_error() const { return last_error_; }

private:
    void KeepLastError();

    char name_[260] = {};
    platform::PlatformFile handle_;
    uint32_t last_error_ = 0;
};
