#pragma once
// The registry the server reads its settings from: keys and values read
// once from a registry file as regedit exports it (see RegistryFile), kept
// in memory and never written back.
//
// The file is the one named by the environment variable QUORVEL_REGISTRY,
// else /etc/quorvel/registry.reg. It is read on the first call of
// Instance(). A missing file is an empty registry; a file that cannot be
// read, and every line of it that cannot be understood, costs one
// LM_WARNING line in the log ("file:line: what") and nothing more.
//
// Keys are reached through handles, as on Windows: the five hives have
// fixed handles that are always open, and OpenKey hands out a new handle
// for every key it opens, which CloseKey gives back. Key and value names
// ignore case (ASCII letters only). Strings are UTF-8 in the process.
//
// First thread only: no locking.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using RegistryHandle = unsigned;

constexpr RegistryHandle kNoRegistryKey = 0;
constexpr RegistryHandle kClassesRootKey = 1;
constexpr RegistryHandle kCurrentUserKey = 2;
constexpr RegistryHandle kLocalMachineKey = 3;
constexpr RegistryHandle kUsersKey = 4;
constexpr RegistryHandle kCurrentConfigKey = 5;

// The access a key can be opened with: reading its values and subkeys. The
// registry is read-only, so a mask with any other bit is refused.
constexpr uint32_t kKeyRead = 0x20019;

// Value types, numbered as regedit numbers them in "hex(n):".
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kRegQword = 11;

// One value: its type and its data bytes. String types (kRegSz,
// kRegExpandSz, kRegMultiSz) hold UTF-8 text with the terminating zero as
// the file gave it; a kRegDword holds four little-endian bytes.
struct RegistryValue {
    uint32_t type = kRegNone;
    std::string data;
};

class Registry {
public:
    // The process's registry, read from the file on the first call.
    static Registry& Instance();

    // Test hooks: replace the process's registry by one read from the file at
    // path, or from the given file bytes (warnings name the source "text");
    // Reset makes the next Instance() read the configured file again. Every
    // handle of the registry replaced is gone with it.
    static void LoadFileForTesting(const std::string& path);
    static void LoadTextForTesting(const std::string& bytes);
    static void ResetForTesting();

    // Opens subkey (names separated by backslashes; empty: parent itself)
    // below parent. False with LastError EBADF for a parent that is not open,
    // EACCES for an access mask beyond kKeyRead, ENOENT for a missing key.
    bool OpenKey(RegistryHandle parent, const std::string& subkey, uint32_t access,
                 RegistryHandle* key);

    // Gives back a handle from OpenKey. Closing a hive handle does nothing
    // and succeeds; a handle that is not open: false, LastError EBADF.
    bool CloseKey(RegistryHandle key);

    // The value named name (empty: the key's default value, "@" in the file)
    // of an open key. False with EBADF or ENOENT as for OpenKey.
    bool QueryValue(RegistryHandle key, const std::string& name, RegistryValue* value) const;

    // The names of the subkeys, or of the values ("" for the default value),
    // of an open key, spelled as the file first spelled them, ordered by
    // their case-folded names. False with EBADF for a key that is not open.
    bool ListSubkeys(RegistryHandle key, std::vector<std::string>* names) const;
    bool ListValues(RegistryHandle key, std::vector<std::string>* names) const;

    // The file this registry was read from ("" when loaded from text), and
    // whether it could be read; a missing default file is simply not read.
    const std::string& file() const { return file_; }
    bool file_read() const { return file_read_; }

    // Every warning that reading the file logged, in order, as logged.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Handles from OpenKey not yet closed, so a caller can be checked for leaks.
    size_t OpenKeyCount() const;

    // The names of a key path separated by backslashes; empty names (doubled
    // or trailing backslashes) are left out.
    static std::vector<std::string> SplitKeyPath(const std::string& path);

    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

private:
    struct Key;

    static std::unique_ptr<Registry> Read(const std::string& path, bool missing_is_silent);
    void Apply(const std::string& source, const std::string& bytes);
    void Warn(const std::string& text);
    const Key* Resolve(RegistryHandle handle) const;
    Key* Find(RegistryHandle hive, const std::vector<std::string>& path, bool create);

    std::map<RegistryHandle, std::unique_ptr<Key>> hives_;
    std::map<RegistryHandle, const Key*> open_keys_;
    RegistryHandle next_handle_;
    std::string file_;
    bool file_read_;
    std::vector<std::string> warnings_;
};

}  // namespace platform
