#pragma once
// Drive letters mapped to host directories by the settings file.
//
// Reads the key hive\Software\<registry root name>\<service_name>\QuorvelMgr\Drives
// and hands every string value named by a single letter ("C"="/srv/files")
// to the drive table, so a server path such as D:\Data\ lives wherever the
// administrator wants. Letters without a value, and empty values, keep the
// table's default directory; values named otherwise are not looked at.
// Call on the first thread at start-up, after SetRegistryHive and
// SetRegistryRootName and before any path is used.
void ApplyDriveSettings();
