// Uploads, spoken to a real server over loopback.
#include "tests/transfer/TransferFixture.h"

#include "platform/Clock.h"

#include <regex>

namespace {

// Checks uploads from both ends: the replies a client gets and the files left on the disk. An
// upload goes name, destination directory, chunks, completion; a chunk is answered with
// MSG_NEXT_CHUNK and the completion with the stored path relative to the root. Some tests go
// through the client library and look at path and contents only, while others send raw messages to
// break that order, cut it short or run it together. As stored names carry a GUID, paths are
// matched by pattern, and a file whose upload never completed is found by listing its directory.
const std::string kGuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

using UploadTest = TransferTest;

// An empty directory selects the dated one. An upload on Wednesday 4 March 2026 between 9 and 10
// o'clock is expected at 2026\Mar\Wed-4\9-00\run01, then the GUID and .dat, with day and hour not
// padded.
TEST_F(UploadTest, StoresInTheDatedDirectoryUnderAGuidName)
{
    auto client = Connect();
    std::string contents(10000, 'x');
    // The time is taken on both sides of the upload because the hour, or even the year, may turn
    // while it runs; the path may agree with either reading.
    std::tm before = platform::LocalTime();
    std::string stored = Upload(*client, "run01.dat", "", contents, 4096);
    std::tm after = platform::LocalTime();

    std::smatch match;
    ASSERT_TRUE(std::regex_match(stored, match,
                                 std::regex("(\\d{4})\\\\([A-Z][a-z]{2})\\\\([A-Z][a-z]{2})-(\\d{1,2})\\\\(\\d{1,2})-00"
                                            "\\\\run01" + kGuid + "\\.dat")))
        << stored;
    // Indexed by tm_mon and tm_wday, which count from 0 for January and for Sunday. The English
    // names are spelled out so that the expectation doesn't depend on a locale.
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    bool matches_before = match[1] == std::to_string(before.tm_year + 1900) && match[2] == months[before.tm_mon] &&
                          match[3] == days[before.tm_wday] && match[4] == std::to_string(before.tm_mday) &&
                          match[5] == std::to_string(before.tm_hour);
    bool matches_after = match[1] == std::to_string(after.tm_year + 1900) && match[2] == months[after.tm_mon] &&
                         match[3] == days[after.tm_wday] && match[4] == std::to_string(after.tm_mday) &&
                         match[5] == std::to_string(after.tm_hour);
    EXPECT_TRUE(matches_before || matches_after) << stored;
    EXPECT_EQ(contents, ReadHostFile(HostPath(stored)));
    // The text stops at the colon because the client's port differs from run to run.
    EXPECT_TRUE(server->Logged("File transfer completed fom client 127.0.0.1:"));
}

TEST_F(UploadTest, NamesAndDirectoriesBecomeTheStoredPath)
{
    // The expected field is a regular expression for the whole stored path, so separators and dots
    // in it are escaped.
    struct Case {
        std::string name, directory, expected;
    };
    // Leading backslashes are dropped, but a trailing one stays and gets a separator behind it,
    // giving two. Only the last part of a client path is used as the name. The GUID goes before
    // the last dot: archive.tar.gz becomes archive.tar, GUID, .gz, while README gets it at the end
    // and .hidden at the front.
    const Case cases[] = {
        {"run01.dat", "\\\\\\Plate7", "Plate7\\\\run01" + kGuid + "\\.dat"},
        {"run01.dat", "Plate7\\", "Plate7\\\\\\\\run01" + kGuid + "\\.dat"},
        {"run01.dat", "\\Plate7\\Day2", "Plate7\\\\Day2\\\\run01" + kGuid + "\\.dat"},
        {"README", "docs", "docs\\\\README" + kGuid},
        {"archive.tar.gz", "docs", "docs\\\\archive\\.tar" + kGuid + "\\.gz"},
        {"D:\\x\\y\\run01.dat", "docs", "docs\\\\run01" + kGuid + "\\.dat"},
        {"run..dat", "a.b/c", "a\\.b/c\\\\run\\." + kGuid + "\\.dat"},
        {".hidden", "docs", "docs\\\\" + kGuid + "\\.hidden"},
    };
    auto client = Connect();
    for (const Case& c : cases) {
        std::string stored = Upload(*client, c.name, c.directory, "payload of " + c.name);
        EXPECT_TRUE(std::regex_match(stored, std::regex(c.expected))) << c.name << " in " << c.directory << ": " << stored;
        EXPECT_EQ("payload of " + c.name, ReadHostFile(HostPath(stored))) << stored;
    }
}

TEST_F(UploadTest, TwoUploadsOfOneNameNeverMeet)
{
    auto client = Connect();
    std::string first = Upload(*client, "a.txt", "same", "one");
    std::string second = Upload(*client, "a.txt", "same", "two");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ("one", ReadHostFile(HostPath(first)));
    EXPECT_EQ("two", ReadHostFile(HostPath(second)));
}

TEST_F(UploadTest, DirectoriesThatWouldLeaveTheRootAreRefused)
{
    // The second entry goes down one level and up two, ending above the root. The last one would
    // only lead back to the root itself, yet it is refused too.
    for (std::string directory : {"..\\outside", "a\\..\\..\\x", "..", "a/../../x", "x\\.."}) {
        RawConnection client(server->port());
        client.Handshake();
        // The count of 6 takes in the literal's closing zero, which the message carries after the
        // five letters. The name must go first, since a directory without one fails with the same
        // error text.
        client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
        client.Send(MSG_DEST_DIRECTORY, static_cast<int32_t>(directory.size() + 1), 0,
                    directory + std::string(1, '\0'));
        MessageHeader reply = client.ReceiveHeader();
        ASSERT_EQ(MSG_ERROR, reply.code) << directory;
        std::string text = client.Receive(static_cast<size_t>(reply.arg1));
        EXPECT_NE(std::string::npos, text.find("Unable to create directory")) << text;
        // The connection stays open.
        client.Send(MSG_GET_ROOT);
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9)) << directory;
        client.Receive(9);
    }
    // The root is a directory inside the scratch directory, so a path that climbed out by one
    // level would have shown up here.
    EXPECT_FALSE(scratch.Exists("outside"));
    EXPECT_FALSE(scratch.Exists("x"));
}

