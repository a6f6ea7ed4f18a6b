#pragma once
// The settings library: reads settings addressed as
//   hive\Software\<registry root name>\<product>\<section>, value name
// from the registry (platform/Registry.h, a regedit export file on this
// platform) and falls back to the caller's default when a key or value is
// missing, has the wrong type or cannot be read. Nothing is ever written to
// the registry and nothing here logs.
//
// State is process-wide and unlocked: the entry point sets it and reads the
// settings on the first thread before any other thread starts.
#include "platform/Registry.h"
#include "settings/RegistryKey.h"

#include <cstddef>
#include <string>

constexpr size_t kRegistryRootNameSize = 64;

// The hive all settings are read under; HKEY_CURRENT_USER until
// SetRegistryHive takes another.
extern platform::RegistryHandle registry_hive;

// The company key below "Software", "Tessik" until SetRegistryRootName.
// The environment variable TKV_REGISTRY_ROOT carries the same name.
extern char registry_root_name[kRegistryRootNameSize];

// Makes hive the one settings are read under, if its "Software" key can be
// opened for reading; otherwise registry_hive stays as it was. False for
// platform::kNoRegistryKey and for a hive without a readable "Software".
bool SetRegistryHive(platform::RegistryHandle hive);

// Stores name in registry_root_name (cut to 63 characters) and, whole, in
// the environment variable TKV_REGISTRY_ROOT. True when the whole name fitted.
bool SetRegistryRootName(const char* name);

// registry_root_name, refreshed from TKV_REGISTRY_ROOT when that variable
// exists and fits; otherwise as SetRegistryRootName left it.
const char* GetRegistryRootName();

// Opens hive\Software\<root name>\product into key. False, key empty, when
// any level is missing.
bool OpenProductKey(const char* product, RegistryKey& key);

// Opens hive\Software\<root name>\product\section into key (section may be
// a backslash-separated path). False, key empty, when section is null or any
// level is missing.
bool OpenSectionKey(const char* section, const char* product, RegistryKey& key);

// Reads a REG_SZ or REG_EXPAND_SZ value into buffer (at most size - 1
// characters, terminated, never expanded). True when the value was read;
// false when default_text (null: "") was copied instead.
bool GetSettingString(const char* product, const char* section, const char* value_name,
                      const char* default_text, char* buffer, size_t size);

// Reads a REG_SZ or REG_EXPAND_SZ value whole, never cut and never
// expanded, for settings that a cut would change in meaning (an address
// list cut inside a prefix allows other clients). True when the value was
// read; false when default_text was stored instead.
bool GetSettingText(const char* product, const char* section, const char* value_name,
                    const std::string& default_text, std::string* out);

// Reads a string value of at most 31 characters as a decimal number, the
// way atoi reads it: leading white space, an optional sign, the digits up to
// the first other character, no digits giving 0; numbers beyond the range
// of int are clamped to it. True when the value was read; false when
// default_value was stored instead.
bool GetSettingInt(const char* product, const char* section, const char* value_name, int default_value,
                   int* out);
