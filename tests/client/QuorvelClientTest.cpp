// The client library's uploads and downloads: the last chunk of an upload
// takes the completion with it; whatever the file's size and the chunk's,
// the bytes that arrive are the ones sent, and the connection stays in
// step for the next command.
#include "client/QuorvelClient.h"
#include "tests/client/FakeServer.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/StringSource.h"
#include "tests/transfer/TransferFixture.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

TEST(QuorvelClientUpload, OnlyTheLastChunkGoesOutWithoutWaitingForItsAcknowledgement)
{
    struct Case {
        size_t size;
        int32_t expected_after_first_chunk;
    };
    // A server that never acknowledges the first chunk sees the completion
    // behind it only when that chunk is the whole file.
    const Case cases[] = {{100, MSG_TRANSFER_COMPLETE}, {4096, MSG_TRANSFER_COMPLETE}, {4097, 0}, {8192, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FakeServer fake(FakeServer::Behaviour::HoldChunk);
        ASSERT_TRUE(fake.listening());
        QuorvelClient client(1);
        ASSERT_EQ(QuorvelClient::Status::Ok, client.Connect("127.0.0.1", fake.port));
        const std::string contents(c.size, 'c');
        std::string stored;
        EXPECT_EQ(QuorvelClient::Status::ConnectionError,
                  client.Upload("a.dat", "runs", 4096, StringSource(contents), stored));
        fake.Finish();
        EXPECT_EQ(c.expected_after_first_chunk, fake.after_chunk);
    }
}

class ClientTransfers : public TransferTest {};

TEST_F(ClientTransfers, EverySizeIsStoredWholeAndTheConnectionGoesOn)
{
    constexpr size_t kChunk = 4096;
    auto client = Connect();
    for (size_t size : {size_t{0}, size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk, 3 * kChunk + 7}) {
        SCOPED_TRACE(size);
        std::string contents(size, '\0');
        for (size_t i = 0; i < size; ++i)
            contents[i] = static_cast<char>('a' + i % 23);
        const std::string stored = Upload(*client, "f.dat", "sizes", contents, kChunk);
        ASSERT_FALSE(stored.empty()) << client->error_text();
        EXPECT_EQ(contents, ReadHostFile(HostPath(stored)));
    }
    std::string root;
    EXPECT_EQ(QuorvelClient::Status::Ok, client->GetRoot(root));
    EXPECT_EQ("Q:\\root\\", root);
}

// Sizes around what the client reads ahead with a reply (8 KiB) and what
// the server sends in one write with its completion (16 KiB), in small and
// large chunks, one after the other on one connection: a byte read ahead
// for one reply and handed to another, or lost, shows as wrong contents.
TEST_F(ClientTransfers, DownloadsOfEverySizeArriveWholeOnOneConnection)
{
    auto client = Connect();
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 16385, 70000, (size_t{1} << 20) + 3};
    std::vector<std::string> paths;
    for (size_t size : sizes) {
        std::string contents(size, '\0');
        for (size_t i = 0; i < size; ++i)
            contents[i] = static_cast<char>('a' + (i * 7 + size) % 23);
        const std::string name = "d" + std::to_string(size) + ".dat";
        scratch.WriteFile("root/" + name, contents);
        paths.push_back(name);
    }
    for (int32_t chunk : {4096, 65536, 1 << 20}) {
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", " + paths[i]);
            std::string received;
            ASSERT_EQ(QuorvelClient::Status::Ok, Download(*client, "Q:\\root\\" + paths[i], chunk, received))
                << client->error_text();
            EXPECT_EQ(ReadHostFile(HostPath(paths[i])), received);
        }
    }
    std::string root;
    EXPECT_EQ(QuorvelClient::Status::Ok, client->GetRoot(root));
    EXPECT_EQ("Q:\\root\\", root);
}

TEST_F(ClientTransfers, ALastChunkTheDiskCannotTakeFailsTheUploadAndKeepsNothing)
{
    scratch.MakeDirectory("root/small");
    ScratchMount small(HostPath("small"), "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";
    auto client = Connect();
    const std::string contents(200000, 'd');
    std::string stored;
    // One chunk: the completion rides behind the chunk the disk refuses.
    EXPECT_EQ(QuorvelClient::Status::ServerError,
              client->Upload("big.dat", "small", contents.size(), StringSource(contents), stored));
    EXPECT_NE(std::string::npos, client->error_text().find("System Error Code: " + std::to_string(ENOSPC)));
    EXPECT_FALSE(client->connected());
    // The refusal leaves the server before the part is deleted.
    for (int i = 0; i < 500 && !std::filesystem::is_empty(HostPath("small")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(HostPath("small")));

    auto next = Connect();
    const std::string fits(20000, 's');
    const std::string kept = Upload(*next, "after.dat", "small", fits);
    ASSERT_FALSE(kept.empty()) << next->error_text();
    EXPECT_EQ(fits, ReadHostFile(HostPath(kept)));
}

}  // namespace
