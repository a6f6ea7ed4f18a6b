#include "settings/DriveSettings.h"

#include "platform/DriveTable.h"
#include "settings/ProcessValues.h"
#include "settings/RegistryKey.h"
#include "settings/Settings.h"

namespace {

const char kDrivesSection[] = "QuorvelMgr\\Drives";

// Host directories are not bound by the server's 260-character paths.
constexpr size_t kHostDirectorySize = 4096;

}  // namespace

void ApplyDriveSettings()
{
    RegistryKey drives;
    if (!OpenSectionKey(kDrivesSection, service_name, drives))
        return;
    // The settings library reads values by name, so the letters are simply
    // asked for one by one.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char name[2] = {letter, '\0'};
        char directory[kHostDirectorySize];
        if (drives.QueryString(name, directory, sizeof directory) && directory[0] != '\0')
            platform::SetDriveDirectory(letter, directory);
    }
}
