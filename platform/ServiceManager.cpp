#include "platform/ServiceManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <vector>

extern char** environ;

namespace platform {

namespace {

const char kSystemctl[] = "/usr/bin/systemctl";
const char kUnitDirectory[] = "/usr/local/lib/systemd/system";
// Where packages put their units: /usr/lib, and /lib on systems whose /lib is
// not merged into /usr.
const char* const kPackageUnitDirectories[] = {"/usr/lib/systemd/system", "/lib/systemd/system"};
const char kStateDirectory[] = "quorvel";

// The quotes keep a path with spaces one word; '%' would start a specifier.
std::string QuotedExecutable(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '%')
            quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

bool ExecutablePath(std::string* path)
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length < 0)
        return false;
    if (static_cast<size_t>(length) == sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    path->assign(buffer, static_cast<size_t>(length));
    // systemd refuses an executable name with a quote, a backslash or a
    // control character, so a unit for it could never start.
    for (char c : *path) {
        if (c == '"' || c == '\'' || c == '\\' || std::iscntrl(static_cast<unsigned char>(c))) {
            errno = EINVAL;
            return false;
        }
    }
    return true;
}

bool WriteNewFile(const std::string& path, const std::string& text)
{
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            int error = errno;
            close(descriptor);
            unlink(path.c_str());
            errno = error;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return close(descriptor) == 0;
}

// The value of one line "name=value" of systemctl show's output; empty when
// the line is missing.
std::string PropertyValue(const std::string& properties, const std::string& name)
{
    std::string lines = "\n" + properties;
    size_t start = lines.find("\n" + name + "=");
    if (start == std::string::npos)
        return "";
    start += name.size() + 2;
    return lines.substr(start, lines.find('\n', start) - start);
}

}  // namespace

ServiceManager::ServiceManager(const std::string& service_name)
{
    const char* scratch_root = std::getenv("QUORVEL_SYSTEMD_ROOT");
    if (scratch_root != nullptr)
        root = scratch_root;
    for (char c : service_name)
        unit += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    unit += ".service";
}

std::string ServiceManager::UnitFilePath() const { return root + kUnitDirectory + "/" + unit; }

std::string ServiceManager::PackagedUnitFilePath() const
{
    for (const char* directory : kPackageUnitDirectories) {
        std::string path = root + directory + "/" + unit;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0)
            return path;
    }
    return "";
}