TEST_F(UploadTest, AbsoluteAndDrivePathsStayBelowTheRoot)
{
    auto client = Connect();
    // A POSIX absolute path, a drive path and a network share; each must be found again through
    // HostPath, below the root.
    for (std::string directory : {"/etc/cron.d", "C:\\Windows", "\\\\server\\share"}) {
        std::string stored = Upload(*client, "f.txt", directory, "x");
        ASSERT_FALSE(stored.empty()) << directory;
        EXPECT_EQ("x", ReadHostFile(HostPath(stored))) << stored;
    }
}

TEST_F(UploadTest, ADirectoryBeforeAnyFileNameIsRefused)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_DEST_DIRECTORY, 0);
    MessageHeader reply = client.ReceiveHeader();
    ASSERT_EQ(MSG_ERROR, reply.code);
    EXPECT_NE(std::string::npos, client.Receive(static_cast<size_t>(reply.arg1)).find("Unable to create directory"));
    EXPECT_TRUE(client.Silent());
}

TEST_F(UploadTest, AFailedReadOnAFreshConnectionRepliesWithAnEmptyError)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_FILE_NAME, 0);
    // The -1 stands where a text length would be, and Silent confirms that no text follows. The
    // second round, with a negative length, also shows that the connection survives the first.
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ERROR, -1));
    EXPECT_TRUE(client.Silent());
    client.Send(MSG_FILE_NAME, -5);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ERROR, -1));
    EXPECT_TRUE(client.Silent());
}

