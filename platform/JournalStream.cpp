/*
 * Tells by device and inode whether standard error is the journal's stream, and writes
 * priority-prefixed lines there without repeating that test.
 */
#include "platform/JournalStream.h"

#include "platform/AppendFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace platform {

bool IsJournalStream(const char* journal_stream)
{
    if (journal_stream == nullptr)
        return false;
    uintmax_t device = 0;
    uintmax_t inode = 0;
    char extra = 0;
    // Exactly 2 means nothing follows the inode: "8:123" passes, "8:123x" also fills extra and
    // gives 3.
    if (std::sscanf(journal_stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &extra) != 2)
        return false;
    struct stat status;
    if (fstat(STDERR_FILENO, &status) != 0)
        return false;
    // An inherited variable stops matching once standard error is redirected elsewhere.
    return status.st_dev == device && status.st_ino == inode;
}

bool StandardErrorIsJournal()
{
    return IsJournalStream(std::getenv("JOURNAL_STREAM"));
}

bool WriteJournalLine(int priority, const std::string& text)
{
    return WriteAll(STDERR_FILENO, "<" + std::to_string(priority) + ">" + text + "\n");
}

}  // namespace platform
