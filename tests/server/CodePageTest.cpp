// Text on the wire is in the server's code page and names on the host are
// UTF-8: the root reply, an upload's name and its completion reply, the
// download and delete by the reported path, names stored unconverted by
// earlier servers, bytes the code page cannot read, and the 259-character
// limit counted in characters. Spoken to byte by byte, as an old Windows
// client speaks.
#include "platform/DriveTable.h"
#include "platform/SystemError.h"
#include "tests/support/HostFile.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// c:\Größe\ as the settings hold it, and as an old client was told it.
const std::string kRootUtf8 = "Q:\\Gr\xC3\xB6\xC3\x9F" "e\\";
const std::string kRoot1252 = "Q:\\Gr\xF6\xDF" "e\\";
const size_t kGuidLength = 36;

std::string Repeated(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

class CodePage : public ::testing::Test {
protected:
    CodePage() { platform::SetDriveDirectory('Q', scratch.path()); }
    ~CodePage() override
    {
        code_page = kDefaultCodePage;
        CopyString(server_root, default_root, sizeof server_root);
    }

    std::string RootHost() const { return scratch.HostPath("Gr\xC3\xB6\xC3\x9F" "e"); }

    // A message whose payload is the text and its zero byte.
    static void SendText(RawConnection& client, int32_t code, const std::string& text, int32_t arg2 = 0)
    {
        client.Send(code, static_cast<int32_t>(text.size() + 1), arg2, text + std::string(1, '\0'));
    }

    // Name, destination, one chunk, completion: the path the completion
    // reply reports, without its zero byte ("" when the upload failed).
    static std::string Upload(RawConnection& client, const std::string& name, const std::string& directory,
                              const std::string& contents)
    {
        SendText(client, MSG_FILE_NAME, name);
        SendText(client, MSG_DEST_DIRECTORY, directory);
        client.Send(MSG_FILE_DATA, static_cast<int32_t>(contents.size()), 0, contents);
        if (!HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0))
            return "";
        client.Send(MSG_TRANSFER_COMPLETE);
        MessageHeader ack = client.ReceiveHeader();
        if (ack.code != MSG_COMPLETE_ACK || ack.arg1 < 1)
            return "";
        std::string path = client.Receive(static_cast<size_t>(ack.arg1));
        EXPECT_EQ(std::string(1, '\0'), path.substr(path.size() - 1));
        return path.substr(0, path.size() - 1);
    }

    // The whole file in one chunk, or "" when the server refused.
    static std::string Download(RawConnection& client, const std::string& path)
    {
        SendText(client, MSG_GET_FILE, path, 1 << 16);
        MessageHeader data = client.ReceiveHeader();
        if (data.code != MSG_FILE_DATA)
            return "";
        std::string contents = client.Receive(static_cast<size_t>(data.arg1));
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_TRANSFER_COMPLETE, 0));
        return contents;
    }

    static void Delete(RawConnection& client, const std::string& path)
    {
        SendText(client, MSG_DELETE_FILE, path);
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_DELETE_DONE, 0));
    }

    // The text of an error reply, after its header.
    static std::string ErrorReply(RawConnection& client)
    {
        MessageHeader reply = client.ReceiveHeader();
        EXPECT_EQ(MSG_ERROR, reply.code);
        return client.Receive(static_cast<size_t>(reply.arg1));
    }

    // What a server with this root answers a root query with, read as a
    // reply of told_size characters; nothing may follow it.
    static std::string RootReply(const std::string& root, size_t told_size)
    {
        TestServer server(root);
        RawConnection client(server.port());
        client.Handshake();
        client.Send(MSG_GET_ROOT);
        std::string reply = client.Receive(HEADER_SIZE + told_size + 1);
        EXPECT_TRUE(client.Silent());
        return reply;
    }

    static std::string RootMessage(const std::string& told)
    {
        return RawConnection::Header(MSG_ROOT, static_cast<int32_t>(told.size() + 1)) + told + std::string(1, '\0');
    }

    ScratchDirectory scratch;
};

TEST_F(CodePage, TheRootIsToldInTheCodePage)
{
    struct Case {
        int code_page;
        std::string told;
    } cases[] = {
        // As the old server told it: (8, 10, 0, 16) and Windows-1252 bytes.
        {1252, kRoot1252},
        // UTF-8 on the wire: the bytes as they are in the settings.
        {65001, kRootUtf8},
    };
    for (const Case& c : cases) {
        code_page = c.code_page;
        EXPECT_EQ(RootMessage(c.told), RootReply(kRootUtf8, c.told.size())) << c.code_page;
    }
}

