// Two server processes on one root, each on its own loopback port, as
// servers behind a balancer on shared storage run. What one server holds
// open, the other must refuse exactly as the holder itself would refuse a
// second connection; directories that both make and remove at the same
// moment must cost no upload and no delete.
#include "client/QuorvelClient.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConsoleServer.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/StringSource.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kSection[] = "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr]\r\n";

class SharedRoot : public ::testing::Test {
protected:
    SharedRoot() { scratch.MakeDirectory("root"); }

    // Both servers, with the root lock setting on or off.
    void StartServers(bool shared_root_lock = false)
    {
        scratch.WriteFile("settings.reg", "REGEDIT4\r\n\r\n" + std::string(kSection) + "\"SharedRootLock\"=\"" +
                                              (shared_root_lock ? "1" : "0") + "\"\r\n");
        first = Start(first_port, "first.txt");
        second = Start(second_port, "second.txt");
    }

    std::unique_ptr<ChildProcess> Start(uint16_t port, const std::string& stderr_name)
    {
        return StartConsoleServer(QUORVEL_BINARY,
                                  {"-d", "-p", std::to_string(port), "-f", scratch.HostPath("root")}, port,
                                  scratch.HostPath("settings.reg"), scratch.HostPath(stderr_name), scratch.path());
    }

    // The root as the servers tell clients, with a path below it.
    std::string ServerPath(const std::string& relative) const
    {
        std::string path = scratch.HostPath("root/" + relative);
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }

    std::unique_ptr<RawConnection> Connect(uint16_t port)
    {
        auto connection = std::make_unique<RawConnection>(port);
        connection->Handshake();
        return connection;
    }

    // Everything the server sends until it closes or falls silent.
    static std::string Reply(RawConnection& connection)
    {
        std::string bytes;
        pollfd ready = {connection.fd, POLLIN, 0};
        while (poll(&ready, 1, 300) > 0) {
            char buffer[65536];
            const ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    ScratchDirectory scratch;
    uint16_t first_port = TestServer::FreePort();
    uint16_t second_port = TestServer::FreePort();
    std::unique_ptr<ChildProcess> first;
    std::unique_ptr<ChildProcess> second;
};

enum class Holder { kDownload, kUpload };
enum class Then { kDownload, kDelete };

struct ShareCase {
    const char* name;
    Holder holder;
    Then then;
    bool refused;  // the second operation finds the file held
};

// The whole reply of the second operation, and whether the file held is
// still there afterwards, with the holder on the first server and the
// second operation sent to the server given.
struct Observed {
    std::string reply;
    bool file_stays = false;
};

void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

class SharedRootShareModes : public SharedRoot, public ::testing::WithParamInterface<ShareCase> {
protected:
    Observed Run(uint16_t second_operation_port, const std::string& directory)
    {
        const std::string contents(100000, 'd');
        scratch.MakeDirectory("root/" + directory);
        scratch.WriteFile("root/" + directory + "/held.dat", contents);
        std::string held = "root/" + directory + "/held.dat";

        auto holder = Connect(first_port);
        if (GetParam().holder == Holder::kDownload) {
            const std::string path = ServerPath(directory + "/held.dat");
            holder->Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 1000, path + '\0');
            EXPECT_TRUE(HeaderIs(holder->ReceiveHeader(), MSG_FILE_DATA, 1000, 100000));
            EXPECT_EQ(1000u, holder->Receive(1000).size());
        } else {
            holder->Send(MSG_FILE_NAME, 8, 0, std::string("new.dat", 8));
            const std::string name = directory;
            holder->Send(MSG_DEST_DIRECTORY, static_cast<int32_t>(name.size() + 1), 0, name + '\0');
            holder->Send(MSG_FILE_DATA, 3, 0, "abc");
            EXPECT_TRUE(HeaderIs(holder->ReceiveHeader(), MSG_NEXT_CHUNK, 0));
            // The file being uploaded is the one the second operation meets.
            held.clear();
            for (const auto& entry : std::filesystem::directory_iterator(scratch.HostPath("root/" + directory)))
                if (entry.path().filename().string().rfind("new", 0) == 0)
                    held = "root/" + directory + "/" + entry.path().filename().string();
            EXPECT_FALSE(held.empty());
        }

        auto other = Connect(second_operation_port);
        const std::string path = ServerPath(held.substr(5));
        if (GetParam().then == Then::kDownload)
            other->Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 1 << 20, path + '\0');
        else
            other->Send(MSG_DELETE_FILE, static_cast<int32_t>(path.size() + 1), 0, path + '\0');
        Observed observed;
        observed.reply = Reply(*other);
        observed.file_stays = std::filesystem::exists(scratch.HostPath(held));
        return observed;
    }
};

