// quorvel-client as scripts run it, against a quorvel server started for
// each test: transfers, deletes and what they leave on both sides.
#include "tests/client/ClientToolFixture.h"
#include "tests/client/NullDevice.h"
#include "tests/support/RawConnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace client_tool;

TEST_F(QuorvelClientTool, PutThenGetGivesBackEveryByte)
{
    constexpr size_t kChunk = 4096;
    // The sizes cover an empty file, a single byte, part of a chunk, exactly one chunk, an exact
    // multiple, and three chunks with 17 bytes over.
    const size_t sizes[] = {0, 1, 100, kChunk, 3 * kChunk, 3 * kChunk + 17, 5 * 1024 * 1024 + 3};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        std::string name = "file" + std::to_string(size) + ".bin";
        // The stream is a temporary object, so the file is flushed and closed at the end of this
        // statement, before the client reads it.
        std::ofstream(work + "/" + name, std::ios::binary) << bytes;
        // The large file goes with the default chunk size, the others in many chunks.
        std::vector<std::string> chunk = size > 1024 * 1024 ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"-c", "4096"};

        std::vector<std::string> put = chunk;
        // The chunk option stands before the command and -d after it, so the command is appended
        // to the options.
        put.insert(put.end(), {"put", "-d", "trips", name});
        Result stored = Run(put);
        ASSERT_EQ(0, stored.code) << stored.err;
        std::vector<std::string> lines = Lines(stored.out);
        ASSERT_EQ(1u, lines.size()) << stored.out;
        // The server adds to the name it stores, so just the directory and the start of the name
        // can be compared.
        EXPECT_EQ(0u, lines[0].find("trips\\file" + std::to_string(size))) << lines[0];
        EXPECT_EQ(bytes, ReadHostFile(StoredHostPath(root, lines[0])));

        std::vector<std::string> get = chunk;
        // The path that put printed is passed to get unchanged, which is how a script would chain
        // the two.
        get.insert(get.end(), {"get", lines[0], "copy.bin"});
        Result fetched = Run(get);
        ASSERT_EQ(0, fetched.code) << fetched.err;
        EXPECT_EQ(bytes, ReadHostFile(work + "/copy.bin"));
        // Standard error is a file here, so no progress bar, even for 5 MiB.
        EXPECT_EQ("", stored.err + fetched.err);
        EXPECT_EQ((std::vector<std::string>{"copy.bin", name}), DirectoryNames(work));
        // Without this the next pass would find the previous source file in its listing. copy.bin
        // may stay, as each get replaces it.
        std::filesystem::remove(work + "/" + name);
    }
}

TEST_F(QuorvelClientTool, ManyFilesGoOverOneConnectionIntoADatedDirectory)
{
    for (const char* name : {"a.txt", "b.txt", "c"})
        scratch.WriteFile(std::string("work/") + name, std::string("contents of ") + name);
    // The count is taken beforehand and compared as a difference, because the server's log may
    // already hold connections from before this put.
    size_t connections = Count(server->Stderr(), "Connection from");
    Result stored = Run({"put", "a.txt", "b.txt", "c"});
    ASSERT_EQ(0, stored.code) << stored.err;
    EXPECT_EQ(connections + 1, Count(server->Stderr(), "Connection from")) << server->Stderr();

    std::vector<std::string> lines = Lines(stored.out);
    ASSERT_EQ(3u, lines.size()) << stored.out;
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i) {
        // year\Mon\Day-n\hour-00\ then the name, a GUID and the extension
        std::vector<std::string> parts;
        std::istringstream path(lines[i]);
        // Splits the stored path at its backslashes; the five parts are four folders and the file
        // name.
        for (std::string part; std::getline(path, part, '\\');)
            parts.push_back(part);
        ASSERT_EQ(5u, parts.size()) << lines[i];
        EXPECT_EQ(4u, parts[0].size()) << lines[i];
        EXPECT_EQ(0u, parts[4].find(names[i])) << lines[i];
    }

    // A full server path works as well, and a folder as LOCAL keeps the name.
    Result reply = Run({"root"});
    ASSERT_EQ(0, reply.code) << reply.err;
    // The server root is printed with its trailing backslash, so root and relative path join
    // without a separator between them.
    std::string full = Lines(reply.out).at(0) + lines[1];
    scratch.MakeDirectory("work/into");
    Result fetched = Run({"get", full, "into"});
    ASSERT_EQ(0, fetched.code) << fetched.err;
    // The name get gives the local file is what follows the last backslash of the server path, so
    // that part is looked for in the folder.
    std::string base = lines[1].substr(lines[1].rfind('\\') + 1);
    EXPECT_EQ("contents of b.txt", ReadHostFile(work + "/into/" + base));

    // Without LOCAL the file lands in the working directory under its name;
    // '/' separates a relative REMOTE as well as '\'.
    std::string slashed = lines[2];
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    Result here = Run({"get", slashed});
    ASSERT_EQ(0, here.code) << here.err;
    // The original path is used to find the name, since the slashed copy has no backslash left to
    // search for.
    EXPECT_EQ("contents of c", ReadHostFile(work + "/" + lines[2].substr(lines[2].rfind('\\') + 1)));
}

