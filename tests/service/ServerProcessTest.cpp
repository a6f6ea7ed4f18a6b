/*
 * Checks how a command line is turned into settings and how the text of a root directory is
 * brought into its final form. ParseArgs leaves its results in two places, the fields of a
 * ServerProcess and the globals server_root and listen_port. The Parse helper therefore resets the
 * globals, runs one command line and copies both into a Parsed value, which the tests compare with
 * what they expect. Command lines that end the process go through EXPECT_EXIT, which runs them in
 * a child so that the test program survives.
 */
#include "service/ServerProcess.h"

#include "settings/ProcessValues.h"
#include "util/StringFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds copies, so a result does not change when the next Parse resets the globals.
struct Parsed {
    bool install = false, remove = false, start = false, kill = false, set_startup = false, debug = false;
    bool check_config = false;
    int32_t startup_type = 0;
    std::string root = "c:\\ServerRoot\\";
    int port = 9200;
};

Parsed Parse(std::vector<std::string> words)
{
    CopyString(server_root, "c:\\ServerRoot\\", sizeof server_root);
    listen_port = 9200;
    words.insert(words.begin(), "quorvel");
    // The pointers lead into the strings of words, so they are gathered only after the program
    // name has been inserted, which may move the strings. The closing null is not counted in the
    // argument count, as in main.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ServerProcess process;
    process.ParseArgs(static_cast<int>(words.size()), argv.data());
    Parsed parsed;
    parsed.install = process.install;
    parsed.remove = process.remove;
    parsed.start = process.start;
    parsed.kill = process.kill;
    parsed.set_startup = process.set_startup;
    parsed.debug = process.debug;
    parsed.check_config = process.check_config;
    parsed.startup_type = process.startup_type;
    parsed.root = server_root;
    parsed.port = listen_port;
    return parsed;
}

TEST(ServerProcess, ParsesOptions)
{
    struct Case {
        std::vector<std::string> words;
        bool install, remove, start, kill, set_startup, debug;
        int32_t startup_type;
        std::string root;
        int port;
    };
    // -i alone means type 2. -i and -t share startup_type, so in "-i 2 -t 4" the later 4 stays. A
    // port is read as far as its digits go: "  42x" gives 42 and "abc" gives 0. 70000 is kept
    // whole here. In "-dp -- -s" the "--" is the value of -p, so the port is 0 and -s still
    // counts.
    const Case cases[] = {
        {{}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 9200},
        {{"-i"}, true, false, false, false, false, false, 2, "c:\\ServerRoot\\", 9200},
        {{"-i", "3"}, true, false, false, false, false, false, 3, "c:\\ServerRoot\\", 9200},
        {{"-i3"}, true, false, false, false, false, false, 3, "c:\\ServerRoot\\", 9200},
        {{"-i", "2", "-t", "4"}, true, false, false, false, true, false, 4, "c:\\ServerRoot\\", 9200},
        {{"-i", "3", "-r"}, true, true, false, false, false, false, 3, "c:\\ServerRoot\\", 9200},
        {{"-s", "-d"}, false, false, true, false, false, true, 0, "c:\\ServerRoot\\", 9200},
        {{"-d", "-r", "-k"}, false, true, false, true, false, true, 0, "c:\\ServerRoot\\", 9200},
        {{"-f", "D:\\Files"}, false, false, false, false, false, false, 0, "D:\\Files\\", 9200},
        {{"-f", "D:\\Files\\"}, false, false, false, false, false, false, 0, "D:\\Files\\", 9200},
        {{"-fD:\\A", "-f", "E:\\B"}, false, false, false, false, false, false, 0, "E:\\B\\", 9200},
        {{"-f", "/srv/files"}, false, false, false, false, false, false, 0, "\\srv\\files\\", 9200},
        {{"-f", ""}, false, false, false, false, false, false, 0, "\\", 9200},
        {{"-p", "abc"}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 0},
        {{"-p", "  42x"}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 42},
        {{"-p", "70000", "-p9300"}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 9300},
        {{"-p", "70000"}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 70000},
        {{"stray", "-d", "words"}, false, false, false, false, false, true, 0, "c:\\ServerRoot\\", 9200},
        // "--" ends the options: what follows is ignored, however it looks.
        {{"-d", "-p", "9300", "-f", "D:\\x", "--", "-x"}, false, false, false, false, false, true, 0, "D:\\x\\", 9300},
        {{"--", "-d", "-p", "1"}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 9200},
        {{"-p", "1", "--", "-p", "2", "--"}, false, false, false, false, false, false, 0, "c:\\ServerRoot\\", 1},
        {{"-d", "--", "--version"}, false, false, false, false, false, true, 0, "c:\\ServerRoot\\", 9200},
        // ... unless it is an option's value.
        {{"-f", "--", "-d"}, false, false, false, false, false, true, 0, "--\\", 9200},
        {{"-dp", "--", "-s"}, false, false, true, false, false, true, 0, "c:\\ServerRoot\\", 0},
        {{"-p--", "-s", "--", "-k"}, false, false, true, false, false, false, 0, "c:\\ServerRoot\\", 0},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& word : c.words)
            name += word + " ";
        Parsed parsed = Parse(c.words);
        EXPECT_EQ(c.install, parsed.install) << name;
        EXPECT_EQ(c.remove, parsed.remove) << name;
        EXPECT_EQ(c.start, parsed.start) << name;
        EXPECT_EQ(c.kill, parsed.kill) << name;
        EXPECT_EQ(c.set_startup, parsed.set_startup) << name;
        EXPECT_EQ(c.debug, parsed.debug) << name;
        EXPECT_EQ(c.startup_type, parsed.startup_type) << name;
        EXPECT_EQ(c.root, parsed.root) << name;
        EXPECT_EQ(c.port, parsed.port) << name;
    }
}

