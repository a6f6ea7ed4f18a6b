/*
 * Wraps setenv and getenv, copying a found value into the caller's string because a later setenv
 * may invalidate the pointer getenv returned.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

bool SetEnvironmentValue(const std::string& name, const std::string& value)
{
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool GetEnvironmentValue(const std::string& name, std::string* value)
{
    const char* text = getenv(name.c_str());
    if (text == nullptr)
        return false;
    *value = text;
    return true;
}

}  // namespace platform
