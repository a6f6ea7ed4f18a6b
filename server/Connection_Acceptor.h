#pragma once
// The server's listening socket. For every waiting connection it makes one
// FileTransfer_Event_Handler, accepts into it, switches off Nagle's
// algorithm and hands it to the next event loop, on whose thread it opens
// and lives; it reads and writes no data and keeps no list of connections.
// It never gives up listening: a failed accept is logged (once a second at
// most) and the next connection is served, and when the process is out of
// descriptors a reserved one is spent to accept and close the waiting
// connection, so the clients already served keep their service.
//
// Created on the heap by the server loop; deletes itself in handle_close.
// Runs on the server loop's thread.
#include "protocol/ConnectionContext.h"
#include "server/Admission.h"
#include "server/EventLoopGroup.h"

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>

#include <ctime>

class FileTransfer_Event_Handler;

class CConnection_Acceptor : public ACE_Event_Handler {
public:
    // loops serve the accepted connections that admission lets in; all
    // three outlive it.
    CConnection_Acceptor(ACE_Reactor* reactor, EventLoopGroup& loops, const ConnectionContext& context,
                         Admission& admission);

    ACE_HANDLE get_handle() const override;

    // Connections are waiting: accepts them (a bounded number per call, so
    // a flood cannot hold the thread) and hands each over. Always 0.
    int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // Closes the listening socket and deletes the acceptor.
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    // Binds (also past connections of an earlier run still in TIME_WAIT;
    // Linux never lets two listeners share the port for it), listens with
    // the system's largest backlog and registers for accept events. 0, or
    // -1 with errno left for the caller's message.
    // An IPv6 address also takes IPv4 clients (IPv4-mapped).
    virtual int open(const ACE_INET_Addr& address);

protected:
    ~CConnection_Acceptor() override;

private:
    // False when nothing more waits or the accept failed.
    bool AcceptOne();
    void HandOver(FileTransfer_Event_Handler* handler);
    // Out of descriptors: frees the reserved one to take the waiting
    // connection off the backlog and close it, then reserves it again.
    void ShedWaitingConnection();
    void LogFailure(const char* what, int error_code);

    ACE_SOCK_Acceptor acceptor;
    EventLoopGroup& loops;
    const ConnectionContext& context;
    Admission& admission;
    ACE_HANDLE reserve = ACE_INVALID_HANDLE;
    std::time_t last_failure_log = 0;
};
