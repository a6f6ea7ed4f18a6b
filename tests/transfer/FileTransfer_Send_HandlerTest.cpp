// Downloads, spoken to a real server over loopback.
#include "tests/transfer/TransferFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// These tests mostly write message headers by hand and check the byte stream that comes back. A
// download starts with MSG_GET_FILE and goes on with MSG_NEXT_CHUNK. Each data header carries the
// length of its chunk and the bytes that were left before that chunk, and MSG_TRANSFER_COMPLETE
// follows the last byte unasked. Headers and payloads share one stream, so a test has to read a
// whole payload before it reads the next header. The >4 GiB test goes through the real client
// instead.
class DownloadTest : public TransferTest {
protected:
    // Asks for path with chunk size chunk; the first header of the answer.
    MessageHeader Request(RawConnection& client, const std::string& path, int32_t chunk)
    {
        // The length counts the terminating NUL, which is sent as part of the payload.
        client.Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), chunk, path + std::string(1, '\0'));
        return client.ReceiveHeader();
    }

    // Expects a failed open: the report twice, then the connection closes.
    std::string ExpectRefusal(RawConnection& client, const MessageHeader& first)
    {
        EXPECT_EQ(MSG_ERROR, first.code);
        // The length comes off the wire, so it is clamped at 0: a negative value cast to size_t
        // would ask for a huge read.
        std::string text = client.Receive(static_cast<size_t>(std::max(first.arg1, 0)));
        MessageHeader second = client.ReceiveHeader();
        EXPECT_TRUE(HeaderIs(second, MSG_ERROR, first.arg1));
        EXPECT_EQ(text, client.Receive(static_cast<size_t>(std::max(second.arg1, 0))));
        EXPECT_TRUE(client.ClosedByPeer());
        return text;
    }
};

TEST_F(DownloadTest, ChunkSequencesFollowTheRequestedSizes)
{
    struct Case {
        size_t size;
        std::vector<int32_t> chunks;   // the chunk size of each request
        std::vector<int32_t> lengths;  // the data length of each reply
    };
    // A chunk is cut to what is left: with 10 bytes, requests of 3, 5, 1 and 100 find 10, 7, 2 and
    // 1 left, so the last yields 1. A zero chunk moves nothing and does not complete the transfer
    // while bytes remain. An empty file still gets one data header, of length 0.
    const Case cases[] = {
        {10, {100}, {10}},
        {10, {10}, {10}},
        {12, {4, 4, 4}, {4, 4, 4}},
        {0, {4}, {0}},
        {10, {3, 5, 1, 100}, {3, 5, 1, 1}},
        {5, {0, 0, 5}, {0, 0, 5}},
    };
    for (const Case& c : cases) {
        std::string contents;
        for (size_t i = 0; i < c.size; ++i)
            contents += static_cast<char>('a' + i % 26);
        scratch.WriteFile("root/file.bin", contents);
        RawConnection client(server->port());
        client.Handshake();
        std::string received;
        int64_t left = static_cast<int64_t>(c.size);
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // Only the first round names the file. Later rounds use the comma operator to send
            // MSG_NEXT_CHUNK before reading the reply.
            MessageHeader header = i == 0 ? Request(client, "Q:\\root\\file.bin", c.chunks[i])
                                          : (client.Send(MSG_NEXT_CHUNK, c.chunks[i]), client.ReceiveHeader());
            // This must be an assertion that stops the test, because the read below relies on the
            // announced length. The remaining count is checked before this chunk is subtracted.
            ASSERT_TRUE(HeaderIs(header, MSG_FILE_DATA, c.lengths[i], static_cast<int32_t>(left))) << c.size << "/" << i;
            received += client.Receive(static_cast<size_t>(c.lengths[i]));
            left -= c.lengths[i];
        }
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0)) << c.size;
        EXPECT_EQ(contents, received);
        // An exact fit, such as 10 bytes asked for as 10, must not produce a further empty chunk
        // after the completion.
        EXPECT_TRUE(client.Silent());
    }
}

TEST_F(DownloadTest, ANegativeChunkIsAnnouncedThenFails)
{
    scratch.WriteFile("root/file.bin", "0123456789");
    RawConnection client(server->port());
    client.Handshake();
    // The header repeats -4 as the data length, with all 10 bytes still left. No payload is read,
    // since the error header comes straight after it.
    EXPECT_TRUE(HeaderIs(Request(client, "Q:\\root\\file.bin", -4), MSG_FILE_DATA, -4, 10));
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
}

TEST_F(DownloadTest, AHugeChunkOfASmallFileIsServed)
{
    scratch.WriteFile("root/file.bin", "0123456789");
    RawConnection client(server->port());
    client.Handshake();
    EXPECT_TRUE(HeaderIs(Request(client, "Q:\\root\\file.bin", 0x7FFFFFFF), MSG_FILE_DATA, 10, 10));
    EXPECT_EQ("0123456789", client.Receive(10));
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0));
}

