#pragma once
// Standard error as the journal sees it. Under systemd with the default
// StandardError=journal, systemd names the stream it connected to standard
// error in JOURNAL_STREAM ("device:inode"); a line written there that
// starts with a syslog priority in angle brackets ("<4>") is filed at that
// priority with the prefix removed (the unit's default SyslogLevelPrefix=yes),
// which is what lets `journalctl -p warning` pick out failures.
//
// Any thread: one line is one write() call.
#include <string>

namespace platform {

// Syslog priorities, as the journal files them.
constexpr int kPriorityError = 3;
constexpr int kPriorityWarning = 4;
constexpr int kPriorityNotice = 5;
constexpr int kPriorityInfo = 6;

// True when standard error is the stream that JOURNAL_STREAM names.
// journal_stream is the variable's value (null: unset).
bool IsJournalStream(const char* journal_stream);

// IsJournalStream of the process's own JOURNAL_STREAM. Read it on the first
// thread (the environment is not thread-safe) and keep the answer.
bool StandardErrorIsJournal();

// Writes "<priority>" text "\n" to standard error in one call (a line cut
// by a signal is finished by further writes). False, with LastError, when
// the stream refused it.
bool WriteJournalLine(int priority, const std::string& text);

}  // namespace platform
