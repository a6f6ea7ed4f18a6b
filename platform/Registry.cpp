/*
 * Keeps a tree of keys and values in memory, filled once from registry text and then read through
 * integer handles. Instance() builds the process-wide object on first use: Read loads the bytes,
 * and Apply has RegistryFile parse them and replays the resulting entries, in file order, onto the
 * hive trees through Find. Lookups start from Resolve, which turns a handle into a key. The trees
 * own their keys while open handles merely point into them, so no key may be removed once handles
 * are out.
 */
#include "platform/Registry.h"

#include "platform/Environment.h"
#include "platform/RegistryFile.h"
#include "platform/SystemError.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Names are looked up folded; each entry also keeps the name as the file
// first spelled it, for listings.
struct Registry::Key {
    struct NamedValue {
        std::string name;
        RegistryValue value;
    };
    std::string name;
    std::map<std::string, std::unique_ptr<Key>> subkeys;
    std::map<std::string, NamedValue> values;
};

namespace {

const char kDefaultFile[] = "/etc/quorvel/registry.reg";
const char kFileVariable[] = "QUORVEL_REGISTRY";

// Handles of opened keys start above the hive handles.
constexpr RegistryHandle kFirstOpenHandle = 16;

std::unique_ptr<Registry>& Current()
{
    static std::unique_ptr<Registry> current;
    return current;
}

// Windows compares key and value names without regard to case.
std::string Folded(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// The whole file, or false with LastError set.
bool ReadWholeFile(const std::string& path, std::string* bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The read error is saved first because close may overwrite errno. At the end of the
            // file count is 0, so the last error is cleared and the result is true.
            int error = count < 0 ? errno : 0;
            close(fd);
            SetLastError(error);
            return count == 0;
        }
        bytes->append(buffer, static_cast<size_t>(count));
    }
}

}  // namespace

Registry::Registry() : next_handle_(kFirstOpenHandle), file_read_(false)
{
    for (RegistryHandle hive : {kClassesRootKey, kCurrentUserKey, kLocalMachineKey, kUsersKey, kCurrentConfigKey})
        hives_[hive] = std::make_unique<Key>();
}

// Defined here because destroying hives_ needs the full definition of Key, which the header only
// declares.
Registry::~Registry() = default;

Registry& Registry::Instance()
{
    if (!Current()) {
        std::string path;
        // A variable set to an empty text counts as unset. A file named by the variable is warned
        // about when it is missing, the default one is not.
        if (GetEnvironmentValue(kFileVariable, &path) && !path.empty())
            Current() = Read(path, false);
        else
            Current() = Read(kDefaultFile, true);
    }
    return *Current();
}

void Registry::LoadFileForTesting(const std::string& path)
{
    Current() = Read(path, false);
}

void Registry::LoadTextForTesting(const std::string& bytes)
{
    Current() = std::make_unique<Registry>();
    Current()->Apply("text", bytes);
}

void Registry::ResetForTesting()
{
    Current().reset();
}

std::unique_ptr<Registry> Registry::Read(const std::string& path, bool missing_is_silent)
{
    auto registry = std::make_unique<Registry>();
    registry->file_ = path;
    std::string bytes;
    if (ReadWholeFile(path, &bytes)) {
        registry->file_read_ = true;
        registry->Apply(path, bytes);
    } else if (!(missing_is_silent && LastError() == ENOENT)) {
        // The server still starts: every setting falls back to its default.
        registry->Warn(path + ": cannot read the registry file, settings take their defaults: " +
                       ErrorText(LastError()));
    }
    return registry;
}

