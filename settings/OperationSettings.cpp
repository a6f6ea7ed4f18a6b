/*
 * Gathers the operation settings in one pass, each looked up by its own name under the same
 * product and section. Texts are taken as they stand, while limits and switches go through small
 * helpers that reduce absent or unusable values to "off".
 */
#include "settings/OperationSettings.h"

#include "settings/ProcessValues.h"
#include "settings/SettingTable.h"
#include "settings/Settings.h"

#include <algorithm>

namespace {

int ReadLimit(const char* name)
{
    int value = 0;
    GetSettingInt(service_name, kSettingsSection, name, 0, &value);
    // Absent, "abc" and "-5" all end as 0, so callers need to test only for 0.
    return std::max(value, 0);
}

bool ReadSwitch(const char* name)
{
    std::string text;
    GetSettingText(service_name, kSettingsSection, name, "", &text);
    // An exact comparison: "01", "1 " and "yes" leave the switch off.
    return text == "1";
}

}  // namespace

OperationSettings ReadOperationSettings()
{
    OperationSettings settings;
    GetSettingText(service_name, kSettingsSection, kListenAddressSetting, "", &settings.listen_address);
    GetSettingText(service_name, kSettingsSection, kAllowFromSetting, "", &settings.allow_from);
    settings.max_connections = ReadLimit(kMaxConnectionsSetting);
    settings.max_connections_per_client = ReadLimit(kMaxConnectionsPerClientSetting);
    settings.idle_timeout_seconds = ReadLimit(kIdleTimeoutSetting);
    GetSettingText(service_name, kSettingsSection, kTransferLogSetting, "", &settings.transfer_log);
    settings.shared_root_lock = ReadSwitch(kSharedRootLockSetting);
    settings.atomic_uploads = ReadSwitch(kAtomicUploadsSetting);
    settings.sync_on_complete = ReadSwitch(kSyncOnCompleteSetting);
    return settings;
}