TEST_F(QuorvelClientTool, PutRecursiveKeepsTheFolderStructureBelowTheDirectory)
{
    scratch.MakeDirectory("work/tree/sub/deeper");
    scratch.WriteFile("work/tree/a.txt", "A");
    scratch.WriteFile("work/tree/sub/b.txt", "B");
    scratch.WriteFile("work/tree/sub/deeper/c.bin", "C");
    const struct {
        std::vector<std::string> arguments;
        std::string directory;
    } cases[] = {
        {{"put", "-r", "-d", "Plate7\\Day2", "tree"}, "Plate7\\Day2"},
        {{"put", "-r", "tree/"}, "tree"},
    };
    // With -d the contents go directly below the given directory and the name "tree" is dropped:
    // tree/sub/b.txt is stored as Plate7\Day2\sub\b plus what the server adds. Without -d the
    // folder's own name is the directory, and the trailing slash in "tree/" makes no difference.
    for (const auto& c : cases) {
        Result stored = Run(c.arguments);
        ASSERT_EQ(0, stored.code) << stored.err;
        std::vector<std::string> lines = Lines(stored.out);
        ASSERT_EQ(3u, lines.size()) << stored.out;
        const char* expected[][2] = {{"\\a", "A"}, {"\\sub\\b", "B"}, {"\\sub\\deeper\\c", "C"}};
        // Lines are matched by position, so the client must print the files in this order: the
        // folder's own file first, then the deeper ones.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(0u, lines[i].find(c.directory + expected[i][0])) << lines[i];
            EXPECT_EQ(expected[i][1], ReadHostFile(StoredHostPath(root, lines[i]))) << lines[i];
        }
    }
}

TEST_F(QuorvelClientTool, RmDeletesAFileWithItsEmptiedDirectoriesOrAWholeTree)
{
    // A file that stays in the root shows that neither delete takes more than it was asked to.
    scratch.WriteFile("root/keep.txt", "keeps the root");
    scratch.WriteFile("work/f.txt", "f");
    scratch.MakeDirectory("work/tree/sub");
    scratch.WriteFile("work/tree/sub/g.txt", "g");
    scratch.WriteFile("work/tree/h.txt", "h");

    Result stored = Run({"put", "-d", "x\\y", "f.txt"});
    ASSERT_EQ(0, stored.code) << stored.err;
    std::string path = Lines(stored.out).at(0);
    ASSERT_TRUE(scratch.Exists("root/x/y"));
    Result removed = Run({"rm", path});
    EXPECT_EQ(0, removed.code) << removed.err;
    // Checking x rather than x/y shows that the clean-up climbs: deleting the last file empties y,
    // and removing y empties x.
    EXPECT_FALSE(scratch.Exists("root/x"));

    ASSERT_EQ(0, Run({"put", "-r", "-d", "T", "tree"}).code);
    ASSERT_TRUE(scratch.Exists("root/T/sub"));
    // The trailing separator marks the path as a tree; '/' works here as well as '\'.
    Result tree = Run({"rm", "T/"});
    EXPECT_EQ(0, tree.code) << tree.err;
    // The command still exits with 0, so this note on standard error is how a user learns that the
    // result was not confirmed.
    EXPECT_NE(std::string::npos, tree.err.find("the server does not confirm tree deletes")) << tree.err;
    EXPECT_FALSE(scratch.Exists("root/T"));
    EXPECT_EQ("keeps the root", ReadHostFile(root + "/keep.txt"));
}