// Runs before a handle is handed out, since a deletion frees keys that open_keys_ could point to.
// Order matters: deleting a key and then adding it again leaves it empty, while the reverse leaves
// it gone.
void Registry::Apply(const std::string& source, const std::string& bytes)
{
    RegistryFile file(bytes);
    for (const RegistryFile::Warning& warning : file.warnings())
        Warn(source + ":" + std::to_string(warning.line) + ": " + warning.text);
    for (const RegistryFile::Entry& entry : file.entries()) {
        switch (entry.change) {
        case RegistryFile::Change::kAddKey:
            Find(entry.hive, entry.path, true);
            break;
        case RegistryFile::Change::kDeleteKey: {
            // The key is erased from its parent's map, so the last name is split off. RegistryFile
            // enters no deletion with an empty path, which end() - 1 relies on.
            std::vector<std::string> parent_path(entry.path.begin(), entry.path.end() - 1);
            if (Key* parent = Find(entry.hive, parent_path, false))
                parent->subkeys.erase(Folded(entry.path.back()));
            break;
        }
        case RegistryFile::Change::kSetValue: {
            Key::NamedValue& named = Find(entry.hive, entry.path, true)->values[Folded(entry.name)];
            // The first spelling stays: "Port" followed by "PORT" keeps the name "Port" and takes
            // the later data.
            if (named.name.empty())
                named.name = entry.name;
            named.value = entry.value;
            break;
        }
        case RegistryFile::Change::kDeleteValue:
            if (Key* key = Find(entry.hive, entry.path, false))
                key->values.erase(Folded(entry.name));
            break;
        }
    }
}

// Walks down from the hive one name at a time. With create set, missing levels are added on the
// way and the result is never null; otherwise the first missing name gives null. An empty path is
// the hive itself.
Registry::Key* Registry::Find(RegistryHandle hive, const std::vector<std::string>& path, bool create)
{
    Key* key = hives_.at(hive).get();
    for (const std::string& name : path) {
        auto next = key->subkeys.find(Folded(name));
        if (next == key->subkeys.end()) {
            if (!create)
                return nullptr;
            next = key->subkeys.emplace(Folded(name), std::make_unique<Key>()).first;
            next->second->name = name;
        }
        key = next->second.get();
    }
    return key;
}

const Registry::Key* Registry::Resolve(RegistryHandle handle) const
{
    auto hive = hives_.find(handle);
    if (hive != hives_.end())
        return hive->second.get();
    auto open = open_keys_.find(handle);
    return open == open_keys_.end() ? nullptr : open->second;
}

// The checks run in the order parent, access, path, and *key is written only on success. Opening
// the same key twice gives two handles, and each needs its own CloseKey.
bool Registry::OpenKey(RegistryHandle parent, const std::string& subkey, uint32_t access, RegistryHandle* key)
{
    const Key* found = Resolve(parent);
    if (found == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    // Any subset of kKeyRead passes, 0 included; 0x2001B is refused for its extra bit 0x2.
    if ((access & ~kKeyRead) != 0) {
        SetLastError(EACCES);
        return false;
    }
    for (const std::string& name : SplitKeyPath(subkey)) {
        auto next = found->subkeys.find(Folded(name));
        if (next == found->subkeys.end()) {
            SetLastError(ENOENT);
            return false;
        }
        found = next->second.get();
    }
    *key = next_handle_++;
    open_keys_[*key] = found;
    return true;
}

bool Registry::CloseKey(RegistryHandle key)
{
    // Hive handles are tested first and stay open. For other handles erase returns 0 when the
    // handle is not open, so a second close fails.
    if (hives_.count(key) != 0 || open_keys_.erase(key) != 0)
        return true;
    SetLastError(EBADF);
    return false;
}

bool Registry::QueryValue(RegistryHandle key, const std::string& name, RegistryValue* value) const
{
    const Key* found = Resolve(key);
    if (found == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    auto entry = found->values.find(Folded(name));
    if (entry == found->values.end()) {
        SetLastError(ENOENT);
        return false;
    }
    *value = entry->second.value;
    return true;
}

bool Registry::ListSubkeys(RegistryHandle key, std::vector<std::string>* names) const
{
    const Key* found = Resolve(key);
    if (found == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    names->clear();
    for (const auto& subkey : found->subkeys)
        names->push_back(subkey.second->name);
    return true;
}

bool Registry::ListValues(RegistryHandle key, std::vector<std::string>* names) const
{
    const Key* found = Resolve(key);
    if (found == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    names->clear();
    for (const auto& value : found->values)
        names->push_back(value.second.name);
    return true;
}

void Registry::Warn(const std::string& text)
{
    ACE_DEBUG((LM_WARNING, ACE_TEXT("%s\n"), text.c_str()));
    warnings_.push_back(text);
}

size_t Registry::OpenKeyCount() const
{
    return open_keys_.size();
}

std::vector<std::string> Registry::SplitKeyPath(const std::string& path)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        // With no further backslash find gives npos, which min turns into the end of the path.
        // "A\B\" yields A and B: the last round starts at 4, equal to the size, and finds an empty
        // name, which is skipped.
        size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace platform
