/*
 * Exercises AllowList from its text form to its verdicts: a list is built from a string, its
 * parsed entries and reported problems are compared, and client addresses are then put to it. Most
 * clients are given as text through a small helper. Later tests pass raw socket addresses and the
 * peer address of a real loopback connection.
 */
#include "server/AllowList.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Throws when ACE cannot set the address, so a mistyped test address cannot pass for a refused
// client. Entries carry no port, so the one given here is arbitrary.
bool Allows(const AllowList& list, const char* address)
{
    ACE_INET_Addr client;
    if (client.set(static_cast<u_short>(40000), address) != 0)
        throw std::runtime_error(std::string("bad test address ") + address);
    return list.Allows(client);
}

}  // namespace

TEST(AllowList, AnEmptyTextRestrictsNothing)
{
    // Separators alone make neither an entry nor a problem, so the list stays unrestricted. A text
    // whose entries are all unusable behaves differently: it restricts and refuses everyone.
    for (const char* text : {"", " ", ",;\t"}) {
        AllowList list(text);
        EXPECT_FALSE(list.restricted()) << text;
        EXPECT_TRUE(Allows(list, "203.0.113.9")) << text;
        EXPECT_TRUE(Allows(list, "2001:db8::9")) << text;
        EXPECT_TRUE(list.problems().empty()) << text;
    }
}

