// The server loop, the acceptor and a connection's handshake and dispatch,
// spoken to over loopback.
#include "tests/support/RawConnection.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// 49 characters, sent without a closing zero byte; the tests below rely on that length.
const std::string kUnsupported = "Command not supported. Is server version correct?";

// Each test gets a server of its own. Connections made in a test body are destroyed before the
// fixture, so the server outlives them.
class ConnectionTest : public ::testing::Test {
protected:
    TestServer server;
};

TEST_F(ConnectionTest, HandshakeAnswersExactlyTheVersionBlock)
{
    RawConnection client(server.port());
    // The two arguments are arbitrary: the reply must be the same whatever they hold.
    client.Send(MSG_HELLO, 12345, -7);
    // A 16-byte header and the 16-byte block it announces arrive as one run of 32 bytes.
    std::string reply = client.Receive(32);
    ASSERT_EQ(32u, reply.size());
    EXPECT_EQ(RawConnection::Header(MSG_VERSION, 16, 0), reply.substr(0, 16));
    const char version[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    EXPECT_EQ(std::string(version, 16), reply.substr(16));
    EXPECT_TRUE(client.Silent());
    EXPECT_TRUE(server.Logged("Valid client found at 127.0.0.1:"));
}

TEST_F(ConnectionTest, AnyOtherFirstMessageIsRefusedWithoutReply)
{
    // A wrong code in a well-formed header, the right code with a header size of 12 or 20 instead
    // of 16, and 12 bytes that never make up a header. The last string needs its explicit length
    // because it contains zero bytes.
    const std::string first_messages[] = {
        RawConnection::Header(MSG_GET_ROOT),
        RawConnection::Header(MSG_HELLO, 0, 0, 12),
        RawConnection::Header(MSG_HELLO, 0, 0, 20),
        std::string("\x02\x00\x00\x00garbage!", 12),
    };
    for (const std::string& first : first_messages) {
        RawConnection client(server.port());
        client.SendBytes(first);
        // With 12 of 16 bytes sent, the server may still be waiting for the rest, so here the
        // client closes instead of expecting the server to.
        if (first.size() < HEADER_SIZE)
            client.Close();
        else
            EXPECT_TRUE(client.ClosedByPeer());
    }
    EXPECT_TRUE(server.Logged("connection refused"));
    // The server still serves.
    RawConnection client(server.port());
    client.Handshake();
}

TEST_F(ConnectionTest, UnassignedAndServerCodesGetTheUnsupportedReply)
{
    RawConnection client(server.port());
    client.Handshake();
    // All codes go over one connection, so each round also shows that the round before did not end
    // it. The arguments 99 and 98 must not show up in the reply, whose first argument is the text
    // length.
    for (int32_t code : {2, 1, 3, 8, 15, 17, 19, 4, 5, 6, 0, -1, 1000}) {
        client.Send(code, 99, 98);
        MessageHeader reply = client.ReceiveHeader();
        EXPECT_TRUE(HeaderIs(reply, MSG_ERROR, 49)) << code;
        EXPECT_EQ(kUnsupported, client.Receive(49)) << code;
    }
    EXPECT_TRUE(client.Silent());
}

TEST_F(ConnectionTest, AMalformedHeaderAfterTheHandshakeClosesWithoutReply)
{
    // Each size needs a new connection, since the server closes the one that sent it.
    for (int32_t header_size : {12, 20, 0, -16}) {
        RawConnection client(server.port());
        client.Handshake();
        client.Send(MSG_GET_ROOT, 0, 0, "", header_size);
        EXPECT_TRUE(client.ClosedByPeer()) << header_size;
    }
}

TEST_F(ConnectionTest, RootQueryAnswersTheRootWithItsZeroByte)
{
    RawConnection client(server.port());
    client.Handshake();
    client.Send(MSG_GET_ROOT, 5, 6);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 15));
    // The path has 14 characters; the length of 15 takes in the literal's own closing zero.
    EXPECT_EQ(std::string("c:\\ServerRoot\\", 15), client.Receive(15));
}

TEST_F(ConnectionTest, AHeaderInPiecesIsOneHeaderAndOthersAreServedAfterIt)
{
    RawConnection slow(server.port());
    slow.Handshake();
    std::string request = RawConnection::Header(MSG_GET_ROOT);
    slow.SendBytes(request.substr(0, 7));

    RawConnection other(server.port());
    other.Send(MSG_HELLO);
    // The pause lets the first 7 bytes be read by themselves. Without it they could join the other
    // 9 in one read, and the split header would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    slow.SendBytes(request.substr(7));

    EXPECT_TRUE(HeaderIs(slow.ReceiveHeader(), MSG_ROOT, 15));
    EXPECT_EQ(32u, other.Receive(32).size());
}

// Replies to commands read together may leave together, but none waits
// for a command the client has not finished sending.
TEST_F(ConnectionTest, RepliesToCommandsSentTogetherNeverWaitForAnUnfinishedOne)
{
    RawConnection client(server.port());
    client.Handshake();
    const std::string query = RawConnection::Header(MSG_GET_ROOT);
    // 39 bytes: two whole headers and 7 bytes of a third. Both replies have to arrive while the
    // third still lacks 9 bytes, which are sent only after the loop.
    client.SendBytes(query + query + query.substr(0, 7));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(2000), MSG_ROOT, 15)) << i;
        EXPECT_EQ(15u, client.Receive(15, 2000).size()) << i;
    }
    client.SendBytes(query.substr(7));
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 15));
}

