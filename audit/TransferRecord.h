#pragma once
// One finished operation as the transfer log records it, and its two
// written forms: the key=value line for the journal and the classic
// xferlog line for log analysers. A plain value, filled by whoever finished
// the operation; formatting touches nothing else, so any thread.
//
// The key=value line ("transfer op=upload result=complete client=... ")
// is one line in logfmt style: keys in a fixed order, a value bare when it
// has no blank, quote, '=' or control character, else in double quotes
// with \\ \" \n \r \t and \xHH escapes; bytes that are not UTF-8 are
// escaped too, so the line is always valid UTF-8 and never holds a '\r'.
#include <cstdint>
#include <ctime>
#include <string>

struct TransferRecord {
    enum class Operation { kUpload, kDownload, kDelete, kTreeDelete, kRefused };
    enum class Result { kComplete, kAborted, kIncompleteDisconnect, kFailed };

    Operation operation = Operation::kUpload;
    // Not used for kRefused.
    Result result = Result::kComplete;
    // The client as log lines name it: "192.0.2.7:50312", "[2001:db8::7]:50312".
    std::string client;
    // The server path (Windows form, as the client named or was told it),
    // and the file or directory it is on this machine.
    std::string server_path;
    std::string host_path;
    // Uploads and downloads: the bytes actually moved, and the time from the
    // command that began the transfer to its end.
    uint64_t bytes = 0;
    uint64_t microseconds = 0;
    // Deletes: the files and directories removed (a file delete also counts
    // the emptied directories it removed above the file).
    uint64_t files = 0;
    uint64_t directories = 0;
    // kFailed: the system's text for the error.
    std::string error;
    // kRefused: what was asked (connect, upload, download, delete,
    // tree-delete) and why it was refused (not-allowed, max-connections,
    // max-connections-per-client, outside-root, ...).
    std::string request;
    std::string reason;
    // kRefused: like refusals left out of the log just before this one.
    uint64_t suppressed = 0;

    // A refused request: what was asked, by whom, why, and of which path
    // (empty for a refused connection).
    static TransferRecord Refusal(const std::string& client, const char* request, const char* reason,
                                  const std::string& server_path = std::string());

    // The key=value line, without a line end.
    std::string KeyValueText() const;

    // The xferlog line, without a line end, for the local time the
    // operation finished at; "" for a refusal, which moved no file.
    std::string XferlogText(const std::tm& finished) const;

    // The syslog priority to file it at: info for a completed operation,
    // notice for a client's abort, warning for everything that failed, was
    // cut short or was refused.
    int Priority() const;

    // The client's address without its port and without the brackets of
    // IPv6: "192.0.2.7:50312" gives "192.0.2.7", "[::1]:50312" gives "::1".
    static std::string ClientHost(const std::string& client);

    // The word that names the operation and the result in the line.
    static const char* OperationText(Operation operation);
    static const char* ResultText(Result result);
};
