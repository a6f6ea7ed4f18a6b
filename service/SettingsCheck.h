#pragma once
// quorvel --check-config: shows every setting the server reads with the
// value in effect and where it came from (file, default, command line),
// and warns about what in the settings file is wrong or unknown: lines the
// file reader could not understand, value and key names under the product
// key that the server does not read, values of the wrong type, and values
// whose text the server would read otherwise than meant
// (SettingValueCheck). Advice only: the start-up reads the file the same
// way whatever the check says.
//
// Runs on the first thread after the start-up has read the settings and
// applied the command line, so it sees exactly what a start would use: the
// registry as read, the hive chosen, listen_port, server_root and the
// drive table.
#include "platform/Registry.h"

#include <ostream>
#include <string>
#include <vector>

class SettingsCheck {
public:
    // Which values the command line gave (-p, -f).
    SettingsCheck(bool port_from_command_line, bool root_from_command_line);

    // Writes the report to out, one line per setting, then one line per
    // warning and a closing count. The number of warnings.
    int Run(std::ostream& out);

private:
    struct Shown {
        std::string name;
        std::string value;
        std::string source;
    };

    void CheckFile();
    void CheckProductKey();
    void CheckSection();
    void CheckDrives();
    void CheckUnknownKeys(platform::RegistryHandle key, const std::string& path, const std::vector<std::string>& known);
    void CheckUnknownValues(platform::RegistryHandle key, const std::string& path, bool settings_known);
    bool ReadText(platform::RegistryHandle key, const std::string& key_path, const std::string& name, std::string* text);
    void Warn(const std::string& text);

    const bool port_from_command_line_;
    const bool root_from_command_line_;
    std::string key_path_;
    std::vector<std::string> notes_;
    std::vector<Shown> shown_;
    std::vector<std::string> warnings_;
};