std::string ServiceManager::UnitFileText(const std::string& description, const std::string& executable) const
{
    std::string logs = unit.substr(0, unit.size() - std::string(".service").size());
    // Runs as root, as the server needs for the drive directories it maps;
    // the sandboxing below takes away what a file server never needs. The
    // working directory is the log directory because the service writes
    // ntsvc.log into its working directory. RestrictSUIDSGID= stays out:
    // systemd enforces it by refusing openat2 altogether (its mode cannot be
    // filtered), and openat2 is what keeps clients' paths inside the root;
    // the server never makes set-user-ID or set-group-ID files anyway.
    return "[Unit]\n"
           "Description=" + description + "\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "NotifyAccess=main\n"
           "ExecStart=" + QuotedExecutable(executable) + "\n"
           "LogsDirectory=" + logs + "\n"
           "WorkingDirectory=/var/log/" + logs + "\n"
           "StateDirectory=" + kStateDirectory + "\n"
           "Restart=on-failure\n"
           "RestartSec=5s\n"
           "NoNewPrivileges=yes\n"
           "ProtectSystem=full\n"
           "PrivateTmp=yes\n"
           "PrivateDevices=yes\n"
           "ProtectKernelTunables=yes\n"
           "ProtectKernelModules=yes\n"
           "ProtectControlGroups=yes\n"
           "RestrictRealtime=yes\n"
           "LockPersonality=yes\n"
           "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

bool ServiceManager::Install(const std::string& description, StartType type)
{
    // Ours would sit earlier in systemd's search path than the package's and
    // replace it unseen.
    if (!PackagedUnitFilePath().empty()) {
        errno = EEXIST;
        return false;
    }
    std::string executable;
    if (!ExecutablePath(&executable))
        return false;
    std::string path = UnitFilePath();
    std::error_code ignored;
    std::filesystem::create_directories(root + kUnitDirectory, ignored);
    if (!WriteNewFile(path, UnitFileText(description, executable)))
        return false;
    if ((root.empty() && !Systemctl({"daemon-reload"})) || !SetStartType(type)) {
        int error = errno;
        Systemctl({"unmask", unit.c_str()});
        Systemctl({"disable", unit.c_str()});
        unlink(path.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool ServiceManager::Remove()
{
    if (!UnitFileExists()) {
        if (!PackagedUnitFilePath().empty()) {
            errno = EPERM;
            return false;
        }
        // systemd keeps a running unit whose file is gone until it stops;
        // removing it again has nothing left to do.
        State state = State::Stopped;
        if (root.empty() && Query(&state) && state != State::Stopped)
            return true;
        errno = ENOENT;
        return false;
    }
    // A masked unit keeps its other links through disable: unmask first.
    if (!Systemctl({"unmask", unit.c_str()}) || !Systemctl({"disable", unit.c_str()}))
        return false;
    if (unlink(UnitFilePath().c_str()) != 0)
        return false;
    return !root.empty() || Systemctl({"daemon-reload"});
}

bool ServiceManager::SetStartType(StartType type)
{
    if (!UnitFileExists() && PackagedUnitFilePath().empty()) {
        errno = ENOENT;
        return false;
    }
    if (!Systemctl({"unmask", unit.c_str()}))
        return false;
    switch (type) {
    case StartType::AtBoot:
        return Systemctl({"enable", unit.c_str()});
    case StartType::OnDemand:
        return Systemctl({"disable", unit.c_str()});
    case StartType::Disabled:
        return Systemctl({"disable", unit.c_str()}) && Systemctl({"mask", unit.c_str()});
    }
    errno = EINVAL;
    return false;
}

bool ServiceManager::Start()
{
    State state = State::Stopped;
    bool masked = false;
    if (!Status(&state, &masked))
        return false;
    if (state == State::Running) {
        errno = EALREADY;
        return false;
    }
    if (masked) {
        errno = EPERM;
        return false;
    }
    return Systemctl({"start", "--no-block", unit.c_str()});
}

bool ServiceManager::Stop()
{
    State state = State::Stopped;
    if (!Query(&state))
        return false;
    if (state == State::Stopped) {
        errno = ESRCH;
        return false;
    }
    return Systemctl({"stop", "--no-block", unit.c_str()});
}

bool ServiceManager::Query(State* state) const
{
    bool masked = false;
    return Status(state, &masked);
}

bool ServiceManager::Status(State* state, bool* masked) const
{
    if (!root.empty()) {
        errno = ENOTSUP;
        return false;
    }
    std::string properties;
    if (!Systemctl({"show", "--property=LoadState,ActiveState,Job", unit.c_str()}, &properties))
        return false;
    std::string load = PropertyValue(properties, "LoadState");
    std::string active = PropertyValue(properties, "ActiveState");
    bool job_queued = !PropertyValue(properties, "Job").empty();
    if (load == "not-found" && active == "inactive") {
        errno = ENOENT;
        return false;
    }
    *masked = load == "masked";
    // systemctl returns once a job is queued, before systemd acts on it;
    // the queued job already says where the unit is heading.
    if (active == "activating")
        *state = State::StartPending;
    else if (active == "deactivating")
        *state = State::StopPending;
    else if (active == "active" || active == "reloading")
        *state = job_queued ? State::StopPending : State::Running;
    else
        *state = job_queued ? State::StartPending : State::Stopped;
    return true;
}

bool ServiceManager::Systemctl(std::initializer_list<const char*> arguments, std::string* output) const
{
    std::string root_option = "--root=" + root;
    std::vector<char*> argv{const_cast<char*>(kSystemctl)};
    if (!root.empty())
        argv.push_back(root_option.data());
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);

    int pipe_ends[2] = {-1, -1};
    if (output != nullptr && pipe2(pipe_ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output != nullptr)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    pid_t child = -1;
    int spawn_error = posix_spawn(&child, kSystemctl, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        close(pipe_ends[1]);
        if (spawn_error == 0) {
            char buffer[4096];
            ssize_t count;
            while ((count = read(pipe_ends[0], buffer, sizeof buffer)) != 0) {
                if (count > 0)
                    output->append(buffer, static_cast<size_t>(count));
                else if (errno != EINTR)
                    break;
            }
        }
        close(pipe_ends[0]);
    }
    if (spawn_error != 0) {
        errno = spawn_error;
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = EIO;
        return false;
    }
    return true;
}

bool ServiceManager::UnitFileExists() const
{
    struct stat status;
    return lstat(UnitFilePath().c_str(), &status) == 0;
}

}  // namespace platform