TEST_F(DownloadTest, AMissingFileIsReportedTwiceThenTheConnectionCloses)
{
    RawConnection client(server->port());
    client.Handshake();
    std::string text = ExpectRefusal(client, Request(client, "Q:\\root\\missing.bin", 100));
    // This is a prefix match that stops at "director", so it does not pin down how the message
    // ends.
    EXPECT_EQ(0u, text.find("System Error Code: 2\n\rError Message: No such file or director")) << text;
}

TEST_F(DownloadTest, PathsOutsideTheRootAreRefused)
{
    scratch.WriteFile("secret.txt", "secret");
    // The link's own name lies inside the root while its target lies outside, so a check on the
    // spelling of the path alone would let it through.
    std::filesystem::create_symlink(scratch.HostPath("secret.txt"), HostPath("link.txt"));
    // 300 characters exceed the 255 that Linux file systems commonly allow for one name, so this
    // path inside the root fails for its length and not for its place.
    const std::string long_path = "Q:\\root\\" + std::string(300, 'a');
    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {"\\etc\\passwd", "Permission denie"},
        {"/etc/passwd", "Permission denie"},
        {"Q:\\root\\..\\secret.txt", "Permission denie"},
        {"Q:\\secret.txt", "Permission denie"},
        {"Q:\\root\\link.txt", "Permission denie"},
        {"relative.txt", "Permission denie"},
        {long_path, "File name too lon"},
    };
    for (const Case& c : cases) {
        // A refusal closes the connection, so each path needs a new one.
        RawConnection client(server->port());
        client.Handshake();
        std::string text = ExpectRefusal(client, Request(client, c.path, 100));
        EXPECT_NE(std::string::npos, text.find(c.error)) << c.path << ": " << text;
    }
    EXPECT_TRUE(server->Logged("Refused download of \\etc\\passwd"));
}

TEST_F(DownloadTest, NextChunkWithoutADownloadFailsAndCloses)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_NEXT_CHUNK, 100);
    // With no file open, an empty data header still goes out before the error.
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_FILE_DATA, 0, 0));
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
}

TEST_F(DownloadTest, ANewRequestReplacesTheOpenDownload)
{
    scratch.WriteFile("root/one.bin", "1111111111");
    scratch.WriteFile("root/two.bin", "22");
    RawConnection client(server->port());
    client.Handshake();
    EXPECT_TRUE(HeaderIs(Request(client, "Q:\\root\\one.bin", 4), MSG_FILE_DATA, 4, 10));
    // The four bytes have to be drained, or the next header would be read from the payload.
    client.Receive(4);
    // Six bytes of one.bin are still unsent here. The reply counts 2 of 2, so nothing of the old
    // download carries over.
    EXPECT_TRUE(HeaderIs(Request(client, "Q:\\root\\two.bin", 4), MSG_FILE_DATA, 2, 2));
    EXPECT_EQ("22", client.Receive(2));
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0));
}

