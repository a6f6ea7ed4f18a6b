/*
 * Feeds argument lists and environment values to ClientCommandLine and checks the settings it ends
 * up with, or that it refuses them with a reason. The local Parse helper builds the argv that a
 * real start would give. The cases cover defaults, limits of numbers, the place of options, help
 * and version, and the precedence of options over the environment. A fresh ClientCommandLine is
 * used for each parse, so no setting carries over from one case to the next.
 */
#include "client/ClientCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Command = ClientCommandLine::Command;

// Takes the arguments by value, as it puts the program name in front of them the way argv[0] would
// hold it. The caller keeps the parsed line and can look at its fields and error afterwards.
bool Parse(ClientCommandLine& line, std::vector<std::string> arguments,
           const ClientCommandLine::Environment& environment = {})
{
    arguments.insert(arguments.begin(), "quorvel-client");
    std::vector<const char*> argv;
    // The pointers are taken after the insertion, which moves the strings, and they stay valid
    // only while this copy of the arguments lives.
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return line.Parse(static_cast<int>(argv.size()), argv.data(), environment);
}

TEST(ClientCommandLine, AcceptsEachCommandWithItsOptionsAndOperands)
{
    // A row states every setting, so it also proves that options it does not give keep their
    // defaults: localhost, port 9200, a timeout of 30 and a chunk of 1 << 20 bytes.
    struct Case {
        std::vector<std::string> arguments;
        Command command;
        std::string host;
        uint16_t port;
        int timeout;
        int32_t chunk;
        bool quiet;
        std::string directory;
        bool recursive;
        std::vector<std::string> operands;
    };
    // Values may be attached, as in -p9301, or stand apart, and general options may also follow an
    // operand. The suffix k multiplies by 1024, so 64k is 65536, and 2M is 2 << 20. After "--"
    // words such as -odd are operands. The largest chunk, 2147483647, is the top of int32_t.
    const Case cases[] = {
        {{"ping"}, Command::Ping, "localhost", 9200, 30, 1 << 20, false, "", false, {}},
        {{"-H", "files.lab", "-p", "9300", "-c", "64k", "root"}, Command::Root, "files.lab", 9300, 30, 65536, false,
         "", false, {}},
        {{"-p9301", "-q", "get", "a\\b.txt", "out"}, Command::Get, "localhost", 9301, 30, 1 << 20, true, "", false,
         {"a\\b.txt", "out"}},
        {{"get", "x", "-q", "-c", "100", "-t", "5"}, Command::Get, "localhost", 9200, 5, 100, true, "", false, {"x"}},
        {{"get", "x", "-"}, Command::Get, "localhost", 9200, 30, 1 << 20, false, "", false, {"x", "-"}},
        {{"-H", "::1", "-t1", "ping"}, Command::Ping, "::1", 9200, 1, 1 << 20, false, "", false, {}},
        {{"-H", "[::1]", "-t", "86400", "ping"}, Command::Ping, "[::1]", 9200, 86400, 1 << 20, false, "", false, {}},
        {{"put", "-d", "Plate7\\Day2", "a", "b"}, Command::Put, "localhost", 9200, 30, 1 << 20, false,
         "Plate7\\Day2", false, {"a", "b"}},
        {{"put", "-d", "c:\\ServerRoot\\Plate7", "a"}, Command::Put, "localhost", 9200, 30, 1 << 20, false,
         "c:\\ServerRoot\\Plate7", false, {"a"}},
        {{"put", "-r", "-dPlate7", "tree"}, Command::Put, "localhost", 9200, 30, 1 << 20, false, "Plate7", true,
         {"tree"}},
        {{"-c", "2M", "rm", "dir/"}, Command::Remove, "localhost", 9200, 30, 2 << 20, false, "", false, {"dir/"}},
        {{"put", "--", "-odd", "--"}, Command::Put, "localhost", 9200, 30, 1 << 20, false, "", false, {"-odd", "--"}},
        {{"-c", "2147483647", "ping"}, Command::Ping, "localhost", 9200, 30, 2147483647, false, "", false, {}},
    };
    for (const Case& c : cases) {
        ClientCommandLine line;
        std::string text = ::testing::PrintToString(c.arguments);
        // Stops the test at the first row that does not parse, since the fields compared below
        // would then mean nothing.
        ASSERT_TRUE(Parse(line, c.arguments)) << text << ": " << line.error();
        EXPECT_EQ(c.command, line.command) << text;
        EXPECT_EQ(c.host, line.host) << text;
        EXPECT_EQ(c.port, line.port) << text;
        EXPECT_EQ(c.timeout, line.timeout) << text;
        EXPECT_EQ(c.chunk, line.chunk) << text;
        EXPECT_EQ(c.quiet, line.quiet) << text;
        EXPECT_EQ(c.directory, line.directory) << text;
        EXPECT_EQ(c.recursive, line.recursive) << text;
        EXPECT_EQ(c.operands, line.operands) << text;
    }
}

