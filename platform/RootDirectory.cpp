#include "platform/RootDirectory.h"

#include "platform/DriveTable.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr uint64_t kBeneathRoot = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// The kernel gives up a resolution with ".." in it when a rename elsewhere
// might have let it escape; it may be tried again.
constexpr int kRenameRaceRetries = 8;

// Debian 12's C library has no wrapper for openat2.
long OpenAt2(int base, const char* path, int flags, mode_t mode, uint64_t resolve)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve;
    return syscall(SYS_openat2, base, path, &how, sizeof how);
}

std::string WorkingDirectory()
{
    char* cwd = getcwd(nullptr, 0);
    std::string text = cwd ? cwd : "";
    free(cwd);
    return text;
}

std::string Absolute(const std::string& host_path)
{
    return !host_path.empty() && host_path[0] == '/' ? host_path : WorkingDirectory() + "/" + host_path;
}

// The components of an absolute path, without empty and "." ones.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> components;
    size_t position = 0;
    while (position < path.size()) {
        size_t end = path.find('/', position);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(position, end - position);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        position = end + 1;
    }
    return components;
}

// The rest of an absolute path after its first count components (a "."
// counts for nothing) and the separators after them, "." when nothing is
// left; taken gets the components passed over.
std::string RestAfter(const std::string& path, size_t count, std::vector<std::string>& taken)
{
    size_t position = 0;
    auto skip_separators = [&path, &position]() {
        while (position < path.size() && path[position] == '/')
            ++position;
    };
    while (taken.size() < count) {
        skip_separators();
        if (position == path.size())
            break;
        size_t end = path.find('/', position);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(position, end - position);
        position = end;
        if (component != ".")
            taken.push_back(std::move(component));
    }
    skip_separators();
    return position < path.size() ? path.substr(position) : ".";
}

std::vector<std::string> SplitAtSlashes(const std::string& path)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        pieces.push_back(path.substr(start, slash - start));
    pieces.push_back(path.substr(start));
    return pieces;
}

}  // namespace

const RootDirectory& RootDirectory::WholeHost()
{
    static const RootDirectory whole_host{WholeHostTag{}};
    return whole_host;
}

std::string RootDirectory::Open(const std::string& root_server_path,
                                std::shared_ptr<const CodePageConverter> code_page)
{
    code_page_ = std::move(code_page);
    std::string root_utf8;
    const bool converted = ToUtf8(root_server_path, root_utf8);
    const std::string& root_text = converted ? root_utf8 : root_server_path;
    const std::string host_path = Absolute(ToHostPath(root_text));
    auto unusable = [&](const std::string& why) {
        const int error = LastError();
        const std::string text = "Unable to use the file root " + root_text + " (" + host_path + "): " + why;
        SetLastError(error);
        return text;
    };
    if (!converted)
        return unusable("it is not text in code page " + std::to_string(code_page_->code_page()));
    if (!MakeHostDirectoryTree(root_utf8))
        return unusable(ErrorText(LastError()));
    FileDescriptor directory(open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!directory || fstat(directory.get(), &status) != 0)
        return unusable(ErrorText(LastError()));
    // Without openat2 the only check left would be the racy one: resolve,
    // then open by name again. Better not to start.
    FileDescriptor probe(static_cast<int>(
        OpenAt2(directory.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0, kBeneathRoot)));
    if (!probe)
        return unusable("paths cannot be confined to it without openat2 (" + ErrorText(LastError()) +
                        "), which needs Linux 5.6 or later and no system-call filter that refuses it "
                        "(systemd's RestrictSUIDSGID= does)");

    root_host_path_ = host_path;
    root_components_ = Components(host_path);
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = Held{std::make_shared<const FileDescriptor>(std::move(directory)), status.st_dev, status.st_ino};
    return std::string();
}

bool RootDirectory::Holds(const std::string& server_path) const
{
    std::string utf8;
    std::string relative;
    // A path that cannot be converted is not judged here: the operation
    // itself then fails with EILSEQ.
    return whole_host_ || !ToUtf8(server_path, utf8) || RelativeToRoot(ToHostPath(utf8), relative);
}

std::string RootDirectory::HostPath(const std::string& server_path) const
{
    std::string utf8;
    return ToHostPath(ToUtf8(server_path, utf8) ? utf8 : server_path);
}

int RootDirectory::OpenPath(const std::string& server_path, int flags, mode_t mode) const
{
    Location where;
    if (!Locate(server_path, where))
        return -1;
    return OpenLocated(where, where.relative, flags, mode);
}

