#include "protocol/ConnectionList.h"

#include "protocol/FileTransfer_Event_Handler.h"

#include <vector>

void ConnectionList::CloseAll()
{
    while (!connections_.empty())
        (*connections_.begin())->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ALL_EVENTS_MASK);
}

size_t ConnectionList::CloseIdle()
{
    std::vector<FileTransfer_Event_Handler*> idle;
    for (FileTransfer_Event_Handler* connection : connections_)
        if (!connection->Transferring())
            idle.push_back(connection);
    for (FileTransfer_Event_Handler* connection : idle)
        connection->handle_close(ACE_INVALID_HANDLE, ACE_Event_Handler::ALL_EVENTS_MASK);
    return connections_.size();
}