TEST(ServerProcess, CheckConfigIsALongOptionAmongTheOthers)
{
    EXPECT_TRUE(Parse({"--check-config"}).check_config);
    Parsed parsed = Parse({"-p", "9300", "stray", "--check-config", "-f", "/srv"});
    EXPECT_TRUE(parsed.check_config);
    EXPECT_EQ(9300, parsed.port);
    EXPECT_EQ("\\srv\\", parsed.root);
    EXPECT_FALSE(Parse({"--", "--check-config"}).check_config);
    // Here the word is the value of -p and not an option, so no check is asked for.
    EXPECT_FALSE(Parse({"-p", "--check-config"}).check_config);
}

TEST(ServerProcess, VersionAndHelpEndTheProcessWithZero)
{
    // The process ends as soon as one of these options is met, even with other options or stray
    // words around it.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--version"}, {"--help"}, {"stray", "--version"}, {"-d", "--help", "-p", "1"}})
        EXPECT_EXIT(Parse(words), ::testing::ExitedWithCode(0), "") << words[0];
}

TEST(ServerProcess, BadOptionsPrintTheUsageAndExitWithOne)
{
    // -i may stand alone as the last word, but a following word that is no start type is refused,
    // as in "-i -d" and "-i --". Long options must match exactly: neither a shortened form, nor
    // capitals, nor an added value will do.
    const std::vector<std::vector<std::string>> cases = {
        {"-i", "0"}, {"-i", "x"}, {"-i", "-d"}, {"-t"}, {"-t", "0"}, {"-x"}, {"--port"}, {"-p"}, {"-f"},
        {"-d", "-ri"}, {"-i", "--"}, {"--vers"}, {"--version=1"}, {"--HELP"}, {"-x", "--", "-d"},
    };
    for (const auto& words : cases)
        EXPECT_EXIT(Parse(words), ::testing::ExitedWithCode(1), "Usage: service -in -r -s -k -tn -d -fn -pn")
            << words[0];
}

std::string Repeated(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(NormaliseRoot, AddsTheBackslashWithinTheBuffer)
{
    struct Case {
        std::string root, expected;
    };
    // The result holds at most 259 characters with its backslash, so 259 letters lose their last
    // one to make room, while 258 keep all. With two-byte letters, 3 + 255 + 1 is again 259
    // characters. Slashes are turned round only in a root that begins with one.
    const Case cases[] = {
        {"D:\\Data", "D:\\Data\\"},
        {"D:\\Data\\", "D:\\Data\\"},
        {"", "\\"},
        {"/srv/files", "\\srv\\files\\"},
        {"/srv/files/", "\\srv\\files\\"},
        {"relative/dir", "relative/dir\\"},
        {std::string(259, 'a'), std::string(258, 'a') + "\\"},
        {std::string(258, 'a'), std::string(258, 'a') + "\\"},
        // 259 characters, not bytes, and never half an "\xC3\xB6".
        {"D:\\" + Repeated("\xC3\xB6", 300), "D:\\" + Repeated("\xC3\xB6", 255) + "\\"},
        {"D:\\" + Repeated("\xC3\xB6", 256), "D:\\" + Repeated("\xC3\xB6", 255) + "\\"},
        {"D:\\" + Repeated("\xC3\xB6", 255) + "\\x", "D:\\" + Repeated("\xC3\xB6", 255) + "\\"},
    };
    for (const Case& c : cases) {
        // The longest expected text takes 3 + 2 * 255 + 1 = 514 bytes, so the buffer needs at
        // least 515 with the null. It must stay an array here, because sizeof of a pointer would
        // pass the wrong size.
        char root[kMaxRootText];
        CopyString(root, c.root.c_str(), sizeof root);
        NormaliseRoot(root, sizeof root);
        EXPECT_EQ(c.expected, std::string(root)) << c.root;
    }
}

}  // namespace
