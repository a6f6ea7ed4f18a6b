// Uploads under the AtomicUploads and SyncOnComplete settings, spoken to a
// real server over loopback: what a client receives never changes, and
// with AtomicUploads the final name appears only whole, with the
// acknowledgement.
#include "platform/SystemError.h"
#include "tests/faults/FaultSupport.h"
#include "tests/transfer/TransferFixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/time.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

namespace {

const std::string kGuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

struct Switches {
    bool atomic;
    bool sync;
};

OperationSettings SettingsWith(const Switches& switches)
{
    OperationSettings settings;
    settings.atomic_uploads = switches.atomic;
    settings.sync_on_complete = switches.sync;
    return settings;
}

std::string SwitchesName(const ::testing::TestParamInfo<Switches>& info)
{
    return std::string(info.param.atomic ? "Atomic" : "") + (info.param.sync ? "Synced" : "") +
           (info.param.atomic || info.param.sync ? "" : "Neither");
}

class AtomicUploads : public TransferTest, public ::testing::WithParamInterface<Switches> {
protected:
    AtomicUploads() : TransferTest(SettingsWith(GetParam())) {}

    // Name and destination directory of an upload; the server makes the
    // file on the directory message.
    static void Begin(RawConnection& client, const std::string& name, const std::string& directory)
    {
        client.Handshake();
        SendText(client, MSG_FILE_NAME, name);
        SendText(client, MSG_DEST_DIRECTORY, directory);
    }

    static void SendChunk(RawConnection& client, const std::string& bytes)
    {
        client.Send(MSG_FILE_DATA, static_cast<int32_t>(bytes.size()), 0, bytes);
        ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    }

