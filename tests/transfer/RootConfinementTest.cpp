// Uploads, downloads and deletes through symbolic links in the root,
// spoken to a real server over loopback: a link that stays inside works,
// one that leads out (or nowhere) is refused with the usual replies.
#include "tests/transfer/TransferFixture.h"

#include "platform/SystemError.h"
#include "tests/support/DeepTree.h"

#include <unistd.h>

#include <regex>

namespace {

const std::string kGuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

// The report the server sends for an error code, with the function info
// when given, as it goes on the wire: the system's text ends in "\r\n", of
// which only the "\r" is sent.
std::string Report(int code, const std::string& function_info = "")
{
    std::string text = "System Error Code: " + std::to_string(code) + "\n\r";
    if (!function_info.empty())
        text += "Function Info: '" + function_info + "'\n\r";
    return text + "Error Message: " + platform::ErrorText(code) + "\r";
}

std::string UnableToCreate(const std::string& directory)
{
    return "Unable to create directory:\n\r\"" + directory + "\"\n\rCheck security setting and path name.";
}

// The root holds links in, out, in a circle, and out to a file whose real
// path is longer than PATH_MAX (which realpath cannot resolve); outside it
// lie a file and a tree that must stay as they are.
class RootConfinementTest : public TransferTest {
protected:
    RootConfinementTest()
    {
        scratch.MakeDirectory("root/sub");
        scratch.WriteFile("root/sub/inner.txt", "inner");
        scratch.MakeDirectory("outside/tree/deeper");
        scratch.WriteFile("outside/secret.txt", "secret");
        scratch.WriteFile("outside/tree/t.txt", "t");
        Link("../outside", "root/out");
        Link("../outside/secret.txt", "root/out_file");
        Link("sub", "root/in");
        Link("sub/inner.txt", "root/in_file");
        Link("loop", "root/loop");
        scratch.MakeDirectory("far");
        deep = std::make_unique<DeepTree>(scratch.HostPath("far"), "../far", HostPath("long_out"), "secret.txt",
                                          "far secret");
        outside_before = OutsideListing();
    }

    void Link(const std::string& target, const std::string& relative)
    {
        EXPECT_EQ(0, symlink(target.c_str(), scratch.HostPath(relative).c_str())) << relative;
    }

    // Every name below outside/ with its contents, to see that nothing
    // there was made, changed or removed.
    std::string OutsideListing() const
    {
        std::string listing;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.HostPath("outside")))
            listing += entry.path().string() + "=" + ReadHostFile(entry.path()) + "\n";
        return listing;
    }

    // Asks for path: the contents, or the report that came twice before
    // the connection closed.
    std::string Download(const std::string& path)
    {
        RawConnection client(server->port());
        client.Handshake();
        client.Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 4096, path + std::string(1, '\0'));
        MessageHeader first = client.ReceiveHeader();
        if (first.code == MSG_FILE_DATA) {
            std::string contents = client.Receive(static_cast<size_t>(first.arg1));
            EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0)) << path;
            return contents;
        }
        EXPECT_EQ(MSG_ERROR, first.code) << path;
        std::string text = client.Receive(static_cast<size_t>(std::max(first.arg1, 0)));
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ERROR, first.arg1)) << path;
        EXPECT_EQ(text, client.Receive(static_cast<size_t>(std::max(first.arg1, 0)))) << path;
        EXPECT_TRUE(client.ClosedByPeer()) << path;
        return text;
    }

    // Sends one delete on the test's connection and expects (19, 0, 0, 16).
    void Delete(const std::string& path)
    {
        if (!deleter) {
            deleter = std::make_unique<RawConnection>(server->port());
            deleter->Handshake();
        }
        deleter->Send(MSG_DELETE_FILE, static_cast<int32_t>(path.size() + 1), 0, path + std::string(1, '\0'));
        EXPECT_TRUE(HeaderIs(deleter->ReceiveHeader(), MSG_DELETE_DONE, 0)) << path;
    }

    // Names a file and asks for the directory: the error reply's text, or
    // "" when the file was created.
    std::string OpenDestination(const std::string& directory)
    {
        RawConnection client(server->port());
        client.Handshake();
        client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
        client.Send(MSG_DEST_DIRECTORY, static_cast<int32_t>(directory.size() + 1), 0,
                    directory + std::string(1, '\0'));
        client.Send(MSG_ABORT);
        MessageHeader reply = client.ReceiveHeader();
        if (reply.code == MSG_ABORT_ACK)
            return "";
        EXPECT_EQ(MSG_ERROR, reply.code) << directory;
        std::string text = client.Receive(static_cast<size_t>(std::max(reply.arg1, 0)));
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0)) << directory;
        return text;
    }

    std::unique_ptr<DeepTree> deep;
    std::string outside_before;
    std::unique_ptr<RawConnection> deleter;
};

