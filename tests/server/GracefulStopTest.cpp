// A stop with a grace: the listener closes at once, transfers in progress
// may finish, idle connections close, and a second stop cuts the grace.
#include "platform/DriveTable.h"
#include "settings/ProcessValues.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Runs a server with a 30-second grace over a scratch directory. The grace is a process-wide
// value, so it is set before the server starts and cleared in the destructor.
class GracefulStop : public ::testing::Test {
protected:
    GracefulStop()
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        stop_grace_seconds = 30;
        server = std::make_unique<TestServer>("Q:\\root\\");
    }
    ~GracefulStop() override
    {
        // The server is stopped explicitly, before the grace goes back to 0 and before the members
        // are destroyed.
        server.reset();
        stop_grace_seconds = 0;
    }

    // An upload with its file open and one chunk written.
    void StartUpload(RawConnection& client)
    {
        client.Handshake();
        SendText(client, MSG_FILE_NAME, "run.dat");
        SendText(client, MSG_DEST_DIRECTORY, "in");
        client.Send(MSG_FILE_DATA, 3, 0, "abc");
        // The reply shows that the server has taken the chunk, so the upload is surely in progress
        // when a test asks for the stop.
        ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    }

    static void RequestStop() { NTQuorvelSingleton::instance()->handle_control(SERVICE_CONTROL_STOP); }

    // The RawConnection constructor throws when it cannot connect; a connection that does succeed
    // is closed again on leaving the try block.
    static bool Refused(uint16_t port)
    {
        try {
            RawConnection attempt(port);
        } catch (const std::runtime_error&) {
            return true;
        }
        return false;
    }

    ScratchDirectory scratch;
    std::unique_ptr<TestServer> server;
};

TEST_F(GracefulStop, AnUploadInProgressFinishesWhileNewClientsAndIdleOnesAreTurnedAway)
{
    RawConnection uploader(server->port());
    StartUpload(uploader);
    RawConnection idle(server->port());
    idle.Handshake();

    RequestStop();
    // Checked before the port is tried, so that the stop has taken effect by then.
    EXPECT_TRUE(server->Logged("Letting transfers finish"));
    EXPECT_TRUE(Refused(server->port()));
    EXPECT_TRUE(idle.ClosedByPeer());

    // A chunk sent after the stop is still accepted and acknowledged; the stored file must hold
    // both, "abc" and "def".
    uploader.Send(MSG_FILE_DATA, 3, 0, "def");
    EXPECT_TRUE(HeaderIs(uploader.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    uploader.Send(MSG_TRANSFER_COMPLETE);
    MessageHeader ack = uploader.ReceiveHeader();
    ASSERT_EQ(MSG_COMPLETE_ACK, ack.code);
    const std::string stored = uploader.Receive(static_cast<size_t>(ack.arg1));
    EXPECT_EQ("abcdef", ReadHostFile(StoredHostPath(scratch.HostPath("root"), stored.c_str())));
    // With nothing left to finish the stop completes, well within its grace.
    EXPECT_TRUE(uploader.ClosedByPeer(5000));
    EXPECT_EQ(0, server->Stop());
}

TEST_F(GracefulStop, ASecondStopEndsTheGraceAtOnce)
{
    RawConnection uploader(server->port());
    StartUpload(uploader);
    RequestStop();
    EXPECT_TRUE(server->Logged("Letting transfers finish"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(0, server->Stop());
    // The unfinished upload could hold the server for 30 seconds, so ending within 10 means that
    // the second stop cut the grace.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(uploader.ClosedByPeer());
}

}  // namespace