TEST_F(ConnectionTest, AClientThatStopsMidHeaderDoesNotStopTheServer)
{
    {
        // The block's end closes this connection with 9 of 16 header bytes sent, before the next
        // client connects.
        RawConnection quitter(server.port());
        quitter.Handshake();
        quitter.SendBytes(RawConnection::Header(MSG_GET_ROOT).substr(0, 9));
    }
    RawConnection client(server.port());
    client.Handshake();
    client.Send(MSG_GET_ROOT);
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 15));
}

TEST_F(ConnectionTest, ConnectAndDisconnectAreLogged)
{
    {
        // The connection has to be gone before its disconnection can be logged, hence the inner
        // block.
        RawConnection client(server.port());
        client.Handshake();
    }
    EXPECT_TRUE(server.Logged("Connection from 127.0.0.1:"));
    EXPECT_TRUE(server.Logged("Disconnection from 127.0.0.1:"));
}

TEST_F(ConnectionTest, ASystemErrorReachesTheClientWholeWithItsCarriageReturn)
{
    RawConnection client(server.port());
    client.Handshake();
    const std::string path = "\\outside\\file.txt";
    // The first argument counts the path with its closing zero, which is appended by hand because
    // size() leaves it out.
    client.Send(MSG_GET_FILE, static_cast<int32_t>(path.size() + 1), 4096, path + std::string(1, '\0'));
    const std::string text = "System Error Code: 13\n\rError Message: Permission denied\r";
    // Once from the refused open, once more as the connection's error reply.
    for (int reply = 0; reply < 2; ++reply) {
        EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ERROR, static_cast<int32_t>(text.size()))) << reply;
        EXPECT_EQ(text, client.Receive(text.size())) << reply;
    }
    // A failed MSG_GET_FILE ends the connection, unlike an unsupported command.
    EXPECT_TRUE(client.ClosedByPeer());
}

TEST_F(ConnectionTest, AConnectionClosedOverUnreadRequestsEndsInOrderAfterItsReplies)
{
    RawConnection client(server.port());
    client.Handshake();
    // A MSG_GET_FILE with an empty path fails at once, while 4096 more headers, 65536 bytes, are
    // queued behind it. Closing a TCP socket with unread input normally sends a reset, so this is
    // the case in which the error reply could be lost.
    std::string requests = RawConnection::Header(MSG_GET_FILE, 0, 4096);
    for (int i = 0; i < 4096; ++i)
        requests += RawConnection::Header(MSG_GET_ROOT);
    client.SendBytes(requests);
    // The failed request's reply is read whole, then the end of the stream
    // (a reset would report ECONNRESET and could lose the reply).
    EXPECT_EQ(MSG_ERROR, client.ReceiveHeader().code);
    EXPECT_TRUE(client.ClosedByPeer());
}

// The listen address of one test, put back afterwards.
class ListenAddressSetting {
public:
    // Every other operation setting is put to its default as well, and the destructor restores
    // defaults, not the values that stood before. Two of these must therefore not be nested.
    explicit ListenAddressSetting(const std::string& address)
    {
        OperationSettings settings;
        settings.listen_address = address;
        NTQuorvelSingleton::instance()->set_operations(settings, nullptr);
    }
    ~ListenAddressSetting() { NTQuorvelSingleton::instance()->set_operations(OperationSettings(), nullptr); }
};

TEST(ServerLoop, AnIPv6ListenAddressAlsoServesIPv4Clients)
{
    // Opening an IPv6 socket can succeed where no IPv6 address can be used, so the probe also
    // binds. Port 0 lets the system pick a free one.
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    const bool ipv6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    if (probe >= 0)
        close(probe);
    if (!ipv6)
        GTEST_SKIP() << "no IPv6 on this machine";
    // Declared before the server, so the address is in place when the server starts and is put
    // back only after the server is gone.
    ListenAddressSetting setting("::");
    TestServer server;
    RawConnection client(server.port());
    client.Handshake();
    // An IPv4 client of an IPv6 listener shows up under its IPv4-mapped address, written in
    // brackets.
    EXPECT_TRUE(server.Logged("Valid client found at [::ffff:127.0.0.1]:"));
}

TEST(ServerLoop, AListenAddressThatIsNotANumericAddressStopsTheStart)
{
    // A host name is not looked up; svc() is called directly because it must return with an error
    // instead of serving.
    ListenAddressSetting setting("localhost");
    listen_port = TestServer::FreePort();
    EXPECT_EQ(-1, NTQuorvelSingleton::instance()->svc());
    EXPECT_EQ(EINVAL, errno);
}

TEST(ServerLoop, ConnectionsThatComeOneAtATimeTakeTheLoopsInTurn)
{
    // Has to be set before the server starts. The inner block destroys the server before the value
    // goes back to 0.
    loop_threads = 2;
    {
        TestServer server;
        // Each client leaves before the next one comes, so a choice by load alone could find both
        // loops empty and take the same one four times. Taking turns gives each loop two.
        for (int i = 0; i < 4; ++i) {
            RawConnection client(server.port());
            client.Handshake();
        }
        EXPECT_EQ(2u, server.ThreadsThatLogged("Valid client found"));
    }
    loop_threads = 0;
}

TEST(ServerLoop, StopsOnRequestWithItsLogLines)
{
    TestServer server;
    RawConnection client(server.port());
    client.Handshake();
    // The client is still connected here, so an open idle connection must not hold up the stop.
    EXPECT_EQ(0, server.Stop());
    EXPECT_TRUE(server.Logged("Service listening on port"));
    EXPECT_TRUE(server.Logged("Shutting down"));
}

}  // namespace
