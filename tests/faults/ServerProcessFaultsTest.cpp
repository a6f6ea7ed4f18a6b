// The quorvel program under faults of its own process: a file-size limit,
// and SIGKILL in the middle of a stream of uploads (also with AtomicUploads
// and SyncOnComplete on).
#include "client/QuorvelClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConsoleServer.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/StringSource.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace {

class ServerProcessFaults : public ::testing::Test {
protected:
    ServerProcessFaults() { scratch.MakeDirectory("root"); }

    // The server in console mode; with a descriptor limit, started through
    // prlimit so that the limit holds for the server alone. A server started
    // again takes the same port: connections of the one before may still be
    // in TIME_WAIT there, which must not keep it from listening.
    std::unique_ptr<ChildProcess> Start(int descriptor_limit = 0, const std::string& stderr_file = "")
    {
        std::string program = QUORVEL_BINARY;
        std::vector<std::string> arguments{"-d", "-p", std::to_string(port), "-f", scratch.HostPath("root")};
        if (descriptor_limit > 0) {
            const std::string limit = std::to_string(descriptor_limit);
            arguments.insert(arguments.begin(), {"--nofile=" + limit + ":" + limit, program});
            program = "/usr/bin/prlimit";
        }
        return StartConsoleServer(program, arguments, static_cast<uint16_t>(port), registry,
                                  stderr_file.empty() ? scratch.HostPath("stderr.txt") : stderr_file, scratch.path());
    }

    static QuorvelClient::Status Upload(QuorvelClient& client, const std::string& directory,
                                        const std::string& contents, std::string& stored)
    {
        return client.Upload("f.dat", directory, 8192, StringSource(contents), stored);
    }

    // The host file of a path below the root as the server reports it.
    std::string ReadStored(const std::string& relative) const
    {
        return ReadHostFile(StoredHostPath(scratch.HostPath("root"), relative));
    }

    // Settings for the servers started from now on.
    void UseSettings(const std::string& values)
    {
        registry = scratch.HostPath("registry.reg");
        scratch.WriteFile("registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\"
                                          "Velmora File Server\\QuorvelMgr]\r\n" + values);
    }

    // A stream of uploads of random sizes and bytes over one connection,
    // the server killed with SIGKILL in the middle of it: every upload that
    // was acknowledged is whole, and so is the last of them after a start
    // again. attempted gets every upload begun, acknowledged or not.
    struct Stored {
        std::string path;
        std::string contents;
    };
    void KillDuringUploads(std::vector<Stored>& acknowledged, std::vector<std::string>& attempted)
    {
        auto server = Start();
        std::atomic<int> count{0};
        std::thread uploads([&] {
            QuorvelClient client(10);
            if (client.Connect("127.0.0.1", port) != QuorvelClient::Status::Ok)
                return;
            std::mt19937 random(7);
            // Bounded: the kill comes long before the last of these.
            for (int i = 0; i < 5000; ++i) {
                std::string contents(1 + random() % 100000, '\0');
                for (char& c : contents)
                    c = static_cast<char>(random());
                attempted.push_back(contents);
                std::string stored;
                if (Upload(client, i % 2 ? "stream" : "", contents, stored) != QuorvelClient::Status::Ok)
                    return;
                acknowledged.push_back({stored, contents});
                ++count;
            }
        });
        for (int i = 0; i < 1000 && count < 40; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server->Signal(SIGKILL);
        EXPECT_EQ(128 + SIGKILL, server->Wait());
        uploads.join();

        ASSERT_GE(acknowledged.size(), 40u);
        for (const Stored& file : acknowledged)
            EXPECT_EQ(file.contents, ReadStored(file.path)) << file.path;

        auto again = Start();
        QuorvelClient client(10);
        ASSERT_EQ(QuorvelClient::Status::Ok, client.Connect("127.0.0.1", port));
        std::string downloaded;
        ASSERT_EQ(QuorvelClient::Status::Ok,
                  client.Download("\\" + scratch.HostPath("root").substr(1) + "\\" + acknowledged.back().path, 65536,
                                  [&](const char* data, size_t size) {
                                      downloaded.append(data, size);
                                      return true;
                                  }));
        EXPECT_EQ(acknowledged.back().contents, downloaded);
    }

    ScratchDirectory scratch;
    uint16_t port = TestServer::FreePort();
    std::string registry = scratch.HostPath("no-registry.reg");
};

TEST_F(ServerProcessFaults, TheFileSizeLimitFailsTheUploadWithTheErrorReplyAndTheServerGoesOn)
{
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    rlimit limited = saved;
    limited.rlim_cur = 65536;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    auto server = Start();  // inherits the limit
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));

    QuorvelClient client(10);
    ASSERT_EQ(QuorvelClient::Status::Ok, client.Connect("127.0.0.1", port));
    std::string stored;
    EXPECT_EQ(QuorvelClient::Status::ServerError, Upload(client, "big", std::string(200000, 'b'), stored));
    EXPECT_NE(std::string::npos, client.error_text().find("System Error Code: " + std::to_string(EFBIG))) << client.error_text();
    EXPECT_EQ(-1, server->Wait(0)) << "the server ended: " << server->Stderr();
    EXPECT_TRUE(std::filesystem::is_empty(scratch.HostPath("root/big")));

    QuorvelClient next(10);
    ASSERT_EQ(QuorvelClient::Status::Ok, next.Connect("127.0.0.1", port));
    EXPECT_EQ(QuorvelClient::Status::Ok, Upload(next, "small", std::string(1000, 's'), stored));
    EXPECT_EQ(std::string(1000, 's'), ReadStored(stored));
}

