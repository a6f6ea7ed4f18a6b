#include "settings/RegistryKey.h"

#include <algorithm>
#include <cstring>

RegistryKey::~RegistryKey()
{
    Close();
}

bool RegistryKey::Open(platform::RegistryHandle parent, const char* subkey, uint32_t access)
{
    Close();
    return platform::Registry::Instance().OpenKey(parent, subkey == nullptr ? "" : subkey, access, &hkey_);
}

bool RegistryKey::Create(platform::RegistryHandle parent, const char* subkey, uint32_t /*options*/,
                         uint32_t access)
{
    // Nothing is ever written to the registry file, so open-or-create can
    // only open; the lookup below a missing key then finds no value.
    return Open(parent, subkey, access);
}

bool RegistryKey::QueryString(const char* value_name, char* buffer, size_t size, bool* is_expandable)
{
    platform::RegistryValue value;
    if (hkey_ == platform::kNoRegistryKey ||
        !platform::Registry::Instance().QueryValue(hkey_, value_name == nullptr ? "" : value_name, &value))
        return false;
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz)
        return false;
    if (is_expandable != nullptr)
        *is_expandable = value.type == platform::kRegExpandSz;
    size_t count = std::min(value.data.size(), size - 1);
    memcpy(buffer, value.data.data(), count);
    // Data written without its terminating zero still reads as a text that
    // ends with the data.
    buffer[count] = '\0';
    buffer[size - 1] = '\0';
    return true;
}

bool RegistryKey::QueryText(const char* value_name, std::string* text)
{
    platform::RegistryValue value;
    if (hkey_ == platform::kNoRegistryKey ||
        !platform::Registry::Instance().QueryValue(hkey_, value_name == nullptr ? "" : value_name, &value))
        return false;
    if (value.type != platform::kRegSz && value.type != platform::kRegExpandSz)
        return false;
    *text = value.data.substr(0, value.data.find('\0'));
    return true;
}

bool RegistryKey::Close()
{
    if (hkey_ == platform::kNoRegistryKey)
        return true;
    bool closed = platform::Registry::Instance().CloseKey(hkey_);
    hkey_ = platform::kNoRegistryKey;
    return closed;
}