    // The one entry of a directory below the root, waiting up to two
    // seconds for it to be the only one ("" when it never is).
    std::string OnlyEntry(const std::string& directory) const
    {
        for (int i = 0; i < 200; ++i) {
            std::vector<std::string> names = DirectoryNames(HostPath(directory));
            if (names.size() == 1)
                return names.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    // Waits up to two seconds for a directory below the root to be empty.
    bool BecomesEmpty(const std::string& directory) const
    {
        for (int i = 0; i < 200; ++i) {
            if (DirectoryNames(HostPath(directory)).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The final name an upload in progress will get, read off its
    // temporary file, the only entry of the directory.
    std::string FinalNameInProgress(const std::string& directory) const
    {
        const std::string part = OnlyEntry(directory);
        EXPECT_TRUE(std::regex_match(part, std::regex("\\..*" + kGuid + ".*\\.part"))) << part;
        return part.size() > 6 ? part.substr(1, part.size() - 6) : part;
    }
};

using BothSwitches = AtomicUploads;
using AtomicOnly = AtomicUploads;

// What the client receives and what stays on the disk are those of a server
// without the settings, whichever are on.
TEST_P(BothSwitches, RepliesAndStoredFilesAreThoseOfToday)
{
    RawConnection client(server->port());
    Begin(client, "run01.dat", "Plate7\\Day2");
    const std::string chunks[] = {std::string(4096, 'a'), std::string(1, 'b'), std::string(70000, 'c')};
    for (const std::string& chunk : chunks)
        SendChunk(client, chunk);
    client.Send(MSG_TRANSFER_COMPLETE);
    const MessageHeader ack = client.ReceiveHeader();
    const std::string path = client.Receive(static_cast<size_t>(std::max(ack.arg1, 0)));
    const size_t length = std::string("Plate7\\Day2\\run01").size() + 36 + 4;
    ASSERT_TRUE(HeaderIs(ack, MSG_COMPLETE_ACK, static_cast<int32_t>(length + 1)));
    EXPECT_EQ(std::string(1, '\0'), path.substr(length));
    EXPECT_TRUE(std::regex_match(path.substr(0, length), std::regex("Plate7\\\\Day2\\\\run01" + kGuid + "\\.dat")));
    EXPECT_TRUE(client.Silent());

    EXPECT_EQ(std::vector<std::string>{"Day2"}, DirectoryNames(HostPath("Plate7")));
    EXPECT_EQ(path.substr(std::string("Plate7\\Day2\\").size(), length - std::string("Plate7\\Day2\\").size()),
              OnlyEntry("Plate7\\Day2"));
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], ReadHostFile(HostPath(path.substr(0, length))));

    // The library's upload into the dated directory, and the server still
    // serves the connection afterwards.
    auto library = Connect();
    const std::string stored = Upload(*library, "small.txt", "", "four");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ("four", ReadHostFile(HostPath(stored)));
}

INSTANTIATE_TEST_SUITE_P(Settings, BothSwitches,
                         ::testing::Values(Switches{false, false}, Switches{true, false}, Switches{false, true},
                                           Switches{true, true}),
                         SwitchesName);

// During the upload only the hidden temporary file is there, held like any
// upload: the final name finds nothing, to a download or a delete, until
// the acknowledgement.
TEST_P(AtomicOnly, TheFinalNameAppearsWithTheAcknowledgementOnly)
{
    RawConnection client(server->port());
    Begin(client, "run01.dat", "plate");
    SendChunk(client, "first bytes ");
    const std::string final_name = FinalNameInProgress("plate");
    EXPECT_EQ("first bytes ", ReadHostFile(HostPath("plate\\." + final_name + ".part")));
    EXPECT_FALSE(scratch.Exists("root/plate/" + final_name));

    RawConnection other(server->port());
    other.Handshake();
    SendText(other, MSG_DELETE_FILE, "Q:\\root\\plate\\" + final_name);
    EXPECT_TRUE(HeaderIs(other.ReceiveHeader(), MSG_DELETE_DONE, 0));
    SendText(other, MSG_GET_FILE, "Q:\\root\\plate\\" + final_name, 4096);
    const std::string missing = ReceiveErrorReply(other);
    EXPECT_NE(std::string::npos, missing.find("System Error Code: " + std::to_string(ENOENT))) << missing;

    // The temporary file is held as the upload is: neither deleted nor read.
    RawConnection third(server->port());
    third.Handshake();
    const std::string part_path = "Q:\\root\\plate\\." + final_name + ".part";
    SendText(third, MSG_DELETE_FILE, part_path);
    EXPECT_TRUE(HeaderIs(third.ReceiveHeader(), MSG_DELETE_DONE, 0));
    EXPECT_TRUE(scratch.Exists("root/plate/." + final_name + ".part"));
    SendText(third, MSG_GET_FILE, part_path, 4096);
    const std::string held = ReceiveErrorReply(third);
    EXPECT_NE(std::string::npos, held.find("System Error Code: " + std::to_string(platform::kSharingViolation))) << held;

    SendChunk(client, "and the rest");
    client.Send(MSG_TRANSFER_COMPLETE);
    const MessageHeader ack = client.ReceiveHeader();
    ASSERT_EQ(MSG_COMPLETE_ACK, ack.code);
    EXPECT_EQ("plate\\" + final_name + '\0', client.Receive(static_cast<size_t>(ack.arg1)));
    EXPECT_EQ(final_name, OnlyEntry("plate"));
    EXPECT_EQ("first bytes and the rest", ReadHostFile(HostPath("plate\\" + final_name)));
}

// Whatever ends an upload short leaves neither the final name nor the
// temporary file behind.
TEST_P(AtomicOnly, AnUploadEndedShortLeavesNeitherName)
{
    struct Ending {
        const char* what;
        void (*end)(RawConnection&);
    };
    const Ending endings[] = {
        {"abort", [](RawConnection& c) {
             c.Send(MSG_ABORT);
             EXPECT_TRUE(HeaderIs(c.ReceiveHeader(), MSG_ABORT_ACK, 0));
         }},
        {"empty chunk", [](RawConnection& c) {
             c.Send(MSG_FILE_DATA, 0);
             EXPECT_TRUE(HeaderIs(c.ReceiveHeader(), MSG_ABORT_ACK, 0));
             ReceiveErrorReply(c);
         }},
        {"new file name", [](RawConnection& c) { SendText(c, MSG_FILE_NAME, "next.dat"); }},
        {"new destination", [](RawConnection& c) { SendText(c, MSG_DEST_DIRECTORY, "..\\away"); }},
        {"disconnection", [](RawConnection& c) { c.Close(); }},
        {"disconnection inside a chunk", [](RawConnection& c) {
             c.Send(MSG_FILE_DATA, 1000, 0, "only some");
             c.Close();
         }},
    };
    for (const Ending& ending : endings) {
        RawConnection client(server->port());
        Begin(client, "cut.dat", "cut");
        SendChunk(client, "partial");
        ASSERT_NE("", FinalNameInProgress("cut")) << ending.what;
        ending.end(client);
        EXPECT_TRUE(BecomesEmpty("cut")) << ending.what;
    }
}

// A file put under the final name meanwhile (by hand: GUID names never meet)
// is never replaced: the completion fails with the error reply.
TEST_P(AtomicOnly, ANameTakenMeanwhileFailsTheCompletionAndTheFileThereStays)
{
    RawConnection client(server->port());
    Begin(client, "run01.dat", "plate");
    SendChunk(client, "uploaded");
    const std::string final_name = FinalNameInProgress("plate");
    scratch.WriteFile("root/plate/" + final_name, "put there by hand");

    client.Send(MSG_TRANSFER_COMPLETE);
    const std::string text = ReceiveErrorReply(client);
    EXPECT_NE(std::string::npos, text.find("System Error Code: " + std::to_string(EEXIST))) << text;
    EXPECT_NE(std::string::npos, text.find("Q:\\root\\plate\\" + final_name)) << text;
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_EQ(final_name, OnlyEntry("plate"));
    EXPECT_EQ("put there by hand", ReadHostFile(HostPath("plate\\" + final_name)));
}

// A watcher on the upload directory, as a pipeline would have one, sees the
// final name arrive once, by the rename, never written to, and then closed
// by the writer (for watchers that wait for that).
TEST_P(AtomicOnly, AWatcherSeesTheFinalNameAppearOnceAndWhole)
{
    scratch.MakeDirectory("root/watched");
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, HostPath("watched").c_str(),
                                IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE),
              0);
    std::string contents;
    for (int i = 0; i < 16; ++i)
        contents += std::string(65536, static_cast<char>('a' + i));
    auto client = Connect();
    const std::string stored = Upload(*client, "sample.bin", "watched", contents, 65536);
    ASSERT_FALSE(stored.empty());
    const std::string final_name = stored.substr(std::string("watched\\").size());

    std::vector<uint32_t> final_events;
    alignas(inotify_event) char buffer[65536];
    pollfd ready{watcher, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0) {
        const ssize_t got = read(watcher, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && final_name == event->name)
                final_events.push_back(event->mask);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watcher);
    EXPECT_EQ((std::vector<uint32_t>{IN_MOVED_TO, IN_CLOSE_WRITE}), final_events);
    EXPECT_EQ(contents, ReadHostFile(HostPath(stored)));
    EXPECT_EQ(final_name, OnlyEntry("watched"));
}

// A crash leaves temporary files behind: the next start removes those a
// day old, and only those.
TEST_P(AtomicOnly, AStartRemovesTemporaryFilesADayOld)
{
    server.reset();
    scratch.MakeDirectory("root/2026/Dec");
    const std::string guid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const std::string old_part = "root/2026/Dec/.run01" + guid + ".dat.part";
    const std::string new_part = "root/.run02" + guid + ".dat.part";
    scratch.WriteFile(old_part, "left by a crash");
    scratch.WriteFile(new_part, "an hour old");
    const time_t now = time(nullptr);
    const timeval day_old[2] = {{now - 90000, 0}, {now - 90000, 0}};
    const timeval hour_old[2] = {{now - 3600, 0}, {now - 3600, 0}};
    ASSERT_EQ(0, utimes(scratch.HostPath(old_part).c_str(), day_old));
    ASSERT_EQ(0, utimes(scratch.HostPath(new_part).c_str(), hour_old));

    server = std::make_unique<TestServer>("Q:\\root\\");
    EXPECT_FALSE(scratch.Exists(old_part));
    EXPECT_TRUE(scratch.Exists(new_part));
    EXPECT_TRUE(server->Logged("Removed the leftover upload Q:\\root\\2026\\Dec\\.run01"));
}

INSTANTIATE_TEST_SUITE_P(Settings, AtomicOnly, ::testing::Values(Switches{true, false}, Switches{true, true}),
                         SwitchesName);

}  // namespace
