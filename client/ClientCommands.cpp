#include "client/ClientCommands.h"

#include "client/PendingFile.h"
#include "client/ProgressBar.h"
#include "client/RemotePath.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char* const kProgram = "quorvel-client: ";

// Closes a local file however an upload ends.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

ClientCommands::ClientCommands(const ClientCommandLine& line, std::FILE* out, std::FILE* err, bool progress)
    : line(line), out(out), err(err), progress(progress)
{
}

std::string ClientCommands::ErrorLines(const std::string& text)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\n\r") == 0) {
            lines += '\n';
            ++i;
        } else {
            lines += text[i];
        }
    }
    while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r'))
        lines.pop_back();
    return lines;
}

int ClientCommands::Failed(QuorvelClient::Status status)
{
    if (status == QuorvelClient::Status::ProtocolError && !local_error.empty())
        return LocalFailed(local_error);
    std::string text = ErrorLines(client.error_text());
    if (status == QuorvelClient::Status::ServerError && text.empty())
        text = "the server refused the request without a reason";
    std::fprintf(err, "%s%s\n", kProgram, text.c_str());
    return status == QuorvelClient::Status::ConnectionError ? kConnectionFailed : kServerFailed;
}

int ClientCommands::LocalFailed(const std::string& reason)
{
    std::fprintf(err, "%s%s\n", kProgram, reason.c_str());
    return kLocalFileFailed;
}

int ClientCommands::Usage(const std::string& reason)
{
    std::fprintf(err, "%s%s\n", kProgram, reason.c_str());
    return kUsage;
}

int ClientCommands::Run()
{
    uint32_t version[4] = {};
    QuorvelClient::Status status = client.Connect(line.host, line.port, version);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    switch (line.command) {
    case ClientCommandLine::Command::Ping:
        std::fprintf(out, "%u.%u.%u.%u\n", version[0], version[1], version[2], version[3]);
        return kDone;
    case ClientCommandLine::Command::Root:
        return Root();
    case ClientCommandLine::Command::Put:
        return line.recursive ? PutFolder() : Put();
    case ClientCommandLine::Command::Get:
        return Get();
    case ClientCommandLine::Command::Remove:
        return Remove();
    case ClientCommandLine::Command::Help:
        break;
    }
    return kDone;
}

int ClientCommands::Root()
{
    std::string root;
    QuorvelClient::Status status = client.GetRoot(root);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    std::fprintf(out, "%s\n", root.c_str());
    return kDone;
}

int ClientCommands::Put()
{
    for (const std::string& local : line.operands) {
        int code = Upload(local, line.directory);
        if (code != kDone)
            return code;
    }
    return kDone;
}

int ClientCommands::PutFolder()
{
    const std::string& folder = line.operands[0];
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return LocalFailed(folder + " is not a folder");
    std::string directory = line.directory;
    if (directory.empty()) {
        fs::path absolute = fs::absolute(folder, error).lexically_normal();
        directory = absolute.has_filename() ? absolute.filename().string()
                                            : absolute.parent_path().filename().string();
        if (directory.empty())
            return Usage("put -r of " + folder + " needs -d DIR");
    }

    std::vector<fs::path> files;
    fs::recursive_directory_iterator walk(folder, error), end;
    for (; !error && walk != end; walk.increment(error))
        if (walk->is_regular_file())
            files.push_back(walk->path());
    if (error)
        return LocalFailed("cannot list " + folder + ": " + error.message());
    // A stable order, so that a script sees the same listing on every run.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        std::string relative = file.lexically_relative(folder).parent_path().generic_string();
        int code = Upload(file.string(), RemotePath::Below(directory, relative));
        if (code != kDone)
            return code;
    }
    return kDone;
}

int ClientCommands::Upload(const std::string& local, const std::string& directory)
{
    std::error_code error;
    if (!fs::is_regular_file(local, error))
        return LocalFailed("cannot read " + local + ": " +
                           (error ? error.message() : std::string("not a regular file")));
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(local.c_str(), "rb"));
    if (!file)
        return LocalFailed("cannot read " + local + ": " + platform::ErrorText(platform::LastError()));

    std::string name = fs::path(local).filename().string();
    ProgressBar bar(err, progress, name);
    bar.Start(fs::file_size(local, error));
    local_error.clear();
    auto source = [&](char* buffer, size_t capacity) -> ssize_t {
        size_t count = std::fread(buffer, 1, capacity, file.get());
        if (count == 0 && std::ferror(file.get())) {
            local_error = "cannot read " + local + ": " + platform::ErrorText(platform::LastError());
            return -1;
        }
        bar.Advance(count);
        return static_cast<ssize_t>(count);
    };
    std::string stored;
    QuorvelClient::Status status =
        client.Upload(name, directory, static_cast<size_t>(line.chunk), source, stored);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    bar.Finish();
    std::fprintf(out, "%s\n", stored.c_str());
    std::fflush(out);
    return kDone;
}

int ClientCommands::ResolveRemote(const std::string& remote, std::string& full)
{
    if (RemotePath::IsFull(remote)) {
        full = remote;
        return kDone;
    }
    std::string root;
    QuorvelClient::Status status = client.GetRoot(root);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    full = RemotePath::Resolve(root, remote);
    return kDone;
}

int ClientCommands::Get()
{
    const std::string& remote = line.operands[0];
    std::string name = RemotePath::BaseName(remote);
    std::string target = line.operands.size() > 1 ? line.operands[1] : name;
    std::error_code error;
    if (fs::is_directory(target, error))
        target = (fs::path(target) / name).string();

    std::string full;
    int code = ResolveRemote(remote, full);
    if (code != kDone)
        return code;
    PendingFile pending(target);
    if (!pending.Open())
        return LocalFailed(pending.error());

    ProgressBar bar(err, progress, name);
    bool started = false;
    local_error.clear();
    auto sink = [&](const char* data, size_t count) {
        if (!started) {
            bar.Start(client.unsent_before_chunk());
            started = true;
        }
        if (!pending.Write(data, count)) {
            local_error = pending.error();
            return false;
        }
        bar.Advance(count);
        return true;
    };
    QuorvelClient::Status status = client.Download(full, line.chunk, sink);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    if (!pending.Commit())
        return LocalFailed(pending.error());
    bar.Finish();
    return kDone;
}

int ClientCommands::Remove()
{
    std::string full;
    int code = ResolveRemote(line.operands[0], full);
    if (code != kDone)
        return code;
    QuorvelClient::Status status = client.Delete(full);
    return status == QuorvelClient::Status::Ok ? kDone : Failed(status);
}
