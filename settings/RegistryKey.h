#pragma once
// A holder for one open registry key, used only inside the settings library
// on the first thread. Opening another key through the same holder first
// closes the one it holds; the destructor closes whatever is still held, so
// a holder never leaks its key on an early return.
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Open-or-create option for keys that live on disk. The registry file
// keeps no other kind, so it is the only option there is.
constexpr uint32_t kRegOptionNonVolatile = 0;

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The open key, or platform::kNoRegistryKey when the holder is empty.
    platform::RegistryHandle hkey() const { return hkey_; }

    // Opens the existing subkey (backslash-separated path) below parent, a hive
    // or an open key, with the access mask (platform::kKeyRead). False, with
    // the holder empty, when the key does not exist or cannot be opened so.
    bool Open(platform::RegistryHandle parent, const char* subkey, uint32_t access);

    // Opens the subkey, creating it when missing. The registry file is
    // read-only, so a missing key is not created: the result is false and
    // the holder empty, exactly as for Open, and the caller's default
    // applies. options is kRegOptionNonVolatile.
    bool Create(platform::RegistryHandle parent, const char* subkey, uint32_t options, uint32_t access);

    // Reads the string value value_name (null or "": the default value) into
    // buffer (size >= 1): at most size - 1 characters, always terminated.
    // True only for a REG_SZ or REG_EXPAND_SZ value; references such as
    // %SystemDrive% are never expanded. is_expandable, when given, tells
    // whether the value is REG_EXPAND_SZ. On false the buffer is untouched.
    bool QueryString(const char* value_name, char* buffer, size_t size, bool* is_expandable = nullptr);

    // Reads the whole of a REG_SZ or REG_EXPAND_SZ value, up to its first
    // zero, into text, never cut and never expanded. On false (no such
    // value, another type) text is untouched.
    bool QueryText(const char* value_name, std::string* text);

    // Releases the key; true when nothing was held or the key was closed.
    bool Close();

private:
    platform::RegistryHandle hkey_ = platform::kNoRegistryKey;
};
