#pragma once
// What a connection offers the command handlers that work on it (upload,
// download): sending replies, and reporting and logging failures.
// Implemented by FileTransfer_Event_Handler; the handlers get their payloads
// already read and never wait for the socket. Connection's loop thread only.
#include "protocol/MessageHeader.h"
#include "util/FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class ConnectionServices {
public:
    // Connection error texts hold 2055 characters and the terminator.
    static constexpr size_t kErrorTextSize = 2056;

    // Sends count bytes, or keeps them to go out in order. False when they
    // are lost (no memory, a socket error), after the report of why; the
    // connection then ends once the current command is done.
    virtual bool SendData(const void* bytes, size_t count) = 0;

    // Sends the header, then count bytes of file from offset without
    // copying them, sharing the file until they are out; the header waits
    // for the file's bytes so that they share packets. As SendData.
    virtual bool SendFileData(const MessageHeader& header, std::shared_ptr<FileHandle> file, uint64_t offset,
                              size_t count) = 0;

    // SendData of the header's 16 bytes.
    virtual bool SendHeader(const MessageHeader& header) = 0;

    // The header and count bytes of payload as one message, which leaves
    // in one write: both arrive, or, after a failure, neither.
    virtual bool SendMessage(const MessageHeader& header, const void* payload, size_t count) = 0;

    // Whether RunAside would take work now: there is a disk worker, another
    // connection on the loop that the work would hold up, and no work of
    // this connection's aside already.
    virtual bool MayRunAside() const = 0;

    // Runs work (which returns 0 or an error code) on the disk worker, away
    // from the loop; the connection reads no further command meanwhile and
    // then hands the result to the upload's FinishCompletion. False when
    // MayRunAside is, or the loop cannot be told of the end (no descriptor
    // left): the caller runs it itself.
    virtual bool RunAside(std::function<int()> work) = 0;

    // The error code of the last SendData that failed.
    virtual int send_error() const = 0;

    // Formats the system error error_code into the error text, with the
    // function information when given, and logs the report.
    virtual void ReportSystemError(int error_code, const char* function_info) = 0;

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
