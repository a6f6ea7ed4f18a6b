/*
 * Collects the whole report in memory before printing it: the checks add to lists of notes, shown
 * settings and warnings, and Run writes them in that order and returns the number of warnings. The
 * file check comes first because it composes the key path that the later checks use in their
 * messages. Settings are read from the registry again and judged by their text, while port and
 * root are shown from the process-wide values that start-up left. The lists are not emptied
 * between runs, so one object serves one run.
 */
#include "service/SettingsCheck.h"

#include "platform/DriveTable.h"
#include "platform/Registry.h"
#include "service/SettingValueCheck.h"
#include "settings/ProcessValues.h"
#include "settings/RegistryKey.h"
#include "settings/SettingTable.h"
#include "settings/Settings.h"

#include <ace/OS_NS_strings.h>

#include <algorithm>
#include <cstdio>

namespace {

const char kCommandLine[] = "command line";
const char kFile[] = "file";
const char kDefault[] = "default";

// How regedit writes a value of the type, for telling the administrator
// what the file holds instead of text.
std::string TypeText(uint32_t type)
{
    // Types without a short form show their number in hexadecimal: type 7 gives "hex(7):". The
    // longest such text has 14 characters, so the buffer of 32 cannot cut it.
    switch (type) {
    case platform::kRegDword: return "dword:";
    case platform::kRegBinary: return "hex:";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "hex(%x):", type);
        return text;
    }
    }
}

bool IsStringType(uint32_t type)
{
    return type == platform::kRegSz || type == platform::kRegExpandSz;
}

// Case is ignored, so a key written "quorvelmgr" still counts as the known QuorvelMgr and draws no
// warning.
bool ContainsIgnoringCase(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& known) { return ACE_OS::strcasecmp(known.c_str(), name.c_str()) == 0; });
}

std::string HiveName(platform::RegistryHandle hive)
{
    return hive == platform::kLocalMachineKey ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

}  // namespace

SettingsCheck::SettingsCheck(bool port_from_command_line, bool root_from_command_line)
    : port_from_command_line_(port_from_command_line), root_from_command_line_(root_from_command_line)
{
}

int SettingsCheck::Run(std::ostream& out)
{
    // CheckFile has to run before the others, since it sets key_path_. Printing waits until all
    // four are done, because each of them can still add warnings.
    CheckFile();
    CheckProductKey();
    CheckSection();
    CheckDrives();
    for (const std::string& note : notes_)
        out << note << "\n";
    for (const Shown& shown : shown_) {
        std::string name = shown.name + ":";
        // Pads the name to 25 columns so that the values line up: "Port:" gets 20 spaces,
        // "MaxConnectionsPerClient:" one. Taking the larger size keeps resize from cutting a
        // longer name.
        name.resize(std::max<size_t>(name.size(), 25), ' ');
        out << "  " << name << shown.value << " (" << shown.source << ")\n";
    }
    for (const std::string& warning : warnings_)
        out << "warning: " << warning << "\n";
    if (warnings_.empty())
        out << "no warnings\n";
    else
        out << warnings_.size() << (warnings_.size() == 1 ? " warning\n" : " warnings\n");
    return static_cast<int>(warnings_.size());
}

void SettingsCheck::CheckFile()
{
    const platform::Registry& registry = platform::Registry::Instance();
    notes_.push_back("Settings file: " + registry.file() +
                     (registry.file_read() ? "" : " (not read: every setting takes its default)"));
    for (const std::string& warning : registry.warnings())
        Warn(warning);
    // Built from the hive and root name in effect, the same parts OpenProductKey goes through, so
    // messages name the key that is really read.
    std::string product = HiveName(registry_hive) + "\\Software\\" + GetRegistryRootName() + "\\" + service_name;
    key_path_ = product + "\\" + kSettingsSection;
    // The remark on the hive is left out when the file was not read, because the first note
    // already explains that case.
    notes_.push_back("Settings key: " + key_path_ +
                     (registry_hive == platform::kLocalMachineKey || !registry.file_read()
                          ? ""
                          : " (the file has no HKEY_LOCAL_MACHINE\\Software, so the server reads this key)"));
}

void SettingsCheck::CheckProductKey()
{
    RegistryKey product;
    if (!OpenProductKey(service_name, product)) {
        notes_.push_back("The file has no settings key: every setting takes its default.");
        return;
    }
    // Drops the last component, the section name, which leaves the path of the product key.
    std::string path = key_path_.substr(0, key_path_.rfind('\\'));
    CheckUnknownKeys(product.hkey(), path, {kSettingsSection});
    // With false every value here is reported, even one called Port, because settings are read
    // only from the section below.
    CheckUnknownValues(product.hkey(), path, false);
}

