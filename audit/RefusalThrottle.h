#pragma once
// Keeps a flood of refused connections from flooding the log: for each key
// (the refusal's reason and the client's address) at most one record per
// interval is written, and the first one written after a quiet spell says
// how many were left out before it.
//
// Memory stays bounded: beyond max_keys keys, keys whose interval has run
// out are forgotten, and if all are still fresh, new clients share one
// overflow key.
//
// Not locked: TransferLog calls it under its lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class RefusalThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit RefusalThrottle(Clock::duration interval = std::chrono::seconds(60), size_t max_keys = 4096);

    // True when a record for key may be written at now, with suppressed set
    // to the records of that key left out since the last one written; false
    // when this one is to be left out (and is counted).
    bool Admit(const std::string& key, Clock::time_point now, uint64_t* suppressed);

    size_t key_count() const { return keys_.size(); }

private:
    struct KeyState {
        Clock::time_point last_written;
        uint64_t suppressed = 0;
    };

    void ForgetQuietKeys(Clock::time_point now);

    const Clock::duration interval_;
    const size_t max_keys_;
    std::unordered_map<std::string, KeyState> keys_;
};
