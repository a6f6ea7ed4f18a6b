#pragma once
// The download side of one connection: sends one file in chunks whose size
// the client chooses, one chunk per request, and MSG_TRANSFER_COMPLETE right
// behind the last one. Only files inside the server root are served. A
// chunk's bytes go from the file to the socket as the socket takes them,
// never through user memory, so a chunk of any size costs no memory.
//
// Embedded in its connection handler, which reads the path payload and
// calls this for codes 11 and 13; a false result makes the handler send the
// error reply and close the connection. Connection's loop thread only.
//
// States: Idle (no file open, nothing remaining) and Sending.
#include "audit/TransferRecord.h"
#include "protocol/ConnectionContext.h"
#include "protocol/ConnectionServices.h"
#include "util/FileHandle.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class FileTransfer_Send_Handler {
public:
    FileTransfer_Send_Handler(ConnectionServices& owner, const ConnectionContext& context);
    // A download still open when the connection ends is recorded as cut off
    // by the disconnection.
    virtual ~FileTransfer_Send_Handler();

    FileTransfer_Send_Handler(const FileTransfer_Send_Handler&) = delete;
    FileTransfer_Send_Handler& operator=(const FileTransfer_Send_Handler&) = delete;

    // MSG_GET_FILE with its path text: opens the file (a download still
    // open is dropped silently) and sends the first chunk of chunk bytes.
    // When the file cannot be opened, or lies outside the root, sends the
    // error report once itself and returns false.
    bool OpenFile(const std::string& path, int32_t chunk);

    // MSG_NEXT_CHUNK (and the first chunk): sends up to chunk bytes of what
    // remains, then MSG_TRANSFER_COMPLETE after the last. False when a send
    // failed, the file no longer holds the chunk, or no download is open.
    // size_now: the file's size if it was just learnt (else it is asked).
    bool SendChunk(int32_t chunk, std::optional<uint64_t> size_now = std::nullopt);

    // True while a download is open (between its first and last chunk).
    bool IsSending() const { return static_cast<bool>(file); }

private:
    // A file that its first chunk holds whole, up to this size, is read
    // into memory and leaves with its header and the completion in one
    // write; every other chunk goes from the file to the socket without a
    // copy.
    static constexpr int64_t kGatheredFileBytes = 16384;

    bool RefuseOpen(int error_code);
    // The first chunk of such a file: all of it, then MSG_TRANSFER_COMPLETE.
    bool SendWholeFile(int32_t chunk);
    // MSG_FILE_DATA for count bytes of what remains.
    MessageHeader ChunkHeader(int64_t count) const;
    static MessageHeader CompletionHeader();
    // Logs and records the download as complete, letting go of its file.
    void RecordCompletion();
    // Records the download in hand and lets go of its file.
    void Finish(TransferRecord::Result result);

    // Shared with the chunks still on their way out, so the file stays
    // readable until they have left.
    std::shared_ptr<FileHandle> file;
    ConnectionServices& owner;
    const ConnectionContext& context;
    uint64_t offset = 0;
    int64_t remaining = 0;
    std::chrono::steady_clock::time_point started;
};
