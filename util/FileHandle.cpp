/*
 * Wraps the platform's file calls so that a failure gives a false or zero result and leaves its
 * error code stored. Open and the constructor both lead to OpenEx, and failed system calls go
 * through KeepLastError; a short read sets its code directly.
 */
#include "util/FileHandle.h"

#include "platform/SystemError.h"
#include "util/StringFunctions.h"

FileHandle::FileHandle(const char* path, bool read_only)
{
    if (path)
        Open(path, read_only, platform::kAttributeNormal);
}

FileHandle::~FileHandle() { Close(); }

// Must run right after the failing call, before another system call can replace the code.
void FileHandle::KeepLastError() { last_error_ = static_cast<uint32_t>(platform::LastError()); }

bool FileHandle::OpenEx(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                        uint32_t attributes, const platform::RootDirectory& tree)
{
    // Copied before the attempt, so name() gives the path even when the open fails.
    CopyString(name_, path, sizeof name_);
    if (handle_.Open(path, access, share, creation, attributes, tree))
        return true;
    KeepLastError();
    return false;
}

bool FileHandle::Open(const char* path, bool read_only, uint32_t attributes, const platform::RootDirectory& tree)
{
    if (read_only)
        return OpenEx(path, platform::kAccessRead, platform::kShareRead, platform::kOpenExisting,
                      attributes, tree);
    return OpenEx(path, platform::kAccessRead | platform::kAccessWrite, platform::kShareRead,
                  platform::kCreateAlways, attributes, tree);
}

uint64_t FileHandle::GetSize()
{
    uint64_t size = 0;
    if (handle_.GetSize(&size))
        return size;
    // The caller then sees 0, which a download's SendChunk takes as too short for any non-empty
    // chunk.
    KeepLastError();
    return 0;
}

bool FileHandle::Write(const void* bytes, uint32_t count, uint32_t* written)
{
    uint32_t done = 0;
    const bool succeeded = handle_.Write(bytes, count, &done);
    if (written)
        *written = done;
    if (!succeeded)
        KeepLastError();
    return succeeded;
}

bool FileHandle::SyncData()
{
    if (handle_.SyncData())
        return true;
    KeepLastError();
    return false;
}

bool FileHandle::Read(void* buffer, uint32_t count, uint32_t* read)
{
    uint32_t done = 0;
    const bool succeeded = handle_.Read(buffer, count, &done);
    if (read)
        *read = done;
    if (!succeeded) {
        KeepLastError();
        return false;
    }
    // The system call itself succeeded, so it left no error to keep: asking for 100 bytes when 60
    // are left gives a count of 60 and kEndOfFile.
    if (done != count) {
        last_error_ = platform::kEndOfFile;
        return false;
    }
    return true;
}

bool FileHandle::Close()
{
    // Testing IsOpen first lets a repeated Close succeed, as when the destructor follows an
    // explicit one.
    if (handle_.IsOpen() && !handle_.Close()) {
        KeepLastError();
        return false;
    }
    name_[0] = '\0';
    return true;
}
