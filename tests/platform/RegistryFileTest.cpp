/*
 * Feeds registry export text to the RegistryFile parser and checks the ordered list of changes and
 * the warnings it yields. A file is parsed on construction, and nothing is applied: keys and
 * values come out as entries in file order, each value with its path, type, bytes and line. The
 * cases cover text encodings, value syntax, continued lines, deletions, hive names and malformed
 * input. Line numbers count from 1 and include the header, blank lines and comments.
 */
#include "platform/RegistryFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::RegistryFile;
using Change = platform::RegistryFile::Change;

namespace {

const char kSettingsKey[] = "HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr";

// Puts a zero after each byte, which gives correct UTF-16LE only for ASCII. Other characters have
// to be patched in afterwards.
std::string Utf16Le(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The last value entry named name, or null.
const RegistryFile::Entry* LastValue(const RegistryFile& file, const std::string& name)
{
    // The scan goes on after a match so that a later setting of the same name wins. The result
    // points into the file's own entries and is valid only while that file lives. Names are
    // compared exactly, with case.
    const RegistryFile::Entry* found = nullptr;
    for (const auto& entry : file.entries()) {
        if (entry.change == Change::kSetValue && entry.name == name)
            found = &entry;
    }
    return found;
}

// Keeps the order in which the parser reported the warnings, so comparing the list also checks
// that order.
std::vector<int> WarningLines(const RegistryFile& file)
{
    std::vector<int> lines;
    for (const auto& warning : file.warnings())
        lines.push_back(warning.line);
    return lines;
}

std::string Version5(const std::string& body)
{
    return "Windows Registry Editor Version 5.00\r\n\r\n" + body;
}

}  // namespace

TEST(RegistryFile, ReadsEveryEncodingRegeditWritesAlike)
{
    // "Café" as the file's own text and "C:\" as a hex(2) string.
    const std::string key = std::string("[") + kSettingsKey + "]\r\n";
    // E9 is the Windows-1252 byte for é. Under this header a hex(2) string holds one byte for each
    // character: 43,3a,5c,00 is C, colon, backslash and the terminator.
    const std::string v4 = "REGEDIT4\r\n\r\n" + key + "\"Label\"=\"Caf\xE9\"\r\n\"Root\"=hex(2):43,3a,5c,00\r\n";
    // The @ marks the place of é, which is encoded differently in each variant below. In version 5
    // a hex(2) string is UTF-16LE, so C is written 43,00, even when the file itself is 8-bit text.
    const std::string v5_ascii =
        Version5(key) + "\"Label\"=\"Caf@\"\r\n\"Root\"=hex(2):43,00,3a,00,5c,00,00,00\r\n";
    std::string v5_utf16 = "\xFF\xFE" + Utf16Le(v5_ascii);
    // Swaps the two bytes 40 00 for E9 00, the UTF-16LE unit for é. The length is passed
    // explicitly because the replacement contains a zero byte.
    v5_utf16.replace(v5_utf16.find(Utf16Le("@")), 2, "\xE9\x00", 2);
    std::string v5_utf8 = v5_ascii;
    v5_utf8.replace(v5_utf8.find('@'), 1, "\xC3\xA9");

    struct Case {
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {"REGEDIT4 Windows-1252", v4},
        {"REGEDIT4 UTF-8", "REGEDIT4\n" + key + "\"Label\"=\"Caf\xC3\xA9\"\n\"Root\"=hex(2):43,3a,5c,00\n"},
        {"version 5 UTF-16LE with BOM", v5_utf16},
        {"version 5 UTF-16LE without BOM", v5_utf16.substr(2)},
        {"version 5 UTF-8", v5_utf8},
        {"version 5 UTF-8 with BOM", "\xEF\xBB\xBF" + v5_utf8},
    };
    // All six encodings must give identical entries, so a single set of expectations serves them
    // all.
    for (const Case& c : cases) {
        RegistryFile file(c.bytes);
        EXPECT_TRUE(file.warnings().empty()) << c.encoding << ": " << file.warnings()[0].text;
        // One entry for the key and one for each of the two values.
        ASSERT_EQ(3u, file.entries().size()) << c.encoding;
        const auto& added = file.entries()[0];
        EXPECT_EQ(Change::kAddKey, added.change);
        EXPECT_EQ(platform::kLocalMachineKey, added.hive);
        EXPECT_EQ((std::vector<std::string>{"Software", "Harrowby", "Velmora File Server", "QuorvelMgr"}),
                  added.path);
        const auto* label = LastValue(file, "Label");
        ASSERT_NE(nullptr, label) << c.encoding;
        EXPECT_EQ(platform::kRegSz, label->value.type);
        // String data comes out as UTF-8 with its terminator, whatever the file's encoding: three
        // letters, two bytes for é and one zero make 6.
        EXPECT_EQ(std::string("Caf\xC3\xA9\0", 6), label->value.data) << c.encoding;
        EXPECT_EQ(added.path, label->path);
        const auto* root = LastValue(file, "Root");
        ASSERT_NE(nullptr, root) << c.encoding;
        EXPECT_EQ(platform::kRegExpandSz, root->value.type);
        EXPECT_EQ(std::string("C:\\\0", 4), root->value.data) << c.encoding;
    }
}

TEST(RegistryFile, ValueForms)
{
    // Expected data is built with explicit lengths because it contains zero bytes. Numbers are
    // stored low byte first: dword:00002454 becomes 54 24 00 00. String types given as hex are
    // converted from UTF-16, so the ten bytes of "Multi" become the five bytes a, 0, b, 0, 0,
    // while binary and qword bytes stay as written. A bare @ is the default value with an empty
    // name, but a quoted "@" is an ordinary name.
    struct Case {
        const char* line;
        const char* name;
        uint32_t type;
        std::string data;
    } cases[] = {
        {R"("Comment"="He said \"hi\" in C:\\Temp\\")", "Comment", platform::kRegSz,
         std::string("He said \"hi\" in C:\\Temp\\\0", 25)},
        {R"("Odd \"name\" \\ here"="")", "Odd \"name\" \\ here", platform::kRegSz, std::string("\0", 1)},
        {R"(@="default")", "", platform::kRegSz, std::string("default\0", 8)},
        {R"("@"="at")", "@", platform::kRegSz, std::string("at\0", 3)},
        {R"("spaced" = "x"   ; a remark)", "spaced", platform::kRegSz, std::string("x\0", 2)},
        {R"("semi"="a;b")", "semi", platform::kRegSz, std::string("a;b\0", 4)},
        {"\"Port\"=dword:00002454", "Port", platform::kRegDword, std::string("\x54\x24\0\0", 4)},
        {"\"Short\"=DWORD:ff", "Short", platform::kRegDword, std::string("\xFF\0\0\0", 4)},
        {"\"Blob\"=hex:de,AD, be ,ef", "Blob", platform::kRegBinary, "\xDE\xAD\xBE\xEF"},
        {"\"Empty\"=hex:", "Empty", platform::kRegBinary, ""},
        {"\"Big\"=hex(b):01,00,00,00,00,00,00,80", "Big", platform::kRegQword,
         std::string("\x01\0\0\0\0\0\0\x80", 8)},
        {"\"None\"=hex(0):", "None", platform::kRegNone, ""},
        {"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00", "Multi", platform::kRegMultiSz,
         std::string("a\0b\0\0", 5)},
        {"\"Sz\"=hex(1):68,00,69,00,00,00", "Sz", platform::kRegSz, std::string("hi\0", 3)},
    };
    for (const Case& c : cases) {
        RegistryFile file(Version5(std::string("[") + kSettingsKey + "]\r\n" + c.line + "\r\n"));
        EXPECT_TRUE(file.warnings().empty()) << c.line << ": " << file.warnings()[0].text;
        const auto* value = LastValue(file, c.name);
        ASSERT_NE(nullptr, value) << c.line;
        EXPECT_EQ(c.type, value->value.type) << c.line;
        EXPECT_EQ(c.data, value->value.data) << c.line;
        EXPECT_EQ(4, value->line) << c.line;
    }
}