TEST_F(QuorvelClientTool, EachKindOfFailureHasItsExitCodeAndReason)
{
    // A free port has no listener, so the connection attempt is refused at once instead of running
    // into a time limit.
    uint16_t closed_port = TestServer::FreePort();
    const struct {
        std::vector<std::string> arguments;
        bool with_port;
        int code;
        std::string reason;
    } cases[] = {
        {{"-H", "127.0.0.1", "-p", std::to_string(closed_port), "ping"}, false, 3, "cannot connect"},
        {{"get", "missing.txt"}, true, 1, "System Error Code: 2\nError Message: No such file or director"},
        {{"get", "missing-dir\\"}, true, 2, "not the folder"},
        {{"frob"}, true, 2, "Usage: quorvel-client"},
        {{"put"}, true, 2, "Usage: quorvel-client"},
        {{"put", "no-such-local-file"}, true, 4, "no-such-local-file"},
        {{"put", "-r", "no-such-folder"}, true, 4, "no-such-folder"},
    };
    // The cases show the exit codes: 1 when the server reports an error, 2 for wrong usage, 3 for
    // a failed connection, 4 for a local file or folder that cannot be read. The first case gives
    // its own port, so Run is told not to add the fixture's.
    for (const auto& c : cases) {
        std::string text = ::testing::PrintToString(c.arguments);
        Result result = Run(c.arguments, {}, c.with_port);
        EXPECT_EQ(c.code, result.code) << text << "\n" << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.reason)) << text << "\n" << result.err;
        // Scripts take standard output as the result, so a failure must leave it empty and put its
        // reason on standard error.
        EXPECT_EQ("", result.out) << text;
        EXPECT_EQ(std::vector<std::string>{}, DirectoryNames(work)) << text;
    }
}

TEST_F(QuorvelClientTool, HostAndPortComeFromTheEnvironment)
{
    Result ping = Run({"ping"}, {"QUORVEL_HOST=127.0.0.1", "QUORVEL_PORT=" + std::to_string(port)}, false);
    EXPECT_EQ(0, ping.code) << ping.err;
    EXPECT_EQ("1.1.0.22\n", ping.out);

    Result reply = Run({"root"}, {"QUORVEL_HOST=127.0.0.1", "QUORVEL_PORT=" + std::to_string(port)}, false);
    EXPECT_EQ(0, reply.code) << reply.err;
    EXPECT_EQ(ServerRoot() + "\n", reply.out);

    // Help asked for goes to standard output with code 0, while the usage text after a wrong
    // command goes to standard error with code 2.
    Result help = Run({"--help"}, {}, false);
    EXPECT_EQ(0, help.code);
    EXPECT_EQ(0u, help.out.find("Usage: quorvel-client")) << help.out;
}

TEST_F(QuorvelClientTool, VersionIsTheOneTheServerOfTheSameBuildReports)
{
    Result ping = Run({"ping"});
    ASSERT_EQ(0, ping.code) << ping.err;
    // --version is accepted on its own and after a command, and in neither form does it need a
    // remote path.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--version"}, {"get", "--version"}}) {
        Result version = Run(arguments, {}, false);
        EXPECT_EQ(0, version.code) << version.err;
        // ping.out already ends in a newline, so the joined text is the whole expected output.
        EXPECT_EQ("quorvel-client " + ping.out, version.out);
        EXPECT_EQ("", version.err);
    }
}

