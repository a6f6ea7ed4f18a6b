#pragma once
// One descriptor of the host, closed when the object goes. Moves, never
// copies. Owned by whoever opened it, on that thread.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes a descriptor from an open call; a negative value holds nothing.
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() { Reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            descriptor_ = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    explicit operator bool() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

    // Hands the descriptor to the caller, who closes it.
    int Release() { return std::exchange(descriptor_, -1); }

private:
    // Closing keeps errno: callers report the failure that came before.
    void Reset()
    {
        if (descriptor_ >= 0) {
            const int saved = errno;
            ::close(descriptor_);
            errno = saved;
        }
        descriptor_ = -1;
    }

    int descriptor_ = -1;
};

}  // namespace platform
