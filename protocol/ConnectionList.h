#pragma once
// The connections that live on one event loop, so that the loop can end
// them when it stops instead of leaving them to the framework's teardown,
// and, during a graceful stop, end those that are not in the middle of a
// transfer. Owned by the loop; used on its thread only.
#include <chrono>
#include <cstddef>
#include <unordered_set>

class FileTransfer_Event_Handler;

class ConnectionList {
public:
    // A connection entered the loop (its open) or left it (its teardown).
    // When the last one leaves, the memory the busy moment freed goes back
    // to the system (at most once a second).
    void Add(FileTransfer_Event_Handler* connection) { connections_.insert(connection); }
    void Remove(FileTransfer_Event_Handler* connection);

    // How many connections the loop serves.
    size_t size() const { return connections_.size(); }

    // Ends every connection through its handle_close, which removes it.
    void CloseAll();

    // Ends every connection that has no upload or download in progress;
    // returns how many are left, all of them transferring.
    size_t CloseIdle();

private:
    std::unordered_set<FileTransfer_Event_Handler*> connections_;
    std::chrono::steady_clock::time_point last_return_{};
};
