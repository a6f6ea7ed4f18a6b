// Uploads that meet a fault on the server's side or lose their client: the
// client gets the error reply, no partial file is left, the server goes on.
// Each runs as the server is by default, and again with AtomicUploads and
// SyncOnComplete on.
#include "tests/faults/FaultSupport.h"
#include "tests/transfer/TransferFixture.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

namespace {

OperationSettings SettingsFor(bool atomic_and_synced)
{
    OperationSettings settings;
    settings.atomic_uploads = atomic_and_synced;
    settings.sync_on_complete = atomic_and_synced;
    return settings;
}

class UploadFaults : public TransferTest, public ::testing::WithParamInterface<bool> {
protected:
    // GetParam is static, so it can be used here although the WithParamInterface base is
    // constructed after TransferTest.
    UploadFaults() : TransferTest(SettingsFor(GetParam())) {}

    // Counts regular files at any depth, dot names included, so a partial file under a hidden name
    // is counted too. The iterator throws when the directory does not exist, so callers must be
    // sure that it does.
    size_t FilesIn(const std::string& relative) const
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(HostPath(relative)))
            count += entry.is_regular_file();
        return count;
    }

    // The connection still answers: a root query gets the root.
    static void ExpectStillServing(RawConnection& connection)
    {
        connection.Send(MSG_GET_ROOT);
        EXPECT_EQ(MSG_ROOT, connection.ReceiveHeader().code);
        // Nine bytes are the eight characters of the root and its terminating zero.
        EXPECT_EQ(std::string("Q:\\root\\") + '\0', connection.Receive(9));
    }
};