TEST_F(DownloadTest, AFileBeingUploadedCanNeitherBeReadNorDeleted)
{
    RawConnection uploader(server->port());
    uploader.Handshake();
    // The explicit size 6 takes in the literal's NUL after the five letters.
    uploader.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
    uploader.Send(MSG_DEST_DIRECTORY, 5, 0, std::string("busy", 5));
    uploader.Send(MSG_FILE_DATA, 3, 0, "abc");
    // Waiting for this reply makes sure the chunk was taken and the file exists before the
    // directory is listed. The upload is left unfinished, so the file stays in use.
    ASSERT_TRUE(HeaderIs(uploader.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    // The name on disk is looked up because it need not be the name that was sent.
    std::string name = std::filesystem::directory_iterator(HostPath("busy"))->path().filename();

    RawConnection reader(server->port());
    reader.Handshake();
    std::string text = ExpectRefusal(reader, Request(reader, "Q:\\root\\busy\\" + name, 100));
    EXPECT_NE(std::string::npos, text.find("being used by another")) << text;

    auto deleter = Connect();
    // Ok is returned although the file stays, so only the check on disk shows that the delete did
    // nothing.
    EXPECT_EQ(QuorvelClient::Status::Ok, deleter->Delete("Q:\\root\\busy\\" + name));
    EXPECT_TRUE(std::filesystem::exists(HostPath("busy/" + name)));

    // Two readers of a stored file share it.
    scratch.WriteFile("root/shared.bin", "0123456789");
    RawConnection first(server->port()), second(server->port());
    first.Handshake();
    second.Handshake();
    EXPECT_TRUE(HeaderIs(Request(first, "Q:\\root\\shared.bin", 4), MSG_FILE_DATA, 4, 10));
    EXPECT_TRUE(HeaderIs(Request(second, "Q:\\root\\shared.bin", 4), MSG_FILE_DATA, 4, 10));
}

TEST_F(DownloadTest, FilesBeyondFourGigabytesRunToTheEnd)
{
    const uint64_t size = (uint64_t{1} << 32) + 100;
    {
        int fd = open(HostPath("big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing the data, and only the last three bytes hold a
        // marker.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0 || pwrite(fd, "end", 3, static_cast<off_t>(size - 3)) != 3) {
            close(fd);
            GTEST_SKIP() << "no room for a sparse file above 4 GiB here";
        }
        close(fd);
    }
    auto client = Connect();
    uint64_t received = 0;
    std::string tail;
    // 256 chunks of 16 MiB make 4 GiB, and one of 100 bytes follows. A size cut to 32 bits would
    // be 100 and end the download far too early.
    auto status = client->Download("Q:\\root\\big.bin", 16 << 20, [&](const char* data, size_t count) {
        received += count;
        // The marker is taken from the piece that completes the total, which must hold at least
        // three bytes.
        if (received == size)
            tail.assign(data + count - 3, 3);
        return true;
    });
    EXPECT_EQ(QuorvelClient::Status::Ok, status) << client->error_text();
    EXPECT_EQ(size, received);
    EXPECT_EQ("end", tail);
}

TEST_F(DownloadTest, AChunkOfTheLargestSizeStaysInStepWithTheStream)
{
    // Linux moves at most 0x7ffff000 bytes in one call; a chunk above that
    // must still leave whole, and the next message start where it ends.
    const uint64_t size = (uint64_t{1} << 31) + 5;
    {
        int fd = open(HostPath("huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // The marker straddles the limit of a single call: "ma" lies just below 0x7ffff000 and
        // "rk" starts at it. The result is kept so that the descriptor is closed on both paths.
        const bool made = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                          pwrite(fd, "mark", 4, 0x7ffff000 - 2) == 4 &&
                          pwrite(fd, "end", 3, static_cast<off_t>(size - 3)) == 3;
        close(fd);
        if (!made)
            GTEST_SKIP() << "no room for a sparse file of 2 GiB here";
    }
    RawConnection client(server->port());
    client.Handshake();
    const std::string path = "Q:\\root\\huge.bin";
    client.Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 0x7fffffff, path + std::string(1, '\0'));
    // The 0x80000005 bytes left do not fit a positive int32_t, so the expected field holds the
    // same 32 bits read as a negative number.
    ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_FILE_DATA, 0x7fffffff, static_cast<int32_t>(0x80000005u)));
    std::string mark;
    std::vector<char> buffer(1 << 20);
    for (uint64_t received = 0; received < 0x7fffffff;) {
        // The timeout turns a stalled server into a failure instead of a hang.
        pollfd readable = {client.fd, POLLIN, 0};
        ASSERT_EQ(1, poll(&readable, 1, 30000)) << "stalled after " << received;
        // The read is capped at the end of the chunk, so the next header stays in the socket.
        ssize_t got = recv(client.fd, buffer.data(), std::min<uint64_t>(buffer.size(), 0x7fffffff - received), 0);
        ASSERT_GT(got, 0);
        // The loop covers the overlap of this piece with the marker's four offsets, so a marker
        // split over two reads is still put together.
        for (uint64_t at = std::max<uint64_t>(received, 0x7ffff000 - 2);
             at < std::min<uint64_t>(received + static_cast<uint64_t>(got), 0x7ffff000 + 2); ++at)
            mark += buffer[at - received];
        received += static_cast<uint64_t>(got);
    }
    EXPECT_EQ("mark", mark);
    client.Send(MSG_NEXT_CHUNK, 0x7fffffff);
    // 0x80000005 minus 0x7fffffff leaves 6: three zeros from the sparse area, then "end".
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_FILE_DATA, 6, 6));
    EXPECT_EQ(std::string("\0\0\0end", 6), client.Receive(6));
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0));
}

}  // namespace

namespace {

TEST_F(DownloadTest, AReaderThatVanishesMidChunkDoesNotEndTheServer)
{
    scratch.WriteFile("root/big.bin", std::string(8 << 20, 'b'));
    for (int attempt = 0; attempt < 3; ++attempt) {
        RawConnection client(server->port());
        client.Handshake();
        const std::string path = "Q:\\root\\big.bin";
        client.Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 8 << 20, path + std::string(1, '\0'));
        // Reset at once: the server's writes then meet a dead socket.
        linger hard_close = {1, 0};
        // Lingering for zero seconds makes close drop the connection with a reset instead of an
        // orderly shutdown.
        setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &hard_close, sizeof hard_close);
        client.Close();
    }
    // A new connection that gets an answer shows that the server outlived all three resets.
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_GET_ROOT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9));
}

}  // namespace