TEST(ClientCommandLine, RefusesBadUsageWithAReason)
{
    // Several rows sit just past a limit. 2048m is 2048 * 1048576 = 2147483648, one more than
    // int32_t holds; 65536 is one past the last port; 86401 is one more than the timeout accepted
    // above. Others turn on position or number: -d is refused in front of put, -r with get, and
    // put -r takes a single folder. A trailing separator is refused for get, although rm accepts
    // it.
    const std::vector<std::string> cases[] = {
        {},
        {"frob"},
        {"ping", "extra"},
        {"root", "extra"},
        {"put"},
        {"put", "-r"},
        {"put", "-r", "a", "b"},
        {"put", "-d", "", "f"},
        {"put", "-d"},
        {"-d", "x", "put", "f"},
        {"get", "-r", "x"},
        {"get"},
        {"get", "a", "b", "c"},
        {"get", ""},
        {"get", "Plate7\\"},
        {"get", "Plate7/", "local"},
        {"rm"},
        {"rm", "a", "b"},
        {"-p", "0", "ping"},
        {"-p", "65536", "ping"},
        {"-p", "92x0", "ping"},
        {"-p"},
        {"-c", "0", "ping"},
        {"-c", "2048m", "ping"},
        {"-c", "-5", "ping"},
        {"-c", "1g", "ping"},
        {"-H", "", "ping"},
        {"-t", "0", "ping"},
        {"-t", "86401", "ping"},
        {"-t", "1.5", "ping"},
        {"-t", "-1", "ping"},
        {"-t"},
        {"--versions"},
        {"-z", "ping"},
        {"-qq", "ping"},
        {"-C", "", "ping"},
        {"-C", "cp1252", "ping"},
        {"-C", "0", "ping"},
        {"-C"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        ClientCommandLine line;
        EXPECT_FALSE(Parse(line, arguments)) << ::testing::PrintToString(arguments);
        // The refusal has to come with a text for the user, but its wording is left open here.
        EXPECT_FALSE(line.error().empty()) << ::testing::PrintToString(arguments);
    }
}

TEST(ClientCommandLine, HelpAndVersionWinWhereverTheyStand)
{
    // The rows with -p 0, -t 0 and frob would be refused on their own. Parse must therefore not
    // give up at the first mistake before it has looked for help or version in the later
    // arguments.
    const struct {
        std::vector<std::string> arguments;
        Command command;
    } cases[] = {
        {{"--help"}, Command::Help},
        {{"-h"}, Command::Help},
        {{"put", "--help"}, Command::Help},
        {{"-p", "0", "--help"}, Command::Help},
        {{"--version"}, Command::Version},
        {{"frob", "--version"}, Command::Version},
        {{"-t", "0", "ping", "--version"}, Command::Version},
    };
    for (const auto& c : cases) {
        ClientCommandLine line;
        EXPECT_TRUE(Parse(line, c.arguments)) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(c.command, line.command) << ::testing::PrintToString(c.arguments);
    }
    // After "--" the word is a file name to put and no longer asks for the version.
    ClientCommandLine operand;
    EXPECT_TRUE(Parse(operand, {"put", "--", "--version"}));
    EXPECT_EQ(Command::Put, operand.command);
    EXPECT_NE(std::string::npos, std::string(ClientCommandLine::Usage()).find("put -r [-d DIR] FOLDER"));
}

TEST(ClientCommandLine, EnvironmentGivesDefaultsThatOptionsOverride)
{
    // The environment values come in the order host, port, timeout and code page, as plain text
    // that Parse converts.
    ClientCommandLine from_environment;
    ASSERT_TRUE(Parse(from_environment, {"ping"}, {"files.lab", "9400", "7", "65001"}));
    EXPECT_EQ("files.lab", from_environment.host);
    EXPECT_EQ(9400, from_environment.port);
    EXPECT_EQ(7, from_environment.timeout);
    EXPECT_EQ(65001, from_environment.code_page);

    // The texts that are not numbers do no harm here, because an option sets the same value. Only
    // a variable that is really needed may lead to a refusal, so checking the environment before
    // the options would break this case.
    ClientCommandLine overridden;
    ASSERT_TRUE(Parse(overridden, {"-H", "other", "-p", "9500", "-t", "2", "-C", "28605", "ping"},
                      {"files.lab", "not a port", "not a time", "not a code page"}));
    EXPECT_EQ("other", overridden.host);
    EXPECT_EQ(9500, overridden.port);
    EXPECT_EQ(2, overridden.timeout);
    EXPECT_EQ(28605, overridden.code_page);

    // With neither an option nor a variable the code page is 1252.
    ClientCommandLine neither;
    ASSERT_TRUE(Parse(neither, {"ping"}));
    EXPECT_EQ(1252, neither.code_page);

    // Each row spoils a single variable, and the error must name it, so that the user looks at the
    // environment and not at the arguments. The rules are as strict as for options: a timeout of 0
    // is refused, and so is one with a unit, such as 30s.
    const struct {
        ClientCommandLine::Environment environment;
        const char* variable;
    } unusable[] = {
        {{"", "not a port", "", ""}, "QUORVEL_PORT"},
        {{"", "", "0", ""}, "QUORVEL_TIMEOUT"},
        {{"", "", "30s", ""}, "QUORVEL_TIMEOUT"},
        {{"", "", "", "utf-8"}, "QUORVEL_CODEPAGE"},
    };
    for (const auto& c : unusable) {
        ClientCommandLine line;
        EXPECT_FALSE(Parse(line, {"ping"}, c.environment)) << c.variable;
        EXPECT_NE(std::string::npos, line.error().find(c.variable)) << line.error();
    }
}

}  // namespace
