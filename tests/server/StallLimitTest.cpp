// A wait that makes no progress for the time limit fails that connection's
// message exactly as a timed-out wait always has, with the same reports and
// replies; here the limit is a fraction of a second.
#include "platform/DriveTable.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/HostFile.h"
#include "tests/support/LoopServer.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Tests that expect a close wait up to 3000 ms, ten times this limit, to leave room for a slow
// machine.
constexpr int kLimitMs = 300;

// The server is declared after the scratch directory, so it is destroyed before the directory it
// serves.
class StallLimit : public ::testing::Test {
protected:
    StallLimit()
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        server = std::make_unique<LoopServer>("Q:\\root\\", kLimitMs);
    }

    ScratchDirectory scratch;
    std::unique_ptr<LoopServer> server;
};

TEST_F(StallLimit, AHeaderThatStopsComingEndsTheConnectionWithoutReply)
{
    RawConnection client(server->port());
    client.Handshake();
    // 6 of 16 bytes: the header has begun, so the limit applies to the rest.
    client.SendBytes(RawConnection::Header(MSG_GET_ROOT).substr(0, 6));
    EXPECT_TRUE(client.ClosedByPeer(3000));
}

TEST_F(StallLimit, AHandshakeThatStopsComingRefusesTheClient)
{
    RawConnection client(server->port());
    client.SendBytes(RawConnection::Header(MSG_HELLO).substr(0, 6));
    EXPECT_TRUE(client.ClosedByPeer(3000));
    // A stall before the handshake is complete is logged as an invalid client.
    EXPECT_TRUE(server->Logged("Invalid client found at 127.0.0.1:"));
}

TEST_F(StallLimit, AnIdleConnectionBetweenCommandsIsNeverTimedOut)
{
    RawConnection client(server->port());
    client.Handshake();
    // Three times the limit passes with nothing sent. The limit runs only once a message has
    // begun, so the connection still answers afterwards.
    EXPECT_TRUE(client.Silent(3 * kLimitMs));
    client.Send(MSG_GET_ROOT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9));
}

TEST_F(StallLimit, AChunkThatStopsComingAbortsTheUploadAndTheConnectionGoesOn)
{
    RawConnection client(server->port());
    client.Handshake();
    SendText(client, MSG_FILE_NAME, "up.txt");
    SendText(client, MSG_DEST_DIRECTORY, "in");
    // Announces 100 bytes and sends 10, so the server waits for 90 that never come.
    client.Send(MSG_FILE_DATA, 100, 0, std::string(10, 'u'));

    // The abort, then the report of the time-out as the error reply.
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0));
    const std::string reply = ReceiveErrorReply(client);
    // 62 is ETIME on Linux. Finding the text at position 0 means that the reply starts with it;
    // more may follow.
    EXPECT_EQ(0u, reply.find("System Error Code: 62\n\rError Message: Timer expired")) << reply;
    // The aborted upload must leave no partial file behind.
    EXPECT_TRUE(DirectoryNames(scratch.HostPath("root/in")).empty());

    // What comes next is read as a header again.
    client.Send(MSG_GET_ROOT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9));
}

TEST_F(StallLimit, PayloadsThatStopComingFailTheirCommands)
{
    RawConnection client(server->port());
    client.Handshake();
    // 50 bytes announced, 7 sent. The reply to a delete is the same when it fails, and the
    // connection stays usable for the next command.
    client.Send(MSG_DELETE_FILE, 50, 0, "Q:\\root");
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_DELETE_DONE, 0));

    client.Send(MSG_DEST_DIRECTORY, 50, 0, "abc");
    EXPECT_EQ(0u, ReceiveErrorReply(client).find("System Error Code: 62\n\r"));

    // Comes last because a failed download, unlike the two commands before it, ends the
    // connection.
    client.Send(MSG_GET_FILE, 50, 4096, "Q:\\root");
    ReceiveErrorReply(client);
    EXPECT_TRUE(client.ClosedByPeer(3000));
}

TEST_F(StallLimit, OutputTheClientStopsTakingEndsTheConnection)
{
    const int fd = open(scratch.HostPath("root/big.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    // Sets the size to 64 MiB without writing any data, so the test needs neither the time nor the
    // disk space.
    ASSERT_EQ(0, ftruncate(fd, 64 << 20));
    close(fd);
    RawConnection client(server->port());
    client.Handshake();
    // Asks for the whole file as one chunk and then never reads. Once the socket buffers are full,
    // the server's send makes no progress and runs into the limit.
    SendText(client, MSG_GET_FILE, "Q:\\root\\big.dat", 64 << 20);
    EXPECT_TRUE(server->Logged("SendData failed."));
    EXPECT_TRUE(server->Logged("Disconnection from 127.0.0.1:"));
}

}  // namespace
