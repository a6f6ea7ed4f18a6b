/*
 * Turns the setting's text into masked address entries and tests clients against them. The
 * constructor splits the text and Add parses each word into entries_ or problems_. The Allows
 * overloads reduce their argument to a ClientAddress, which Matches compares by family, whole
 * bytes and leftover bits.
 */
#include "server/AllowList.h"

#include <ace/OS_NS_arpa_inet.h>

#include <netinet/in.h>

#include <cstring>

namespace {

const char kSeparators[] = ",; \t\r\n";

// The prefix length of "/n": decimal digits only, no sign, no blanks.
bool ReadPrefix(const std::string& text, int maximum, int* prefix)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *prefix = std::stoi(text);
    return *prefix <= maximum;
}

}  // namespace

AllowList::AllowList(const std::string& text)
{
    size_t start = text.find_first_not_of(kSeparators);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(kSeparators, start);
        Add(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // After the last word end is npos, the search from there finds nothing, and the loop ends.
        start = text.find_first_not_of(kSeparators, end);
    }
}

void AllowList::Add(const std::string& word)
{
    // Set before parsing, so that a word that cannot be read still restricts.
    restricted_ = true;
    size_t slash = word.find('/');
    std::string address = word.substr(0, slash);
    Entry entry{};
    in6_addr v6{};
    if (ACE_OS::inet_pton(AF_INET, address.c_str(), entry.bytes) == 1) {
        entry.family = ClientAddress::Family::kIPv4;
        entry.prefix = 32;
    } else if (ACE_OS::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        entry.family = ClientAddress::Family::kIPv6;
        entry.prefix = 128;
        std::memcpy(entry.bytes, v6.s6_addr, 16);
    } else {
        problems_.push_back("'" + word + "': not an IPv4 or IPv6 address");
        return;
    }
    if (slash != std::string::npos) {
        // Kept apart because ReadPrefix overwrites entry.prefix even when the number is too large,
        // and the message needs the limit.
        int maximum = entry.prefix;
        if (!ReadPrefix(word.substr(slash + 1), maximum, &entry.prefix)) {
            problems_.push_back("'" + word + "': the prefix length must be 0-" + std::to_string(maximum));
            return;
        }
    }
    // Clients reach us as IPv4 whichever way the listener saw them, so a
    // mapped entry that covers only mapped addresses is an IPv4 entry.
    if (entry.family == ClientAddress::Family::kIPv6 && IN6_IS_ADDR_V4MAPPED(&v6) && entry.prefix >= 96) {
        entry.family = ClientAddress::Family::kIPv4;
        std::memmove(entry.bytes, entry.bytes + 12, 4);
        std::memset(entry.bytes + 4, 0, 12);
        entry.prefix -= 96;
    }
    // Clears every bit past the prefix. Matches relies on this, as it masks only the client's
    // byte.
    for (int bit = entry.prefix; bit < 128; ++bit)
        entry.bytes[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
    entries_.push_back(entry);
}

bool AllowList::Matches(const Entry& entry, const ClientAddress& client)
{
    if (entry.family != client.family())
        return false;
    // A prefix of 0 compares no bytes and so matches every client of its family.
    int whole = entry.prefix / 8;
    if (std::memcmp(entry.bytes, client.bytes(), static_cast<size_t>(whole)) != 0)
        return false;
    int rest = entry.prefix % 8;
    // Needed for full-length prefixes too: with /128 whole is 16, one past the end of the array.
    if (rest == 0)
        return true;
    // For /20, whole is 2 and rest is 4: 0xFF00 >> 4 is 0x0FF0, cut to 0xF0, so the top four bits
    // of the third byte are compared.
    uint8_t mask = static_cast<uint8_t>(0xFF00u >> rest);
    return (client.bytes()[whole] & mask) == entry.bytes[whole];
}

bool AllowList::Allows(const ClientAddress& client) const
{
    // An address of neither family passes here when there is no list, but matches no entry when
    // there is one.
    if (!restricted_)
        return true;
    for (const Entry& entry : entries_) {
        if (Matches(entry, client))
            return true;
    }
    return false;
}

bool AllowList::Allows(const ACE_INET_Addr& client) const
{
    return Allows(ClientAddress::FromInetAddr(client));
}

bool AllowList::Allows(const sockaddr* client, size_t length) const
{
    return Allows(ClientAddress::FromSockaddr(client, length));
}

std::vector<std::string> AllowList::Entries() const
{
    std::vector<std::string> texts;
    for (const Entry& entry : entries_) {
        char text[INET6_ADDRSTRLEN] = {};
        int family = entry.family == ClientAddress::Family::kIPv4 ? AF_INET : AF_INET6;
        ACE_OS::inet_ntop(family, entry.bytes, text, sizeof text);
        texts.push_back(std::string(text) + "/" + std::to_string(entry.prefix));
    }
    return texts;
}
