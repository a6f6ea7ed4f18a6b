#include "client/DownloadTarget.h"

#include "platform/SystemError.h"

#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_stdio.h>
#include <ace/OS_NS_unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// The path that a chain of symbolic links starting at path ends at (path
// itself when it is no link). False for a chain too long or a loop.
bool FollowLinks(const std::string& path, std::string& end)
{
    fs::path current = path;
    std::error_code error;
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (!fs::is_symlink(fs::symlink_status(current, error))) {
            end = current.string();
            return true;
        }
        fs::path target = fs::read_symlink(current, error);
        if (error)
            return false;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return false;
}

}  // namespace

DownloadTarget::DownloadTarget(const std::string& local, std::FILE* out) : local(local), out(out) {}

DownloadTarget::~DownloadTarget()
{
    if (owns_stream && stream != nullptr)
        std::fclose(stream);
}

bool DownloadTarget::Fail(const std::string& text)
{
    error_text = text;
    return false;
}

bool DownloadTarget::Open()
{
    if (local == "-") {
        stream = out;
        return true;
    }
    // A link stays a link: the download goes to the file it points to, and
    // the temporary file lies beside that file so the rename stays on its
    // file system.
    if (!FollowLinks(local, resolved))
        return Fail("cannot write " + local + ": too many levels of symbolic links");
    std::error_code error;
    fs::file_status status = fs::symlink_status(resolved, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return OpenStream();
    pending = std::make_unique<PendingFile>(resolved);
    return pending->Open() || Fail(pending->error());
}

bool DownloadTarget::OpenStream()
{
    // Without O_CREAT: should the device or FIFO vanish meanwhile, the open
    // fails instead of making a regular file in its place.
    ACE_HANDLE handle = ACE_OS::open(resolved.c_str(), O_WRONLY | O_NOCTTY);
    if (handle == ACE_INVALID_HANDLE)
        return Fail("cannot open " + resolved + ": " + platform::ErrorText(platform::LastError()));
    stream = ACE_OS::fdopen(handle, "wb");
    if (stream == nullptr) {
        int error = platform::LastError();
        ACE_OS::close(handle);
        return Fail("cannot open " + resolved + ": " + platform::ErrorText(error));
    }
    owns_stream = true;
    return true;
}

bool DownloadTarget::Write(const char* data, size_t count)
{
    if (pending)
        return pending->Write(data, count) || Fail(pending->error());
    return count == 0 || std::fwrite(data, 1, count, stream) == count ||
           Fail("cannot write " + StreamName() + ": " + platform::ErrorText(platform::LastError()));
}

bool DownloadTarget::Commit()
{
    if (pending)
        return pending->Commit() || Fail(pending->error());
    int result = owns_stream ? std::fclose(stream) : std::fflush(stream);
    int error = result == 0 ? 0 : platform::LastError();
    if (owns_stream)
        stream = nullptr;
    return result == 0 || Fail("cannot write " + StreamName() + ": " + platform::ErrorText(error));
}

std::string DownloadTarget::StreamName() const { return local == "-" ? "standard output" : resolved; }
