#pragma once
// The limits on open connections: in total (MaxConnections) and from one
// client address (MaxConnectionsPerClient). A limit of 0 or less is off.
//
// Admit counts a new connection when both limits allow it and hands back a
// Slot that holds its place; the place is given back when the Slot goes,
// so a connection handler that keeps its Slot as a member is released by
// its one teardown path, whatever way it ends. Connections already open
// are never touched: a refusal only concerns the one being admitted.
//
// Any thread: the counts are guarded by one lock, taken once per admission
// and once per release.
#include "server/ClientAddress.h"

#include <ace/INET_Addr.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

class ConnectionLimits {
public:
    enum class Verdict { kAdmitted, kTooManyInTotal, kTooManyFromClient };

    // A counted connection's place. Moves, never copies; an empty Slot
    // (default, moved from, or from a refusal) holds nothing.
    class Slot {
    public:
        Slot() = default;
        ~Slot() { Release(); }
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        bool held() const { return limits_ != nullptr; }

        // Gives the place back now; idempotent.
        void Release();

    private:
        friend class ConnectionLimits;
        ConnectionLimits* limits_ = nullptr;
        std::string key_;
    };

    ConnectionLimits(int max_total, int max_per_client);
    ConnectionLimits(const ConnectionLimits&) = delete;
    ConnectionLimits& operator=(const ConnectionLimits&) = delete;

    // True when either limit is on. With both off, Admit always admits and
    // counts nothing.
    bool enabled() const { return max_total_ > 0 || max_per_client_ > 0; }

    // Called by the accept path for each new connection. kAdmitted fills
    // slot (when a limit is on); a refusal leaves slot empty and names the
    // limit that refused. The Slot must not outlive this object.
    Verdict Admit(const ClientAddress& client, Slot* slot);
    Verdict Admit(const ACE_INET_Addr& client, Slot* slot);

    // The connections counted now, in total and from one client address.
    size_t total() const;
    size_t CountFor(const ClientAddress& client) const;

    // The refusal reasons as the transfer log names them.
    static const char* ReasonText(Verdict verdict);

private:
    void Release(const std::string& key);

    const int max_total_;
    const int max_per_client_;
    mutable std::mutex lock_;
    size_t total_ = 0;
    std::unordered_map<std::string, size_t> per_client_;
};
