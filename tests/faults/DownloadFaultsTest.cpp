// Downloads whose file changes under them on the server's disk.
#include "tests/faults/FaultSupport.h"
#include "tests/transfer/TransferFixture.h"

#include <unistd.h>

namespace {

class DownloadFaults : public TransferTest {
protected:
    DownloadFaults()
    {
        // The period of 23 does not divide the chunk size: 16384 % 23 is 8, so the second chunk
        // starts with 'i' where the first starts with 'a'. A chunk repeated or sent out of order
        // therefore fails the comparison.
        for (size_t i = 0; i < original.size(); ++i)
            original[i] = static_cast<char>('a' + i % 23);
        scratch.WriteFile("root/file.dat", original);
    }

    // Asks for file.dat in 16 KiB chunks and takes the first one.
    void StartDownload(RawConnection& connection)
    {
        connection.Handshake();
        SendText(connection, MSG_GET_FILE, "Q:\\root\\file.dat", kChunk);
        // The last number counts the bytes still to come, this chunk included.
        ASSERT_TRUE(HeaderIs(connection.ReceiveHeader(), MSG_FILE_DATA, kChunk, 65536));
        ASSERT_EQ(original.substr(0, kChunk), connection.Receive(kChunk));
    }

    static constexpr int32_t kChunk = 16384;
    std::string original = std::string(65536, '\0');
};

TEST_F(DownloadFaults, AFileThatShrinksEndsTheDownloadWithTheErrorReplyAndIsLeftAlone)
{
    RawConnection connection(server->port());
    StartDownload(connection);
    // The cut falls inside the second chunk, which covers bytes 16384 to 32767, so only 3616 of
    // its bytes remain.
    ASSERT_EQ(0, truncate(HostPath("file.dat").c_str(), 20000));

    connection.Send(MSG_NEXT_CHUNK, kChunk);
    // The header of the chunk is out before the short read shows.
    EXPECT_TRUE(HeaderIs(connection.ReceiveHeader(), MSG_FILE_DATA, kChunk, 65536 - kChunk));
    // The error header is read where the chunk's data would have begun, so none of the remaining
    // 3616 bytes come first.
    EXPECT_EQ(MSG_ERROR, connection.ReceiveHeader().code);
    EXPECT_TRUE(connection.ClosedByPeer());
    EXPECT_EQ(original.substr(0, 20000), ReadHostFile(HostPath("file.dat")));

    // A fresh connection shows that only the failed one was ended.
    RawConnection next(server->port());
    next.Handshake();
    next.Send(MSG_GET_ROOT);
    EXPECT_EQ(MSG_ROOT, next.ReceiveHeader().code);
}

TEST_F(DownloadFaults, AFileRemovedFromTheDiskIsStillSentWhole)
{
    RawConnection connection(server->port());
    StartDownload(connection);
    // Unlinking removes just the name; the data lives on while the server holds the file open.
    ASSERT_EQ(0, unlink(HostPath("file.dat").c_str()));

    std::string received = original.substr(0, kChunk);
    // Three rounds, with 49152, 32768 and 16384 bytes left.
    for (int32_t left = 65536 - kChunk; left > 0; left -= kChunk) {
        connection.Send(MSG_NEXT_CHUNK, kChunk);
        ASSERT_TRUE(HeaderIs(connection.ReceiveHeader(), MSG_FILE_DATA, kChunk, left));
        received += connection.Receive(kChunk);
    }
    // The completion message follows the last chunk without another request.
    EXPECT_TRUE(HeaderIs(connection.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0));
    EXPECT_EQ(original, received);
    EXPECT_FALSE(scratch.Exists("root/file.dat"));
}

}  // namespace
