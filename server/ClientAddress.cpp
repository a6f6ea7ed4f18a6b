/*
 * Reduces socket addresses to a family and raw bytes, so that one client compares equal however
 * the listener reported it. FromInetAddr passes through FromSockaddr, and Key packs the result for
 * lookups.
 */
#include "server/ClientAddress.h"

#include <netinet/in.h>

#include <cstring>

ClientAddress ClientAddress::FromSockaddr(const sockaddr* address, size_t length)
{
    ClientAddress client;
    if (address == nullptr)
        return client;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(address);
        client.family_ = Family::kIPv4;
        std::memcpy(client.bytes_, &v4->sin_addr, 4);
    } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const sockaddr_in6* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        // Without this step an IPv4 client seen by an IPv6 listener would match no IPv4 entry and
        // be counted under a second key.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            client.family_ = Family::kIPv4;
            std::memcpy(client.bytes_, v6->sin6_addr.s6_addr + 12, 4);
        } else {
            client.family_ = Family::kIPv6;
            std::memcpy(client.bytes_, v6->sin6_addr.s6_addr, 16);
        }
    }
    return client;
}

ClientAddress ClientAddress::FromInetAddr(const ACE_INET_Addr& address)
{
    return FromSockaddr(static_cast<const sockaddr*>(address.get_addr()), static_cast<size_t>(address.get_addr_size()));
}

std::string ClientAddress::Key() const
{
    // The key is 5 bytes for IPv4 and 17 for IPv6, and may contain zero bytes. Addresses of family
    // kNone all share one key of a single byte.
    std::string key(1, static_cast<char>(family_));
    key.append(reinterpret_cast<const char*>(bytes_), size());
    return key;
}
