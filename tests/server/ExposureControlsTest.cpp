// The exposure settings at work on real connections: who may connect, how
// many, how long an idle one stays, and the transfer log's record of each
// finished operation.
#include "audit/TransferLog.h"
#include "platform/DriveTable.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/HostFile.h"
#include "tests/support/LoopServer.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// Maps drive Q to a scratch directory, so the server's root is a real directory there. The server
// starts only in Start, because each test picks its own admission settings. It is declared last
// and so destroyed first, before the log it holds a pointer to and the directory it serves.
class ExposureControls : public ::testing::Test {
protected:
    ExposureControls()
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
    }

    // An idle timeout of 0 leaves idle connections open. A server still running would be destroyed
    // only after the new one is built, so a test that starts several resets the old one first.
    void Start(const LoopAdmitting& admitting, int idle_timeout_ms = 0)
    {
        server = std::make_unique<LoopServer>("Q:\\root\\", 30000, admitting, idle_timeout_ms, &log);
    }

    static void ExpectServed(RawConnection& client)
    {
        client.Send(MSG_GET_ROOT);
        // The root "Q:\root\" is 8 characters and a zero byte. Those 9 bytes are read as well, so
        // that the next reply starts at a header.
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9));
        client.Receive(9);
    }

    ScratchDirectory scratch;
    TransferLog log{"", false};
    std::unique_ptr<LoopServer> server;
};

TEST_F(ExposureControls, AClientOutsideTheAllowListIsClosedBeforeItCanSendAndIsRecorded)
{
    LoopAdmitting admitting;
    admitting.allow_from = "192.0.2.0/24, 10.1.2.3";
    Start(admitting);
    RawConnection client(server->port());
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_TRUE(server->Logged("transfer op=refused client=127.0.0.1:"));
    EXPECT_TRUE(server->Logged("request=connect reason=not-allowed"));
    // The short wait is enough for a line that should not come: a refused client is recorded as
    // refused, not as a connection.
    EXPECT_FALSE(server->Logged("Connection from", 100));
}

TEST_F(ExposureControls, AClientOnTheAllowListIsServed)
{
    LoopAdmitting admitting;
    admitting.allow_from = "192.0.2.0/24 127.0.0.0/8";
    Start(admitting);
    RawConnection client(server->port());
    client.Handshake();
    ExpectServed(client);
}

TEST_F(ExposureControls, AConnectionBeyondALimitIsClosedAndTheOthersAreUnharmed)
{
    for (bool per_client : {false, true}) {
        LoopAdmitting admitting;
        (per_client ? admitting.max_connections_per_client : admitting.max_connections) = 2;
        Start(admitting);
        RawConnection first(server->port());
        first.Handshake();
        RawConnection second(server->port());
        second.Handshake();
        {
            RawConnection third(server->port());
            EXPECT_TRUE(third.ClosedByPeer()) << per_client;
        }
        EXPECT_TRUE(server->Logged(per_client ? "reason=max-connections-per-client" : "reason=max-connections"));
        ExpectServed(first);
        ExpectServed(second);
        // A place given back is free again.
        second.Close();
        bool admitted = false;
        // The server notices the close on its own loop, so the first
        // attempts may still find the place taken.
        for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
            // A refusal is still possible here, so the hello is sent by hand; the full 32-byte
            // version reply is the proof of a place.
            RawConnection again(server->port());
            again.Send(MSG_HELLO);
            admitted = again.Receive(32, 2000).size() == 32;
            if (!admitted)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(admitted) << per_client;
        // The old server has to be gone before the next round starts its own.
        server.reset();
    }
}

TEST_F(ExposureControls, AConnectionIdleBetweenCommandsIsClosedButNotOneInTheMiddleOfAMessage)
{
    Start(LoopAdmitting(), 300);
    RawConnection idle(server->port());
    idle.Handshake();
    ExpectServed(idle);
    EXPECT_TRUE(idle.ClosedByPeer(3000));
    EXPECT_TRUE(server->Logged("Disconnection from 127.0.0.1:"));

    // Half a header is the 30-second rule's business, not the idle limit's.
    RawConnection busy(server->port());
    busy.Handshake();
    busy.SendBytes(RawConnection::Header(MSG_GET_ROOT).substr(0, 4));
    // 900 ms is three times the idle limit, yet far below 30 seconds. The connection must stay
    // open with 4 of 16 header bytes received, and then answer normally once the rest comes.
    EXPECT_TRUE(busy.Silent(900));
    busy.SendBytes(RawConnection::Header(MSG_GET_ROOT).substr(4));
    EXPECT_TRUE(HeaderIs(busy.ReceiveHeader(), MSG_ROOT, 9));
}

