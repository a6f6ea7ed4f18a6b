// Clients on several event loops upload, download and delete at the same
// moment. What the loops share (the share-mode table, the log, directories
// that two uploads make at once) must hold: every file comes back whole,
// and the server stops cleanly with transfers in flight on every loop.
// scripts/tsan-stop-path runs these under ThreadSanitizer.
#include "settings/ProcessValues.h"
#include "tests/transfer/TransferFixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// More loops than this machine may have cores, so that clients always meet
// on different threads.
constexpr int kLoops = 4;
constexpr int kClients = 8;
constexpr int kRounds = 12;

class ConcurrentTransfers : public TransferTest {
protected:
    // Runs before the fixture makes its server, which starts with it.
    static void SetUpTestSuite() { loop_threads = kLoops; }
    static void TearDownTestSuite() { loop_threads = 0; }

    // Each client's own contents, differing in length and bytes.
    static std::string Contents(int client, int round)
    {
        std::string contents(20000 + 997 * client + 31 * round, static_cast<char>('a' + client));
        return contents + "#" + std::to_string(client) + "/" + std::to_string(round);
    }

    // Runs body(client number) on kClients threads at once; returns what
    // each reported ("" for nothing wrong).
    static std::vector<std::string> RunClients(const std::function<std::string(int)>& body)
    {
        std::vector<std::string> reports(kClients);
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] { reports[static_cast<size_t>(i)] = body(i); });
        for (std::thread& thread : threads)
            thread.join();
        return reports;
    }
};

TEST_F(ConcurrentTransfers, ClientsOnSeveralLoopsUploadDownloadAndDeleteAtOnce)
{
    const std::string common(300000, 'c');
    scratch.WriteFile("root/common.dat", common);
    // The deletes' upward walks stop at these, so that no client's delete
    // takes away a directory another client is uploading into.
    scratch.MakeDirectory("root/shared");
    scratch.MakeDirectory("root/shared/sub");
    scratch.WriteFile("root/shared/sub/keep.txt", "k");
    auto keeper = Connect();
    ASSERT_FALSE(Upload(*keeper, "keep.txt", "", "k").empty());

    auto reports = RunClients([&](int id) -> std::string {
        QuorvelClient client(10);
        if (client.Connect("127.0.0.1", server->port()) != QuorvelClient::Status::Ok)
            return "connect: " + client.error_text();
        for (int round = 0; round < kRounds; ++round) {
            const std::string contents = Contents(id, round);
            // The dated directory and a named one, each made by several
            // clients at the same moment.
            const std::string directory = round % 2 == 0 ? "" : "shared\\sub";
            std::string stored;
            if (client.Upload("c.dat", directory, 4096 + 512 * id, StringSource(contents), stored) !=
                QuorvelClient::Status::Ok)
                return "upload " + std::to_string(round) + ": " + client.error_text();
            std::string back;
            if (Download(client, "Q:\\root\\" + stored, 3000 + id, back) != QuorvelClient::Status::Ok ||
                back != contents)
                return "download of " + stored + ": " + client.error_text();
            if (Download(client, "Q:\\root\\common.dat", 8192, back) != QuorvelClient::Status::Ok || back != common)
                return "download of common.dat: " + client.error_text();
            if (client.Delete("Q:\\root\\" + stored) != QuorvelClient::Status::Ok)
                return "delete of " + stored + ": " + client.error_text();
            if (std::filesystem::exists(HostPath(stored)))
                return stored + " is still there after its delete";
        }
        std::string root;
        if (client.GetRoot(root) != QuorvelClient::Status::Ok || root != "Q:\\root\\")
            return "root query: " + client.error_text();
        return "";
    });
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ("", reports[static_cast<size_t>(i)]) << "client " << i;
    EXPECT_EQ(common, ReadHostFile(HostPath("common.dat")));
    EXPECT_GT(server->ThreadsThatLogged("Connection from"), 1u) << "every client was served by one loop";
}

TEST_F(ConcurrentTransfers, StoppingWithTransfersInFlightOnEveryLoopEndsThemAll)
{
    const std::string common(1 << 20, 'c');
    scratch.WriteFile("root/common.dat", common);
    std::atomic<int> clients_connected{0};
    std::thread stopper([&] {
        while (clients_connected.load() < kClients)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(0, server->Stop());
    });
    auto reports = RunClients([&](int id) -> std::string {
        QuorvelClient client(10);
        const bool connected = client.Connect("127.0.0.1", server->port()) == QuorvelClient::Status::Ok;
        ++clients_connected;
        if (!connected)
            return "connect: " + client.error_text();
        std::string back;
        // Small chunks keep every transfer in flight until the stop ends it.
        for (int round = 0;; ++round) {
            std::string stored;
            bool ok = id % 2 == 0 ? client.Upload("s.dat", "stop", 1024, StringSource(Contents(id, round)), stored) ==
                                        QuorvelClient::Status::Ok
                                  : Download(client, "Q:\\root\\common.dat", 1024, back) == QuorvelClient::Status::Ok;
            if (!ok)
                return client.connected() ? "the transfer failed but the connection stayed: " + client.error_text()
                                          : "";
        }
    });
    stopper.join();
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ("", reports[static_cast<size_t>(i)]) << "client " << i;
    EXPECT_TRUE(server->Logged("Shutting down"));
}

}  // namespace