TEST_P(SharedRootShareModes, TheOtherServerRepliesAsTheHolderItselfWould)
{
    StartServers();
    const Observed same_server = Run(first_port, "same");
    const Observed other_server = Run(second_port, "other");

    EXPECT_EQ(same_server.reply, other_server.reply);
    EXPECT_EQ(same_server.file_stays, other_server.file_stays);
    // And what both do is the share mode's answer, not a shared mistake.
    const ShareCase& c = GetParam();
    if (c.then == Then::kDelete) {
        EXPECT_EQ(RawConnection::Header(MSG_DELETE_DONE), other_server.reply);
        EXPECT_EQ(c.refused, other_server.file_stays);
    } else {
        ASSERT_GE(other_server.reply.size(), 16u);
        const MessageHeader first_header =
            MessageHeader::Decode(reinterpret_cast<const uint8_t*>(other_server.reply.data()));
        EXPECT_EQ(c.refused ? MSG_ERROR : MSG_FILE_DATA, first_header.code);
        if (c.refused) {
            EXPECT_NE(std::string::npos, other_server.reply.find("being used by another transfer"));
        }
        EXPECT_TRUE(other_server.file_stays);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SharedRootShareModes,
                         ::testing::Values(ShareCase{"DownloadThenDelete", Holder::kDownload, Then::kDelete, true},
                                           ShareCase{"UploadThenDownload", Holder::kUpload, Then::kDownload, true},
                                           ShareCase{"UploadThenDelete", Holder::kUpload, Then::kDelete, true},
                                           ShareCase{"TwoDownloads", Holder::kDownload, Then::kDownload, false}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

// A server that dies holding a file open leaves no lock behind on a local
// file system: the kernel drops it with the process.
TEST_F(SharedRoot, AKilledServersLocksGoWithIt)
{
    StartServers();
    scratch.WriteFile("root/held.dat", std::string(100000, 'd'));
    const std::string path = ServerPath("held.dat");
    auto holder = Connect(first_port);
    holder->Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 1000, path + '\0');
    ASSERT_TRUE(HeaderIs(holder->ReceiveHeader(), MSG_FILE_DATA, 1000, 100000));

    auto other = Connect(second_port);
    other->Send(MSG_DELETE_FILE, static_cast<int32_t>(path.size() + 1), 0, path + '\0');
    EXPECT_EQ(RawConnection::Header(MSG_DELETE_DONE), Reply(*other));
    ASSERT_TRUE(scratch.Exists("root/held.dat"));

    first->Signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, first->Wait());
    other->Send(MSG_DELETE_FILE, static_cast<int32_t>(path.size() + 1), 0, path + '\0');
    EXPECT_EQ(RawConnection::Header(MSG_DELETE_DONE), Reply(*other));
    EXPECT_FALSE(scratch.Exists("root/held.dat"));
}

// Both servers store into the same dated directory and delete what they
// stored at once, so that each one's upward walk removes the directories
// the other is storing into, again and again.
class SharedRootRace : public SharedRoot, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedRootRace, DatedDirectoriesMadeAndEmptiedByBothServersCostNothing)
{
    constexpr int kCycles = 300;
    constexpr int kClientsPerServer = 2;
    StartServers(GetParam());
    std::vector<std::string> reports(2 * kClientsPerServer);
    auto cycle = [&](uint16_t port, std::string& report) {
        QuorvelClient client(10);
        if (client.Connect("127.0.0.1", port) != QuorvelClient::Status::Ok) {
            report = "connect: " + client.error_text();
            return;
        }
        std::string root;
        client.GetRoot(root);
        int failures = 0;
        for (int i = 0; i < kCycles; ++i) {
            const std::string contents = "cycle " + std::to_string(i) + " on " + std::to_string(port);
            std::string stored;
            if (client.Upload("r.dat", "", 4096, StringSource(contents), stored) != QuorvelClient::Status::Ok) {
                if (++failures == 1)
                    report += "upload " + std::to_string(i) + ": " + client.error_text() + "\n";
                continue;
            }
            if (ReadHostFile(StoredHostPath(scratch.HostPath("root"), stored)) != contents && ++failures == 1)
                report += stored + " is not as sent\n";
            if (client.Delete(root + stored) != QuorvelClient::Status::Ok && ++failures == 1)
                report += "delete " + std::to_string(i) + ": " + client.error_text() + "\n";
        }
        if (failures > 0)
            report += std::to_string(failures) + " of " + std::to_string(kCycles) + " cycles failed";
    };
    std::vector<std::thread> clients;
    for (size_t i = 0; i < reports.size(); ++i)
        clients.emplace_back([&, i] { cycle(i % 2 == 0 ? first_port : second_port, reports[i]); });
    for (std::thread& client : clients)
        client.join();
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ("", reports[i]) << "client " << i << " of the " << (i % 2 == 0 ? "first" : "second") << " server";
    EXPECT_EQ(GetParam(), scratch.Exists("root/.quorvel-root.lock"));
}

