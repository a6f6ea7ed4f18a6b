// One client, however it behaves, never holds up the others: each attack
// runs while a fresh client does a handshake and a root query, which must
// be answered at once, not after the attacker's 30-second waits.
#include "platform/DriveTable.h"
#include "platform/ProcessLimits.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Generous on a loaded machine, and far below the 30 s an attacker could
// once make everybody wait.
constexpr int kPromptMs = 3000;

class ClientIsolation : public ::testing::Test {
protected:
    ClientIsolation()
    {
        // Both ends of a thousand connections live in this process.
        platform::RaiseOpenFileLimit();
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        server = std::make_unique<TestServer>("Q:\\root\\");
    }

    // A new client's handshake and root query, each answered promptly.
    void ExpectOthersServed()
    {
        RawConnection other(server->port());
        other.Send(MSG_HELLO);
        ASSERT_EQ(32u, other.Receive(32, kPromptMs).size());
        other.Send(MSG_GET_ROOT);
        EXPECT_TRUE(HeaderIs(other.ReceiveHeader(kPromptMs), MSG_ROOT, 9));
        EXPECT_EQ(std::string("Q:\\root\\", 9), other.Receive(9, kPromptMs).substr(0, 9));
    }

    // Sends as much of bytes as the socket takes within about half a
    // second, without ever blocking; returns how much went.
    static size_t SendWhatGoes(RawConnection& connection, const std::string& bytes)
    {
        fcntl(connection.fd, F_SETFL, fcntl(connection.fd, F_GETFL) | O_NONBLOCK);
        size_t sent = 0;
        for (int round = 0; round < 50 && sent < bytes.size(); ++round) {
            ssize_t n = send(connection.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return sent;
    }

    ScratchDirectory scratch;
    std::unique_ptr<TestServer> server;
};

TEST_F(ClientIsolation, AClientThatPipelinesRequestsAndNeverReadsHoldsUpOnlyItself)
{
    RawConnection attacker(server->port());
    attacker.Handshake();
    std::string flood;
    for (int i = 0; i < 1000000; ++i)
        flood += RawConnection::Header(5);
    size_t sent = SendWhatGoes(attacker, flood);
    // The server stopped reading once the replies it could not send piled
    // up, so most of the flood never left the client.
    EXPECT_LT(sent, flood.size());
    ExpectOthersServed();
}

TEST_F(ClientIsolation, AClientThatNeverReadsItsDownloadChunkHoldsUpOnlyItself)
{
    const int fd = open(scratch.HostPath("root/big.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(0, ftruncate(fd, 64 << 20));
    close(fd);
    RawConnection attacker(server->port());
    attacker.Handshake();
    SendText(attacker, MSG_GET_FILE, "Q:\\root\\big.dat", 64 << 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ExpectOthersServed();
}

TEST_F(ClientIsolation, AClientSilentInTheMiddleOfAMessageHoldsUpOnlyItself)
{
    RawConnection mid_header(server->port());
    mid_header.Handshake();
    mid_header.SendBytes(RawConnection::Header(MSG_GET_ROOT).substr(0, 1));

    RawConnection mid_handshake(server->port());
    mid_handshake.SendBytes(RawConnection::Header(MSG_HELLO).substr(0, 5));

    // A payload claimed at 2 GiB and trickled a byte at a time.
    RawConnection trickle(server->port());
    trickle.Handshake();
    trickle.Send(MSG_FILE_NAME, 0x7fffffff);
    for (int i = 0; i < 3; ++i) {
        trickle.SendBytes("x");
        ExpectOthersServed();
    }

    // The stalled messages are still whole once their bytes come.
    mid_header.SendBytes(RawConnection::Header(MSG_GET_ROOT).substr(1));
    EXPECT_TRUE(HeaderIs(mid_header.ReceiveHeader(kPromptMs), MSG_ROOT, 9));
}

TEST_F(ClientIsolation, TheSecondTryAtADirectoryDoesNotHoldUpOthers)
{
    // A component longer than any file system takes fails both tries.
    const std::string directory(300, 'd');
    std::vector<std::unique_ptr<RawConnection>> attackers;
    for (int i = 0; i < 5; ++i) {
        attackers.push_back(std::make_unique<RawConnection>(server->port()));
        attackers.back()->Handshake();
        SendText(*attackers.back(), MSG_FILE_NAME, "a.txt");
        SendText(*attackers.back(), MSG_DEST_DIRECTORY, directory);
    }
    const auto started = std::chrono::steady_clock::now();
    ExpectOthersServed();
    // Five retries slept one after the other on a shared thread would take 2.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500))
        << "the root query waited for a directory retry";
    for (auto& attacker : attackers)
        EXPECT_NE(std::string::npos, ReceiveErrorReply(*attacker).find("Unable to create directory"));
}

TEST_F(ClientIsolation, ThousandsOfInterleavedHalfMessagesAreEachAnsweredWhenWhole)
{
    const std::string request = RawConnection::Header(MSG_GET_ROOT);
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server->port()));
        clients.back()->Send(MSG_HELLO);
        clients.back()->SendBytes(request.substr(0, 1 + i % 15));
    }
    ExpectOthersServed();
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->SendBytes(request.substr(1 + i % 15));
    for (auto& client : clients) {
        ASSERT_EQ(32u, client->Receive(32).size());
        ASSERT_TRUE(HeaderIs(client->ReceiveHeader(), MSG_ROOT, 9));
    }
}

TEST_F(ClientIsolation, ClientsThatLeaveAbruptlyCostTheOthersNothing)
{
    scratch.WriteFile("root/file.dat", std::string(1 << 20, 'f'));
    {
        // Gone with replies unread.
        RawConnection client(server->port());
        client.Handshake();
        for (int i = 0; i < 50; ++i)
            client.Send(MSG_GET_ROOT);
    }
    {
        // Reset in the middle of a download chunk.
        RawConnection client(server->port());
        client.Handshake();
        SendText(client, MSG_GET_FILE, "Q:\\root\\file.dat", 1 << 20);
        client.Receive(100);
        linger reset = {1, 0};
        setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    {
        // Reset in the middle of an upload chunk: the partial file goes.
        RawConnection client(server->port());
        client.Handshake();
        SendText(client, MSG_FILE_NAME, "up.txt");
        SendText(client, MSG_DEST_DIRECTORY, "in");
        client.Send(MSG_FILE_DATA, 1000, 0, std::string(10, 'u'));
        ASSERT_TRUE(server->Logged("Receiving file from client"));
        linger reset = {1, 0};
        setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    {
        // Bytes after its last command, then gone.
        RawConnection client(server->port());
        client.Handshake();
        client.Send(MSG_GET_ROOT);
        client.SendBytes("trailing");
    }
    ExpectOthersServed();
    for (int i = 0; i < 200 && !DirectoryNames(scratch.HostPath("root/in")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(DirectoryNames(scratch.HostPath("root/in")).empty());
}

}  // namespace
