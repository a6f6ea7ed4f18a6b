// A directory of the root and a link out of it trade places again and
// again (renameat2 with RENAME_EXCHANGE) while a client downloads, deletes
// and tree-deletes through the directory's name. Whenever the name is the
// link the request must fail; no request may ever reach the outside.
// Each kind runs for a bounded time; the escapes are counted and printed.
#include "tests/transfer/TransferFixture.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr auto kRaceTime = std::chrono::milliseconds(1200);

// What one request reached.
enum class Reached { Nothing, Inside, Outside };

struct Tally {
    int requests = 0;
    int inside = 0;
    int escapes = 0;
};

// Writes a file of the given contents into the directory open as directory.
void WriteAt(int directory, const char* name, const std::string& contents)
{
    const int file = openat(directory, name, O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(contents.size()), write(file, contents.data(), contents.size()));
    close(file);
}

// root/d is a directory with f.txt and the tree t/; root/l leads to
// outside/, which holds the same names. The test keeps descriptors of both
// real directories, so it can put back what a request removed whatever
// their names are at the moment.
class RootRaceTest : public TransferTest {
protected:
    RootRaceTest()
    {
        scratch.MakeDirectory("root/d");
        scratch.MakeDirectory("outside");
        EXPECT_EQ(0, symlink("../outside", HostPath("l").c_str()));
        inside = open(HostPath("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        outside = open(scratch.HostPath("outside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int directory : {inside, outside}) {
            const char* contents = directory == inside ? "inside" : "outside";
            WriteAt(directory, "f.txt", contents);
            // Something besides f.txt keeps the directory from being emptied.
            WriteAt(directory, "keep", contents);
            RestoreTree(directory);
        }
    }

    ~RootRaceTest() override
    {
        StopSwapping();
        close(inside);
        close(outside);
    }

    static void RestoreTree(int directory)
    {
        mkdirat(directory, "t", 0755);
        const int tree = openat(directory, "t", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(tree, 0);
        WriteAt(tree, "x", "x");
        close(tree);
    }

    static bool Has(int directory, const char* name)
    {
        struct stat status;
        return fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    }

    void StartSwapping()
    {
        const std::string directory = HostPath("d"), link = HostPath("l");
        swapper = std::thread([this, directory, link] {
            while (!stop)
                renameat2(AT_FDCWD, directory.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
    }

    void StopSwapping()
    {
        stop = true;
        if (swapper.joinable())
            swapper.join();
    }

    // Runs request over and over for the race time.
    template <typename Request>
    static Tally Race(Request request)
    {
        Tally tally;
        const auto end = std::chrono::steady_clock::now() + kRaceTime;
        while (std::chrono::steady_clock::now() < end) {
            ++tally.requests;
            const Reached reached = request();
            tally.inside += reached == Reached::Inside;
            tally.escapes += reached == Reached::Outside;
        }
        return tally;
    }

    Tally RaceDownloads()
    {
        const std::string path = "Q:\\root\\d\\f.txt";
        std::unique_ptr<RawConnection> client;
        return Race([&] {
            if (!client) {
                client = std::make_unique<RawConnection>(server->port());
                client->Handshake();
            }
            client->Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 64, path + std::string(1, '\0'));
            MessageHeader reply = client->ReceiveHeader();
            if (reply.code != MSG_FILE_DATA) {
                // A refused download ends the connection.
                client.reset();
                return Reached::Nothing;
            }
            const std::string contents = client->Receive(static_cast<size_t>(reply.arg1));
            client->ReceiveHeader();
            return contents == "outside" ? Reached::Outside : Reached::Inside;
        });
    }

    // Deletes path through d; an escape is the outside losing name.
    Tally RaceDeletes(const std::string& path, const char* name, bool tree)
    {
        RawConnection client(server->port());
        client.Handshake();
        return Race([&] {
            client.Send(MSG_DELETE_FILE, static_cast<int32_t>(path.size() + 1), 0, path + std::string(1, '\0'));
            EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_DELETE_DONE, 0));
            const Reached reached =
                !Has(outside, name) ? Reached::Outside : !Has(inside, name) ? Reached::Inside : Reached::Nothing;
            for (int directory : {inside, outside}) {
                if (!Has(directory, name)) {
                    if (tree)
                        RestoreTree(directory);
                    else
                        WriteAt(directory, name, directory == inside ? "inside" : "outside");
                }
            }
            return reached;
        });
    }

    int inside = -1;
    int outside = -1;
    std::atomic<bool> stop{false};
    std::thread swapper;
};

TEST_F(RootRaceTest, NoRequestReachesOutsideWhileADirectoryAndALinkOutTradePlaces)
{
    StartSwapping();
    const Tally downloads = RaceDownloads();
    const Tally deletes = RaceDeletes("Q:\\root\\d\\f.txt", "f.txt", false);
    const Tally trees = RaceDeletes("Q:\\root\\d\\t\\", "t", true);
    StopSwapping();

    std::printf("escapes: %d of %d downloads, %d of %d deletes, %d of %d tree deletes\n", downloads.escapes,
                downloads.requests, deletes.escapes, deletes.requests, trees.escapes, trees.requests);
    std::printf("reached inside: %d downloads, %d deletes, %d tree deletes\n", downloads.inside, deletes.inside,
                trees.inside);
    EXPECT_EQ(0, downloads.escapes);
    EXPECT_EQ(0, deletes.escapes);
    EXPECT_EQ(0, trees.escapes);
    // The race was run: requests also went through while the directory was
    // in its place.
    EXPECT_GT(downloads.inside, 0);
    EXPECT_GT(deletes.inside, 0);
    EXPECT_GT(trees.inside, 0);
}

}  // namespace