INSTANTIATE_TEST_SUITE_P(RootLock, SharedRootRace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SharedRootLockOn" : "SharedRootLockOff";
                         });

// Another server holding the shared root's lock holds up only the
// connection that needs it: the others on the same loop are served
// meanwhile, and the one put off goes on once the lock is free, or after
// the wait without it.
enum class Needs { kUploadDirectory, kDeleteWalk };

void PrintTo(Needs needs, std::ostream* out) { *out << (needs == Needs::kUploadDirectory ? "upload" : "delete"); }

class SharedRootLockWait : public SharedRoot, public ::testing::WithParamInterface<Needs> {
protected:
    // One server with every connection on one loop; the test holds the
    // root's lock as another server would.
    void SetUp() override
    {
        scratch.WriteFile("settings.reg", "REGEDIT4\r\n\r\n" + std::string(kSection) +
                                              "\"SharedRootLock\"=\"1\"\r\n\"Threads\"=\"1\"\r\n");
        first = Start(first_port, "first.txt");
        lock_file = platform::FileDescriptor(
            open(scratch.HostPath("root/.quorvel-root.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        ASSERT_TRUE(lock.Take(lock_file.get(), platform::FileLock::Mode::kExclusive));
    }

    // Sends what needs the lock; its reply is MSG_NEXT_CHUNK or MSG_DELETE_DONE.
    std::unique_ptr<RawConnection> SendCommandThatNeedsTheLock()
    {
        auto connection = Connect(first_port);
        if (GetParam() == Needs::kUploadDirectory) {
            // In one piece, so that the server reads the directory before
            // it can take the next connection.
            connection->SendBytes(RawConnection::Header(MSG_FILE_NAME, 8) + std::string("new.dat", 8) +
                                  RawConnection::Header(MSG_DEST_DIRECTORY, 4) + std::string("sub", 4) +
                                  RawConnection::Header(MSG_FILE_DATA, 3) + "abc");
        } else {
            scratch.MakeDirectory("root/a/b");
            scratch.WriteFile("root/a/b/f.txt", "f");
            const std::string path = ServerPath("a\\b\\f.txt");
            connection->Send(MSG_DELETE_FILE, static_cast<int32_t>(path.size() + 1), 0, path + '\0');
        }
        return connection;
    }

    void ExpectDone(RawConnection& connection)
    {
        if (GetParam() == Needs::kUploadDirectory) {
            EXPECT_TRUE(HeaderIs(connection.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
            ASSERT_TRUE(scratch.Exists("root/sub"));
            for (const auto& entry : std::filesystem::directory_iterator(scratch.HostPath("root/sub")))
                EXPECT_EQ("abc", ReadHostFile(entry.path().string()));
        } else {
            EXPECT_EQ(RawConnection::Header(MSG_DELETE_DONE), connection.Receive(HEADER_SIZE));
            EXPECT_FALSE(scratch.Exists("root/a"));
        }
    }

    static bool NothingArrived(RawConnection& connection)
    {
        pollfd ready = {connection.fd, POLLIN, 0};
        return poll(&ready, 1, 0) == 0;
    }

    platform::FileDescriptor lock_file;
    platform::FileLock lock;
};

TEST_P(SharedRootLockWait, OnlyTheConnectionThatNeedsTheLockWaitsForIt)
{
    auto waiting = SendCommandThatNeedsTheLock();
    auto other = Connect(first_port);
    other->Send(MSG_GET_ROOT);
    EXPECT_EQ(MSG_ROOT, other->ReceiveHeader().code);
    EXPECT_TRUE(NothingArrived(*waiting));

    lock.Release();
    ExpectDone(*waiting);
}

TEST_P(SharedRootLockWait, AfterTheWaitTheCommandGoesOnWithoutTheLock)
{
    auto waiting = SendCommandThatNeedsTheLock();
    ExpectDone(*waiting);
    EXPECT_TRUE(lock.held());
    first->Signal(SIGTERM);
    first->Wait();
    EXPECT_NE(std::string::npos, ReadHostFile(scratch.HostPath("first.txt"))
                                     .find("Going on without the lock of the shared root"));
}

INSTANTIATE_TEST_SUITE_P(Table, SharedRootLockWait,
                         ::testing::Values(Needs::kUploadDirectory, Needs::kDeleteWalk),
                         [](const ::testing::TestParamInfo<Needs>& info) {
                             return info.param == Needs::kUploadDirectory ? "UploadDirectory" : "DeleteWalk";
                         });

}  // namespace
