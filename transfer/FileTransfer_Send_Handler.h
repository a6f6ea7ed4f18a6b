#pragma once
// The download side of one connection: sends one file in chunks whose size
// the client chooses, one chunk per request, and MSG_TRANSFER_COMPLETE right
// behind the last one. Only files inside the server root are served.
//
// Embedded in its connection handler, which calls it for codes 11 and 13;
// a false result makes the handler send the error reply and close the
// connection. Reactor thread only.
//
// States: Idle (no file open, nothing remaining) and Sending.
#include "protocol/ConnectionServices.h"
#include "protocol/PayloadBlock.h"
#include "util/FileHandle.h"

#include <cstdint>

class FileTransfer_Send_Handler {
public:
    explicit FileTransfer_Send_Handler(ConnectionServices& owner);
    virtual ~FileTransfer_Send_Handler();

    FileTransfer_Send_Handler(const FileTransfer_Send_Handler&) = delete;
    FileTransfer_Send_Handler& operator=(const FileTransfer_Send_Handler&) = delete;

    // MSG_GET_FILE: reads the path payload, opens the file (a download still
    // open is dropped silently) and sends the first chunk of chunk bytes.
    // When the file cannot be opened, or lies outside the root, sends the
    // error report once itself and returns false.
    bool OpenFile(int32_t length, int32_t chunk);

    // MSG_NEXT_CHUNK (and the first chunk): sends up to chunk bytes of what
    // remains, then MSG_TRANSFER_COMPLETE after the last. False when a send,
    // the buffer or the read failed, or no download is open.
    bool SendChunk(int32_t chunk);

private:
    bool RefuseOpen();

    FileHandle file;
    ConnectionServices& owner;
    int64_t remaining = 0;
    // The current chunk's data, kept for the next chunk while a download runs.
    PayloadBlock chunk_block;
};
