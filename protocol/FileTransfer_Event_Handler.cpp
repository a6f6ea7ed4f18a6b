#include "protocol/FileTransfer_Event_Handler.h"

#include "platform/Clock.h"
#include "platform/SystemError.h"
#include "protocol/ModuleVersion.h"
#include "protocol/PayloadBlock.h"
#include "protocol/RemoteDelete.h"
#include "settings/ProcessValues.h"
#include "util/StringFunctions.h"

#include <ace/Log_Msg.h>
#include <ace/Reactor.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {
const char kUnsupportedText[] = "Command not supported. Is server version correct?";
}

FileTransfer_Event_Handler::FileTransfer_Event_Handler(ACE_Reactor* reactor, int timeout_sec)
    : ACE_Event_Handler(reactor), stream_(timeout_sec), out_queue(*this), receiver(*this), sender(*this)
{
}

FileTransfer_Event_Handler::~FileTransfer_Event_Handler() = default;

int FileTransfer_Event_Handler::open()
{
    if (stream_.stream().get_remote_addr(peer_addr) == 0)
        peer_addr.addr_to_string(peer_text, sizeof peer_text);
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Connection from %s\n"), peer_text));
    if (!stream_.open())
        return -1;
    return reactor()->register_handler(this, ACE_Event_Handler::READ_MASK);
}

ACE_HANDLE FileTransfer_Event_Handler::get_handle() const
{
    return const_cast<TimedStream&>(stream_).stream().get_handle();
}

int FileTransfer_Event_Handler::handle_input(ACE_HANDLE)
{
    if (!validated) {
        if (!ValidateClient()) {
            ACE_DEBUG((LM_DEBUG, ACE_TEXT("Invalid client found at %s - connection refused\n"), peer_text));
            return -1;
        }
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("Valid client found at %s\n"), peer_text));
        validated = true;
        return 0;
    }

    MessageHeader header;
    if (!stream_.RecvHeader(header))
        return -1;

    // Failures of 9, 10 and 12 leave the connection open so the client can
    // retry or abort; failures of 7, 11, 13 and 14 end it.
    bool done = true;
    bool close_on_failure = true;
    switch (header.code) {
    case MSG_GET_ROOT:
        done = SendServerRoot();
        break;
    case MSG_FILE_NAME:
        done = receiver.SetFileName(header.arg1);
        close_on_failure = false;
        break;
    case MSG_DEST_DIRECTORY:
        done = receiver.OpenDestination(header.arg1);
        close_on_failure = false;
        break;
    case MSG_GET_FILE:
        done = sender.OpenFile(header.arg1, header.arg2);
        break;
    case MSG_FILE_DATA:
        done = receiver.WriteChunk(header.arg1);
        close_on_failure = false;
        break;
    case MSG_NEXT_CHUNK:
        done = sender.SendChunk(header.arg1);
        break;
    case MSG_TRANSFER_COMPLETE:
        done = receiver.CompleteUpload();
        if (done)
            ACE_DEBUG((LM_DEBUG, ACE_TEXT("File transfer completed fom client %s\n"), peer_text));
        break;
    case MSG_ABORT:
        receiver.AbortUpload();
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("File transfer aborted by client %s\n"), peer_text));
        return 0;
    case MSG_DELETE_FILE:
        DeleteRemoteFile(header);
        return 0;
    default:
        SendUnsupportedReply();
        return 0;
    }
    if (done)
        return 0;
    SendErrorReply();
    return close_on_failure ? -1 : 0;
}

bool FileTransfer_Event_Handler::ValidateClient()
{
    MessageHeader hello;
    if (!stream_.RecvHeader(hello) || hello.code != MSG_HELLO)
        return false;

    uint32_t most_significant = 0;
    uint32_t least_significant = 0;
    ModuleVersion version;
    version.GetFileVersion(&most_significant, &least_significant);

    MessageHeader reply;
    reply.code = MSG_VERSION;
    reply.arg1 = 16;
    if (!SendHeader(reply))
        return false;

    uint8_t block[16];
    PutLittleEndian32(block, most_significant >> 16);
    PutLittleEndian32(block + 4, most_significant & 0xFFFF);
    PutLittleEndian32(block + 8, least_significant >> 16);
    PutLittleEndian32(block + 12, least_significant & 0xFFFF);
    return SendData(block, sizeof block);
}

