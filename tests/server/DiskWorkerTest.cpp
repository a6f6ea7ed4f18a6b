// A synced upload's flush waits for the disk on the disk worker, not on the
// event loop, whenever the loop serves other connections: they are served
// meanwhile, and the upload is acknowledged once the flush is done.
#include "platform/DriveTable.h"
#include "tests/support/HostFile.h"
#include "tests/support/LoopServer.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "util/WorkerThread.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

class DiskWorker : public ::testing::Test {
protected:
    DiskWorker()
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        worker.Start();
        server = std::make_unique<LoopServer>("Q:\\root\\", 5000, LoopAdmitting(), 0, nullptr, &worker);
    }

    // An upload of "abc" into sub, up to the completion; its reply is the
    // acknowledgement.
    std::unique_ptr<RawConnection> UploadUpToCompletion()
    {
        auto connection = std::make_unique<RawConnection>(server->port());
        connection->Handshake();
        connection->SendBytes(RawConnection::Header(MSG_FILE_NAME, 8) + std::string("new.dat", 8) +
                              RawConnection::Header(MSG_DEST_DIRECTORY, 4) + std::string("sub", 4) +
                              RawConnection::Header(MSG_FILE_DATA, 3) + "abc");
        EXPECT_TRUE(HeaderIs(connection->ReceiveHeader(), MSG_NEXT_CHUNK, 0));
        connection->Send(MSG_TRANSFER_COMPLETE);
        return connection;
    }

    // Keeps the worker busy until the promise is kept, as a slow disk would.
    std::promise<void> HoldWorker()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        EXPECT_TRUE(worker.Submit([released] { released.wait(); }));
        return release;
    }

    std::unique_ptr<RawConnection> ConnectOther()
    {
        auto other = std::make_unique<RawConnection>(server->port());
        other->Handshake();
        return other;
    }

    static bool NothingArrived(RawConnection& connection, int wait_ms)
    {
        pollfd ready = {connection.fd, POLLIN, 0};
        return poll(&ready, 1, wait_ms) == 0;
    }

    ScratchDirectory scratch;
    WorkerThread worker;
    std::unique_ptr<LoopServer> server;
};

TEST_F(DiskWorker, TheLoopServesOthersWhileAnUploadWaitsForItsFlush)
{
    std::promise<void> release = HoldWorker();
    auto other = ConnectOther();
    auto uploading = UploadUpToCompletion();
    other->Send(MSG_GET_ROOT);
    EXPECT_EQ(MSG_ROOT, other->ReceiveHeader().code);
    EXPECT_TRUE(NothingArrived(*uploading, 100));

    release.set_value();
    const MessageHeader ack = uploading->ReceiveHeader();
    EXPECT_EQ(MSG_COMPLETE_ACK, ack.code);
    const std::string stored = uploading->Receive(static_cast<size_t>(ack.arg1));
    EXPECT_EQ(0u, stored.find("sub\\new")) << stored;
    EXPECT_EQ("abc", ReadHostFile(StoredHostPath(scratch.HostPath("root"), stored.c_str())));
    // The connection goes on as before.
    uploading->Send(MSG_GET_ROOT);
    EXPECT_EQ(MSG_ROOT, uploading->ReceiveHeader().code);
}

// A paused connection reads nothing, so a client gone during the flush is
// seen once the flush is done: the acknowledgement finds no reader, the
// connection ends, the loop serves on.
TEST_F(DiskWorker, AClientGoneDuringTheFlushIsLetGoOnceTheFlushIsDone)
{
    std::promise<void> release = HoldWorker();
    auto other = ConnectOther();
    UploadUpToCompletion()->Close();
    release.set_value();
    EXPECT_TRUE(server->Logged("Disconnection from"));
    // The flushed upload stays whole under its final name.
    std::vector<std::string> stored = DirectoryNames(scratch.HostPath("root/sub"));
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("abc", ReadHostFile(scratch.HostPath("root/sub/" + stored[0])));

    auto later = ConnectOther();
    later->Send(MSG_GET_ROOT);
    EXPECT_EQ(MSG_ROOT, later->ReceiveHeader().code);
}

// Alone on its loop, a connection holds no one up: its flush stays on the
// loop rather than pay two thread wake-ups.
TEST_F(DiskWorker, AConnectionAloneOnItsLoopFlushesThere)
{
    std::promise<void> release = HoldWorker();
    auto uploading = UploadUpToCompletion();
    EXPECT_EQ(MSG_COMPLETE_ACK, uploading->ReceiveHeader().code);
    release.set_value();
}

}  // namespace
