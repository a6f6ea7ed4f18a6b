#pragma once
// How the settings check judges the text of one value of the settings
// table (settings/SettingTable.h) by its kind: what the server makes of it
// and what is wrong with it. Advice only: the server reads every value the
// same way whatever the check says.
//
// Looks at the file system for the kinds that name files and directories;
// otherwise pure. First thread.
#include "settings/SettingTable.h"

#include <string>
#include <vector>

struct ValueJudgement {
    // The value as the server takes it, for the report.
    std::string shown;
    // One line per problem, without the setting's name.
    std::vector<std::string> problems;
};

// Judges the text of a string value of the setting.
ValueJudgement JudgeSettingText(const SettingDefinition& setting, const std::string& text);

// The problem with a port number in effect (from the file or -p), or "".
std::string PortProblem(int port);

// The problem with a root in effect (server form, as clients are told it),
// or "": a root that does not exist or is not a directory. The built-in
// root on its built-in drive directory may be missing: the first upload
// makes it.
std::string RootProblem(const std::string& server_root);

// The problem with a code page number, or "": one the server cannot use.
std::string CodePageProblem(int code_page);

// The problem with a root (UTF-8, as the settings give it) in a usable code
// page, or "": a character that the code page cannot write.
std::string RootCodePageProblem(const std::string& server_root, int code_page);

// The problem with a host directory that a drive letter is mapped to, or "".
std::string DriveDirectoryProblem(const std::string& host_directory);