TEST_P(UploadFaults, DiskFullAbortsTheUploadWithTheErrorReplyAndDeletesThePart)
{
    scratch.MakeDirectory("root/small");
    // At most four chunks of 16384 bytes fit into 64 KiB, so the fifth must fail at the latest.
    ScratchMount small(HostPath("small"), "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";
    {
        RawConnection connection(server->port());
        connection.Handshake();
        SendText(connection, MSG_FILE_NAME, "big.dat");
        SendText(connection, MSG_DEST_DIRECTORY, "small");
        const std::string chunk(16384, 'd');
        MessageHeader reply;
        int chunks = 0;
        do {
            // Bounds the loop should the mount not limit anything: 64 chunks of 16 KiB make 1 MiB.
            ASSERT_LT(chunks++, 64) << "a 64 KiB file system took 1 MiB";
            connection.Send(MSG_FILE_DATA, static_cast<int32_t>(chunk.size()), 0, chunk);
            reply = connection.ReceiveHeader();
        } while (reply.code == MSG_NEXT_CHUNK);

        ASSERT_EQ(MSG_ERROR, reply.code);
        const std::string full = "System Error Code: " + std::to_string(ENOSPC);
        // The text has to be read off before the next header, as both travel in the same stream.
        // The failed write is answered by this error, then the abort acknowledgement, then a
        // second error with the same code.
        EXPECT_NE(std::string::npos, connection.Receive(static_cast<size_t>(reply.arg1)).find(full));
        EXPECT_TRUE(HeaderIs(connection.ReceiveHeader(), MSG_ABORT_ACK, 0));
        EXPECT_NE(std::string::npos, ReceiveErrorReply(connection).find(full));
        // Checked without waiting: the part must already be gone when the last reply arrives.
        EXPECT_EQ(0u, FilesIn("small"));
        ExpectStillServing(connection);
    }
    // The space the aborted upload held is free again.
    auto client = Connect();
    // Large enough to fail if the aborted part still filled the file system.
    const std::string contents(20000, 's');
    const std::string stored = Upload(*client, "after.dat", "small", contents);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(contents, ReadHostFile(HostPath(stored)));
}

TEST_P(UploadFaults, ADestinationWithoutWritePermissionIsRefusedWithTheErrorReply)
{
    scratch.MakeDirectory("root/locked");
    // Permission bits do not stop root, a read-only file system does.
    std::unique_ptr<ScratchMount> read_only;
    // The two ways of refusing the write give different codes, EROFS from the mount and EACCES
    // from the mode bits, and the expected text below follows the same choice.
    if (getuid() == 0) {
        read_only = std::make_unique<ScratchMount>(HostPath("locked"), "size=64k", MS_RDONLY);
        if (!read_only->mounted())
            GTEST_SKIP() << "running as root without permission to mount a tmpfs";
    } else {
        ASSERT_EQ(0, chmod(HostPath("locked").c_str(), 0555));
    }
    const std::string denied = "System Error Code: " + std::to_string(getuid() == 0 ? EROFS : EACCES);
    {
        RawConnection connection(server->port());
        connection.Handshake();
        SendText(connection, MSG_FILE_NAME, "a.dat");
        SendText(connection, MSG_DEST_DIRECTORY, "locked");
        // The refusal answers the directory message, before any file data is sent.
        std::string text = ReceiveErrorReply(connection);
        EXPECT_NE(std::string::npos, text.find(denied)) << text;
        EXPECT_NE(std::string::npos, text.find("Q:\\root\\locked\\a")) << text;

        // Same connection, but now the folder itself has to be created, so the failure comes a
        // step earlier and has its own text. The file name is sent anew for this second attempt.
        SendText(connection, MSG_FILE_NAME, "a.dat");
        SendText(connection, MSG_DEST_DIRECTORY, "locked\\deeper");
        text = ReceiveErrorReply(connection);
        EXPECT_NE(std::string::npos, text.find("Unable to create directory")) << text;
        EXPECT_NE(std::string::npos, text.find(denied)) << text;
        ExpectStillServing(connection);
    }
    EXPECT_TRUE(std::filesystem::is_empty(HostPath("locked")));
    // As root this meets the read-only mount and changes nothing, so the result is not checked.
    chmod(HostPath("locked").c_str(), 0755);
}

TEST_P(UploadFaults, AClientKilledInTheMiddleOfAChunkLeavesNoPartialFile)
{
    // Everything the child sends is prepared before the fork: the child of a
    // threaded process may only make system calls.
    const std::string messages = RawConnection::Header(MSG_HELLO) +
                                 RawConnection::Header(MSG_FILE_NAME, 11) + std::string("killed.dat") + '\0' +
                                 RawConnection::Header(MSG_DEST_DIRECTORY, 2) + std::string("k") + '\0' +
                                 RawConnection::Header(MSG_FILE_DATA, 65536) + std::string(1000, 'x');
    // Connected before the kill and used only after it, to show that a connection open all along
    // survives the loss of another client.
    RawConnection probe(server->port());
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The child leaves through _exit so that it runs none of the parent's exit handlers or
        // test teardown.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            write(fd, messages.data(), messages.size()) != static_cast<ssize_t>(messages.size()))
            _exit(1);
        if (write(ready[1], "r", 1) != 1)
            _exit(1);
        // Keeps the socket open with 1000 of the announced 65536 bytes sent, so the server stays
        // waiting until the kill.
        for (;;)
            pause();
    }
    // With the parent's write end closed, a child that exits early makes the read below return 0
    // instead of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    // The file is made when the directory message is handled; the server is
    // then inside the chunk, waiting for the rest of it.
    for (int i = 0; i < 500 && !(std::filesystem::exists(HostPath("k")) && FilesIn("k") == 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(1u, FilesIn("k"));

    // The kernel closes the child's socket when it dies, which is how the server learns of the
    // loss. waitpid then reaps the process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The server cleans up in its own time, so this polls for up to about five seconds (500 times
    // 10 ms).
    for (int i = 0; i < 500 && FilesIn("k") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(0u, FilesIn("k"));
    probe.Handshake();
    ExpectStillServing(probe);
}

// Runs each test with false and then true, and names the runs so that a failure tells which
// settings were on.
INSTANTIATE_TEST_SUITE_P(Settings, UploadFaults, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "AtomicAndSynced" : "Default");
});

}  // namespace