TEST_F(ExposureControls, FinishedTransfersAreRecordedWithTheirOutcome)
{
    Start(LoopAdmitting());
    // 5000 bytes in chunks of 4096 make two chunks, the second of 904 bytes.
    scratch.WriteFile("root/get.dat", std::string(5000, 'g'));
    {
        RawConnection client(server->port());
        client.Handshake();
        SendText(client, MSG_FILE_NAME, "done.txt");
        SendText(client, MSG_DEST_DIRECTORY, "in");
        client.Send(MSG_FILE_DATA, 4, 0, "data");
        ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
        client.Send(MSG_TRANSFER_COMPLETE);
        MessageHeader ack = client.ReceiveHeader();
        ASSERT_EQ(MSG_COMPLETE_ACK, ack.code);
        client.Receive(static_cast<size_t>(ack.arg1));
        EXPECT_TRUE(server->Logged("transfer op=upload result=complete client=127.0.0.1:"));
        // The trailing space keeps a longer number, such as 40, from matching.
        EXPECT_TRUE(server->Logged("bytes=4 "));

        SendText(client, MSG_FILE_NAME, "dropped.txt");
        SendText(client, MSG_DEST_DIRECTORY, "in");
        // Aborted before any data was sent: name and directory alone are enough for an upload to
        // be recorded.
        client.Send(MSG_ABORT);
        ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0));
        EXPECT_TRUE(server->Logged("transfer op=upload result=aborted"));

        SendText(client, MSG_GET_FILE, "Q:\\root\\get.dat", 4096);
        ASSERT_EQ(MSG_FILE_DATA, client.ReceiveHeader().code);
        client.Receive(4096);
        client.Send(MSG_NEXT_CHUNK, 4096);
        ASSERT_EQ(MSG_FILE_DATA, client.ReceiveHeader().code);
        client.Receive(904);
        // The end of the file is announced right after the last chunk, without another request
        // from the client.
        ASSERT_EQ(MSG_TRANSFER_COMPLETE, client.ReceiveHeader().code);
        EXPECT_TRUE(server->Logged("transfer op=download result=complete client=127.0.0.1:"));
        EXPECT_TRUE(server->Logged("bytes=5000 "));

        // The block ends with this upload unfinished; closing the connection is what yields the
        // incomplete-disconnect record with its 3 bytes.
        SendText(client, MSG_FILE_NAME, "cut.txt");
        SendText(client, MSG_DEST_DIRECTORY, "in");
        client.Send(MSG_FILE_DATA, 3, 0, "cut");
        ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    }
    EXPECT_TRUE(server->Logged("transfer op=upload result=incomplete-disconnect"));
    EXPECT_TRUE(server->Logged("bytes=3 "));
}

TEST_F(ExposureControls, DeletesAndRefusalsAreRecordedWithWhatTheyRemoved)
{
    Start(LoopAdmitting());
    scratch.WriteFile("root/one.dat", "1");
    scratch.MakeDirectory("root/tree/sub");
    scratch.WriteFile("root/tree/a.dat", "a");
    scratch.WriteFile("root/tree/sub/b.dat", "b");
    RawConnection client(server->port());
    client.Handshake();
    // A failed ASSERT leaves only this lambda, not the test. MSG_DELETE_DONE comes back for
    // refused paths too, so the log lines checked after each call tell the outcomes apart.
    const auto Delete = [&client](const std::string& path) {
        SendText(client, MSG_DELETE_FILE, path);
        ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_DELETE_DONE, 0));
    };
    Delete("Q:\\root\\one.dat");
    EXPECT_TRUE(server->Logged("transfer op=delete result=complete client=127.0.0.1:"));
    Delete("Q:\\root\\tree\\");
    EXPECT_TRUE(server->Logged("transfer op=tree-delete result=complete"));
    // a.dat and sub\b.dat are the two files; tree itself counts as a directory along with sub.
    EXPECT_TRUE(server->Logged("files=2 dirs=2"));
    Delete("Q:\\elsewhere.dat");
    EXPECT_TRUE(server->Logged("request=delete reason=outside-root"));

    SendText(client, MSG_FILE_NAME, "x.txt");
    // The name alone is accepted; the refusal comes with the directory, which climbs above the
    // root.
    SendText(client, MSG_DEST_DIRECTORY, "..\\out");
    ReceiveErrorReply(client);
    EXPECT_TRUE(server->Logged("request=upload reason=outside-root"));
    // Kept last, since a failed MSG_GET_FILE can end the connection.
    SendText(client, MSG_GET_FILE, "Q:\\elsewhere.dat", 100);
    EXPECT_TRUE(server->Logged("request=download reason=outside-root"));
}

}  // namespace