// A root longer than 259 characters is cut to 259 and ends in a backslash
// as before; a cut by bytes would have split an "ö" in two.
TEST_F(CodePage, ALongRootIsCutBetweenCharacters)
{
    const std::string root = "Q:\\" + Repeated("\xC3\xB6\\", 150);
    struct Case {
        int code_page;
        std::string told;
    } cases[] = {
        {1252, "Q:\\" + Repeated("\xF6\\", 128)},
        // 259 bytes would end in the first byte of an "ö".
        {65001, "Q:\\" + Repeated("\xC3\xB6\\", 85)},
    };
    for (const Case& c : cases) {
        code_page = c.code_page;
        EXPECT_EQ(RootMessage(c.told), RootReply(root, c.told.size())) << c.code_page;
    }
}

TEST_F(CodePage, AnUploadedNameIsStoredInUtf8AndReportedInTheCodePage)
{
    struct Case {
        int code_page;
        std::string root;       // as clients are told it
        std::string directory;  // as clients send it
        std::string name;
    } cases[] = {
        {1252, kRoot1252, "\xC4rzte", "M\xFCller.txt"},
        {65001, kRootUtf8, "\xC3\x84rzte", "M\xC3\xBCller.txt"},
    };
    for (const Case& c : cases) {
        code_page = c.code_page;
        TestServer server(kRootUtf8);
        RawConnection client(server.port());
        client.Handshake();
        const std::string stored = Upload(client, c.name, c.directory, "hello");
        // Ärzte\Müller<GUID>.txt in the client's own bytes.
        const std::string base = c.name.substr(0, c.name.size() - 4);
        ASSERT_EQ(c.directory.size() + 1 + base.size() + kGuidLength + 4, stored.size()) << c.code_page;
        EXPECT_EQ(c.directory + "\\" + base, stored.substr(0, c.directory.size() + 1 + base.size()));
        EXPECT_EQ(".txt", stored.substr(stored.size() - 4));

        // The host has Ärzte/Müller<GUID>.txt in UTF-8, whatever the wire spoke.
        const std::vector<std::string> names = DirectoryNames(RootHost() + "/\xC3\x84rzte");
        ASSERT_EQ(1u, names.size()) << c.code_page;
        EXPECT_EQ(0u, names[0].find("M\xC3\xBCller")) << names[0];
        EXPECT_EQ("hello", ReadHostFile(RootHost() + "/\xC3\x84rzte/" + names[0]));

        EXPECT_EQ("hello", Download(client, c.root + stored));
        Delete(client, c.root + stored);
        EXPECT_FALSE(scratch.Exists("Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84rzte")) << "emptied by the delete";
        EXPECT_TRUE(scratch.Exists("Gr\xC3\xB6\xC3\x9F" "e")) << "the root stays";
    }
}

// Servers before this one stored the client's Windows-1252 bytes as they
// came, below a UTF-8 root.
TEST_F(CodePage, NamesStoredUnconvertedStayReachable)
{
    TestServer server(kRootUtf8);
    const std::string legacy_directory = RootHost() + "/\xC4rzte";
    scratch.MakeDirectory("Gr\xC3\xB6\xC3\x9F" "e/\xC4rzte");
    scratch.WriteFile("Gr\xC3\xB6\xC3\x9F" "e/\xC4rzte/M\xFCller.txt", "legacy");
    RawConnection client(server.port());
    client.Handshake();

    EXPECT_EQ("legacy", Download(client, kRoot1252 + "\xC4rzte\\M\xFCller.txt"));
    // A new upload into that directory joins the old file in it.
    const std::string stored = Upload(client, "neu.txt", "\xC4rzte", "new");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(2u, DirectoryNames(legacy_directory).size());
    EXPECT_FALSE(scratch.Exists("Gr\xC3\xB6\xC3\x9F" "e/\xC3\x84rzte"));

    Delete(client, kRoot1252 + "\xC4rzte\\M\xFCller.txt");
    EXPECT_FALSE(scratch.Exists("Gr\xC3\xB6\xC3\x9F" "e/\xC4rzte/M\xFCller.txt"));
    EXPECT_EQ("new", Download(client, kRoot1252 + stored));
    Delete(client, kRoot1252 + stored);
    EXPECT_FALSE(scratch.Exists("Gr\xC3\xB6\xC3\x9F" "e/\xC4rzte")) << "emptied by the delete";

    // A tree delete by the old name takes the old directory whole.
    scratch.MakeDirectory("Gr\xC3\xB6\xC3\x9F" "e/\xC4rzte/alt");
    Delete(client, kRoot1252 + "\xC4rzte\\");
    EXPECT_FALSE(scratch.Exists("Gr\xC3\xB6\xC3\x9F" "e/\xC4rzte"));
}

