// quorvel --check-config as an administrator runs it before a restart: a
// table of good and bad settings files, their exit codes and the warnings
// that name what is wrong.
#include "tests/support/ChildProcess.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both key headers end in a line break, so value lines can be appended to them directly.
const char kSection[] = "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr]\r\n";
const char kDrives[] = "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr\\Drives]\r\n";

// A backslash as a regedit string value writes it.
std::string Escaped(std::string text)
{
    // After the insert, the added backslash stands at "at" and the original one behind it, so the
    // search goes on at + 2. A smaller step would find the original again and never end. For a\b
    // the hit is at 1, the text becomes a\\b and the next search starts at 3.
    for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
        text.insert(at, "\\");
    return text;
}

// Each check writes a settings file, runs the real program on it and compares its exit code and
// what it printed.
class SettingsCheckProgram : public testing::Test {
protected:
    // The text is standard output alone; standard error goes to a file of its own that no check
    // here looks at.
    struct Outcome {
        int exit_code;
        std::string out;
    };

    // Every call overwrites the same settings.reg, so a loop over cases never sees values from the
    // case before. The fixed name also lets a warning be compared with its file name in it.
    Outcome Check(const std::string& file_text, const std::vector<std::string>& more_words = {})
    {
        scratch.WriteFile("settings.reg", file_text);
        return CheckFile(scratch.HostPath("settings.reg"), more_words);
    }

    // The file at the path need not exist, which is how the unreadable registry file is tested.
    // The data directory and HOME are set inside the scratch directory, so results do not depend
    // on the user's own.
    Outcome CheckFile(const std::string& path, const std::vector<std::string>& more_words = {})
    {
        // The check option goes first and a test's extra words follow it, as they would on the
        // server's command line.
        std::vector<std::string> words = {"--check-config"};
        words.insert(words.end(), more_words.begin(), more_words.end());
        ChildProcess program(QUORVEL_BINARY, words, scratch.HostPath("stderr.txt"), scratch.path(),
                             {"QUORVEL_REGISTRY=" + path, "XDG_DATA_HOME=" + scratch.HostPath("data"),
                              "HOME=" + scratch.path()},
                             scratch.HostPath("stdout.txt"));
        // The output file is complete once the process has ended, so Wait() has to come before the
        // read.
        int code = program.Wait();
        return {code, ReadHostFile(scratch.HostPath("stdout.txt"))};
    }

    // A file where every setting is given and right.
    std::string GoodFile() const
    {
        // Backslashes are escaped twice here, once for C++ and once for the registry text: four in
        // this source are two in the file and one in the value, so Root is D:\Data. Host paths are
        // known only at run time and pass through Escaped() instead.
        return "REGEDIT4\r\n\r\n" + std::string(kSection) +
               "\"Port\"=\"9300\"\r\n"
               "\"Root\"=\"D:\\\\Data\"\r\n"
               "\"ListenAddress\"=\"::\"\r\n"
               "\"AllowFrom\"=\"10.0.0.0/8, 192.0.2.7 2001:db8::/32\"\r\n"
               "\"MaxConnections\"=\"200\"\r\n"
               "\"MaxConnectionsPerClient\"=\"16\"\r\n"
               "\"IdleTimeout\"=\"600\"\r\n"
               "\"TransferLog\"=\"" + Escaped(scratch.HostPath("xferlog")) + "\"\r\n"
               "\"Threads\"=\"4\"\r\n"
               "\"StopGraceSeconds\"=\"30\"\r\n"
               "\"SharedRootLock\"=\"1\"\r\n"
               "\"CodePage\"=\"1251\"\r\n"
               "\"AtomicUploads\"=\"1\"\r\n"
               "\"SyncOnComplete\"=\"0\"\r\n\r\n" +
               kDrives + "\"D\"=\"" + Escaped(scratch.HostPath("drive-d")) + "\"\r\n";
    }

    // GoodFile() maps drive D to drive-d and puts the root at D:\Data. Without this directory the
    // root would draw a "cannot be used" warning and the good file would no longer be good.
    void SetUp() override { scratch.MakeDirectory("drive-d/Data"); }

    ScratchDirectory scratch;
};

}  // namespace

