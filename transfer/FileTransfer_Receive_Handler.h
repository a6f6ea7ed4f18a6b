#pragma once
// The upload side of one connection: takes the client's file name, makes
// the destination directory below the server root, creates the file under a
// name made unique by a GUID, writes each chunk as its bytes arrive with one
// acknowledgement per chunk, and reports the stored path on completion. An
// abort deletes the partial file; a connection that just ends between
// chunks leaves it.
//
// As the context asks: with atomic uploads the file is written under its
// temporary name (UploadPart) and takes its final name only on completion,
// so anything that ends an upload short, a disconnection too, removes it;
// with sync on complete, the file and the names made for it are on stable
// storage before the acknowledgement.
//
// Embedded in its connection handler, which reads each command's payload
// and calls this for codes 9, 10, 12, 14 and 16. It never waits: what takes
// time (the second attempt at a directory, another server's hold of the
// root's lock, the chunk's bytes) the
// connection schedules. Connection's loop thread only.
//
// States: Idle (no file, after completion or abort), Named (a file name was
// given), Receiving (the file is open), and within Receiving one chunk at a
// time between BeginChunk and EndChunk or FailChunk.
#include "audit/TransferRecord.h"
#include "protocol/ConnectionContext.h"
#include "protocol/ConnectionServices.h"
#include "transfer/UploadStore.h"
#include "util/FileHandle.h"
#include "util/PathParts.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class FileTransfer_Receive_Handler {
public:
    enum class Outcome { Done, Failed, RetryLater, RootLockBusy };
    enum class Completion { Done, Failed, Flushing };

    FileTransfer_Receive_Handler(ConnectionServices& owner, const ConnectionContext& context);
    // An upload still open when the connection ends is recorded as cut off
    // by the disconnection and kept as it stands (removed when atomic).
    virtual ~FileTransfer_Receive_Handler();

    FileTransfer_Receive_Handler(const FileTransfer_Receive_Handler&) = delete;
    FileTransfer_Receive_Handler& operator=(const FileTransfer_Receive_Handler&) = delete;

    // MSG_FILE_NAME with its payload text: keeps the base name and
    // extension, closes (and keeps, unless atomic) a file still open,
    // resets the destination to the root.
    void SetFileName(const std::string& text);

    // MSG_DEST_DIRECTORY: the dated directory, or directory (the payload
    // text) below the root. A file still open is closed (and kept, unless
    // atomic) first, whatever comes of this. Makes the directory and
    // creates the file: Done, Failed (reported), RetryLater when the
    // directory could not be made yet (the connection calls
    // ContinueDestination after the context's directory_retry_ms for the
    // second and last attempt), or RootLockBusy when another server holds
    // the shared root's lock (ContinueDestination after
    // SharedRootLock::kRetryMs, its last_lock_try once SharedRootLock::kWaitMs
    // have passed).
    Outcome OpenDestination(bool dated, const std::string& directory);

    // The step of OpenDestination that RetryLater or RootLockBusy put off.
    Outcome ContinueDestination(bool last_lock_try);

    // True while a file is open for the upload.
    bool IsReceiving() const { return file.IsOpen(); }

    // MSG_FILE_DATA of length bytes, with a file open. False for a length
    // below 1, after the report and the abort.
    bool BeginChunk(int32_t length);

    // The next bytes of the chunk, as they arrive. After a failed write the
    // rest of the chunk is read and dropped.
    void WriteChunkData(const char* bytes, size_t count);

    // The chunk's last byte has arrived: sends MSG_NEXT_CHUNK, or after a
    // failed write the report, the error reply and the abort (false).
    bool EndChunk();

    // The chunk's bytes stopped coming (a time-out or the end of the
    // stream, error_code says which): reports and aborts. Always false.
    bool FailChunk(int error_code);

    // MSG_TRANSFER_COMPLETE: makes the file durable and gives it its final
    // name as the context asks (UploadStore), then sends MSG_COMPLETE_ACK
    // with the stored path relative to the root and closes the file: Done,
    // or Failed, after the report, when no upload is open, a sync failed,
    // the final name is taken by another file (EEXIST; that file stays as
    // it is) or the reply failed; the upload's file is then deleted.
    // Flushing when the flush went to the connection's disk worker
    // (RunAside): FinishCompletion follows with its result.
    Completion CompleteUpload();

    // The rest of CompleteUpload once the store's work returned error (0:
    // done). False as CompleteUpload fails.
    bool FinishCompletion(int error);

    // MSG_ABORT, and the failure paths: closes and deletes an open file and
    // sends MSG_ABORT_ACK. The result is that of the send.
    bool AbortUpload();

private:
    // Closes and deletes an open file and sends MSG_ABORT_ACK; the upload
    // is recorded with result (and error, for a failure).
    bool Abort(TransferRecord::Result result);
    // Closes and deletes the open file, recorded with result.
    void Discard(TransferRecord::Result result);
    // Closes an open file that will not be completed: kept as it stands,
    // or removed when uploads are atomic.
    void Abandon();
    // The transfer log's record of the upload in hand.
    void Record(TransferRecord::Result result);
    bool RefuseDirectory(int error_code);
    void AppendDatedDirectory();
    enum class FileCreation {
        // Only where the destination directory stands now; a failure is
        // neither reported nor kept in destination.
        kInDirectoryAsItIs,
        // Making the directory again if it vanished; a failure is reported.
        kReported,
    };
    // Names the upload's file (destination, the name and a new GUID) and
    // creates it.
    bool CreateFile(FileCreation how);

    FileHandle file;
    ConnectionServices& owner;
    const ConnectionContext& context;
    // The final path of the upload once its file is made.
    std::string destination;
    // Where the open file is now: its temporary or its final path.
    std::string open_path;
    // Directories were made for the current destination.
    bool made_directories = false;
    // The completion's work on the disk while it runs aside.
    std::shared_ptr<UploadStore> store;
    // The first attempt at the directory failed: the next is the last.
    bool second_attempt = false;
    PathParts client_name;
    bool name_received = false;
    // The first write error of the current chunk; 0 while all went well.
    int chunk_error = 0;
    // The bytes written to the open file, and when it was created.
    uint64_t bytes_written = 0;
    std::chrono::steady_clock::time_point started;
};