TEST_F(RootConfinementTest, DownloadsFollowLinksOnlyWhileTheyStayInside)
{
    const struct {
        std::string path, reply;
    } cases[] = {
        {"Q:\\root\\in\\inner.txt", "inner"},
        {"Q:\\root\\in_file", "inner"},
        {"Q:\\root\\out\\secret.txt", Report(EACCES)},
        {"Q:\\root\\out_file", Report(EACCES)},
        {"Q:\\root\\out\\tree\\t.txt", Report(EACCES)},
        {"Q:\\root\\long_out\\secret.txt", Report(EACCES)},
        {"Q:\\root\\loop\\x", Report(ELOOP)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reply, Download(c.path)) << c.path;
    // Without the confinement the kernel would have found the file.
    EXPECT_EQ("far secret", ReadHostFile(HostPath("long_out/secret.txt")));
}

TEST_F(RootConfinementTest, DeletesThroughLinksOutDeleteNothingAndTreeDeletesTakeTheLinkItself)
{
    for (std::string path : {"Q:\\root\\out\\secret.txt", "Q:\\root\\out_file", "Q:\\root\\long_out\\secret.txt",
                             "Q:\\root\\out\\tree\\t.txt", "Q:\\root\\loop\\x", "Q:\\root\\out\\tree\\",
                             "Q:\\root\\long_out\\tree\\", "Q:\\root\\out\\tree\\deeper\\"})
        Delete(path);
    EXPECT_EQ(outside_before, OutsideListing());
    EXPECT_EQ("far secret", ReadHostFile(HostPath("long_out/secret.txt")));
    for (const char* link : {"root/out", "root/out_file", "root/long_out", "root/loop"})
        EXPECT_TRUE(scratch.Exists(link)) << link;

    for (std::string path : {"Q:\\root\\out\\", "Q:\\root\\long_out\\", "Q:\\root\\loop\\"})
        Delete(path);
    EXPECT_EQ(outside_before, OutsideListing());
    for (const char* link : {"root/out", "root/long_out", "root/loop"})
        EXPECT_FALSE(scratch.Exists(link)) << link;
    EXPECT_TRUE(scratch.Exists("far/deep"));
}

TEST_F(RootConfinementTest, DeletesThroughALinkInDeleteTheFileAndKeepTheLink)
{
    Delete("Q:\\root\\in\\inner.txt");
    EXPECT_FALSE(scratch.Exists("root/sub/inner.txt"));
    // The emptied directory is reached through the link, which is no
    // directory to remove: the walk stops there.
    EXPECT_TRUE(scratch.Exists("root/in"));
    EXPECT_TRUE(scratch.Exists("root/sub"));
}

TEST_F(RootConfinementTest, UploadsThroughLinksOutAreRefusedAsADirectoryThatCannotBeMade)
{
    const struct {
        std::string directory;
        int error;
    } cases[] = {
        {"out\\new\\d", EACCES},
        {"out", EACCES},
        {"out\\tree", EACCES},
        {"long_out\\new", EACCES},
        {"loop\\x", ELOOP},
        {"loop", ELOOP},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Report(c.error, UnableToCreate("Q:\\root\\" + c.directory + "\\")), OpenDestination(c.directory))
            << c.directory;
    EXPECT_EQ(outside_before, OutsideListing());
    EXPECT_FALSE(scratch.Exists("root/long_out/new"));
}

TEST_F(RootConfinementTest, UploadsThroughLinksInLandInsideTheRoot)
{
    auto client = Connect();
    const std::string deeper = Upload(*client, "a.txt", "in\\new\\deeper", "one");
    EXPECT_TRUE(std::regex_match(deeper, std::regex("in\\\\new\\\\deeper\\\\a" + kGuid + "\\.txt"))) << deeper;
    const std::string direct = Upload(*client, "b.txt", "in", "two");
    EXPECT_TRUE(std::regex_match(direct, std::regex("in\\\\b" + kGuid + "\\.txt"))) << direct;
    EXPECT_EQ("one", ReadHostFile(HostPath("sub/new/deeper/" + deeper.substr(deeper.rfind('\\') + 1))));
    EXPECT_EQ("two", ReadHostFile(HostPath("sub/" + direct.substr(direct.rfind('\\') + 1))));
    EXPECT_EQ(outside_before, OutsideListing());
}

TEST_F(RootConfinementTest, TheRootStaysWhateverFormItsDeleteTakes)
{
    scratch.WriteFile("root/keep.txt", "keep");
    const std::string host = "\\" + scratch.HostPath("root").substr(1);
    const std::string forms[] = {
        "Q:\\root\\",          "Q:\\root/",          "q:\\root\\",         "Q:/root/",
        "Q:\\root\\\\",        "Q:\\root\\.\\",      "Q:\\root\\.",        "Q:\\root\\.\\.\\",
        "Q:\\root\\sub\\..\\", "Q:\\root\\sub\\..",  "Q:\\.\\root\\",      "Q:\\root\\.hidden\\..\\",
        "Q:\\root",            "Q:\\root\\..\\root\\", host + "\\",         host + "\\sub\\..\\.",
    };
    for (const std::string& form : forms) {
        Delete(form);
        EXPECT_EQ("keep", ReadHostFile(HostPath("keep.txt"))) << form;
        EXPECT_EQ("inner", ReadHostFile(HostPath("sub/inner.txt"))) << form;
    }
}

}  // namespace
