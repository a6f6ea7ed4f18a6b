/*
 * Turns the bytes of an exported registry file into a list of changes, each with its line number,
 * and a list of warnings; it changes no registry itself. The constructor settles the encoding,
 * converts to UTF-8 and cuts the text into lines, which ReadLines hands to ReadKeyLine or
 * ReadValueLine. A key line sets hive_, path_ and key_state_, and the value lines below it are
 * entered under that key. version5_ must be settled before the values are read, because it decides
 * how string bytes in hex lists are decoded.
 */
#include "platform/RegistryFile.h"

#include "platform/TextEncoding.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

const char kVersion5Header[] = "Windows Registry Editor Version 5.00";
const char kVersion4Header[] = "REGEDIT4";

struct HiveName {
    const char* name;
    const char* short_name;
    RegistryHandle handle;
};

const HiveName kHiveNames[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", kClassesRootKey},
    {"HKEY_CURRENT_USER", "HKCU", kCurrentUserKey},
    {"HKEY_LOCAL_MACHINE", "HKLM", kLocalMachineKey},
    {"HKEY_USERS", "HKU", kUsersKey},
    {"HKEY_CURRENT_CONFIG", "HKCC", kCurrentConfigKey},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

RegistryHandle HiveNamed(const std::string& name)
{
    for (const HiveName& hive : kHiveNames) {
        if (strcasecmp(name.c_str(), hive.name) == 0 || strcasecmp(name.c_str(), hive.short_name) == 0)
            return hive.handle;
    }
    return kNoRegistryKey;
}

// Nothing but blanks or a comment from pos on.
bool RestIsEmpty(const std::string& text, size_t pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    return pos == text.size() || text[pos] == ';';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads up to max_digits hex digits from *pos into *number; false when none.
bool ReadHexNumber(const std::string& text, size_t* pos, size_t max_digits, uint32_t* number)
{
    // The limit keeps the number within 32 bits, as callers ask for at most eight digits. Further
    // digits are left at *pos, where the caller finds them and refuses the text.
    size_t start = *pos;
    *number = 0;
    while (*pos < text.size() && *pos - start < max_digits && HexDigit(text[*pos]) >= 0)
        *number = *number << 4 | static_cast<uint32_t>(HexDigit(text[(*pos)++]));
    return *pos > start;
}

// A quoted text whose opening quote is just before start. Only \\ and \" are
// escapes, as regedit writes them; any other backslash is kept as written,
// which is what a hand-written single-backslash path means.
bool ReadQuoted(const std::string& text, size_t start, std::string* out, size_t* end,
                bool* kept_backslash)
{
    // An escaped quote is skipped together with its backslash, so it never ends the text.
    // Characters are appended to *out, which must therefore start empty. In "C:\Temp\" the last
    // quote counts as escaped, so the text has no end and the result is false.
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            *end = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            *out += text[++i];
            continue;
        }
        if (c == '\\')
            *kept_backslash = true;
        *out += c;
    }
    return false;
}

bool IsStringType(uint32_t type)
{
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Blank lines are kept so that an index plus one is the line number in the file. A final line
    // break adds no empty line after it, and one carriage return before each break is dropped.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Recognises UTF-16 without a byte order mark by its first character: an ASCII one is stored as
// its code followed by a zero byte, as in 57 00 for 'W'.
bool LooksLikeUtf16Le(const std::string& bytes)
{
    return bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0';
}

}  // namespace

RegistryFile::RegistryFile(const std::string& bytes)
{
    std::string text;
    // A byte order mark is cut off, or the first line would not match a header. UTF-16 text
    // suggests version 5 only until a header is read: a REGEDIT4 line turns version5_ off again.
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        version5_ = true;
        text = Utf16LeToUtf8(bytes.substr(2));
    } else if (LooksLikeUtf16Le(bytes)) {
        version5_ = true;
        text = Utf16LeToUtf8(bytes);
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = EightBitToUtf8(bytes.substr(3));
    } else {
        text = EightBitToUtf8(bytes);
    }
    ReadLines(SplitLines(text));
}

