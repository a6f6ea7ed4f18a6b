#pragma once
// The upload side of one connection: takes the client's file name, makes
// the destination directory below the server root, creates the file under a
// name made unique by a GUID, writes it chunk by chunk with one
// acknowledgement each, and reports the stored path on completion. An abort
// deletes the partial file; a connection that just ends leaves it.
//
// Embedded in its connection handler, which calls it for codes 9, 10, 12,
// 14 and 16; each operation reads its own payload. Reactor thread only.
//
// States: Idle (no file, after completion or abort), Named (a file name was
// given), Receiving (the file is open).
#include "protocol/ConnectionServices.h"
#include "protocol/PayloadBlock.h"
#include "util/FileHandle.h"
#include "util/PathParts.h"

#include <ace/SString.h>

#include <cstdint>

class FileTransfer_Receive_Handler {
public:
    explicit FileTransfer_Receive_Handler(ConnectionServices& owner);
    virtual ~FileTransfer_Receive_Handler();

    FileTransfer_Receive_Handler(const FileTransfer_Receive_Handler&) = delete;
    FileTransfer_Receive_Handler& operator=(const FileTransfer_Receive_Handler&) = delete;

    // MSG_FILE_NAME: keeps the base name and extension of the payload text,
    // closes (and keeps) a file still open, resets the destination to the
    // root. False when the payload cannot be read; nothing is reported.
    bool SetFileName(int32_t length);

    // MSG_DEST_DIRECTORY: a length below 2 asks for the dated directory,
    // else the payload names one below the root. Makes the directory and
    // creates the file. False, with a report, when refused or failed.
    bool OpenDestination(int32_t length);

    // MSG_FILE_DATA: writes one chunk and sends MSG_NEXT_CHUNK. False with no
    // file open (the payload is left unread), or after a failure that
    // aborted the upload.
    bool WriteChunk(int32_t length);

    // MSG_TRANSFER_COMPLETE: sends MSG_COMPLETE_ACK with the stored path
    // relative to the root and closes the file. False when no upload is open
    // or the reply failed (the file is then deleted).
    bool CompleteUpload();

    // MSG_ABORT, and the failure paths: closes and deletes an open file and
    // sends MSG_ABORT_ACK. The result is that of the send.
    bool AbortUpload();

private:
    bool RefuseDirectory(int error_code);
    void AppendDatedDirectory();

    FileHandle file;
    ConnectionServices& owner;
    ACE_CString destination;
    PathParts client_name;
    bool name_received = false;
    // Chunk memory, kept from one chunk to the next while an upload runs.
    PayloadBlock chunk_block;
};