TEST_F(QuorvelClientTool, GetReplacesOnlyRegularFilesAndWritesThroughEverythingElse)
{
    // Larger than a pipe's buffer, in many chunks.
    const std::string bytes = RandomBytes(300 * 1000 + 7, 20);
    std::ofstream(work + "/source.bin", std::ios::binary) << bytes;
    Result stored = Run({"put", "-d", "targets", "source.bin"});
    ASSERT_EQ(0, stored.code) << stored.err;
    const std::string remote = Lines(stored.out).at(0);
    // With the source gone the working directory is empty, so the listings below show exactly what
    // a get leaves there.
    std::filesystem::remove(work + "/source.bin");
    // 300007 bytes in chunks of 16k make 19 chunks, so the targets below are written in many
    // steps, not in one.
    const std::vector<std::string> get = {"-c", "16k", "get", remote};

    // A device: written, still a device, nothing left beside it.
    const std::string device = HarmlessNullDevice(scratch);
    ASSERT_FALSE(device.empty()) << "cannot make a device node";
    std::vector<std::string> to_null = get;
    to_null.push_back(device);
    Result nulled = Run(to_null);
    EXPECT_EQ(0, nulled.code) << nulled.err;
    struct stat status {};
    // lstat reports on the name itself. A client that renamed a temporary file over the device
    // would leave a regular file here.
    ASSERT_EQ(0, lstat(device.c_str(), &status));
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(std::vector<std::string>{}, DirectoryNames(work));

    // "-": standard output, and no file named "-".
    std::vector<std::string> to_output = get;
    to_output.push_back("-");
    Result printed = Run(to_output);
    EXPECT_EQ(0, printed.code) << printed.err;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 300 kB of binary data.
    EXPECT_TRUE(printed.out == bytes) << printed.out.size() << " bytes";
    EXPECT_EQ(std::vector<std::string>{}, DirectoryNames(work));

    // A symbolic link: the file it points to gets the bytes, the link stays.
    scratch.MakeDirectory("work/real");
    scratch.WriteFile("work/real/run.bin", "older");
    // The link's target is relative to the working directory, where the link lies, so the bytes
    // belong in work/real.
    std::filesystem::create_symlink("real/run.bin", work + "/link");
    std::vector<std::string> to_link = get;
    to_link.push_back("link");
    Result linked = Run(to_link);
    EXPECT_EQ(0, linked.code) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(work + "/link"));
    EXPECT_TRUE(ReadHostFile(work + "/real/run.bin") == bytes);
    // A temporary file would most likely show here, beside the file the link ends at, so this
    // folder is listed as well.
    EXPECT_EQ(std::vector<std::string>{"run.bin"}, DirectoryNames(work + "/real"));
    // The folder and the link are cleared away so that the final listing can expect the pipe
    // alone.
    std::filesystem::remove_all(work + "/real");
    std::filesystem::remove(work + "/link");

    // A FIFO: streamed to its reader as the chunks arrive. The test holds
    // both ends open, so the client's open does not wait for a reader.
    const std::string fifo = work + "/pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Because the test also holds a writing end, its reads never see an end of file. The loop
    // below therefore stops by the number of bytes received.
    int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<std::string> to_fifo = get;
    to_fifo.push_back("pipe");
    // Started without waiting: a Linux pipe holds 64 KiB by default, so the client cannot finish
    // its 300007 bytes until the test reads them.
    std::unique_ptr<ChildProcess> client = Start(to_fifo);
    std::string received;
    // Ten seconds without data end the loop. The size comparison then fails the test, where a
    // blocking read would hang it.
    for (pollfd ready = {reader, POLLIN, 0}; received.size() < bytes.size() && poll(&ready, 1, 10000) > 0;) {
        char buffer[65536];
        ssize_t count = read(reader, buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, static_cast<size_t>(count));
    }
    // Closed before the wait, so a client that still had bytes to write would get an error for
    // lack of a reader instead of blocking.
    close(reader);
    EXPECT_EQ(0, client->Wait(10000)) << client->Stderr();
    EXPECT_TRUE(received == bytes) << received.size() << " bytes";
    ASSERT_EQ(0, lstat(fifo.c_str(), &status));
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(std::vector<std::string>{"pipe"}, DirectoryNames(work));
}

