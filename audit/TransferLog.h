#pragma once
// The transfer log: one record per finished upload, download, delete, tree
// delete and refused request (TransferRecord), beside the server's trace.
//
// Each record goes as its key=value line to standard error: under systemd
// straight into the journal with its priority prefix (platform/
// JournalStream.h), so `journalctl -p warning` shows failures only;
// otherwise through the ACE logger at the matching priority, to wherever
// it logs (standard error; ntsvc.log in service mode). When the
// TransferLog setting names a file, the record also goes there as an
// xferlog line. A file that cannot be opened or written is warned about,
// once per failing spell, and the journal still gets every line.
//
// Refused connections are rate-limited per reason and client address
// (RefusalThrottle); refused requests on open connections are not.
//
// Made on the first thread at start-up; Write and Reopen may be called
// from any thread at once (loop threads, the reopen signal's thread).
#include "audit/RefusalThrottle.h"
#include "audit/TransferRecord.h"
#include "platform/AppendFile.h"

#include <atomic>
#include <mutex>
#include <string>

class TransferLog {
public:
    // xferlog_path: the file for xferlog lines, or "" for none. to_journal:
    // whether standard error is the journal (platform::StandardErrorIsJournal,
    // read on the first thread).
    TransferLog(const std::string& xferlog_path, bool to_journal);
    TransferLog(const TransferLog&) = delete;
    TransferLog& operator=(const TransferLog&) = delete;

    // Logs one finished operation. Called by whoever finished it, once.
    void Write(const TransferRecord& record);

    // Opens the xferlog file again by its name, after log rotation moved it
    // (SIGUSR1). Nothing to do without a file.
    void Reopen();

    // Whether an xferlog file is open now.
    bool file_open() const;

private:
    void WriteLine(int priority, const std::string& line);
    void WriteFileLine(const std::string& line);
    bool AdmitRefusal(TransferRecord* record);

    const bool to_journal_;
    platform::AppendFile file_;
    std::string file_path_;
    std::atomic<bool> file_failing_{false};
    std::mutex throttle_lock_;
    RefusalThrottle throttle_;
};