TEST_F(SettingsCheckProgram, AGoodFileShowsEveryValueWithItsSourceAndExitsZero)
{
    Outcome outcome = Check(GoodFile());
    EXPECT_EQ(0, outcome.exit_code) << outcome.out;
    for (const std::string& line : std::vector<std::string>{
             "Settings file: " + scratch.HostPath("settings.reg") + "\n",
             "  Port:                    9300 (file)\n",
             "  Root:                    D:\\Data\\ = " + scratch.HostPath("drive-d") + "/Data/ (file)\n",
             "  ListenAddress:           :: (file)\n",
             "  AllowFrom:               10.0.0.0/8, 192.0.2.7/32, 2001:db8::/32 (file)\n",
             "  MaxConnections:          200 (file)\n",
             "  IdleTimeout:             600 (file)\n",
             "  TransferLog:             " + scratch.HostPath("xferlog") + " (file)\n",
             "  StopGraceSeconds:        30 (file)\n",
             "  SharedRootLock:          1 (file)\n",
             "  CodePage:                1251 (file)\n",
             "  AtomicUploads:           1 (file)\n",
             "  SyncOnComplete:          0 (file)\n",
             "  Drives\\D:                " + scratch.HostPath("drive-d") + " (file)\n",
             "no warnings\n",
         })
        EXPECT_NE(std::string::npos, outcome.out.find(line)) << line << outcome.out;
    EXPECT_FALSE(scratch.Exists("xferlog")) << "the check creates nothing";

    // The command line overrides, and says so.
    scratch.MakeDirectory("elsewhere");
    // The file still says 9300 and D:\Data, so the new values and their "(command line)" source
    // can come from the extra words alone. The directory is made first because a root that does
    // not exist is warned about.
    outcome = Check(GoodFile(), {"-p", "9301", "-f", scratch.HostPath("elsewhere")});
    EXPECT_EQ(0, outcome.exit_code) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("  Port:                    9301 (command line)\n")) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("/elsewhere/ (command line)\n")) << outcome.out;
}

TEST_F(SettingsCheckProgram, FilesWithoutProblemsExitZero)
{
    // The position of the second case matters: the last check of this test picks it by index.
    const std::string cases[] = {
        // Nothing set: every default, the built-in root made on first upload.
        "REGEDIT4\r\n\r\n" + std::string(kSection),
        // Only below HKEY_CURRENT_USER, which the server then reads.
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr]\r\n\"Port\"=\"9300\"\r\n",
        // Other products of the company are none of the server's business.
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Other Product]\r\n\"Port\"=\"1\"\r\n",
        // A root that the code page can write: Cyrillic in 1251, anything in UTF-8.
        "REGEDIT4\r\n\r\n" + std::string(kSection) + "\"CodePage\"=\"1251\"\r\n\"Root\"=\"D:\\\\\xD0\x94\"\r\n" +
            kDrives + "\"D\"=\"" + Escaped(scratch.HostPath("drive-d")) + "\"\r\n",
        "REGEDIT4\r\n\r\n" + std::string(kSection) + "\"CodePage\"=\"65001\"\r\n\"Root\"=\"D:\\\\\xD0\x94\"\r\n" +
            kDrives + "\"D\"=\"" + Escaped(scratch.HostPath("drive-d")) + "\"\r\n",
        // Blanks around numbers are read away; an empty drive value keeps the default.
        "REGEDIT4\r\n\r\n" + std::string(kSection) + "\"MaxConnections\"=\" 5 \"\r\n" + kDrives + "\"E\"=\"\"\r\n",
    };
    // These two bytes are the Cyrillic letter De in UTF-8. The registry texts above hold the same
    // bytes, so under either code page the root names this directory on the host.
    scratch.MakeDirectory("drive-d/\xD0\x94");
    for (const std::string& file : cases) {
        Outcome outcome = Check(file);
        EXPECT_EQ(0, outcome.exit_code) << file << outcome.out;
        EXPECT_NE(std::string::npos, outcome.out.find("no warnings\n")) << file << outcome.out;
    }
    // A file that was ignored would also give no warnings. Seeing 9300 with the source "(file)"
    // proves that the value below HKEY_CURRENT_USER was really read.
    EXPECT_NE(std::string::npos, Check(cases[1]).out.find("  Port:                    9300 (file)\n"));
}