RootDirectory::Entry RootDirectory::OpenParent(const std::string& server_path) const
{
    Entry entry;
    Location where;
    if (!Locate(server_path, where))
        return entry;
    std::string path = where.relative;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
        entry.ends_in_separator = true;
    }
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only "/" itself leaves no name: it is its own entry, like the root.
    if (entry.name.empty())
        entry.name = ".";
    entry.parent = FileDescriptor(OpenLocated(where, parent, O_PATH | O_DIRECTORY, 0));
    return entry;
}

bool RootDirectory::ToUtf8(const std::string& server_path, std::string& utf8) const
{
    if (!code_page_) {
        utf8 = server_path;
        return true;
    }
    return code_page_->ToUtf8(server_path, &utf8);
}

bool RootDirectory::Locate(const std::string& server_path, Location& where) const
{
    std::string utf8;
    if (!ToUtf8(server_path, utf8))
        return false;
    const std::string host_path = ToHostPath(utf8);
    if (whole_host_) {
        if (host_path.empty()) {
            SetLastError(ENOENT);
            return false;
        }
        where.relative = host_path;
        return true;
    }
    where.base = CurrentDirectory();
    if (!where.base) {
        SetLastError(EBADF);
        return false;
    }
    if (!RelativeToRoot(host_path, where.relative)) {
        SetLastError(EACCES);
        return false;
    }
    if (utf8 != server_path) {
        // Conversion keeps every separator, so the path as sent has the
        // same components, the root's first.
        std::vector<std::string> root_as_sent;
        const std::string relative_as_sent =
            RestAfter(Absolute(ToHostPath(server_path)), root_components_.size(), root_as_sent);
        where.relative = StoredNames(where, relative_as_sent);
    }
    return true;
}

std::string RootDirectory::StoredNames(const Location& where, const std::string& relative_as_sent) const
{
    const std::vector<std::string> converted = SplitAtSlashes(where.relative);
    const std::vector<std::string> as_sent = SplitAtSlashes(relative_as_sent);
    if (converted.size() != as_sent.size())
        return where.relative;
    // 0 when the entry is there, else the error of looking it up.
    auto look_up = [this, &where](const std::string& path) {
        FileDescriptor entry(OpenLocated(where, path, O_PATH | O_NOFOLLOW, 0));
        return entry ? 0 : errno;
    };
    std::string chosen;
    // Below a component that is there in neither form nothing is there.
    bool looking = true;
    for (size_t i = 0; i < converted.size(); ++i) {
        if (i > 0)
            chosen += '/';
        if (!looking || converted[i] == as_sent[i] || look_up(chosen + converted[i]) != ENOENT) {
            chosen += converted[i];
        } else if (look_up(chosen + as_sent[i]) == 0) {
            chosen += as_sent[i];
        } else {
            chosen += converted[i];
            looking = false;
        }
    }
    return chosen;
}

bool RootDirectory::RelativeToRoot(const std::string& host_path, std::string& relative) const
{
    if (root_host_path_.empty())
        return false;
    // Only the root's own part of the text is compared, separators and "."
    // aside; the rest is left exactly as given for the kernel to resolve.
    std::vector<std::string> leading;
    std::string rest = RestAfter(Absolute(host_path), root_components_.size(), leading);
    if (leading != root_components_)
        return false;
    relative = std::move(rest);
    return true;
}

std::shared_ptr<const FileDescriptor> RootDirectory::CurrentDirectory() const
{
    struct stat now;
    const bool named = stat(root_host_path_.c_str(), &now) == 0 && S_ISDIR(now.st_mode);
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.directory && named && (now.st_dev != held_.device || now.st_ino != held_.inode)) {
        // The root was replaced: the new directory is the root from now on.
        FileDescriptor reopened(open(root_host_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (reopened && fstat(reopened.get(), &status) == 0)
            held_ = Held{std::make_shared<const FileDescriptor>(std::move(reopened)), status.st_dev, status.st_ino};
    }
    return held_.directory;
}

int RootDirectory::OpenLocated(const Location& where, const std::string& path, int flags, mode_t mode) const
{
    const int base = where.base ? where.base->get() : AT_FDCWD;
    const uint64_t resolve = whole_host_ ? 0 : kBeneathRoot;
    for (int attempt = 0;; ++attempt) {
        const long descriptor = OpenAt2(base, path.c_str(), flags | O_CLOEXEC, mode, resolve);
        if (descriptor >= 0)
            return static_cast<int>(descriptor);
        if (errno == EINTR || (errno == EAGAIN && attempt < kRenameRaceRetries))
            continue;
        // EXDEV is how the kernel says the path would have left the root.
        if (errno == EXDEV && resolve != 0)
            SetLastError(EACCES);
        return -1;
    }
}

}  // namespace platform
