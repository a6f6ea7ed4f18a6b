#pragma once
// One client connection: its socket, its outbound queue and its command
// state, driven by the reactor. Created on the heap by the acceptor, it
// deletes itself in handle_close; every operation runs on the reactor thread.
//
// Life: constructor, accept into stream(), open(), then handle_input (the
// handshake, then one command per call) and handle_output (draining queued
// replies) until a callback returns -1 and the reactor calls handle_close.
#include "protocol/ConnectionServices.h"
#include "protocol/OutboundQueue.h"
#include "protocol/TimedStream.h"
#include "transfer/FileTransfer_Receive_Handler.h"
#include "transfer/FileTransfer_Send_Handler.h"

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>

class FileTransfer_Event_Handler : public ACE_Event_Handler,
                                   public ConnectionServices,
                                   private OutboundQueue::Sink {
public:
    // timeout_sec bounds every single socket wait of this connection.
    explicit FileTransfer_Event_Handler(ACE_Reactor* reactor,
                                        int timeout_sec = TimedStream::kTimeoutSec);

    // Right after the accept: notes the peer, logs the connection and
    // registers for reading. 0, or -1 when the registration failed.
    virtual int open();

    ACE_HANDLE get_handle() const override;

    // Readable (or closed by the peer): the handshake, or one command.
    // -1 ends the connection.
    int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // Writable while replies wait in the queue; -1 once it is empty.
    int handle_output(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // With the write mask only the write interest ends; with any other mask
    // the connection is torn down and the handler deleted.
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    TimedStream& stream() { return stream_; }

    // ConnectionServices
    bool RecvData(ACE_Message_Block& block) override;
    bool SendData(const void* bytes, size_t count) override;
    bool SendBlockData(ACE_Message_Block* block) override;
    bool SendHeader(const MessageHeader& header) override;
    void ReportSystemError(const char* function_info) override;
    void LogEvent(const char* text) override;
    void SendErrorReply() override;
    const char* error_text() const override { return error_text_; }
    const char* peer() const override { return peer_text; }

protected:
    // Only handle_close, or the acceptor when the accept fails, deletes a
    // handler; none lives on the stack.
    ~FileTransfer_Event_Handler() override;
    friend class CConnection_Acceptor;

private:
    bool ValidateClient();
    void SendUnsupportedReply();
    bool SendServerRoot();
    bool DeleteRemoteFile(const MessageHeader& header);

    // OutboundQueue::Sink
    ssize_t SendBlock(const ACE_Message_Block& block, size_t& bytes_sent) override;
    void RequestWriteNotification() override;
    void ReportSendError() override;

    TimedStream stream_;
    OutboundQueue out_queue;
    char peer_text[256] = {};
    ACE_INET_Addr peer_addr;
    FileTransfer_Receive_Handler receiver;
    FileTransfer_Send_Handler sender;
    bool validated = false;
    char error_text_[kErrorTextSize] = {};
};
