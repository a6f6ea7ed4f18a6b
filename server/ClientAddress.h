#pragma once
// A client's IP address without its port, in the one form that admission
// compares: an IPv4-mapped IPv6 address (what an IPv6 listener reports for
// an IPv4 client) is the IPv4 address it carries. A plain value; any thread.
#include <ace/INET_Addr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>

class ClientAddress {
public:
    enum class Family { kNone, kIPv4, kIPv6 };

    ClientAddress() = default;

    // The address of a socket address; kNone for another family or a
    // length too short for its family.
    static ClientAddress FromSockaddr(const sockaddr* address, size_t length);
    static ClientAddress FromInetAddr(const ACE_INET_Addr& address);

    Family family() const { return family_; }

    // The address bytes in network order: 4 for IPv4, 16 for IPv6.
    const uint8_t* bytes() const { return bytes_; }
    size_t size() const { return family_ == Family::kIPv4 ? 4 : family_ == Family::kIPv6 ? 16 : 0; }

    // The family and bytes as a short binary string, for use as a map key.
    std::string Key() const;

private:
    Family family_ = Family::kNone;
    uint8_t bytes_[16] = {};
};