void RegistryFile::ReadLines(const std::vector<std::string>& lines)
{
    size_t index = 0;
    while (index < lines.size() && Trim(lines[index]).empty())
        ++index;
    if (index < lines.size()) {
        if (IsHeader(Trim(lines[index])))
            ++index;
        else
            Warn(static_cast<int>(index + 1),
                 std::string("no \"") + kVersion5Header + "\" or \"" + kVersion4Header +
                     "\" header, reading on as " + (version5_ ? "version 5" : "REGEDIT4"));
    }
    for (; index < lines.size(); ++index) {
        std::string line = Trim(lines[index]);
        int number = static_cast<int>(index + 1);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[')
            ReadKeyLine(line, number);
        else if (line[0] == '"' || line[0] == '@')
            ReadValueLine(lines, &index);
        else
            Warn(number, "not a key, a value or a comment, line ignored");
    }
}

bool RegistryFile::IsHeader(const std::string& line)
{
    if (line == kVersion5Header)
        version5_ = true;
    else if (line == kVersion4Header)
        version5_ = false;
    else
        return false;
    return true;
}

void RegistryFile::ReadKeyLine(const std::string& line, int number)
{
    // Until a key line is understood, the values after it belong nowhere.
    key_state_ = KeyState::kIgnored;
    if (line.back() != ']') {
        Warn(number, "key line without a closing ']', key ignored");
        return;
    }
    std::string inside = line.substr(1, line.size() - 2);
    bool deletion = !inside.empty() && inside[0] == '-';
    if (deletion)
        inside.erase(0, 1);
    // [-HKLM\Software\A] becomes a deletion with the hive HKLM and the path Software, A. Without a
    // backslash separator is npos, so the hive name is all of the text and the path stays empty.
    size_t separator = inside.find('\\');
    std::string hive_name = inside.substr(0, separator);
    RegistryHandle hive = HiveNamed(hive_name);
    if (hive == kNoRegistryKey) {
        Warn(number, "unknown hive \"" + hive_name + "\", key ignored");
        return;
    }
    std::vector<std::string> path =
        separator == std::string::npos ? std::vector<std::string>() : Registry::SplitKeyPath(inside.substr(separator + 1));
    if (deletion) {
        if (path.empty())
            Warn(number, "a whole hive cannot be deleted, line ignored");
        else
            entries_.push_back({Change::kDeleteKey, hive, path, {}, {}, number});
        return;
    }
    entries_.push_back({Change::kAddKey, hive, path, {}, {}, number});
    hive_ = hive;
    path_ = path;
    key_state_ = KeyState::kOpen;
}

void RegistryFile::ReadValueLine(const std::vector<std::string>& lines, size_t* index)
{
    // Taken before ReadData moves *index over continuation lines, so warnings and the entry name
    // the line the value starts on.
    int number = static_cast<int>(*index + 1);
    std::string line = Trim(lines[*index]);
    std::string name;
    // For '@' the search for '=' starts right after it and the name stays empty, which means the
    // default value. ReadQuoted moves pos past a quoted name.
    size_t pos = 1;
    bool kept_backslash = false;
    if (line[0] == '"' && !ReadQuoted(line, 1, &name, &pos, &kept_backslash)) {
        Warn(number, "value name without a closing quote, line ignored");
        return;
    }
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos == line.size() || line[pos] != '=') {
        Warn(number, "no '=' after the value name, line ignored");
        return;
    }
    std::string data = Trim(line.substr(pos + 1));
    Change change = Change::kDeleteValue;
    RegistryValue value;
    if (data.empty() || data[0] != '-' || !RestIsEmpty(data, 1)) {
        std::string problem;
        // Continuation lines belong to this value whatever happens to it, so
        // they are consumed before deciding where the value goes.
        if (!ReadData(data, lines, index, &value, &problem, &kept_backslash)) {
            Warn(number, problem + ", value ignored");
            return;
        }
        change = Change::kSetValue;
    }
    if (key_state_ == KeyState::kNone) {
        Warn(number, "value before the first key, ignored");
        return;
    }
    // No warning is needed here: the key line above was either warned about already or was a
    // deletion, which takes no values.
    if (key_state_ == KeyState::kIgnored)
        return;
    if (kept_backslash)
        Warn(number, "a backslash before neither '\\' nor '\"' was kept as written");
    entries_.push_back({change, hive_, path_, name, value, number});
}

