#include "platform/JournalStream.h"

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
    if (std::sscanf(journal_stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &extra) != 2)
        return false;
    struct stat status;
    if (fstat(STDERR_FILENO, &status) != 0)
        return false;
    return status.st_dev == device && status.st_ino == inode;
}

bool StandardErrorIsJournal()
{
    return IsJournalStream(std::getenv("JOURNAL_STREAM"));
}

bool WriteJournalLine(int priority, const std::string& text)
{
    std::string line = "<" + std::to_string(priority) + ">" + text + "\n";
    size_t written = 0;
    while (written < line.size()) {
        ssize_t count = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace platform