void SettingsCheck::CheckSection()
{
    RegistryKey section;
    // The result is not needed: on failure the holder is empty, ReadText then finds nothing, and
    // every setting is still listed with its default.
    OpenSectionKey(kSettingsSection, service_name, section);
    size_t count = 0;
    const SettingDefinition* settings = SectionSettings(&count);
    for (const SettingDefinition* setting = settings; setting != settings + count; ++setting) {
        std::string text;
        // False also for a value of the wrong type, about which ReadText has already warned; the
        // setting is then shown with its default, as the server treats it.
        bool in_file = ReadText(section.hkey(), key_path_, setting->name, &text);
        ValueJudgement judgement;
        if (in_file) {
            judgement = JudgeSettingText(*setting, text);
            for (const std::string& problem : judgement.problems)
                Warn(std::string(setting->name) + ": " + problem);
        }
        Shown shown{setting->name, in_file ? judgement.shown : setting->when_absent, in_file ? kFile : kDefault};
        if (setting->kind == SettingKind::kPort) {
            // The port in effect: from the file, the default or -p.
            shown.value = std::to_string(listen_port);
            // The loop above judged only the text in the file, so a port given by -p is judged
            // here by its number, and its warning names the command line as the source.
            if (port_from_command_line_) {
                shown.source = kCommandLine;
                std::string problem = PortProblem(listen_port);
                if (!problem.empty())
                    Warn(std::string(setting->name) + " (command line): " + problem);
            }
        } else if (setting->kind == SettingKind::kRoot) {
            // Shows the root in server form and the host directory it leads to, so that the effect
            // of a drive mapping can be seen.
            shown.value = std::string(server_root) + " = " + platform::ToHostPath(server_root);
            if (root_from_command_line_)
                shown.source = kCommandLine;
            // Both checks look at the root in effect, whichever source it came from; an empty
            // string means no problem and is passed over.
            for (const std::string& problem : {RootProblem(server_root), RootCodePageProblem(server_root, code_page)})
                if (!problem.empty())
                    Warn(std::string(setting->name) + ": " + problem);
        }
        shown_.push_back(shown);
    }
    // Without a section key there is nothing to list, and CheckProductKey has already noted the
    // missing product key or left the defaults to speak for themselves.
    if (section.hkey() != platform::kNoRegistryKey) {
        CheckUnknownKeys(section.hkey(), key_path_, {kDrivesKey});
        CheckUnknownValues(section.hkey(), key_path_, true);
    }
}

void SettingsCheck::CheckDrives()
{
    RegistryKey drives;
    std::string section = std::string(kSettingsSection) + "\\" + kDrivesKey;
    // The Drives key is optional, so its absence passes without a note.
    if (!OpenSectionKey(section.c_str(), service_name, drives))
        return;
    std::string path = key_path_ + "\\" + kDrivesKey;
    std::vector<std::string> names;
    platform::Registry::Instance().ListValues(drives.hkey(), &names);
    for (const std::string& name : names) {
        // Plain ranges rather than isalpha, whose answer depends on the locale: "D" and "d" pass,
        // "D:" and "1" do not.
        bool letter = name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
        if (!letter) {
            Warn("unknown value \"" + name + "\" in " + path + ": drives are named by one letter");
            continue;
        }
        std::string directory;
        // ReadText has warned about the wrong type already, so the value is left out of the list.
        if (!ReadText(drives.hkey(), path, name, &directory))
            continue;
        std::string shown_name = std::string(kDrivesKey) + "\\" + name;
        // ApplyDriveSettings skips empty values, so the directory shown is the one the drive table
        // holds for that letter.
        if (directory.empty()) {
            shown_.push_back({shown_name, platform::DriveDirectory(name[0]), "default, the value is empty"});
            continue;
        }
        shown_.push_back({shown_name, directory, kFile});
        std::string problem = DriveDirectoryProblem(directory);
        if (!problem.empty())
            Warn(shown_name + ": " + problem);
    }
    // An empty list of known names makes every subkey of Drives unknown.
    CheckUnknownKeys(drives.hkey(), path, {});
}

void SettingsCheck::CheckUnknownKeys(platform::RegistryHandle key, const std::string& path,
                                     const std::vector<std::string>& known)
{
    std::vector<std::string> names;
    platform::Registry::Instance().ListSubkeys(key, &names);
    for (const std::string& name : names) {
        if (!ContainsIgnoringCase(known, name))
            Warn("unknown key " + path + "\\" + name + ": the server reads nothing from it");
    }
}

void SettingsCheck::CheckUnknownValues(platform::RegistryHandle key, const std::string& path, bool settings_known)
{
    std::vector<std::string> names;
    platform::Registry::Instance().ListValues(key, &names);
    for (const std::string& name : names) {
        if (settings_known && FindSectionSetting(name.c_str()) != nullptr)
            continue;
        // The default value of a key has an empty name; it is shown as "@", the way a regedit
        // export writes it.
        Warn("unknown value \"" + (name.empty() ? std::string("@") : name) + "\" in " + path +
             ": the server does not read it");
    }
}

// Follows the rules of RegistryKey::QueryText, string types only and the text up to its first
// zero, but also warns about a wrong type. On false, text is left untouched.
bool SettingsCheck::ReadText(platform::RegistryHandle key, const std::string& key_path, const std::string& name, std::string* text)
{
    platform::RegistryValue value;
    if (key == platform::kNoRegistryKey || !platform::Registry::Instance().QueryValue(key, name, &value))
        return false;
    if (!IsStringType(value.type)) {
        Warn(name + " in " + key_path + ": a " + TypeText(value.type) +
             " value where text is expected; the server ignores it and uses the default");
        return false;
    }
    *text = value.data.substr(0, value.data.find('\0'));
    return true;
}

void SettingsCheck::Warn(const std::string& text)
{
    warnings_.push_back(text);
}