TEST(RegistryFile, ByteListsContinueOverLines)
{
    // A backslash at the end of a line carries the byte list on to the next, whether the line ends
    // in CR LF or LF and whether the next is indented by spaces or a tab. Joined, the bytes are
    // 25,00,53,00,79,00,73,00,00,00, which is "%Sys" and its terminator.
    RegistryFile file(Version5("[HKEY_CURRENT_USER\\Software]\r\n"
                               "\"Root\"=hex(2):25,00,53,00,\\\r\n"
                               "  79,00,\\\n"
                               "\t73,00,00,00\r\n"
                               "\"After\"=\"x\"\r\n"));
    EXPECT_TRUE(file.warnings().empty());
    const auto* root = LastValue(file, "Root");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(std::string("%Sys\0", 5), root->value.data);
    // A continued value is reported at the line where it starts.
    EXPECT_EQ(4, root->line);
    const auto* after = LastValue(file, "After");
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(7, after->line);
}

TEST(RegistryFile, DeletionsKeepFileOrder)
{
    RegistryFile file(Version5("[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
                               "\"v\"=\"1\"\r\n"
                               "\"v\"=-\r\n"
                               "[-HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
                               "\"ignored\"=\"under a deleted key\"\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"));
    EXPECT_TRUE(file.warnings().empty());
    std::vector<Change> changes;
    for (const auto& entry : file.entries())
        changes.push_back(entry.change);
    // Six lines give five entries, because the value under the deleted key is dropped without a
    // warning. Setting "v" and then deleting it stay separate entries; the parser doesn't fold
    // them together.
    EXPECT_EQ((std::vector<Change>{Change::kAddKey, Change::kSetValue, Change::kDeleteValue, Change::kDeleteKey,
                                   Change::kAddKey}),
              changes);
    EXPECT_EQ("v", file.entries()[2].name);
    EXPECT_EQ((std::vector<std::string>{"Software", "A"}), file.entries()[3].path);
}

