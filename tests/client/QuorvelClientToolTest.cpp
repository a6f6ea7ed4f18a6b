// quorvel-client as scripts run it: against a quorvel server started for
// each test, and against a fake server that drops a download half-way.
#include "client/QuorvelClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace {

struct Result {
    int code;
    std::string out;
    std::string err;
};

std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class QuorvelClientTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.MakeDirectory("root");
        scratch.MakeDirectory("work");
        root = scratch.HostPath("root");
        work = scratch.HostPath("work");
        port = TestServer::FreePort();
        server = std::make_unique<ChildProcess>(
            QUORVEL_BINARY, std::vector<std::string>{"-d", "-p", std::to_string(port), "-f", root},
            scratch.HostPath("server.txt"), scratch.path(),
            std::vector<std::string>{"QUORVEL_REGISTRY=" + scratch.HostPath("no-registry.reg"),
                                     "XDG_DATA_HOME=" + scratch.path(), "HOME=" + scratch.path(),
                                     "NOTIFY_SOCKET="});
        ASSERT_TRUE(WaitForServer(port));
    }

    void TearDown() override
    {
        server->Signal(SIGTERM);
        EXPECT_EQ(0, server->Wait());
    }

    static bool WaitForServer(uint16_t port)
    {
        for (int attempt = 0; attempt < 250; ++attempt) {
            QuorvelClient client;
            if (client.Connect("127.0.0.1", port) == QuorvelClient::Status::Ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs the client in the work directory against this test's server
    // (unless the arguments name a port of their own).
    Result Run(std::vector<std::string> arguments, const std::vector<std::string>& environment = {},
               bool with_port = true)
    {
        if (with_port)
            arguments.insert(arguments.begin(), {"-H", "127.0.0.1", "-p", std::to_string(port)});
        ChildProcess client(QUORVEL_CLIENT_BINARY, arguments, scratch.HostPath("client-err.txt"), work, environment,
                            scratch.HostPath("client-out.txt"));
        int code = client.Wait(60000);
        return {code, ReadHostFile(scratch.HostPath("client-out.txt")), client.Stderr()};
    }

    ScratchDirectory scratch;
    std::string root;
    std::string work;
    uint16_t port = 0;
    std::unique_ptr<ChildProcess> server;
};

TEST_F(QuorvelClientTool, PutThenGetGivesBackEveryByte)
{
    constexpr size_t kChunk = 4096;
    const size_t sizes[] = {0, 1, 100, kChunk, 3 * kChunk, 3 * kChunk + 17, 5 * 1024 * 1024 + 3};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        std::string name = "file" + std::to_string(size) + ".bin";
        std::ofstream(work + "/" + name, std::ios::binary) << bytes;
        // The large file goes with the default chunk size, the others in many chunks.
        std::vector<std::string> chunk = size > 1024 * 1024 ? std::vector<std::string>{}
                                                             : std::vector<std::string>{"-c", "4096"};

        std::vector<std::string> put = chunk;
        put.insert(put.end(), {"put", "-d", "trips", name});
        Result stored = Run(put);
        ASSERT_EQ(0, stored.code) << stored.err;
        std::vector<std::string> lines = Lines(stored.out);
        ASSERT_EQ(1u, lines.size()) << stored.out;
        EXPECT_EQ(0u, lines[0].find("trips\\file" + std::to_string(size))) << lines[0];
        EXPECT_EQ(bytes, ReadHostFile(StoredHostPath(root, lines[0])));

        std::vector<std::string> get = chunk;
        get.insert(get.end(), {"get", lines[0], "copy.bin"});
        Result fetched = Run(get);
        ASSERT_EQ(0, fetched.code) << fetched.err;
        EXPECT_EQ(bytes, ReadHostFile(work + "/copy.bin"));
        // Standard error is a file here, so no progress bar, even for 5 MiB.
        EXPECT_EQ("", stored.err + fetched.err);
        EXPECT_EQ((std::vector<std::string>{"copy.bin", name}), DirectoryNames(work));
        std::filesystem::remove(work + "/" + name);
    }
}

TEST_F(QuorvelClientTool, ManyFilesGoOverOneConnectionIntoADatedDirectory)
{
    for (const char* name : {"a.txt", "b.txt", "c"})
        scratch.WriteFile(std::string("work/") + name, std::string("contents of ") + name);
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
        for (std::string part; std::getline(path, part, '\\');)
            parts.push_back(part);
        ASSERT_EQ(5u, parts.size()) << lines[i];
        EXPECT_EQ(4u, parts[0].size()) << lines[i];
        EXPECT_EQ(0u, parts[4].find(names[i])) << lines[i];
    }

    // A full server path works as well, and a folder as LOCAL keeps the name.
    Result reply = Run({"root"});
    ASSERT_EQ(0, reply.code) << reply.err;
    std::string full = Lines(reply.out).at(0) + lines[1];
    scratch.MakeDirectory("work/into");
    Result fetched = Run({"get", full, "into"});
    ASSERT_EQ(0, fetched.code) << fetched.err;
    std::string base = lines[1].substr(lines[1].rfind('\\') + 1);
    EXPECT_EQ("contents of b.txt", ReadHostFile(work + "/into/" + base));

    // Without LOCAL the file lands in the working directory under its name;
    // '/' separates a relative REMOTE as well as '\'.
    std::string slashed = lines[2];
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    Result here = Run({"get", slashed});
    ASSERT_EQ(0, here.code) << here.err;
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
    for (const auto& c : cases) {
        Result stored = Run(c.arguments);
        ASSERT_EQ(0, stored.code) << stored.err;
        std::vector<std::string> lines = Lines(stored.out);
        ASSERT_EQ(3u, lines.size()) << stored.out;
        const char* expected[][2] = {{"\\a", "A"}, {"\\sub\\b", "B"}, {"\\sub\\deeper\\c", "C"}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(0u, lines[i].find(c.directory + expected[i][0])) << lines[i];
            EXPECT_EQ(expected[i][1], ReadHostFile(StoredHostPath(root, lines[i]))) << lines[i];
        }
    }
}