TEST_F(QuorvelClientTool, RmExitsZeroOnlyWhenTheFileIsGone)
{
    scratch.WriteFile("work/f.txt", "f");
    // This file really exists beside the root, so leaving it in place has to be the server's
    // refusal and not a missing file.
    scratch.WriteFile("outside.txt", "outside the root");
    Result stored = Run({"put", "-d", "kept", "f.txt"});
    ASSERT_EQ(0, stored.code) << stored.err;
    const std::string kept = Lines(stored.out).at(0);

    // An upload under way holds its file open.
    RawConnection upload(port);
    upload.Handshake();
    // The length counts the terminating zero: 8 characters of "held.dat" and one more make 9, and
    // likewise 5 for "held".
    upload.Send(MSG_FILE_NAME, 9, 0, std::string("held.dat", 9));
    upload.Send(MSG_DEST_DIRECTORY, 5, 0, std::string("held", 5));
    upload.Send(MSG_FILE_DATA, 5, 0, "bytes");
    // The reply to the first chunk shows that the server has taken it, so the stored file is there
    // to be listed. No completion follows, which leaves the upload open during the deletes below.
    ASSERT_TRUE(HeaderIs(upload.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    const std::vector<std::string> held = DirectoryNames(root + "/held");
    ASSERT_EQ(1u, held.size());

    const struct {
        std::string remote;
        int code;
        std::string reason;
        std::string host_file;  // still there afterwards
    } cases[] = {
        {kept, 0, "", ""},
        {kept, 1, "no such file on the server", ""},
        {"never\\stored.txt", 1, "no such file on the server", ""},
        {scratch.HostPath("outside.txt"), 1, "not deleted (refused or held by another client)",
         scratch.HostPath("outside.txt")},
        {"held\\" + held[0], 1, "not deleted (refused or held by another client)", root + "/held/" + held[0]},
    };
    // The order of the cases matters: the first deletes the stored file, and the second repeats
    // the same path to get the answer for a file already gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        Result removed = Run({"rm", c.remote});
        EXPECT_EQ(c.code, removed.code) << removed.err;
        if (c.code == 0) {
            EXPECT_EQ("", removed.err);
        } else {
            EXPECT_NE(std::string::npos, removed.err.find(c.reason)) << removed.err;
        }
        // The exit code alone would not show whether a refused delete had touched the file, so the
        // host is checked too.
        if (!c.host_file.empty()) {
            EXPECT_TRUE(std::filesystem::exists(c.host_file));
        }
    }
    // The delete also removed the directory its last file had emptied.
    EXPECT_FALSE(scratch.Exists("root/kept"));
    EXPECT_EQ("outside the root", ReadHostFile(scratch.HostPath("outside.txt")));
}

TEST_F(QuorvelClientTool, PutDirectoryTakesThePathFormsOfGet)
{
    scratch.WriteFile("work/run.dat", "plate run");
    const struct {
        std::string directory;
        std::string stored_below;  // empty: refused
        std::string reason;
    } cases[] = {
        {ServerRoot() + "Plate7\\Day2", "Plate7\\Day2\\", ""},
        {root + "/Plate8/", "Plate8\\", ""},
        {"Plate9/Day1/", "Plate9\\Day1\\", ""},
        {"c:\\Evil", "", "cannot store into c:\\Evil: uploads go below the server root " + ServerRoot()},
        {"\\Plate7", "", "cannot store into \\Plate7: uploads go below the server root"},
        {"..\\outside", "", "the server refused the directory ..\\outside:\nSystem Error Code: "},
    };
    // The accepted forms are a full server path, the root as a host path with slashes, and a
    // relative path with slashes; in each the part below the root remains. For root + "/Plate8/"
    // that is Plate8\. The first two refusals name the server root as the limit, while
    // "..\outside" comes back as the server's own error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        Result stored = Run({"put", "-d", c.directory, "run.dat"});
        if (c.stored_below.empty()) {
            EXPECT_EQ(1, stored.code);
            EXPECT_EQ("", stored.out);
            EXPECT_NE(std::string::npos, stored.err.find(c.reason)) << stored.err;
            continue;
        }
        ASSERT_EQ(0, stored.code) << stored.err;
        std::string path = Lines(stored.out).at(0);
        // put prints the path relative to the root, whichever form the directory was given in.
        EXPECT_EQ(0u, path.find(c.stored_below + "run")) << path;
        // What put prints is what get takes.
        Result fetched = Run({"get", path, "copy.dat"});
        EXPECT_EQ(0, fetched.code) << fetched.err;
        EXPECT_EQ("plate run", ReadHostFile(work + "/copy.dat"));
    }
    // Three folders for three accepted cases: a refused directory leaves nothing in the root, and
    // the next check looks beside it.
    EXPECT_EQ((std::vector<std::string>{"Plate7", "Plate8", "Plate9"}), DirectoryNames(root));
    EXPECT_FALSE(scratch.Exists("outside"));
}

