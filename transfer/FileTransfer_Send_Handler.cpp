/*
 * Serves one download at a time, its progress held in file, offset and remaining. OpenFile ends
 * any download in progress, checks and opens the path, then sends the whole file in one write or
 * just a first chunk; later SendChunk calls move offset up and remaining down by the same count
 * until nothing is left. An open download ends through Finish, which needs file set, writes the
 * record and then lets go of the file.
 */
#include "transfer/FileTransfer_Send_Handler.h"

#include "audit/TransferLog.h"
#include "platform/Clock.h"
#include "platform/FileModes.h"
#include "platform/SystemError.h"
#include "settings/ProcessValues.h"
#include "util/LogBatch.h"


#include <algorithm>
#include <cerrno>
#include <cstring>

FileTransfer_Send_Handler::FileTransfer_Send_Handler(ConnectionServices& owner, const ConnectionContext& context)
    : owner(owner), context(context)
{
}

FileTransfer_Send_Handler::~FileTransfer_Send_Handler()
{
    if (file)
        Finish(TransferRecord::Result::kIncompleteDisconnect);
}

void FileTransfer_Send_Handler::Finish(TransferRecord::Result result)
{
    if (context.transfer_log != nullptr) {
        TransferRecord record;
        record.operation = TransferRecord::Operation::kDownload;
        record.result = result;
        record.client = owner.peer();
        record.server_path = file->name();
        record.host_path = context.root_directory.HostPath(record.server_path);
        // A chunk whose send fails is not counted, because offset moves only after the connection
        // has accepted the bytes.
        record.bytes = offset;
        record.microseconds = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                .count());
        if (result == TransferRecord::Result::kFailed)
            record.error = owner.error_text();
        context.transfer_log->Write(record);
    }
    file.reset();
}

bool FileTransfer_Send_Handler::OpenFile(const std::string& path, int32_t chunk)
{
    if (file)
        Finish(TransferRecord::Result::kIncompleteDisconnect);
    // Cleared before any refusal below, so after a failed open a later chunk request finds nothing
    // remaining.
    remaining = 0;

    if (path.size() > static_cast<size_t>(kMaxPath - 1))
        return RefuseOpen(ENAMETOOLONG);
    // Clients may read only the server's own tree, never the rest of the
    // machine.
    if (!context.root_directory.Holds(path)) {
        LogBatch::Line(LM_DEBUG, "Refused download of %s outside the root by client %s\n", path.c_str(),
                   owner.peer());
        if (context.transfer_log != nullptr)
            context.transfer_log->Write(TransferRecord::Refusal(owner.peer(), "download", "outside-root", path));
        return RefuseOpen(EACCES);
    }
    auto opened = std::make_shared<FileHandle>();
    if (!opened->Open(path.c_str(), true, platform::kAttributeNormal, context.root_directory))
        return RefuseOpen(static_cast<int>(opened->last_error()));

    file = std::move(opened);
    offset = 0;
    started = std::chrono::steady_clock::now();
    const uint64_t size = file->size_at_open();
    remaining = static_cast<int64_t>(size);
    owner.LogEvent("Transfering file to Client");
    // With chunk 65536 a 10000-byte file goes in one write; with chunk 4096 it goes as 4096, 4096
    // and 1808. The sign is tested first because the cast would make a negative chunk huge. An
    // empty file goes to SendChunk, which sends a zero-length chunk and the completion.
    if (chunk >= 0 && size > 0 && size <= static_cast<uint64_t>(chunk) && size <= kGatheredFileBytes)
        return SendWholeFile(chunk);
    return SendChunk(chunk, size);
}

bool FileTransfer_Send_Handler::RefuseOpen(int error_code)
{
    owner.ReportSystemError(error_code, nullptr);
    // Old clients expect this report twice: once here and once more from
    // the connection's error reply.
    int32_t length = static_cast<int32_t>(std::strlen(owner.error_text())) - 1;
    MessageHeader reply;
    reply.code = MSG_ERROR;
    reply.arg1 = length;
    // An empty text makes length -1, which must not be cast to a huge size.
    owner.SendMessage(reply, owner.error_text(), length > 0 ? static_cast<size_t>(length) : 0);
    return false;
}

bool FileTransfer_Send_Handler::SendChunk(int32_t chunk, std::optional<uint64_t> size_now)
{
    int64_t count = std::min<int64_t>(chunk, remaining);
    const MessageHeader header = ChunkHeader(count);
    // The bytes leave later, as the socket takes them; a file that has
    // shrunk since it was opened must fail now, before any of them goes.
    const bool whole = chunk >= 0 && file && count > 0 &&
                       (size_now ? *size_now : file->GetSize()) >= offset + static_cast<uint64_t>(count);
    if (whole) {
        if (!owner.SendFileData(header, file, offset, static_cast<size_t>(count))) {
            Finish(TransferRecord::Result::kIncompleteDisconnect);
            return false;
        }
    } else {
        // Even an empty chunk must find the file open: without a download it
        // fails.
        if (!owner.SendHeader(header) || chunk < 0 || !file)
            return false;
        // Bytes were due but the file is now too short. A zero count goes on instead: it completes
        // an empty file, or changes nothing when chunk is 0 and bytes remain.
        if (count > 0) {
            Finish(TransferRecord::Result::kFailed);
            return false;
        }
    }
    offset += static_cast<uint64_t>(count);
    remaining -= count;
    if (remaining > 0)
        return true;

    // Recorded before the completion is sent, so if that last send fails the result is false but
    // the record stays complete.
    RecordCompletion();
    return owner.SendHeader(CompletionHeader());
}

bool FileTransfer_Send_Handler::SendWholeFile(int32_t chunk)
{
    // OpenFile calls this only for 1 to kGatheredFileBytes bytes, so they fit between the two
    // headers. If the read fails, SendChunk is told the size is 0, which is below any positive
    // count and leads to its failure path.
    const size_t count = static_cast<size_t>(remaining);
    uint8_t message[2 * HEADER_SIZE + kGatheredFileBytes];
    // Read before anything goes: a file that no longer holds its bytes is
    // refused as a shrunk chunk is.
    if (!file->Read(message + HEADER_SIZE, static_cast<uint32_t>(count)))
        return SendChunk(chunk, 0);
    ChunkHeader(remaining).Encode(message);
    CompletionHeader().Encode(message + HEADER_SIZE + count);
    if (!owner.SendData(message, 2 * HEADER_SIZE + count)) {
        Finish(TransferRecord::Result::kIncompleteDisconnect);
        return false;
    }
    // Finish takes the byte count from offset, so this comes before the recording.
    offset = count;
    remaining = 0;
    RecordCompletion();
    return true;
}

MessageHeader FileTransfer_Send_Handler::ChunkHeader(int64_t count) const
{
    MessageHeader header;
    header.code = MSG_FILE_DATA;
    header.arg1 = static_cast<int32_t>(count);
    // Callers reduce remaining afterwards, so this chunk is included: 10000 bytes in chunks of
    // 4096 announce 10000, 5904 and 1808. Only the low 32 bits are carried.
    header.arg2 = static_cast<int32_t>(static_cast<uint32_t>(remaining));
    return header;
}

MessageHeader FileTransfer_Send_Handler::CompletionHeader()
{
    MessageHeader complete;
    complete.code = MSG_TRANSFER_COMPLETE;
    return complete;
}

void FileTransfer_Send_Handler::RecordCompletion()
{
    owner.LogEvent("Transfer Complete");
    Finish(TransferRecord::Result::kComplete);
}
