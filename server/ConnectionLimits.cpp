/*
 * Counts open connections in total and per client key, and ties each count to a Slot. Admit raises
 * both counts and fills the Slot; the Slot's Release, called directly or by its destructor or a
 * move assignment, lowers them again through the private Release. All counts are read and changed
 * under lock_.
 */
#include "server/ConnectionLimits.h"

#include <utility>

ConnectionLimits::Slot::Slot(Slot&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)), key_(std::move(other.key_))
{
}

ConnectionLimits::Slot& ConnectionLimits::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        // Gives back the place held so far, which would otherwise stay counted once limits_ is
        // overwritten.
        Release();
        limits_ = std::exchange(other.limits_, nullptr);
        key_ = std::move(other.key_);
    }
    return *this;
}

void ConnectionLimits::Slot::Release()
{
    if (limits_ == nullptr)
        return;
    // The pointer is cleared as it is read, so a second call returns early and no place is given
    // back twice.
    std::exchange(limits_, nullptr)->Release(key_);
}

ConnectionLimits::ConnectionLimits(int max_total, int max_per_client)
    : max_total_(max_total), max_per_client_(max_per_client)
{
}

ConnectionLimits::Verdict ConnectionLimits::Admit(const ClientAddress& client, Slot* slot)
{
    // Must come before the guard: releasing a held place takes the same lock, which is not
    // recursive.
    slot->Release();
    if (!enabled())
        return Verdict::kAdmitted;
    std::string key = client.Key();
    std::lock_guard<std::mutex> guard(lock_);
    if (max_total_ > 0 && total_ >= static_cast<size_t>(max_total_))
        return Verdict::kTooManyInTotal;
    // This may create an entry at 0, but a refusal below needs a count of at least 1, so no empty
    // entry is left behind.
    size_t& from_client = per_client_[key];
    if (max_per_client_ > 0 && from_client >= static_cast<size_t>(max_per_client_))
        return Verdict::kTooManyFromClient;
    ++from_client;
    ++total_;
    slot->limits_ = this;
    slot->key_ = std::move(key);
    return Verdict::kAdmitted;
}

ConnectionLimits::Verdict ConnectionLimits::Admit(const ACE_INET_Addr& client, Slot* slot)
{
    return Admit(ClientAddress::FromInetAddr(client), slot);
}

void ConnectionLimits::Release(const std::string& key)
{
    // Reached only from a Slot that Admit filled, so each decrement pairs with one earlier
    // increment.
    std::lock_guard<std::mutex> guard(lock_);
    --total_;
    auto entry = per_client_.find(key);
    // Addresses come and go; only clients with open connections keep an entry.
    if (entry != per_client_.end() && --entry->second == 0)
        per_client_.erase(entry);
}

size_t ConnectionLimits::total() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

size_t ConnectionLimits::CountFor(const ClientAddress& client) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto entry = per_client_.find(client.Key());
    return entry == per_client_.end() ? 0 : entry->second;
}

const char* ConnectionLimits::ReasonText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::kTooManyInTotal:
        return "max-connections";
    case Verdict::kTooManyFromClient:
        return "max-connections-per-client";
    case Verdict::kAdmitted:
        break;
    }
    return "admitted";
}