TEST_F(UploadTest, AbortDeletesThePartialFile)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
    client.Send(MSG_DEST_DIRECTORY, 5, 0, std::string("keep", 5));
    client.Send(MSG_FILE_DATA, 3, 0, "abc");
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    client.Send(MSG_ABORT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0));
    // There is no waiting here, so the file has to be gone before the acknowledgement is sent. The
    // directory made for the upload stays.
    EXPECT_TRUE(std::filesystem::is_empty(HostPath("keep")));

    // Without an upload the abort is still acknowledged.
    client.Send(MSG_ABORT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0));
    EXPECT_TRUE(server->Logged("File transfer aborted by client"));
}

TEST_F(UploadTest, AnEmptyChunkAbortsAndDeletes)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
    client.Send(MSG_DEST_DIRECTORY, 5, 0, std::string("keep", 5));
    client.Send(MSG_FILE_DATA, 0);
    // An empty chunk draws two replies, the abort acknowledgement first and then an error.
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0));
    MessageHeader error = client.ReceiveHeader();
    EXPECT_EQ(MSG_ERROR, error.code);
    // An error without text has -1 as its length, which would turn into a huge size_t without the
    // max.
    client.Receive(static_cast<size_t>(std::max(error.arg1, 0)));
    EXPECT_TRUE(std::filesystem::is_empty(HostPath("keep")));
}

TEST_F(UploadTest, DataBeforeTheDirectoryIsRefusedAndLeftUnread)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
    // The payload is a root query in disguise: it is read as the next message.
    client.Send(MSG_FILE_DATA, 16, 0, RawConnection::Header(MSG_GET_ROOT));
    // No text is received between the two headers, so the next check would fail if this error
    // carried any.
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9));
}

// With atomic uploads on, the same two endings remove the file instead, as
// AnUploadEndedShortLeavesNeitherName checks.
TEST_F(UploadTest, ANewNameOrADisconnectKeepsThePartialFile)
{
    {
        RawConnection client(server->port());
        client.Handshake();
        client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
        client.Send(MSG_DEST_DIRECTORY, 6, 0, std::string("first", 6));
        client.Send(MSG_FILE_DATA, 3, 0, "abc");
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
        client.Send(MSG_FILE_NAME, 6, 0, std::string("b.txt", 6));
        client.Send(MSG_DEST_DIRECTORY, 7, 0, std::string("second", 7));
        client.Send(MSG_FILE_DATA, 2, 0, "de");
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    }
    // Logged waits for the line, which gives the server time to notice the closed connection
    // before the files are read.
    ASSERT_TRUE(server->Logged("Disconnection from"));
    // Takes the first entry of the directory, so the directory must not be empty.
    auto only_file = [this](const std::string& directory) {
        std::filesystem::directory_iterator it(HostPath(directory));
        return ReadHostFile(it->path());
    };
    EXPECT_EQ("abc", only_file("first"));
    EXPECT_EQ("de", only_file("second"));
}

TEST_F(UploadTest, AFailedSecondDestinationFinishesTheFirstFileSoNothingMoreLandsInIt)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
    client.Send(MSG_DEST_DIRECTORY, 6, 0, std::string("first", 6));
    client.Send(MSG_FILE_DATA, 3, 0, "abc");
    ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    client.Send(MSG_DEST_DIRECTORY, 8, 0, std::string("..\\away", 8));
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
    // Drains the error text so that the next header is read from the start of a message.
    client.Receive(2000, 300);

    // No upload is open any more: the data is refused, the completion fails.
    client.Send(MSG_FILE_DATA, 16, 0, RawConnection::Header(MSG_GET_ROOT));
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
    // The refused payload is left unread and then runs as a root query, so this takes that reply
    // as well as the rest of the error. Otherwise the completion's check would meet the wrong
    // header.
    client.Receive(2000, 300);
    client.Send(MSG_TRANSFER_COMPLETE);
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
    std::filesystem::directory_iterator it(HostPath("first"));
    EXPECT_EQ("abc", ReadHostFile(it->path()));
}