// The server (code page 1252 by default) stores names in UTF-8 on its host
// and speaks 1252 on the wire; the client writes its UTF-8 names in 1252
// and shows what comes back in UTF-8, so a name goes up, is printed, is
// fetched and deleted by what was printed, and lands on the host as typed.
TEST_F(QuorvelClientTool, NamesTravelInTheServersCodePage)
{
    // The umlauts and the sharp s take one byte each in 1252 and two in UTF-8, so a name passed on
    // without conversion would not match in the checks below.
    scratch.WriteFile("work/Größe.dat", "measured");
    Result stored = Run({"put", "-d", "Ärzte", "Größe.dat"});
    ASSERT_EQ(0, stored.code) << stored.err;
    const std::string path = Lines(stored.out).at(0);
    EXPECT_EQ(0u, path.find("Ärzte\\Größe")) << path;
    EXPECT_EQ("measured", ReadHostFile(StoredHostPath(root, path)));

    Result fetched = Run({"get", path, "copy.dat"});
    EXPECT_EQ(0, fetched.code) << fetched.err;
    EXPECT_EQ("measured", ReadHostFile(work + "/copy.dat"));
    Result removed = Run({"rm", path});
    EXPECT_EQ(0, removed.code) << removed.err;
    // The delete was given the printed path, so it has to be converted back to 1252 to find the
    // file and empty its directory.
    EXPECT_FALSE(scratch.Exists("root/Ärzte"));

    // What 1252 cannot write is refused before anything is sent.
    scratch.WriteFile("work/日本.dat", "x");
    const struct {
        std::vector<std::string> arguments;
        int code;
    } refused[] = {
        {{"put", "日本.dat"}, 4},
        {{"put", "-d", "日本", "copy.dat"}, 2},
        {{"get", "日本\\a.dat", "local.dat"}, 2},
        {{"rm", "日本.dat"}, 2},
    };
    // A local file whose name cannot be converted gives 4, like other trouble with local files; a
    // server path or directory given as an argument gives 2.
    for (const auto& c : refused) {
        Result result = Run(c.arguments);
        EXPECT_EQ(c.code, result.code) << ::testing::PrintToString(c.arguments);
        EXPECT_NE(std::string::npos, result.err.find("cannot be written in the server's code page 1252"))
            << result.err;
    }
    // The earlier delete had emptied the root, so an entry here could come only from one of the
    // refused commands.
    EXPECT_TRUE(DirectoryNames(root).empty());

    // 932 is the Japanese code page, in which a character may take two bytes. It is turned down as
    // a usage error, with the number in the message.
    Result multibyte = Run({"-C", "932", "root"});
    EXPECT_EQ(2, multibyte.code);
    EXPECT_NE(std::string::npos, multibyte.err.find("932")) << multibyte.err;
}

}  // namespace
