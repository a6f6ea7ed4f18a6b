#include "server/Connection_Acceptor.h"

#include "protocol/FileTransfer_Event_Handler.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>

CConnection_Acceptor::CConnection_Acceptor(ACE_Reactor* reactor) : ACE_Event_Handler(reactor) {}

ACE_HANDLE CConnection_Acceptor::get_handle() const { return acceptor.get_handle(); }

int CConnection_Acceptor::open(const ACE_INET_Addr& address)
{
    if (acceptor.open(address, 0, PF_UNSPEC, 5, 0) == -1) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("CConnection_Acceptor::open")));
        return -1;
    }
    return reactor()->register_handler(this, ACE_Event_Handler::ACCEPT_MASK);
}

int CConnection_Acceptor::handle_input(ACE_HANDLE)
{
    FileTransfer_Event_Handler* handler = new (std::nothrow) FileTransfer_Event_Handler(reactor());
    if (handler == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    if (acceptor.accept(handler->stream().stream(), nullptr, nullptr, 1, false) == -1) {
        // Never opened, never registered, nothing logged yet: just dropped.
        delete handler;
        return -1;
    }
    if (handler->open() == -1) {
        handler->handle_close(ACE_INVALID_HANDLE, 0);
        return -1;
    }
    // A lone 16-byte header must leave at once. A failure leaves its error in
    // errno and the connection works on without it.
    int no_delay = 1;
    handler->stream().stream().set_option(IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    return 0;
}

int CConnection_Acceptor::handle_close(ACE_HANDLE, ACE_Reactor_Mask)
{
    acceptor.close();
    delete this;
    return 0;
}