// Every case has exactly one problem, so the test also fails when a single mistake sets off a
// second warning.
TEST_F(SettingsCheckProgram, EachProblemIsNamedAndExitsOne)
{
    // The empty file serves the case whose root is not a directory. The directories after it exist
    // so that their cases fail for one reason alone. For the cut root, the three characters of
    // D:\, 255 letters and a closing backslash make 259.
    scratch.WriteFile("a-file", "");
    // What a root cut to 259 characters names, so only the cut is warned about.
    scratch.MakeDirectory("drive-d/" + std::string(255, 'r'));
    // This directory exists so that the Cyrillic root under the default code page is warned about
    // for its characters and not for being missing as well.
    scratch.MakeDirectory("drive-d/\xD0\x94");
    // Key paths are written with single backslashes, both between the brackets of a registry file
    // and in the warnings; doubling applies to quoted values.
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server";
    struct Case {
        // Raw registry lines placed right below the QuorvelMgr header. A case that concerns
        // another key starts with a line break and brings its own header, which leaves the
        // QuorvelMgr key without values.
        std::string values;
        // A part of the expected output. Where it ends in a line break, the end of the warning is
        // pinned as well; the others leave the rest of the line open. The port warnings name the
        // port that results: 70000 does not fit 16 bits and leaves 70000 - 65536 = 4464, while 0
        // stays 0.
        std::string warning;
    } cases[] = {
        {"\"Port\"=dword:0000245c", "warning: Port in " + key + "\\QuorvelMgr: a dword: value where text is expected"},
        {"\"Port\"=\"70000\"", "warning: Port: 70000 is outside 1-65535; the server listens on port 4464\n"},
        {"\"Port\"=\"0\"", "warning: Port: 0 is outside 1-65535; the server listens on port 0, a port the system picks\n"},
        {"\"Port\"=\"92OO\"", "warning: Port: \"92OO\" is not a plain number; the server reads it as 92\n"},
        {"\"Prot\"=\"9300\"", "warning: unknown value \"Prot\" in " + key + "\\QuorvelMgr: the server does not read it\n"},
        {"\"Root\"=\"D:\\\\Missing\"", "warning: Root: " + scratch.HostPath("drive-d") + "/Missing/ cannot be used: No such file or directory\n"},
        {"\"Root\"=\"" + Escaped(scratch.HostPath("a-file")) + "\"", "/a-file/ cannot be used: Not a directory\n"},
        {"\"Root\"=\"D:\\\\" + std::string(300, 'r') + "\"", "warning: Root: longer than 259 characters; the server uses the first 259\n"},
        {"\"ListenAddress\"=\"localhost\"", "warning: ListenAddress: \"localhost\" is not an IPv4 or IPv6 address\n"},
        {"\"AllowFrom\"=\"10.0.0.0/33 192.0.2.7\"", "warning: AllowFrom: '10.0.0.0/33': the prefix length must be 0-32; the entry matches nothing\n"},
        {"\"AllowFrom\"=\"lab-pc\"", "warning: AllowFrom: 'lab-pc': not an IPv4 or IPv6 address; the entry matches nothing\n"},
        {"\"AllowFrom\"=\"\"", "warning: AllowFrom: empty: every client may connect"},
        {"\"MaxConnections\"=\"0\"", "warning: MaxConnections: 0 is below 1\n"},
        {"\"MaxConnections\"=\"lots\"", "warning: MaxConnections: \"lots\" is not a plain number; the server reads it as 0\n"},
        {"\"MaxConnectionsPerClient\"=\"-2\"", "warning: MaxConnectionsPerClient: -2 is below 1\n"},
        {"\"IdleTimeout\"=\"10m\"", "warning: IdleTimeout: \"10m\" is not a plain number; the server reads it as 10\n"},
        {"\"IdleTimeout\"=\"-1\"", "warning: IdleTimeout: -1 is below 0\n"},
        {"\"TransferLog\"=\"" + Escaped(scratch.HostPath("missing/xferlog")) + "\"",
         "/missing/xferlog cannot be written: No such file or directory; records go to the journal only\n"},
        {"\"TransferLog\"=\"xferlog\"", "warning: TransferLog: \"xferlog\" is not an absolute host path\n"},
        {"\"TransferLog\"=\"" + Escaped(scratch.path()) + "\"", "cannot be written: Is a directory"},
        {"\"Threads\"=\"0\"", "warning: Threads: 0 is below 1\n"},
        {"\"AtomicUploads\"=\"yes\"", "warning: AtomicUploads: \"yes\" is neither 1 (on) nor 0 (off)\n"},
        {"\"SyncOnComplete\"=hex:01", "warning: SyncOnComplete in " + key + "\\QuorvelMgr: a hex: value where text is expected"},
        {"\"Threads\"=hex:01", "warning: Threads in " + key + "\\QuorvelMgr: a hex: value where text is expected"},
        {"\"CodePage\"=\"932\"", "warning: CodePage: code page CP932 cannot be used: it has characters of more than one byte; "
                                 "use a single-byte code page such as 1252, or 65001 (UTF-8); the server will not start\n"},
        {"\"CodePage\"=\"123456\"", "warning: CodePage: the system knows no code page CP123456 (iconv: "},
        {"\"CodePage\"=\"UTF-8\"", "warning: CodePage: \"UTF-8\" is not a plain number; the server reads it as 0\n"},
        // Cyrillic, which Windows-1252 (the default) cannot write.
        {"\"Root\"=\"D:\\\\\xD0\x94\"", "warning: Root: D:\\\xD0\x94\\ has characters that code page 1252 cannot write, "
                                         "so clients cannot be told it; the server will not start\n"},
        {"\"StopGraceSeconds\"=hex(7):33,00,00,00", "warning: StopGraceSeconds in " + key + "\\QuorvelMgr: a hex(7): value"},
        {"\"SharedRootLock\"=\"2\"", "warning: SharedRootLock: \"2\" is neither 1 (on) nor 0 (off)\n"},
        {"this is no line of a registry file", "settings.reg:4: "},
        {"\r\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgrr]\r\n\"Port\"=\"9300\"",
         "warning: unknown key " + key + "\\QuorvelMgrr: the server reads nothing from it\n"},
        {"\r\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr\\Limits]",
         "warning: unknown key " + key + "\\QuorvelMgr\\Limits: the server reads nothing from it\n"},
        {"\r\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server]\r\n\"Port\"=\"9300\"",
         "warning: unknown value \"Port\" in " + key + ": the server does not read it\n"},
        {"\r\n" + std::string(kDrives) + "\"DD\"=\"/srv\"", "warning: unknown value \"DD\" in " + key + "\\QuorvelMgr\\Drives: drives are named by one letter\n"},
        {"\r\n" + std::string(kDrives) + "\"E\"=\"" + Escaped(scratch.HostPath("no-drive")) + "\"",
         "warning: Drives\\E: " + scratch.HostPath("no-drive") + " cannot be used: No such file or directory\n"},
        {"\r\n" + std::string(kDrives) + "\"E\"=\"relative/dir\"", "warning: Drives\\E: \"relative/dir\" is not an absolute host path\n"},
        {"\r\n" + std::string(kDrives) + "\"E\"=dword:00000001", "warning: E in " + key + "\\QuorvelMgr\\Drives: a dword: value"},
    };
    for (const Case& c : cases) {
        std::string file = "REGEDIT4\r\n\r\n" + std::string(kSection) + c.values + "\r\n" + kDrives +
                           "\"D\"=\"" + Escaped(scratch.HostPath("drive-d")) + "\"\r\n";
        Outcome outcome = Check(file);
        // The exit code does not grade the problem: a transfer log that cannot be written gives 1
        // just as a code page that keeps the server from starting does.
        EXPECT_EQ(1, outcome.exit_code) << c.values << "\n" << outcome.out;
        EXPECT_NE(std::string::npos, outcome.out.find(c.warning)) << c.values << "\n" << outcome.out;
        // The line break in front makes the count exact, since "11 warning" or "21 warning" would
        // otherwise match too.
        EXPECT_NE(std::string::npos, outcome.out.find("\n1 warning\n")) << c.values << "\n" << outcome.out;
    }
}

