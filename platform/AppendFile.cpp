/*
 * Appends bytes to a host file through a descriptor that can be replaced while writers are using
 * it. Open, Reopen and Close pass a new descriptor, or null, to Replace, which swaps the shared
 * pointer under the mutex. Append takes its own copy through InUse and writes after the lock is
 * gone. Open records the path even when opening fails, so a later Reopen tries that same name.
 */
#include "platform/AppendFile.h"

#include "platform/SystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

int OpenForAppending(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
}

}  // namespace

AppendFile::~AppendFile() = default;

bool AppendFile::Open(const std::string& path)
{
    const int descriptor = OpenForAppending(path);
    // Saved at once, because the calls below may change errno before the failure is reported.
    const int error = errno;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path_ = path;
    }
    // A file open until now goes even when this one failed to open.
    Replace(descriptor >= 0 ? std::make_shared<const FileDescriptor>(descriptor) : nullptr);
    if (descriptor < 0)
        SetLastError(error);
    return descriptor >= 0;
}

bool AppendFile::Reopen()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that the open below runs without the lock.
        path = path_;
    }
    const int descriptor = OpenForAppending(path);
    if (descriptor < 0)
        return false;
    Replace(std::make_shared<const FileDescriptor>(descriptor));
    return true;
}

void AppendFile::Replace(std::shared_ptr<const FileDescriptor> file)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(file, file_);
    }
    // The descriptor replaced closes here, outside the lock, or after the
    // last append still writing through it.
}

std::shared_ptr<const FileDescriptor> AppendFile::InUse() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_;
}

bool AppendFile::Append(const std::string& bytes)
{
    // This copy keeps the descriptor open until the write ends, even if Reopen or Close swaps it
    // meanwhile.
    const std::shared_ptr<const FileDescriptor> file = InUse();
    if (!file) {
        SetLastError(EBADF);
        return false;
    }
    return WriteAll(file->get(), bytes);
}

bool AppendFile::IsOpen() const { return InUse() != nullptr; }

bool WriteAll(int descriptor, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // With 10 bytes to write and a count of 4, the next round starts at byte 4 and asks for 6.
        written += static_cast<size_t>(count);
    }
    return true;
}

void AppendFile::Close() { Replace(nullptr); }

bool AppendFile::CanAppend(const std::string& path)
{
    if (path.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            SetLastError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
            return false;
        }
        return access(path.c_str(), W_OK) == 0;
    }
    if (errno != ENOENT)
        return false;
    size_t slash = path.rfind('/');
    // "a/b.log" gives "a", "/b.log" gives "/" and "b.log" gives "."; creating a file needs write
    // and search permission on that directory.
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
