#pragma once
// The server's listening socket. For every waiting connection it makes one
// FileTransfer_Event_Handler, accepts into it, opens it and switches off
// Nagle's algorithm; it reads and writes no data and keeps no list of
// connections. Created on the heap by the server loop; deletes itself in
// handle_close. Reactor thread only.
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>

class CConnection_Acceptor : public ACE_Event_Handler {
public:
    explicit CConnection_Acceptor(ACE_Reactor* reactor);

    ACE_HANDLE get_handle() const override;

    // A connection is waiting. -1 (no memory, a failed accept, a handler
    // that would not open) makes the reactor drop the acceptor for good.
    int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // Closes the listening socket and deletes the acceptor.
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    // Binds, listens (backlog 5, no address reuse) and registers for accept
    // events. 0, or -1 with errno left for the caller's message.
    virtual int open(const ACE_INET_Addr& address);

protected:
    ~CConnection_Acceptor() override = default;

private:
    ACE_SOCK_Acceptor acceptor;
};
