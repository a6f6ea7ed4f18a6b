#include "platform/AppendFile.h"

#include "platform/SystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int OpenForAppending(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
}

}  // namespace

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path)
{
    Close();
    path_ = path;
    descriptor_ = OpenForAppending(path);
    return descriptor_ >= 0;
}

bool AppendFile::Reopen()
{
    int fresh = OpenForAppending(path_);
    if (fresh < 0)
        return false;
    Close();
    descriptor_ = fresh;
    return true;
}

bool AppendFile::Append(const std::string& bytes)
{
    if (descriptor_ < 0) {
        SetLastError(EBADF);
        return false;
    }
    return WriteAll(descriptor_, bytes);
}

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
        written += static_cast<size_t>(count);
    }
    return true;
}

void AppendFile::Close()
{
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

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
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
