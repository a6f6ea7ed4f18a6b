#pragma once
// The thread's last system error, as every layer above reads and reports it.
//
// Codes are errno values, and texts are strerror texts. Two conditions that
// errno has no value for get fixed codes of their own, chosen above every
// errno value so they can never be mistaken for one:
//   kSharingViolation  an open or delete refused because another open of the
//                      same file does not share the access asked for;
//   kEndOfFile         a read that returned fewer bytes than asked.
#include <string>

namespace platform {

constexpr int kSharingViolation = 10032;
constexpr int kEndOfFile = 10038;

// errno of the calling thread.
int LastError();

// Sets errno of the calling thread.
void SetLastError(int code);

// The text for a code: strerror's text, or ours for the fixed codes above.
std::string ErrorText(int code);

}  // namespace platform
