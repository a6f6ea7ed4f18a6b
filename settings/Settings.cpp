/*
 * Turns a product, section and value name into a value by opening one key after another from the
 * hive down. The typed readers all go through OpenSectionKey, which builds on OpenProductKey, and
 * store the caller's default when a level or the value is missing. Nothing is cached: each read
 * uses the hive and root name in effect at that moment, so both must be set before the first read.
 */
#include "settings/Settings.h"

#include "platform/Environment.h"
#include "util/StringFunctions.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

platform::RegistryHandle registry_hive = platform::kCurrentUserKey;
char registry_root_name[kRegistryRootNameSize] = "Tessik";

namespace {

const char kRootNameVariable[] = "TKV_REGISTRY_ROOT";

// 31 characters and the terminator.
constexpr size_t kNumberTextSize = 32;

int TextToInt(const char* text)
{
    long number = strtol(text, nullptr, 10);
    // These tests matter where long is wider than int: "3000000000" becomes 2147483647. Where both
    // have the same width, strtol has already limited the number.
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

}  // namespace

bool SetRegistryHive(platform::RegistryHandle hive)
{
    if (hive == platform::kNoRegistryKey)
        return false;
    RegistryKey software;
    // Opened only as a test; the holder closes the key on return, and registry_hive changes only
    // after success.
    if (!software.Open(hive, "Software", platform::kKeyRead))
        return false;
    registry_hive = hive;
    return true;
}

bool SetRegistryRootName(const char* name)
{
    CopyString(registry_root_name, name, sizeof registry_root_name);
    platform::SetEnvironmentValue(kRootNameVariable, name);
    // Compares lengths to detect a cut: a name of 70 characters is stored as 63 and gives false.
    return strlen(registry_root_name) == strlen(name);
}

const char* GetRegistryRootName()
{
    std::string name;
    // A name of 63 characters still fits with its terminator. A longer one is ignored, so the cut
    // copy that SetRegistryRootName stored stays in use.
    if (platform::GetEnvironmentValue(kRootNameVariable, &name) && name.size() < sizeof registry_root_name)
        CopyString(registry_root_name, name.c_str(), sizeof registry_root_name);
    return registry_root_name;
}

bool OpenProductKey(const char* product, RegistryKey& key)
{
    key.Close();
    // The intermediate holders close their keys when they go out of scope.
    RegistryKey software;
    RegistryKey company;
    // The order matters, as each step needs the handle from the one before; the first failure ends
    // the chain and leaves key closed.
    return software.Open(registry_hive, "Software", platform::kKeyRead) &&
           company.Create(software.hkey(), GetRegistryRootName(), kRegOptionNonVolatile, platform::kKeyRead) &&
           key.Create(company.hkey(), product, kRegOptionNonVolatile, platform::kKeyRead);
}

bool OpenSectionKey(const char* section, const char* product, RegistryKey& key)
{
    key.Close();
    if (section == nullptr)
        return false;
    RegistryKey product_key;
    return OpenProductKey(product, product_key) &&
           key.Create(product_key.hkey(), section, kRegOptionNonVolatile, platform::kKeyRead);
}

bool GetSettingString(const char* product, const char* section, const char* value_name,
                      const char* default_text, char* buffer, size_t size)
{
    RegistryKey section_key;
    if (OpenSectionKey(section, product, section_key) && section_key.QueryString(value_name, buffer, size))
        return true;
    CopyString(buffer, default_text == nullptr ? "" : default_text, size);
    return false;
}

bool GetSettingText(const char* product, const char* section, const char* value_name,
                    const std::string& default_text, std::string* out)
{
    RegistryKey section_key;
    if (OpenSectionKey(section, product, section_key) && section_key.QueryText(value_name, out))
        return true;
    *out = default_text;
    return false;
}

bool GetSettingInt(const char* product, const char* section, const char* value_name, int default_value,
                   int* out)
{
    char text[kNumberTextSize];
    // The default is passed on as a number, not as text, so a value that is present but has no
    // digits gives 0 and not default_value.
    if (!GetSettingString(product, section, value_name, "", text, sizeof text)) {
        *out = default_value;
        return false;
    }
    *out = TextToInt(text);
    return true;
}