void FileTransfer_Event_Handler::SendUnsupportedReply()
{
    CopyString(error_text_, kUnsupportedText, sizeof error_text_);
    MessageHeader reply;
    reply.code = MSG_ERROR;
    reply.arg1 = static_cast<int32_t>(std::strlen(error_text_));
    SendHeader(reply);
    SendData(error_text_, std::strlen(error_text_));
}

bool FileTransfer_Event_Handler::SendServerRoot()
{
    size_t length = std::strlen(server_root) + 1;
    MessageHeader reply;
    reply.code = MSG_ROOT;
    reply.arg1 = static_cast<int32_t>(length);
    return SendHeader(reply) && SendData(server_root, length);
}

bool FileTransfer_Event_Handler::DeleteRemoteFile(const MessageHeader& header)
{
    PayloadBlock payload = MakePayloadBlock(header.arg1);
    if (payload && stream_.RecvBlock(*payload) != -1)
        DeleteRemotePath(PayloadText(*payload).c_str(), ServerRootDirectory(), peer_text);
    MessageHeader done;
    done.code = MSG_DELETE_DONE;
    return SendHeader(done);
}

int FileTransfer_Event_Handler::handle_output(ACE_HANDLE) { return out_queue.Drain(); }

int FileTransfer_Event_Handler::handle_close(ACE_HANDLE, ACE_Reactor_Mask mask)
{
    if (mask == ACE_Event_Handler::WRITE_MASK)
        return 0;
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Disconnection from %s\n"), peer_text));
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
    out_queue.Flush();
    stream_.stream().close();
    delete this;
    return 0;
}

bool FileTransfer_Event_Handler::RecvData(ACE_Message_Block& block) { return stream_.RecvBlock(block) != -1; }

bool FileTransfer_Event_Handler::SendData(const void* bytes, size_t count) { return out_queue.Send(bytes, count); }

bool FileTransfer_Event_Handler::SendBlockData(ACE_Message_Block* block) { return out_queue.Send(block); }

bool FileTransfer_Event_Handler::SendHeader(const MessageHeader& header)
{
    uint8_t bytes[HEADER_SIZE];
    header.Encode(bytes);
    return SendData(bytes, sizeof bytes);
}

void FileTransfer_Event_Handler::ReportSystemError(const char* function_info)
{
    int code = platform::LastError();
    std::string text = platform::ErrorText(code);
    if (function_info != nullptr)
        FormatString(error_text_, sizeof error_text_,
                     "System Error Code: %ld\n\rFunction Info: '%s'\n\rError Message: %s",
                     static_cast<long>(code), function_info, text.c_str());
    else
        FormatString(error_text_, sizeof error_text_, "System Error Code: %ld\n\rError Message: %s",
                     static_cast<long>(code), text.c_str());
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("-------------Error Report Begin------------\n\r")));
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("%s\n"), error_text_));
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("-------------Error Report End------------\n\r")));
}

void FileTransfer_Event_Handler::LogEvent(const char* text)
{
    std::tm now = platform::LocalTime();
    char date[32];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S", &now);
    ACE_DEBUG((LM_DEBUG, ACE_TEXT(" %s : %.19s\n"), text, date));
}

void FileTransfer_Event_Handler::SendErrorReply()
{
    int32_t length = static_cast<int32_t>(std::strlen(error_text_)) - 1;
    MessageHeader reply;
    reply.code = MSG_ERROR;
    reply.arg1 = length;
    SendHeader(reply);
    if (length > 0)
        SendData(error_text_, static_cast<size_t>(length));
}

ssize_t FileTransfer_Event_Handler::SendBlock(const ACE_Message_Block& block, size_t& bytes_sent)
{
    return stream_.SendBlock(block, bytes_sent);
}

void FileTransfer_Event_Handler::RequestWriteNotification()
{
    reactor()->register_handler(this, ACE_Event_Handler::WRITE_MASK);
}

void FileTransfer_Event_Handler::ReportSendError() { ReportSystemError(nullptr); }