TEST_F(ServerProcessFaults, EveryAcknowledgedUploadIsWholeAfterSigkill)
{
    std::vector<Stored> acknowledged;
    std::vector<std::string> attempted;
    KillDuringUploads(acknowledged, attempted);
}

// With the uploads atomic, no final name holds a partial file even for the
// upload cut off by the kill: every file that is not hidden is whole.
TEST_F(ServerProcessFaults, AfterSigkillEveryFinalNameHoldsAWholeUploadWhenAtomicAndSynced)
{
    UseSettings("\"AtomicUploads\"=\"1\"\r\n\"SyncOnComplete\"=\"1\"\r\n");
    std::vector<Stored> acknowledged;
    std::vector<std::string> attempted;
    KillDuringUploads(acknowledged, attempted);

    size_t final_names = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.HostPath("root"))) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name[0] == '.')
            continue;
        ++final_names;
        const std::string contents = ReadHostFile(entry.path().string());
        EXPECT_NE(attempted.end(), std::find(attempted.begin(), attempted.end(), contents)) << entry.path();
    }
    EXPECT_GE(final_names, acknowledged.size());
    EXPECT_LE(final_names, acknowledged.size() + 1);
}

TEST_F(ServerProcessFaults, OutOfDescriptorsTheServerKeepsItsClientsAndAcceptsAgainOnceTheyLeave)
{
    auto server = Start(48);
    RawConnection first(port);
    first.Handshake();

    // Far more connections than the server has descriptors for: the ones
    // it cannot take are closed, not left hanging, and it keeps listening.
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<RawConnection>(port));
        flood.back()->Send(MSG_HELLO);
    }
    first.Send(MSG_GET_ROOT);
    EXPECT_EQ(MSG_ROOT, first.ReceiveHeader().code);
    EXPECT_TRUE(server->WaitForStderr("Too many open files"));

    flood.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) {
        RawConnection again(port);
        again.Handshake();
        again.Send(MSG_GET_ROOT);
        EXPECT_EQ(MSG_ROOT, again.ReceiveHeader().code);
    }
}

TEST_F(ServerProcessFaults, ALogWhoseReaderHasGoneDoesNotEndTheServer)
{
    const std::string fifo = scratch.HostPath("log.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A reader for the server to open its standard error against.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto server = Start(0, fifo);
    close(reader);

    for (int i = 0; i < 3; ++i) {
        RawConnection client(port);
        client.Handshake();
        client.Send(MSG_GET_ROOT);
        EXPECT_EQ(MSG_ROOT, client.ReceiveHeader().code);
    }
    EXPECT_EQ(-1, server->Wait(100)) << "the server ended";
}

}  // namespace
