#include "server/Connection_Acceptor.h"

#include "platform/SystemError.h"
#include "protocol/FileTransfer_Event_Handler.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Reactor.h>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <memory>
#include <new>
#include <sys/socket.h>

namespace {
// Connections accepted per accept event before other events get their turn.
constexpr int kAcceptsPerEvent = 64;
}

CConnection_Acceptor::CConnection_Acceptor(ACE_Reactor* reactor, EventLoopGroup& loops,
                                           const ConnectionContext& context, Admission& admission)
    : ACE_Event_Handler(reactor), loops(loops), context(context), admission(admission)
{
}

CConnection_Acceptor::~CConnection_Acceptor()
{
    if (reserve != ACE_INVALID_HANDLE)
        ACE_OS::close(reserve);
}

ACE_HANDLE CConnection_Acceptor::get_handle() const { return acceptor.get_handle(); }

int CConnection_Acceptor::open(const ACE_INET_Addr& address)
{
    if (acceptor.open(address, 1, address.get_type(), SOMAXCONN, 0, 0) == -1) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("CConnection_Acceptor::open")));
        return -1;
    }
    acceptor.enable(ACE_NONBLOCK);
    reserve = ACE_OS::open(ACE_DEV_NULL, O_RDONLY | O_CLOEXEC);
    return reactor()->register_handler(this, ACE_Event_Handler::ACCEPT_MASK);
}

int CConnection_Acceptor::handle_input(ACE_HANDLE)
{
    for (int i = 0; i < kAcceptsPerEvent && AcceptOne(); ++i) {
    }
    return 0;
}

bool CConnection_Acceptor::AcceptOne()
{
    ACE_SOCK_Stream peer_stream;
    if (acceptor.accept(peer_stream, nullptr, nullptr, 1, false) == -1) {
        const int error = errno;
        if (error == EWOULDBLOCK || error == EAGAIN)
            return false;
        if (error == EMFILE || error == ENFILE)
            ShedWaitingConnection();
        LogFailure("CConnection_Acceptor::accept", error);
        return false;
    }
    // The loop is chosen only for a connection really accepted, so that
    // connections arriving one at a time take the loops in turn.
    EventLoop& loop = loops.Next();
    FileTransfer_Event_Handler* handler =
        new (std::nothrow) FileTransfer_Event_Handler(loop.reactor(), loop.connections(), context);
    if (handler == nullptr) {
        peer_stream.close();
        LogFailure("CConnection_Acceptor::handle_input", ENOMEM);
        return false;
    }
    handler->stream().stream().set_handle(peer_stream.get_handle());
    // Refused before it can send a byte: never a connection, so neither
    // its arrival nor its end is logged, only the refusal.
    ACE_INET_Addr peer;
    char peer_text[256] = {};
    if (handler->stream().stream().get_remote_addr(peer) == 0)
        peer.addr_to_string(peer_text, sizeof peer_text);
    ConnectionLimits::Slot slot;
    if (!admission.Admit(peer, peer_text, &slot)) {
        handler->stream().Close();
        delete handler;
        return true;
    }
    handler->HoldUntilClosed(std::make_shared<ConnectionLimits::Slot>(std::move(slot)));
    // A lone 16-byte header must leave at once. A failure leaves the
    // connection working without it.
    int no_delay = 1;
    handler->stream().stream().set_option(IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    HandOver(handler);
    return true;
}

void CConnection_Acceptor::HandOver(FileTransfer_Event_Handler* handler)
{
    // The handler opens on its own loop's thread; a loop too busy to take
    // the notification at once costs this one connection, not the acceptor.
    ACE_Time_Value no_wait = ACE_Time_Value::zero;
    if (handler->reactor()->notify(handler, ACE_Event_Handler::EXCEPT_MASK, &no_wait) == 0)
        return;
    LogFailure("CConnection_Acceptor::notify", errno);
    handler->stream().Close();
    delete handler;
}

void CConnection_Acceptor::ShedWaitingConnection()
{
    if (reserve == ACE_INVALID_HANDLE)
        return;
    ACE_OS::close(reserve);
    ACE_HANDLE waiting = ACE_OS::accept(acceptor.get_handle(), nullptr, nullptr);
    if (waiting != ACE_INVALID_HANDLE)
        ACE_OS::close(waiting);
    reserve = ACE_OS::open(ACE_DEV_NULL, O_RDONLY | O_CLOEXEC);
}

void CConnection_Acceptor::LogFailure(const char* what, int error_code)
{
    std::time_t now = std::time(nullptr);
    if (now == last_failure_log)
        return;
    last_failure_log = now;
    ACE_ERROR((LM_ERROR, ACE_TEXT("%s: %s\n"), what, platform::ErrorText(error_code).c_str()));
}

int CConnection_Acceptor::handle_close(ACE_HANDLE, ACE_Reactor_Mask)
{
    acceptor.close();
    delete this;
    return 0;
}