bool RegistryFile::ReadData(const std::string& text, const std::vector<std::string>& lines, size_t* index,
                            RegistryValue* value, std::string* problem, bool* kept_backslash)
{
    if (!text.empty() && text[0] == '"') {
        std::string content;
        size_t end = 0;
        if (!ReadQuoted(text, 1, &content, &end, kept_backslash)) {
            *problem = "text without a closing quote";
            return false;
        }
        if (!RestIsEmpty(text, end)) {
            *problem = "more text after the closing quote";
            return false;
        }
        value->type = kRegSz;
        // The added zero is part of the data, as the string types keep their terminator: "abc" is
        // stored in four bytes.
        value->data = content + '\0';
        return true;
    }
    if (StartsWithIgnoringCase(text, "dword:")) {
        size_t pos = 6;
        uint32_t number = 0;
        if (!ReadHexNumber(text, &pos, 8, &number) || !RestIsEmpty(text, pos)) {
            *problem = "dword: needs one to eight hex digits";
            return false;
        }
        value->type = kRegDword;
        // Lowest byte first, whatever the machine's byte order: dword:1a is 26 and is stored as 1A
        // 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            value->data += static_cast<char>(number >> shift & 0xFF);
        return true;
    }
    if (StartsWithIgnoringCase(text, "hex")) {
        size_t pos = 3;
        // Plain hex: means binary. A number in brackets replaces the type and is itself read as
        // hex, so hex(b): gives 11, kRegQword.
        value->type = kRegBinary;
        if (pos < text.size() && text[pos] == '(') {
            ++pos;
            if (!ReadHexNumber(text, &pos, 8, &value->type) || pos == text.size() || text[pos] != ')') {
                *problem = "hex(n): needs a hex type number";
                return false;
            }
            ++pos;
        }
        if (pos == text.size() || text[pos] != ':') {
            *problem = "no ':' after hex";
            return false;
        }
        std::string list = text.substr(pos + 1);
        // A trailing backslash joins the next line: "01,\" followed by "  02" becomes "01,02".
        // Trimming each added line keeps its own backslash last, where this loop looks for it.
        // *index stops on the last line used, and the loop in ReadLines steps past it.
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            if (*index + 1 == lines.size()) {
                *problem = "byte list continued past the end of the file";
                return false;
            }
            list += Trim(lines[++*index]);
        }
        std::string bytes;
        size_t start = 0;
        // An empty list gives a value without bytes. In "01,02" start passes the size after the
        // last item and the loop ends; in "01,02," it equals the size, so one empty item is read
        // and refused.
        while (!Trim(list).empty() && start <= list.size()) {
            size_t comma = std::min(list.find(',', start), list.size());
            std::string item = Trim(list.substr(start, comma - start));
            size_t digit = 0;
            uint32_t byte = 0;
            if (!ReadHexNumber(item, &digit, 2, &byte) || digit != item.size()) {
                *problem = "\"" + item + "\" is not a hex byte";
                return false;
            }
            bytes += static_cast<char>(byte);
            start = comma + 1;
        }
        // Version 5 files store string bytes as UTF-16LE, REGEDIT4 files as eight-bit text; both
        // are converted so that readers of the value see only UTF-8. In version 5 the bytes 41,00
        // are the single character A. Other types keep their bytes as given.
        if (IsStringType(value->type))
            bytes = version5_ ? Utf16LeToUtf8(bytes) : EightBitToUtf8(bytes);
        value->data = bytes;
        return true;
    }
    *problem = "data is not \"text\", dword:, hex: or hex(n):";
    return false;
}

void RegistryFile::Warn(int line, const std::string& text)
{
    warnings_.push_back({line, text});
}

}  // namespace platform
