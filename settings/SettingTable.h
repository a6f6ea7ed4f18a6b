#pragma once
// Every value the server reads below its settings key
//   hive\Software\Harrowby\<service_name>\QuorvelMgr
// in one place. The settings check (quorvel --check-config) lists and judges
// exactly these and calls every other name under the product key unknown,
// so a new setting is added here, with the kind that says how the check
// judges it, beside the code that reads it.
//
// Constant data; any thread.
#include <cstddef>

// The section below the product key, and the key below it whose values,
// named by one letter each, map drive letters to host directories.
constexpr char kSettingsSection[] = "QuorvelMgr";
constexpr char kDrivesKey[] = "Drives";

// How a value is meant to be written. Every value is a string (REG_SZ, or
// REG_EXPAND_SZ, which is never expanded); numbers are read the way atoi
// reads them.
enum class SettingKind {
    kPort,               // a decimal number 1-65535
    kRoot,               // a server-form (D:\Data) or host-form (/srv) directory
    kListenAddress,      // one IPv4 or IPv6 address
    kAddressList,        // IPv4/IPv6 addresses and CIDR prefixes
    kPositiveNumber,     // a decimal number of at least 1
    kNonNegativeNumber,  // a decimal number of at least 0
    kSwitch,             // "1" on, "0" off
    kWritableFile,       // a host file the server appends to
    kCodePage,           // a Windows code page number the server can use
};

struct SettingDefinition {
    const char* name;          // the value name under QuorvelMgr
    SettingKind kind;
    const char* when_absent;   // what an absent value means, for people
};

// The values of QuorvelMgr, in the order the settings check shows them.
const SettingDefinition* SectionSettings(size_t* count);

// The definition of a value name (case ignored), or null for a name the
// server does not read.
const SettingDefinition* FindSectionSetting(const char* name);

// Value names of the settings, for the code that reads them.
constexpr char kPortSetting[] = "Port";
constexpr char kRootSetting[] = "Root";
constexpr char kListenAddressSetting[] = "ListenAddress";
constexpr char kAllowFromSetting[] = "AllowFrom";
constexpr char kMaxConnectionsSetting[] = "MaxConnections";
constexpr char kMaxConnectionsPerClientSetting[] = "MaxConnectionsPerClient";
constexpr char kIdleTimeoutSetting[] = "IdleTimeout";
constexpr char kTransferLogSetting[] = "TransferLog";
constexpr char kThreadsSetting[] = "Threads";
constexpr char kStopGraceSecondsSetting[] = "StopGraceSeconds";
constexpr char kSharedRootLockSetting[] = "SharedRootLock";
constexpr char kCodePageSetting[] = "CodePage";
constexpr char kAtomicUploadsSetting[] = "AtomicUploads";
constexpr char kSyncOnCompleteSetting[] = "SyncOnComplete";
