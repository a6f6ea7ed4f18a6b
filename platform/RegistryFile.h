#pragma once
// The contents of a registry file as regedit exports and imports it, read
// into a list of changes to apply in file order. Pure: bytes in, entries
// and warnings out, no file access and no logging.
//
// Understood:
// - encodings: UTF-16LE with byte-order mark FF FE (version 5 exports, also
//   without the mark), UTF-8 with or without EF BB BF, and other 8-bit text,
//   taken as Windows-1252 unless it is valid UTF-8; all text becomes UTF-8;
// - a first line "Windows Registry Editor Version 5.00" or "REGEDIT4"; in
//   version 5, string data given as hex bytes is UTF-16LE, in REGEDIT4 it is
//   8-bit text; without a header a UTF-16 file counts as version 5 and an
//   8-bit one as REGEDIT4;
// - CRLF or LF line ends, blank lines, comment lines starting with ';';
// - [HIVE\key\path] and [-HIVE\key\path], hives by full name
//   (HKEY_LOCAL_MACHINE, ...) or short name (HKLM, HKCU, HKCR, HKU, HKCC);
// - "name"= or @= (the default value) followed by "text" (escapes \\ and \"),
//   dword:XXXXXXXX, hex:bytes, hex(n):bytes with n in hex, or - to delete the
//   value; byte lists may continue over lines ending in a backslash.
//
// A line that cannot be understood is left out with one warning; a value
// line keeps its place otherwise. Values under a key that was left out or
// deleted are ignored, as regedit ignores them.
#include "platform/Registry.h"

#include <string>
#include <vector>

namespace platform {

class RegistryFile {
public:
    enum class Change { kAddKey, kDeleteKey, kSetValue, kDeleteValue };

    // One change, with the 1-based line it starts on. path holds the key names
    // below hive; name and value are used by the value changes only.
    struct Entry {
        Change change;
        RegistryHandle hive;
        std::vector<std::string> path;
        std::string name;
        RegistryValue value;
        int line;
    };

    // A problem and the 1-based line it was found on.
    struct Warning {
        int line;
        std::string text;
    };

    // Reads the whole file from its bytes.
    explicit RegistryFile(const std::string& bytes);

    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<Warning>& warnings() const { return warnings_; }

private:
    enum class KeyState { kNone, kIgnored, kOpen };

    void ReadLines(const std::vector<std::string>& lines);
    bool IsHeader(const std::string& line);
    void ReadKeyLine(const std::string& line, int number);
    void ReadValueLine(const std::vector<std::string>& lines, size_t* index);
    bool ReadData(const std::string& text, const std::vector<std::string>& lines, size_t* index,
                  RegistryValue* value, std::string* problem, bool* kept_backslash);
    void Warn(int line, const std::string& text);

    bool version5_ = false;
    KeyState key_state_ = KeyState::kNone;
    RegistryHandle hive_ = kNoRegistryKey;
    std::vector<std::string> path_;
    std::vector<Entry> entries_;
    std::vector<Warning> warnings_;
};

}  // namespace platform
