#pragma once
// What a connection offers the command handlers that work on it (upload,
// download): reading payloads, sending replies, and reporting and logging
// failures. Implemented by FileTransfer_Event_Handler; reactor thread only.
#include "protocol/MessageHeader.h"

#include <ace/Message_Block.h>

#include <cstddef>

class ConnectionServices {
public:
    // Connection error texts hold 2055 characters and the terminator.
    static constexpr size_t kErrorTextSize = 2056;

    // Fills the block (made with capacity arg1) from the connection. False
    // for a capacity of 0, a close, a socket error or a time-out.
    virtual bool RecvData(ACE_Message_Block& block) = 0;

    // Sends or queues count bytes; false when they are lost.
    virtual bool SendData(const void* bytes, size_t count) = 0;

    // Sends the unread bytes of block like SendData, without copying them,
    // taking over the caller's reference to the block.
    virtual bool SendBlockData(ACE_Message_Block* block) = 0;

    // SendData of the header's 16 bytes.
    virtual bool SendHeader(const MessageHeader& header) = 0;

    // Formats the thread's last system error into the error text, with the
    // function information when given, and logs the report.
    virtual void ReportSystemError(const char* function_info) = 0;

    // Logs the text with the local date and time.
    virtual void LogEvent(const char* text) = 0;

    // Sends the error text as MSG_ERROR.
    virtual void SendErrorReply() = 0;

    // The connection's last error text.
    virtual const char* error_text() const = 0;

    // The client's address, as log lines name it.
    virtual const char* peer() const = 0;

protected:
    ~ConnectionServices() = default;
};
