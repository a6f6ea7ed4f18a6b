#pragma once
// The connections that live on one event loop, so that the loop can end
// them when it stops instead of leaving them to the framework's teardown.
// Owned by the loop; used on its thread only.
#include <ace/Event_Handler.h>

#include <cstddef>
#include <unordered_set>

class ConnectionList {
public:
    // A connection entered the loop (its open) or left it (its teardown).
    void Add(ACE_Event_Handler* connection) { connections_.insert(connection); }
    void Remove(ACE_Event_Handler* connection) { connections_.erase(connection); }

    // Ends every connection through its handle_close, which removes it.
    void CloseAll()
    {
        while (!connections_.empty()) {
            ACE_Event_Handler* connection = *connections_.begin();
            connection->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ALL_EVENTS_MASK);
        }
    }

    size_t size() const { return connections_.size(); }

private:
    std::unordered_set<ACE_Event_Handler*> connections_;
};