TEST_F(UploadTest, CompletionRepliesWithTheRelativePathAndItsZero)
{
    RawConnection client(server->port());
    client.Handshake();
    client.Send(MSG_FILE_NAME, 10, 0, std::string("run01.dat", 10));
    client.Send(MSG_DEST_DIRECTORY, 7, 0, std::string("Plate7", 7));
    client.Send(MSG_FILE_DATA, 4, 0, "data");
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    client.Send(MSG_TRANSFER_COMPLETE);
    MessageHeader ack = client.ReceiveHeader();
    std::string path = client.Receive(static_cast<size_t>(ack.arg1));
    // Plate7\run01 has 12 characters, the GUID 36 with its hyphens and .dat 4, which makes 52; the
    // reply announces 53 because it counts the zero.
    const size_t length = std::string("Plate7\\run01").size() + 36 + 4;
    EXPECT_TRUE(HeaderIs(ack, MSG_COMPLETE_ACK, static_cast<int32_t>(length + 1)));
    EXPECT_EQ('\0', path.back());
    EXPECT_TRUE(std::regex_match(path.substr(0, length), std::regex("Plate7\\\\run01" + kGuid + "\\.dat")));

    // After completion an abort deletes nothing.
    client.Send(MSG_ABORT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ABORT_ACK, 0));
    // Completion has ended the upload, so the abort finds no partial file to delete.
    EXPECT_EQ("data", ReadHostFile(HostPath(path.substr(0, length))));

    // A completion with no upload open fails and closes the connection.
    client.Send(MSG_TRANSFER_COMPLETE);
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
}

}  // namespace

namespace {

// Name, directory, one chunk and the completion, as one run of bytes.
std::string WholeUpload(const std::string& name, const std::string& directory, const std::string& contents)
{
    // The lengths of name and directory count their closing zero, while the contents are sent
    // without one. The zero is added as a char, since appending the literal "\0" would add
    // nothing.
    return RawConnection::Header(MSG_FILE_NAME, static_cast<int32_t>(name.size() + 1)) + name + '\0' +
           RawConnection::Header(MSG_DEST_DIRECTORY, static_cast<int32_t>(directory.size() + 1)) + directory + '\0' +
           RawConnection::Header(MSG_FILE_DATA, static_cast<int32_t>(contents.size())) + contents +
           RawConnection::Header(MSG_TRANSFER_COMPLETE);
}

}  // namespace

TEST_F(UploadTest, CommandsSentRightBehindAChunkAreRunInOrder)
{
    // Chunks that end inside the first read, just past it, well past it,
    // and beyond what one pass takes from a socket.
    for (size_t size : {size_t{100}, size_t{600}, size_t{70000}, size_t{1100000}}) {
        SCOPED_TRACE(size);
        // The second chunk has another length, 51 bytes after one of 100, and the two use
        // different letters, so bytes that end up in the wrong file show.
        std::string first(size, '\0'), second(size / 2 + 1, '\0');
        for (size_t i = 0; i < first.size(); ++i)
            first[i] = static_cast<char>('A' + i % 26);
        for (size_t i = 0; i < second.size(); ++i)
            second[i] = static_cast<char>('a' + i % 26);
        RawConnection client(server->port());
        client.Handshake();
        // Everything is sent before any reply is read. The root query at the end shows that the
        // server is still in step with the message boundaries after both uploads.
        client.SendBytes(WholeUpload("one.dat", "behind", first) + WholeUpload("two.dat", "behind", second) +
                         RawConnection::Header(MSG_GET_ROOT));
        for (const std::string* contents : {&first, &second}) {
            EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
            MessageHeader ack = client.ReceiveHeader();
            ASSERT_EQ(MSG_COMPLETE_ACK, ack.code);
            const std::string path = client.Receive(static_cast<size_t>(ack.arg1));
            // The received path includes its zero; c_str() cuts it off there, so HostPath gets the
            // bare path.
            EXPECT_EQ(*contents, ReadHostFile(HostPath(path.c_str())));
        }
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 9));
        EXPECT_EQ(std::string("Q:\\root\\") + '\0', client.Receive(9));
    }
}