TEST_F(SettingsCheckProgram, WarningsAddUpAndTheCommandLineIsCheckedToo)
{
    // The file's own port is good, so the warning has to come from the command line, and it says
    // so after the setting's name.
    Outcome outcome = Check(GoodFile(), {"-p", "70000"});
    EXPECT_EQ(1, outcome.exit_code);
    EXPECT_NE(std::string::npos,
              outcome.out.find("warning: Port (command line): 70000 is outside 1-65535; the server listens on port 4464\n"))
        << outcome.out;

    // Two bad lines make three warnings. Port counts twice, because "x" is not a plain number and
    // the 0 it is read as lies outside 1-65535; the misspelt Prot is the third.
    outcome = Check("REGEDIT4\r\n\r\n" + std::string(kSection) + "\"Port\"=\"x\"\r\n\"Prot\"=\"1\"\r\n");
    EXPECT_EQ(1, outcome.exit_code);
    EXPECT_NE(std::string::npos, outcome.out.find("\n3 warnings\n")) << outcome.out;

    // CheckFile() is called directly because Check() would create the file. A missing file is a
    // problem with exit code 1, although the settings are still listed with their defaults.
    outcome = CheckFile(scratch.HostPath("absent.reg"));
    EXPECT_EQ(1, outcome.exit_code);
    EXPECT_NE(std::string::npos, outcome.out.find("(not read: every setting takes its default)")) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("absent.reg: cannot read the registry file")) << outcome.out;
}

// Regedit's own export format, UTF-16 with a byte-order mark.
TEST_F(SettingsCheckProgram, ReadsAVersion5ExportExactlyAsTheServerDoes)
{
    // One good and one bad value show that the values were decoded and not just the file accepted.
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n" + std::string(kSection) +
                       "\"Port\"=\"9300\"\r\n\"MaxConnections\"=\"0\"\r\n";
    // The bytes FF FE are the byte-order mark of little-endian UTF-16.
    std::string utf16 = "\xFF\xFE";
    // Little-endian UTF-16 puts the low byte first, so an ASCII character is its own byte followed
    // by a zero. This shortcut holds while the text stays ASCII; any other character would need a
    // real conversion.
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    Outcome outcome = Check(utf16);
    EXPECT_EQ(1, outcome.exit_code) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("  Port:                    9300 (file)\n")) << outcome.out;
    EXPECT_NE(std::string::npos, outcome.out.find("warning: MaxConnections: 0 is below 1\n")) << outcome.out;
}
