/*
 * Runs one parsed command against the server and turns its outcome into an exit code. Run opens
 * the code page converter, connects and then hands over to the method for the command; the steps
 * return kDone or the code of a failure already printed, and callers pass that code straight up.
 * Paths are converted with ToServer before they are joined with the server's root, and server text
 * goes through Shown before it is printed. During a transfer the client calls a lambda for the
 * data, which leaves a local failure in local_error for Failed to find.
 */
#include "client/ClientCommands.h"

#include "client/DownloadTarget.h"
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
    : line(line), out(out), err(err), progress(progress), client(line.timeout)
{
}

std::string ClientCommands::ErrorLines(const std::string& text)
{
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // At the last character compare sees one character and finds no match, so the pair test
        // cannot run past the end. For example, "a\n\rb\n\r" becomes "a\nb\n" here and "a\nb"
        // after the trimming below; a text of breaks alone becomes empty.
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

int ClientCommands::Failed(QuorvelClient::Status status, const std::string& context)
{
    // A source or sink that gives up makes the client end with ProtocolError. A filled local_error
    // shows that the cause was on this side, so the user gets the file's error and exit code 4
    // instead of 1. It must be cleared before each transfer, or an earlier reason would be
    // printed.
    if (status == QuorvelClient::Status::ProtocolError && !local_error.empty())
        return LocalFailed(local_error);
    std::string text = Shown(ErrorLines(client.error_text()));
    if (status == QuorvelClient::Status::ServerError && text.empty())
        text = "the server refused the request without a reason";
    std::fprintf(err, "%s%s%s\n", kProgram, context.c_str(), text.c_str());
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

int ClientCommands::ToServer(const std::string& utf8, std::string& text, int exit_code)
{
    if (code_page->FromUtf8(utf8, &text))
        return kDone;
    std::fprintf(err, "%s%s: cannot be written in the server's code page %d\n", kProgram, utf8.c_str(),
                 code_page->code_page());
    return exit_code;
}

std::string ClientCommands::Shown(const std::string& text) const
{
    std::string utf8;
    return code_page->ToUtf8(text, &utf8) ? utf8 : text;
}

int ClientCommands::Connect(uint32_t version[4])
{
    QuorvelClient::Status status = client.Connect(line.host, line.port, version);
    return status == QuorvelClient::Status::Ok ? kDone : Failed(status);
}

int ClientCommands::Run()
{
    std::string why;
    // This comes before connecting because Failed already needs the converter to show an error
    // text, and because a code page that cannot be opened is then reported without a connection.
    code_page = platform::CodePageConverter::Open(line.code_page, &why);
    if (!code_page)
        return Usage(why);
    uint32_t version[4] = {};
    int code = Connect(version);
    if (code != kDone)
        return code;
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
    case ClientCommandLine::Command::Version:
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
    std::fprintf(out, "%s\n", Shown(root).c_str());
    return kDone;
}

int ClientCommands::UploadDirectory(std::string& directory)
{
    directory.clear();
    if (line.directory.empty())
        return kDone;
    std::string given;
    int code = ToServer(line.directory, given, kUsage);
    if (code != kDone)
        return code;
    std::string root;
    // The root is requested only for a full path, so a relative one saves the round trip. root and
    // given are both in the server's code page at this point, which lets them be compared as they
    // are.
    if (RemotePath::IsFull(given)) {
        QuorvelClient::Status status = client.GetRoot(root);
        if (status != QuorvelClient::Status::Ok)
            return Failed(status);
    }
    if (RemotePath::UploadDirectory(root, given, directory))
        return kDone;
    std::fprintf(err, "%scannot store into %s: uploads go below the server root %s\n", kProgram,
                 line.directory.c_str(), Shown(root).c_str());
    return kServerFailed;
}

int ClientCommands::Put()
{
    std::string directory;
    int code = UploadDirectory(directory);
    for (size_t i = 0; code == kDone && i < line.operands.size(); ++i)
        code = Upload(line.operands[i], directory);
    return code;
}

int ClientCommands::PutFolder()
{
    const std::string& folder = line.operands[0];
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return LocalFailed(folder + " is not a folder");
    std::string directory;
    int code = UploadDirectory(directory);
    if (code != kDone)
        return code;
    if (directory.empty()) {
        // Normalizing gives a name to folders written as "." or with a trailing slash: in
        // /srv/data, "." becomes /srv/data/, which has no filename, so its parent path /srv/data
        // supplies "data". For "/" no name is left and -d is needed.
        fs::path absolute = fs::absolute(folder, error).lexically_normal();
        const std::string name = absolute.has_filename() ? absolute.filename().string()
                                                         : absolute.parent_path().filename().string();
        if (name.empty())
            return Usage("put -r of " + folder + " needs -d DIR");
        code = ToServer(name, directory, kUsage);
        if (code != kDone)
            return code;
    }

    std::vector<fs::path> files;
    // The whole tree is listed before the first upload, so a listing error sends no file. Links to
    // folders are not entered, links to regular files count as files, and empty folders are not
    // sent.
    fs::recursive_directory_iterator walk(folder, error), end;
    for (; !error && walk != end; walk.increment(error))
        if (walk->is_regular_file())
            files.push_back(walk->path());
    if (error)
        return LocalFailed("cannot list " + folder + ": " + error.message());
    // A stable order, so that a script sees the same listing on every run.
    std::sort(files.begin(), files.end());

    for (size_t i = 0; code == kDone && i < files.size(); ++i) {
        std::string relative;
        // Only the folders between the given folder and the file matter here: for photos and
        // photos/2024/a.jpg the relative path is 2024/a.jpg and its parent 2024. A file directly
        // in the folder gives an empty text.
        code = ToServer(files[i].lexically_relative(folder).parent_path().generic_string(), relative,
                        kLocalFileFailed);
        if (code == kDone)
            code = Upload(files[i].string(), RemotePath::Below(directory, relative));
    }
    return code;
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

    const std::string local_name = fs::path(local).filename().string();
    std::string name;
    int code = ToServer(local_name, name, kLocalFileFailed);
    if (code != kDone)
        return code;
    ProgressBar bar(err, progress, local_name);
    bar.Start(fs::file_size(local, error));
    local_error.clear();
    // Stays false when the server refuses before any content was wanted, which lets the message
    // below name the directory rather than the file as the cause.
    bool content_asked = false;
    auto source = [&](char* buffer, size_t capacity) -> ssize_t {
        content_asked = true;
        size_t count = std::fread(buffer, 1, capacity, file.get());
        // Bytes read before an error are passed on first; the error counts once a read yields
        // none. Zero without an error is the end of the file, and -1 stops the upload.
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
    if (status == QuorvelClient::Status::ServerError && !content_asked)
        return Failed(status, directory.empty() ? "the server refused the dated directory:\n"
                                                : "the server refused the directory " + Shown(directory) + ":\n");
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    bar.Finish();
    std::fprintf(out, "%s\n", Shown(stored).c_str());
    std::fflush(out);
    return kDone;
}

int ClientCommands::ResolveRemote(const std::string& remote, std::string& full)
{
    std::string given;
    int code = ToServer(remote, given, kUsage);
    if (code != kDone)
        return code;
    if (RemotePath::IsFull(given)) {
        full = given;
        return kDone;
    }
    std::string root;
    QuorvelClient::Status status = client.GetRoot(root);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    full = RemotePath::Resolve(root, given);
    return kDone;
}

int ClientCommands::Get()
{
    const std::string& remote = line.operands[0];
    std::string name = RemotePath::BaseName(remote);
    // A remote file named "-" lands in a file of that name, not on standard
    // output.
    std::string target = line.operands.size() > 1 ? line.operands[1] : name == "-" ? "./-" : name;
    std::error_code error;
    // A folder as target receives the file under its remote name: b.txt with LOCAL /tmp goes to
    // /tmp/b.txt. This also applies to the default name when a folder is already called that.
    if (target != "-" && fs::is_directory(target, error))
        target = (fs::path(target) / name).string();

    std::string full;
    int code = ResolveRemote(remote, full);
    if (code != kDone)
        return code;
    DownloadTarget local(target, out);
    if (!local.Open())
        return LocalFailed(local.error());

    ProgressBar bar(err, progress, name);
    bool started = false;
    local_error.clear();
    auto sink = [&](const char* data, size_t count) {
        if (!started) {
            // The amount still to come is asked for while the first chunk is being delivered, so
            // the bar cannot start before the sink runs.
            bar.Start(client.unsent_before_chunk());
            started = true;
        }
        if (!local.Write(data, count)) {
            local_error = local.error();
            return false;
        }
        bar.Advance(count);
        return true;
    };
    QuorvelClient::Status status = client.Download(full, line.chunk, sink);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    // Reached only after Ok, so a broken download is never committed. Commit can still fail, and
    // for that reason the bar is finished after it.
    if (!local.Commit())
        return LocalFailed(local.error());
    bar.Finish();
    return kDone;
}

int ClientCommands::Remove()
{
    std::string full;
    int code = ResolveRemote(line.operands[0], full);
    if (code != kDone)
        return code;
    QuorvelClient::Status status;
    // No base name means a tree. Exit code 0 here says that the request was sent, not that the
    // tree is gone.
    if (RemotePath::BaseName(full).empty()) {
        status = client.Delete(full);
        if (status != QuorvelClient::Status::Ok)
            return Failed(status);
        std::fprintf(err, "%s%s: the server does not confirm tree deletes\n", kProgram, Shown(full).c_str());
        return kDone;
    }

    // The server answers every delete alike, deleted or not, so the client
    // looks for the file before and after: a download request, cut short.
    QuorvelClient::FileState state;
    status = client.CheckFile(full, state);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    // Without this test a file that never existed would look like a successful delete below, since
    // both end in Missing. Unavailable goes on to the delete.
    if (state == QuorvelClient::FileState::Missing) {
        std::fprintf(err, "%s%s: no such file on the server\n", kProgram, Shown(full).c_str());
        return kServerFailed;
    }
    // The check ended the connection; the delete and the second check go
    // over a new one.
    code = Connect(nullptr);
    if (code != kDone)
        return code;
    status = client.Delete(full);
    if (status == QuorvelClient::Status::Ok)
        status = client.CheckFile(full, state);
    if (status != QuorvelClient::Status::Ok)
        return Failed(status);
    if (state == QuorvelClient::FileState::Missing)
        return kDone;
    // Only for Unavailable is the client's error text added, on a line of its own; otherwise the
    // message ends after its fixed words.
    std::string reason =
        state == QuorvelClient::FileState::Unavailable ? "\n" + Shown(ErrorLines(client.error_text())) : "";
    std::fprintf(err, "%s%s not deleted (refused or held by another client)%s\n", kProgram, Shown(full).c_str(),
                 reason.c_str());
    return kServerFailed;
}
