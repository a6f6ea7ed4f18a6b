#include "transfer/FileTransfer_Send_Handler.h"

#include "platform/Clock.h"
#include "platform/FileModes.h"
#include "platform/SystemError.h"
#include "protocol/PayloadBlock.h"
#include "settings/ProcessValues.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

FileTransfer_Send_Handler::FileTransfer_Send_Handler(ConnectionServices& owner) : owner(owner) {}

FileTransfer_Send_Handler::~FileTransfer_Send_Handler() = default;

bool FileTransfer_Send_Handler::OpenFile(int32_t length, int32_t chunk)
{
    uint32_t started = platform::TickCountMs();
    PayloadBlock payload = MakePayloadBlock(length);
    if (!payload || !owner.RecvData(*payload))
        return false;
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("OpenFile time %d\n"), static_cast<int>(platform::TickCountMs() - started)));

    std::string path = PayloadText(*payload);
    if (file.IsOpen())
        file.Close();

    if (path.size() > static_cast<size_t>(kMaxPath - 1)) {
        platform::SetLastError(ENAMETOOLONG);
        return RefuseOpen();
    }
    // Clients may read only the server's own tree, never the rest of the
    // machine.
    if (!ServerRootDirectory().Holds(path)) {
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("Refused download of %s outside the root by client %s\n"), path.c_str(),
                   owner.peer()));
        platform::SetLastError(EACCES);
        return RefuseOpen();
    }
    if (!file.Open(path.c_str(), true, platform::kAttributeNormal, ServerRootDirectory()))
        return RefuseOpen();

    remaining = static_cast<int64_t>(file.GetSize());
    owner.LogEvent("Transfering file to Client");
    return SendChunk(chunk);
}

bool FileTransfer_Send_Handler::RefuseOpen()
{
    owner.ReportSystemError(nullptr);
    // Old clients expect this report twice: once here and once more from
    // the connection's error reply.
    int32_t length = static_cast<int32_t>(std::strlen(owner.error_text())) - 1;
    MessageHeader reply;
    reply.code = MSG_ERROR;
    reply.arg1 = length;
    owner.SendHeader(reply);
    if (length > 0)
        owner.SendData(owner.error_text(), static_cast<size_t>(length));
    return false;
}

bool FileTransfer_Send_Handler::SendChunk(int32_t chunk)
{
    int64_t count = std::min<int64_t>(chunk, remaining);
    MessageHeader header;
    header.code = MSG_FILE_DATA;
    header.arg1 = static_cast<int32_t>(count);
    header.arg2 = static_cast<int32_t>(static_cast<uint32_t>(remaining));
    if (!owner.SendHeader(header) || chunk < 0)
        return false;

    // The block holds what this chunk carries, not what the client would
    // accept: a 2 GiB chunk size asked of a small file costs nothing. It is
    // the same block chunk after chunk, unless a send still holds it.
    if (count > 0 && !ReusePayloadBlock(chunk_block, static_cast<int32_t>(count)))
        return false;
    // Even an empty read must find the file open: without a download it fails.
    if (!file.Read(count > 0 ? chunk_block->wr_ptr() : nullptr, static_cast<uint32_t>(count)))
        return false;
    if (count > 0) {
        chunk_block->wr_ptr(static_cast<size_t>(count));
        if (!owner.SendBlockData(chunk_block->duplicate()))
            return false;
    }
    remaining -= count;
    if (remaining > 0)
        return true;

    owner.LogEvent("Transfer Complete");
    chunk_block.reset();
    file.Close();
    MessageHeader complete;
    complete.code = MSG_TRANSFER_COMPLETE;
    return owner.SendHeader(complete);
}
