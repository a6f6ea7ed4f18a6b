// Remote deletes, spoken to a real server over loopback.
#include "tests/transfer/TransferFixture.h"

namespace {

// Each test lays out files on disk, sends deletes and then looks at the disk, because the reply is
// the same whether something was removed or not. Deleting a file also removes the directories this
// empties, upwards to the first one that is not empty or to the root, which stays. A trailing
// separator asks for a whole tree.
class DeleteTest : public TransferTest {
protected:
    void Delete(const std::string& path)
    {
        auto client = Connect();
        ASSERT_EQ(QuorvelClient::Status::Ok, client->Delete(path)) << path;
    }
};

TEST_F(DeleteTest, TheUpwardWalkRemovesEmptiedDirectoriesButNeverTheRoot)
{
    auto client = Connect();
    std::string stored = Upload(*client, "run.dat", "", "x");
    ASSERT_FALSE(stored.empty());
    // The stored path is relative to the root, so the root's remote name goes in front.
    ASSERT_EQ(QuorvelClient::Status::Ok, client->Delete("Q:\\root\\" + stored));
    EXPECT_TRUE(std::filesystem::exists(HostPath("")));
    EXPECT_TRUE(std::filesystem::is_empty(HostPath("")));
}

TEST_F(DeleteTest, TheWalkStopsAtTheFirstDirectoryThatIsNotEmpty)
{
    scratch.MakeDirectory("root/a/b/c");
    scratch.WriteFile("root/a/b/c/f.txt", "f");
    scratch.WriteFile("root/a/other.txt", "o");
    scratch.MakeDirectory("root/d/empty");
    scratch.WriteFile("root/d/g.txt", "g");
    // Removing f.txt empties c, then b; the walk stops at a, which still holds other.txt.
    Delete("Q:\\root\\a\\b\\c\\f.txt");
    EXPECT_FALSE(scratch.Exists("root/a/b"));
    EXPECT_TRUE(scratch.Exists("root/a/other.txt"));

    // An empty subdirectory still counts as something in the directory.
    Delete("Q:\\root\\d\\g.txt");
    EXPECT_FALSE(scratch.Exists("root/d/g.txt"));
    EXPECT_TRUE(scratch.Exists("root/d/empty"));
}

TEST_F(DeleteTest, TreesGoByTrailingSeparatorOrExtensionOnlyName)
{
    scratch.MakeDirectory("root/keep");
    scratch.WriteFile("root/keep/k.txt", "k");
    scratch.MakeDirectory("root/t1/sub");
    scratch.WriteFile("root/t1/sub/x.txt", "x");
    scratch.MakeDirectory("root/t2/sub");
    scratch.WriteFile("root/t2/y.txt", "y");
    scratch.MakeDirectory("root/t3");
    scratch.WriteFile("root/t3/.log", "l");
    // Either slash marks a tree.
    for (std::string path : {"Q:\\root\\t1\\", "Q:\\root\\t2/", "Q:\\root\\t3\\.log"})
        Delete(path);
    EXPECT_FALSE(scratch.Exists("root/t1"));
    EXPECT_FALSE(scratch.Exists("root/t2"));
    EXPECT_FALSE(scratch.Exists("root/t3/.log"));
    // Nothing above a tree is examined: the emptied t3 stays.
    EXPECT_TRUE(scratch.Exists("root/t3"));
    EXPECT_TRUE(scratch.Exists("root/keep/k.txt"));
}

TEST_F(DeleteTest, MissingPathsAndDirectoriesWithoutSeparatorDeleteNothing)
{
    scratch.MakeDirectory("root/dir/sub");
    scratch.WriteFile("root/dir/sub/f.txt", "f");
    Delete("Q:\\root\\dir\\nothing.txt");
    // Without a trailing separator a directory is not taken as a tree, so its contents stay.
    Delete("Q:\\root\\dir\\sub");
    EXPECT_TRUE(scratch.Exists("root/dir/sub/f.txt"));
}

TEST_F(DeleteTest, NothingOutsideTheRootIsTouched)
{
    scratch.WriteFile("outside.txt", "o");
    scratch.MakeDirectory("other/tree");
    // The last four spellings all come down to the root itself, which may not be deleted as a tree
    // either.
    for (std::string path : {"Q:\\outside.txt", "Q:\\root\\..\\outside.txt", "Q:\\other\\", "Q:\\", "Q:\\root\\",
                             "Q:\\root/", "Q:\\root\\.\\", "Q:\\root\\.hidden\\..\\"})
        Delete(path);
    EXPECT_TRUE(scratch.Exists("outside.txt"));
    EXPECT_TRUE(scratch.Exists("other/tree"));
    EXPECT_TRUE(scratch.Exists("root"));
    EXPECT_TRUE(server->Logged("Refused delete of Q:\\outside.txt"));
}

TEST_F(DeleteTest, AnUnreadablePayloadStillGetsTheReply)
{
    RawConnection client(server->port());
    client.Handshake();
    // The first payload is empty and the second is four bytes without a NUL. Both are answered on
    // one connection, so the stream stays in step.
    client.Send(MSG_DELETE_FILE, 0);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_DELETE_DONE, 0));
    client.Send(MSG_DELETE_FILE, 4, 0, std::string("Q:\\r", 4));
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_DELETE_DONE, 0));
    // Each request gets exactly one reply.
    EXPECT_TRUE(client.Silent());
}

}  // namespace