TEST_F(QuorvelClientTool, RmDeletesAFileWithItsEmptiedDirectoriesOrAWholeTree)
{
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
    EXPECT_FALSE(scratch.Exists("root/x"));

    ASSERT_EQ(0, Run({"put", "-r", "-d", "T", "tree"}).code);
    ASSERT_TRUE(scratch.Exists("root/T/sub"));
    Result tree = Run({"rm", "T/"});
    EXPECT_EQ(0, tree.code) << tree.err;
    EXPECT_FALSE(scratch.Exists("root/T"));
    EXPECT_EQ("keeps the root", ReadHostFile(root + "/keep.txt"));
}

TEST_F(QuorvelClientTool, EachKindOfFailureHasItsExitCodeAndReason)
{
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
    for (const auto& c : cases) {
        std::string text = ::testing::PrintToString(c.arguments);
        Result result = Run(c.arguments, {}, c.with_port);
        EXPECT_EQ(c.code, result.code) << text << "\n" << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.reason)) << text << "\n" << result.err;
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
    std::string expected = root + "/";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(expected + "\n", reply.out);

    Result help = Run({"--help"}, {}, false);
    EXPECT_EQ(0, help.code);
    EXPECT_EQ(0u, help.out.find("Usage: quorvel-client")) << help.out;
}

// A server that answers the handshake and a download with the first chunk
// of a larger file, then closes the connection.
class DroppingServer {
public:
    DroppingServer()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Serve(); });
    }

    ~DroppingServer()
    {
        Finish();
        close(listener);
    }

    // Stops listening, waits for the connection to end and returns the path
    // the client asked for.
    std::string Finish()
    {
        shutdown(listener, SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        return requested_path;
    }

    uint16_t port = 0;

private:
    std::string requested_path;

    void Serve()
    {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        auto receive = [&](size_t count) {
            std::string bytes(count, '\0');
            size_t got = 0;
            while (got < count) {
                ssize_t n = recv(connection, &bytes[got], count - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
            bytes.resize(got);
            return bytes;
        };
        receive(HEADER_SIZE);
        std::string version = RawConnection::Header(MSG_VERSION, 16) + std::string(16, '\0');
        send(connection, version.data(), version.size(), MSG_NOSIGNAL);
        std::string request = receive(HEADER_SIZE);
        if (request.size() == HEADER_SIZE) {
            MessageHeader header = MessageHeader::Decode(reinterpret_cast<const uint8_t*>(request.data()));
            requested_path = receive(static_cast<size_t>(header.arg1)).c_str();
            std::string chunk = RawConnection::Header(MSG_FILE_DATA, 4096, 1 << 20) + std::string(4096, 'x');
            send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        }
        close(connection);
    }

    int listener = -1;
    std::thread thread;
};

TEST_F(QuorvelClientTool, ADroppedDownloadNeverLeavesAPartialFileUnderTheTargetName)
{
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        if (existed)
            scratch.WriteFile("work/run01.dat", "the older copy");
        DroppingServer dropping;
        Result result = Run({"-H", "127.0.0.1", "-p", std::to_string(dropping.port), "-c", "4096", "get",
                             "c:\\runs\\run01.dat"},
                            {}, false);
        EXPECT_EQ(3, result.code) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("connection lost")) << result.err;
        EXPECT_EQ("c:\\runs\\run01.dat", dropping.Finish());
        EXPECT_EQ(existed ? std::vector<std::string>{"run01.dat"} : std::vector<std::string>{}, DirectoryNames(work));
        if (existed) {
            EXPECT_EQ("the older copy", ReadHostFile(work + "/run01.dat"));
        }
    }
}

}  // namespace