TEST(AllowList, MatchesAddressesAndPrefixes)
{
    AllowList list("192.0.2.7, 10.0.0.0/8;172.16.0.0/12 2001:db8:1::/48\t::1 198.51.100.77/25 ::ffff:203.0.113.0/120");
    EXPECT_TRUE(list.restricted());
    EXPECT_TRUE(list.problems().empty());
    // Entries keep the order of the text, and a bare address gets its family's full length, 32 or
    // 128.
    EXPECT_EQ((std::vector<std::string>{"192.0.2.7/32", "10.0.0.0/8", "172.16.0.0/12", "2001:db8:1::/48", "::1/128",
                                        "198.51.100.0/25", "203.0.113.0/24"}),
              list.Entries());
    struct Case {
        const char* client;
        bool allowed;
    } cases[] = {
        {"192.0.2.7", true},        {"192.0.2.8", false},        {"10.255.1.2", true},
        {"11.0.0.1", false},        {"172.31.255.255", true},    {"172.32.0.0", false},
        {"2001:db8:1:ffff::1", true}, {"2001:db8:2::1", false},  {"::1", true},
        {"::2", false},             {"198.51.100.1", true},      {"198.51.100.128", false},
        {"203.0.113.200", true},    {"203.0.114.1", false},
        // An IPv6 listener reports IPv4 clients in mapped form.
        {"::ffff:192.0.2.7", true}, {"::ffff:10.9.9.9", true},   {"::ffff:192.0.2.9", false},
        // An IPv4 entry is not an IPv6 prefix of the same bits.
        {"c000:207::", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.allowed, Allows(list, c.client)) << c.client;
}

TEST(AllowList, UnusableEntriesMatchNothingAndAreReported)
{
    AllowList list("10.0.0.0/33 example.org 192.0.2.1/-1 2001:db8::/129 10.0.0.1/ 192.0.2.0/24x fe80::1%eth0 192.0.2.300");
    EXPECT_TRUE(list.restricted());
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_EQ((std::vector<std::string>{
                  "'10.0.0.0/33': the prefix length must be 0-32",
                  "'example.org': not an IPv4 or IPv6 address",
                  "'192.0.2.1/-1': the prefix length must be 0-32",
                  "'2001:db8::/129': the prefix length must be 0-128",
                  "'10.0.0.1/': the prefix length must be 0-32",
                  "'192.0.2.0/24x': the prefix length must be 0-32",
                  "'fe80::1%eth0': not an IPv4 or IPv6 address",
                  "'192.0.2.300': not an IPv4 or IPv6 address",
              }),
              list.problems());
    // Nothing usable: the list that was meant to restrict lets nobody in.
    for (const char* client : {"10.0.0.1", "192.0.2.1", "2001:db8::1", "127.0.0.1"})
        EXPECT_FALSE(Allows(list, client)) << client;

    AllowList mixed("127.0.0.1 10.0.0.0/40");
    EXPECT_EQ(1u, mixed.problems().size());
    EXPECT_TRUE(Allows(mixed, "127.0.0.1"));
    EXPECT_FALSE(Allows(mixed, "10.0.0.1"));
}

TEST(AllowList, ZeroPrefixesCoverTheirWholeFamily)
{
    // A zero length compares no bits, so the family alone decides, and a mapped client counts as
    // IPv4.
    AllowList v4("0.0.0.0/0");
    EXPECT_TRUE(Allows(v4, "203.0.113.1"));
    EXPECT_TRUE(Allows(v4, "::ffff:203.0.113.1"));
    EXPECT_FALSE(Allows(v4, "2001:db8::1"));
    AllowList v6("::/0");
    EXPECT_TRUE(Allows(v6, "2001:db8::1"));
    EXPECT_FALSE(Allows(v6, "203.0.113.1"));
}

TEST(AllowList, ShortOrForeignSocketAddressesMatchNothing)
{
    // With both families fully open, a refusal below can come only from the form of the socket
    // address.
    AllowList list("0.0.0.0/0 ::/0");
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    EXPECT_TRUE(list.Allows(reinterpret_cast<sockaddr*>(&v4), sizeof v4));
    // One byte short is refused although the family field is still readable.
    EXPECT_FALSE(list.Allows(reinterpret_cast<sockaddr*>(&v4), sizeof v4 - 1));
    sockaddr unix_address{};
    unix_address.sa_family = AF_UNIX;
    EXPECT_FALSE(list.Allows(&unix_address, sizeof unix_address));
    EXPECT_FALSE(list.Allows(nullptr, 0));
}

// A real IPv6 listener that also serves IPv4: the peer address of an IPv4
// client arrives mapped and still matches the IPv4 entries.
TEST(AllowList, AnIPv4ClientOfAnIPv6ListenerMatchesIPv4Entries)
{
    ACE_INET_Addr any;
    if (any.set(static_cast<u_short>(0), "::") != 0)
        GTEST_SKIP() << "no IPv6 here";
    ACE_SOCK_Acceptor acceptor;
    if (acceptor.open(any, 0, PF_INET6) != 0)
        GTEST_SKIP() << "no IPv6 listener here";
    // Port 0 let the system choose, so the real port is read back for the clients.
    ACE_INET_Addr bound;
    acceptor.get_local_addr(bound);

    for (const char* client_host : {"127.0.0.1", "::1"}) {
        ACE_INET_Addr target(bound.get_port_number(), client_host);
        ACE_SOCK_Stream client;
        ACE_SOCK_Connector connector;
        ACE_Time_Value limit(5);
        // The system completes the connection from the listen queue, so one thread can connect
        // first and accept afterwards. A host without ::1 skips that round.
        if (connector.connect(client, target, &limit) != 0) {
            EXPECT_STREQ("::1", client_host) << "IPv4 loopback must connect";
            continue;
        }
        ACE_SOCK_Stream server;
        ACE_INET_Addr peer;
        ASSERT_EQ(0, acceptor.accept(server, &peer, &limit));
        // The family is IPv6 even for the IPv4 client, which shows that the checks below meet the
        // mapped form.
        EXPECT_EQ(AF_INET6, peer.get_type());
        bool ipv4 = std::string(client_host) == "127.0.0.1";
        EXPECT_EQ(ipv4, AllowList("127.0.0.0/8").Allows(peer)) << client_host;
        EXPECT_EQ(!ipv4, AllowList("::1").Allows(peer)) << client_host;
        EXPECT_FALSE(AllowList("10.0.0.0/8").Allows(peer)) << client_host;
        server.close();
        client.close();
    }
    acceptor.close();
}