TEST(RegistryFile, CommentsBlankLinesAndHiveNames)
{
    RegistryFile file("REGEDIT4\n"
                      "; exported for the new server\n"
                      "   \n"
                      "  ;indented comment\n"
                      "[HKLM\\Software\\\\Harrowby\\]\n"
                      "[hkey_current_user]\n"
                      "[HKU\\x]\n[HKCR\\x]\n[HKCC\\x]\n");
    EXPECT_TRUE(file.warnings().empty());
    ASSERT_EQ(5u, file.entries().size());
    // The doubled and the trailing backslash must not leave empty names in the path.
    EXPECT_EQ((std::vector<std::string>{"Software", "Harrowby"}), file.entries()[0].path);
    EXPECT_EQ(platform::kCurrentUserKey, file.entries()[1].hive);
    // A hive named alone is a valid key with an empty path.
    EXPECT_TRUE(file.entries()[1].path.empty());
    EXPECT_EQ(platform::kUsersKey, file.entries()[2].hive);
    EXPECT_EQ(platform::kClassesRootKey, file.entries()[3].hive);
    EXPECT_EQ(platform::kCurrentConfigKey, file.entries()[4].hive);
}

TEST(RegistryFile, MalformedLinesAreLeftOutWithTheirLineNumbers)
{
    const char* lines[] = {
        "Windows Registry Editor Version 5.00",                         // 1
        "\"Early\"=\"before any key\"",                                  // 2 warned
        "[HKEY_LOCAL_MACHINE\\Software\\Good]",                          // 3
        "\"Good\"=\"1\"",                                                // 4
        "just some words",                                              // 5 warned
        "\"NoEquals\" \"x\"",                                            // 6 warned
        "\"Unterminated=\"x\"",                                          // 7 warned
        "\"Text\"=\"open",                                               // 8 warned
        "\"Trailing\"=\"x\" y",                                          // 9 warned
        "\"Dword\"=dword:123456789",                                     // 10 warned
        "\"NoDigits\"=dword:",                                           // 11 warned
        "\"BadByte\"=hex:01,zz",                                         // 12 warned
        "\"LongByte\"=hex:123",                                          // 13 warned
        "\"BadType\"=hex(q):00",                                         // 14 warned
        "\"Strange\"=str:\"x\"",                                         // 15 warned
        "\"Path\"=\"C:\\Data\"",                                         // 16 warned, kept
        "[HKEY_LOCAL_MACHINE\\Software\\Open",                           // 17 warned
        "\"Lost1\"=\"x\"",                                               // 18 ignored
        "[HKEY_NOWHERE\\Software]",                                      // 19 warned
        "\"Lost2\"=\"x\"",                                               // 20 ignored
        "[-HKEY_LOCAL_MACHINE]",                                         // 21 warned
        "[HKEY_LOCAL_MACHINE\\Software\\Good]",                          // 22
        "\"Last\"=\"2\"",                                                // 23
        "\"Cut\"=hex:01,\\",                                             // 24 warned
    };
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    RegistryFile file(text);

    EXPECT_EQ((std::vector<int>{2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 24}), WarningLines(file));
    std::vector<std::string> names;
    for (const auto& entry : file.entries()) {
        if (entry.change == Change::kSetValue)
            names.push_back(entry.name);
    }
    EXPECT_EQ((std::vector<std::string>{"Good", "Path", "Last"}), names);
    // The lone backslash before D survives as it was written: seven characters and the terminator.
    EXPECT_EQ(std::string("C:\\Data\0", 8), LastValue(file, "Path")->value.data);
}

TEST(RegistryFile, MissingHeaderIsWarnedAndTheRestRead)
{
    RegistryFile file("\n[HKEY_CURRENT_USER\\Software]\n\"Root\"=hex(2):41,00\n");
    ASSERT_EQ(1u, file.warnings().size());
    EXPECT_EQ(2, file.warnings()[0].line);
    const auto* root = LastValue(file, "Root");
    ASSERT_NE(nullptr, root);
    // Without a header, 8-bit text is REGEDIT4: the hex string is 8-bit.
    EXPECT_EQ(std::string("A\0", 2), root->value.data);

    RegistryFile utf16(Utf16Le("[HKEY_CURRENT_USER\\Software]\r\n\"Root\"=hex(2):41,00\r\n"));
    ASSERT_EQ(1u, utf16.warnings().size());
    EXPECT_EQ(1, utf16.warnings()[0].line);
    ASSERT_NE(nullptr, LastValue(utf16, "Root"));
    // UTF-16 text without a header has its hex strings read as UTF-16 too, so 41,00 is the single
    // letter A. The data had no terminator and none is added, hence a length of 1 where the 8-bit
    // file gave 2.
    EXPECT_EQ(std::string("A", 1), LastValue(utf16, "Root")->value.data);
}

TEST(RegistryFile, EmptyFileHasNothing)
{
    // No text at all isn't treated as a missing header, so there is no warning either.
    RegistryFile file("");
    EXPECT_TRUE(file.entries().empty());
    EXPECT_TRUE(file.warnings().empty());
}
