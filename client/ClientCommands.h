#pragma once
// Carries out the command of one parsed command line: results go to out
// (one line each: a version, a root, a stored path; a download to "-"),
// failures, notices and progress bars to err. Every command but rm runs over
// one connection, all files of a put one after another; rm needs a second
// one for its checks. The first failure ends the command. One thread.
//
// Names and paths travel in the server's code page (-C): what the command
// line and the local file system give (UTF-8) is written in it before it is
// sent, and what the server sends back (its root, stored paths, its error
// texts) is shown in UTF-8.
#include "client/ClientCommandLine.h"
#include "client/QuorvelClient.h"
#include "platform/CodePageConverter.h"

#include <cstdio>
#include <memory>
#include <string>

class ClientCommands {
public:
    // The process's exit codes, one per kind of failure.
    enum ExitCode {
        kDone = 0,
        kServerFailed = 1,      // the server refused the command, or broke the protocol
        kUsage = 2,             // the command line is wrong
        kConnectionFailed = 3,  // cannot connect, or the connection was lost
        kLocalFileFailed = 4,   // a local file cannot be read or written
    };

    // progress: whether err may show progress bars (a terminal, no -q).
    ClientCommands(const ClientCommandLine& line, std::FILE* out, std::FILE* err, bool progress);

    // Connects, runs the command and returns its exit code; every failure
    // has printed one reason on err by then.
    int Run();

    // The server's error text as proper lines: its "\n\r" breaks become
    // "\n" and trailing breaks go.
    static std::string ErrorLines(const std::string& text);

private:
    int Root();
    int Put();
    int PutFolder();
    int Get();
    // Deletes a file and exits 0 only once a check finds it gone; a tree
    // delete is sent unchecked.
    int Remove();

    // Connects (again) to the server of the command line.
    int Connect(uint32_t version[4]);
    // The -d directory as the server wants it (empty: a dated one), asking
    // for the root when the directory is a full server path.
    int UploadDirectory(std::string& directory);

    // Uploads one local file into directory (empty: a dated one) and prints
    // the stored path once the server acknowledged it. A refused directory
    // is named in the message.
    int Upload(const std::string& local, const std::string& directory);
    // The full server path of remote, asking the server for its root when
    // remote is relative to it.
    int ResolveRemote(const std::string& remote, std::string& full);
    // Prints the reason for a failed client call, after context, and
    // returns its exit code.
    int Failed(QuorvelClient::Status status, const std::string& context = "");
    int LocalFailed(const std::string& reason);
    int Usage(const std::string& reason);

    // utf8 (a name or path of this machine) as the server's code page
    // writes it: kDone, or exit_code after the reason when it cannot.
    int ToServer(const std::string& utf8, std::string& text, int exit_code);
    // Text from the server as this machine shows it: UTF-8, or the bytes as
    // they came where the code page leaves one of them undefined.
    std::string Shown(const std::string& text) const;

    const ClientCommandLine& line;
    std::FILE* out;
    std::FILE* err;
    bool progress;
    QuorvelClient client;
    std::shared_ptr<const platform::CodePageConverter> code_page;
    // Set by a chunk source or sink when the local side of a transfer failed.
    std::string local_error;
};
