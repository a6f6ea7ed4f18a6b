#include "audit/RefusalThrottle.h"

namespace {

const char kOverflowKey[] = "*";

}  // namespace

RefusalThrottle::RefusalThrottle(Clock::duration interval, size_t max_keys)
    : interval_(interval), max_keys_(max_keys)
{
}

bool RefusalThrottle::Admit(const std::string& key, Clock::time_point now, uint64_t* suppressed)
{
    auto found = keys_.find(key);
    if (found == keys_.end()) {
        if (keys_.size() >= max_keys_)
            ForgetQuietKeys(now);
        const std::string kept = keys_.size() >= max_keys_ ? kOverflowKey : key;
        found = keys_.find(kept);
        if (found == keys_.end()) {
            keys_.emplace(kept, KeyState{now, 0});
            *suppressed = 0;
            return true;
        }
    }
    KeyState& state = found->second;
    if (now - state.last_written < interval_) {
        ++state.suppressed;
        return false;
    }
    *suppressed = state.suppressed;
    state = KeyState{now, 0};
    return true;
}

void RefusalThrottle::ForgetQuietKeys(Clock::time_point now)
{
    for (auto entry = keys_.begin(); entry != keys_.end();) {
        if (now - entry->second.last_written >= interval_)
            entry = keys_.erase(entry);
        else
            ++entry;
    }
}
