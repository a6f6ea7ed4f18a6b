#pragma once
// Which clients may connect: the IPv4 and IPv6 addresses and CIDR prefixes
// of the AllowFrom setting. Made once at start-up and only read afterwards,
// so any number of threads may ask it at once.
//
// An IPv4 client matches IPv4 entries also when an IPv6 listener reports it
// as an IPv4-mapped address; an entry written in that mapped form
// (::ffff:192.0.2.7) is an IPv4 entry. An entry that cannot be read matches
// nothing and is reported in problems(): a list of only such entries lets no
// client in, which is the safe reading of a list meant to restrict.
#include "server/ClientAddress.h"

#include <ace/INET_Addr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <vector>

class AllowList {
public:
    // Reads entries separated by commas, semicolons or white space:
    // 192.0.2.7, 192.0.2.0/24, 2001:db8::1, 2001:db8::/32. Host bits below
    // the prefix are ignored (192.0.2.7/24 is 192.0.2.0/24). A text without
    // entries restricts nothing.
    explicit AllowList(const std::string& text = "");

    // True when the text named any entry, usable or not: then only clients
    // that match a usable entry are allowed.
    bool restricted() const { return restricted_; }

    // Whether the client may connect. The accept path calls it with the
    // peer address, before the connection reads anything.
    bool Allows(const ClientAddress& client) const;
    bool Allows(const ACE_INET_Addr& client) const;
    bool Allows(const sockaddr* client, size_t length) const;

    // The usable entries, written in their canonical form (10.0.0.0/8).
    std::vector<std::string> Entries() const;

    // One line per entry that matches nothing: "'10.0.0.0/33': the prefix
    // length must be 0-32".
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Entry {
        ClientAddress::Family family;
        uint8_t bytes[16];
        int prefix;
    };

    void Add(const std::string& word);
    static bool Matches(const Entry& entry, const ClientAddress& client);

    bool restricted_ = false;
    std::vector<Entry> entries_;
    std::vector<std::string> problems_;
};