// 0x81 is no character in Windows-1252: the request is refused with the
// system's text for it rather than stored under a made-up name.
TEST_F(CodePage, BytesTheCodePageLeavesUndefinedAreRefused)
{
    TestServer server(kRootUtf8);
    const std::string invalid = platform::ErrorText(EILSEQ);
    RawConnection client(server.port());
    client.Handshake();

    SendText(client, MSG_FILE_NAME, "a\x81.txt");
    SendText(client, MSG_DEST_DIRECTORY, "d");
    const std::string reply = ErrorReply(client);
    EXPECT_NE(std::string::npos, reply.find(invalid + "\r")) << reply;
    EXPECT_NE(std::string::npos, reply.find("d\\a\x81")) << "the path as the client sent it: " << reply;
    EXPECT_TRUE(DirectoryNames(RootHost() + "/d").empty());

    SendText(client, MSG_GET_FILE, kRoot1252 + "a\x81.txt", 4096);
    const std::string first = ErrorReply(client);
    EXPECT_NE(std::string::npos, first.find(invalid)) << first;
    EXPECT_EQ(first, ErrorReply(client));
    EXPECT_TRUE(client.ClosedByPeer());
}

// 259 characters of Windows-1252 are more bytes in UTF-8: the limit counts
// what the client sends.
TEST_F(CodePage, ThePathLimitCountsCharacters)
{
    TestServer server(kRootUtf8);
    RawConnection client(server.port());
    client.Handshake();
    // Q:\Größe\ (9), 105 directories "ü" (210 with their separators), "ää",
    // the GUID, ".t": 259 characters.
    const std::string directory = Repeated("\xFC\\", 104) + "\xFC";
    const std::string stored = Upload(client, "\xE4\xE4.t", directory, "deep");
    ASSERT_EQ(259u, kRoot1252.size() + stored.size());
    const std::string host = StoredHostPath(RootHost(), Repeated("\xC3\xBC\\", 105)) +
                             "\xC3\xA4\xC3\xA4" + stored.substr(stored.size() - kGuidLength - 2);
    EXPECT_LT(259u, host.size());
    EXPECT_EQ("deep", ReadHostFile(host));
    EXPECT_EQ("deep", Download(client, kRoot1252 + stored));

    // One character more is refused.
    SendText(client, MSG_FILE_NAME, "\xE4\xE4\xE4.t");
    SendText(client, MSG_DEST_DIRECTORY, directory);
    const std::string reply = ErrorReply(client);
    EXPECT_NE(std::string::npos, reply.find(platform::ErrorText(ENAMETOOLONG))) << reply;
}

TEST_F(CodePage, ACodePageOrRootTheServerCannotUseStopsTheStart)
{
    struct Case {
        int code_page;
        std::string root;
        int error;
        std::string line;
    } cases[] = {
        {932, kRootUtf8, EINVAL, "Unable to serve: CodePage 932: code page CP932 cannot be used"},
        {0, kRootUtf8, EINVAL, "Unable to serve: CodePage 0: not a code page number"},
        // Cyrillic, which Windows-1252 has no characters for.
        {1252, "Q:\\\xD0\x94\\", EILSEQ, "Unable to use the file root Q:\\\xD0\x94\\: it is not text that code page 1252 can write"},
    };
    for (const Case& c : cases) {
        ServerLog log;
        ACE_LOG_MSG->msg_callback(&log);
        ACE_LOG_MSG->set_flags(ACE_Log_Msg::MSG_CALLBACK);
        code_page = c.code_page;
        CopyString(server_root, c.root.c_str(), sizeof server_root);
        listen_port = TestServer::FreePort();
        EXPECT_EQ(-1, NTQuorvelSingleton::instance()->svc()) << c.code_page;
        EXPECT_EQ(c.error, errno) << c.code_page;
        ACE_LOG_MSG->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
        ACE_LOG_MSG->msg_callback(nullptr);
        EXPECT_TRUE(log.Logged(c.line)) << c.line;
    }
}

}  // namespace
