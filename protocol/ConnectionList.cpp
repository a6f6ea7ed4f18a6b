/*
 * Tracks live handlers by pointer; closing one calls back into Remove and then deletes it,
 * shrinking the set meanwhile.
 */
#include "protocol/ConnectionList.h"

#include "platform/HeapMemory.h"
#include "protocol/FileTransfer_Event_Handler.h"

#include <vector>

void ConnectionList::Remove(FileTransfer_Event_Handler* connection)
{
    connections_.erase(connection);
    if (!connections_.empty())
        return;
    // A loop that serves one short connection after another would otherwise
    // pay for the walk of the heap each time.
    const auto now = std::chrono::steady_clock::now();
    // Skipped calls leave last_return_ alone, so emptying every 0.4 s returns memory each third
    // time.
    if (now - last_return_ < std::chrono::seconds(1))
        return;
    last_return_ = now;
    platform::ReturnFreeHeapMemory();
}

void ConnectionList::CloseAll()
{
    // With WRITE_MASK alone handle_close could return without removing, and this would loop
    // forever.
    while (!connections_.empty())
        (*connections_.begin())->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ALL_EVENTS_MASK);
}

size_t ConnectionList::CloseIdle()
{
    // Gathered first, since each close erases from the set being iterated.
    std::vector<FileTransfer_Event_Handler*> idle;
    for (FileTransfer_Event_Handler* connection : connections_)
        if (!connection->Transferring())
            idle.push_back(connection);
    for (FileTransfer_Event_Handler* connection : idle)
        connection->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ALL_EVENTS_MASK);
    return connections_.size();
}
