#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform {

int LastError() { return errno; }

void SetLastError(int code) { errno = code; }

std::string ErrorText(int code)
{
    switch (code) {
    case kSharingViolation:
        return "The process cannot access the file because it is being used by another transfer";
    case kEndOfFile:
        return "Reached the end of the file";
    default: {
        char buffer[256];
        // The GNU strerror_r returns its text, which may or may not be in buffer.
        return strerror_r(code, buffer, sizeof buffer);
    }
    }
}

}  // namespace platform
