#pragma once
// The process environment. Not thread-safe (setenv/getenv): the server sets
// and reads variables only on the first thread, before any other starts.
#include <string>

namespace platform {

// Sets the variable name to value, replacing any earlier value. False (with
// LastError set) when the name is empty or holds '='.
bool SetEnvironmentValue(const std::string& name, const std::string& value);

// True and the variable's value when it exists; false and value untouched
// when it does not.
bool GetEnvironmentValue(const std::string& name, std::string* value);

}  // namespace platform
