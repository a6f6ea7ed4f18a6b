#pragma once
// A test of code that reads settings: saves the settings library's
// process-wide state and puts it back afterwards, drops the registry read
// for the test, and checks that no key was left open.
#include "platform/Registry.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The server's settings key below hive with the given value lines.
inline std::string SettingsKey(const std::string& values, const std::string& hive = "HKEY_LOCAL_MACHINE")
{
    return "[" + hive + "\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr]\r\n" + values + "\r\n";
}

// A REGEDIT4 file holding just that key.
inline std::string SettingsFile(const std::string& values, const std::string& hive = "HKEY_LOCAL_MACHINE")
{
    return "REGEDIT4\r\n\r\n" + SettingsKey(values, hive);
}

class SettingsFixture : public testing::Test {
protected:
    void SetUp() override
    {
        saved_hive_ = registry_hive;
        memcpy(saved_name_, registry_root_name, sizeof saved_name_);
        const char* variable = getenv("TKV_REGISTRY_ROOT");
        had_variable_ = variable != nullptr;
        if (had_variable_)
            saved_variable_ = variable;
    }

    void TearDown() override
    {
        EXPECT_EQ(0u, platform::Registry::Instance().OpenKeyCount()) << "a key was left open";
        registry_hive = saved_hive_;
        memcpy(registry_root_name, saved_name_, sizeof saved_name_);
        if (had_variable_)
            setenv("TKV_REGISTRY_ROOT", saved_variable_.c_str(), 1);
        else
            unsetenv("TKV_REGISTRY_ROOT");
        platform::Registry::ResetForTesting();
    }

    // What the entry point does before reading the settings.
    static void StartUp()
    {
        SetRegistryHive(platform::kLocalMachineKey);
        SetRegistryRootName("Harrowby");
    }

private:
    platform::RegistryHandle saved_hive_ = platform::kNoRegistryKey;
    char saved_name_[kRegistryRootNameSize] = {};
    bool had_variable_ = false;
    std::string saved_variable_;
};
