/*
 * Holds the fixed table of known settings and two ways into it: the whole array in display order,
 * or one entry by name. Both hand out pointers into static data, which stay valid for the whole
 * run and are not to be freed.
 */
#include "settings/SettingTable.h"

#include <ace/OS_NS_strings.h>

namespace {

// The texts for Port and Root repeat default_port and default_root, so a change to either default
// has to be made here too.
const SettingDefinition kSectionSettings[] = {
    {kPortSetting, SettingKind::kPort, "9200"},
    {kRootSetting, SettingKind::kRoot, "c:\\ServerRoot\\"},
    {kListenAddressSetting, SettingKind::kListenAddress, "every IPv4 address"},
    {kAllowFromSetting, SettingKind::kAddressList, "every client"},
    {kMaxConnectionsSetting, SettingKind::kPositiveNumber, "no limit"},
    {kMaxConnectionsPerClientSetting, SettingKind::kPositiveNumber, "no limit"},
    {kIdleTimeoutSetting, SettingKind::kNonNegativeNumber, "never (0)"},
    {kTransferLogSetting, SettingKind::kWritableFile, "the journal only"},
    {kThreadsSetting, SettingKind::kPositiveNumber, "one per core"},
    {kStopGraceSecondsSetting, SettingKind::kNonNegativeNumber, "0"},
    {kSharedRootLockSetting, SettingKind::kSwitch, "off (0)"},
    {kCodePageSetting, SettingKind::kCodePage, "1252 (Windows-1252)"},
    {kAtomicUploadsSetting, SettingKind::kSwitch, "off (0)"},
    {kSyncOnCompleteSetting, SettingKind::kSwitch, "off (0)"},
};

}  // namespace

const SettingDefinition* SectionSettings(size_t* count)
{
    *count = sizeof kSectionSettings / sizeof kSectionSettings[0];
    return kSectionSettings;
}

const SettingDefinition* FindSectionSetting(const char* name)
{
    // A linear search is enough for so short a table; "port" finds Port.
    for (const SettingDefinition& setting : kSectionSettings) {
        if (ACE_OS::strcasecmp(setting.name, name) == 0)
            return &setting;
    }
    return nullptr;
}
