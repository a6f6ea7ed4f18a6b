#pragma once
// One client connection: its socket, its outbound queue and its command
// state, driven by the event loop it was handed to. It never waits: it
// reads what has arrived, runs a command once the bytes that command reads
// are in (a chunk's data goes to the file as it arrives), and sends every
// reply through its outbound queue, which the loop drains as the socket
// takes it. While more than the queue's mark waits to go out, it reads no
// further commands, so a client that does not read holds only itself up.
// A message or a send that makes no progress for the time limit fails,
// and only this connection with it.
//
// Created on the heap by the acceptor and handed to a loop thread, on which
// every one of its operations then runs; it deletes itself in handle_close.
//
// Life: constructor, accept into stream(), hand-over (handle_exception
// calls open), then handle_input (the handshake, then the commands),
// handle_output (draining the queue) and handle_timeout (the time limit,
// the directory retry, the wait for the shared root's lock) until a callback returns -1 and the loop calls
// handle_close.
#include "platform/WakeEvent.h"
#include "protocol/ConnectionContext.h"
#include "protocol/ConnectionList.h"
#include "protocol/ConnectionServices.h"
#include "protocol/MessageAssembler.h"
#include "protocol/OutboundQueue.h"
#include "protocol/RemoteDelete.h"
#include "protocol/TimedStream.h"
#include "transfer/FileTransfer_Receive_Handler.h"
#include "transfer/FileTransfer_Send_Handler.h"

#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class FileTransfer_Event_Handler : public ACE_Event_Handler,
                                   public ConnectionServices,
                                   private OutboundQueue::Sink {
public:
    // reactor is the loop the connection will live on and connections that
    // loop's list, which it joins when it opens; both and context outlive it.
    FileTransfer_Event_Handler(ACE_Reactor* reactor, ConnectionList& connections, const ConnectionContext& context);

    // On the loop thread, right after the hand-over: notes the peer, logs
    // the connection and registers for reading. 0, or -1 when it failed.
    virtual int open();

    ACE_HANDLE get_handle() const override;

    // The hand-over from the acceptor's thread arrives as a notification.
    int handle_exception(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // Readable (or closed by the peer): reads and runs what has arrived;
    // or the wake event of work run aside: finishes its command. -1 ends
    // the connection.
    int handle_input(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // Writable while output waits: drains the queue, and reads commands
    // again once it is below the mark. -1 ends the connection.
    int handle_output(ACE_HANDLE handle = ACE_INVALID_HANDLE) override;

    // The time limit of a wait, or the next try of a command put off.
    // -1 ends the connection.
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;

    // The connection ends (any mask but the write mask alone, which only
    // ends the write interest): logs, closes the socket in order, deletes
    // the handler.
    int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

    TimedStream& stream() { return stream_; }

    // Keeps token (the connection's place in the limits) until the
    // connection ends. Before the hand-over.
    void HoldUntilClosed(std::shared_ptr<void> token) { held = std::move(token); }

    // True while an upload or a download is in progress, or replies still
    // wait to go out: what a graceful stop lets finish.
    bool Transferring() const;

    // ConnectionServices
    bool SendData(const void* bytes, size_t count) override;
    bool SendFileData(const MessageHeader& header, std::shared_ptr<FileHandle> file, uint64_t offset,
                      size_t count) override;
    bool SendHeader(const MessageHeader& header) override;
    bool SendMessage(const MessageHeader& header, const void* payload, size_t count) override;
    bool MayRunAside() const override;
    bool RunAside(std::function<int()> work) override;
    int send_error() const override { return out_queue.last_error(); }
    void ReportSystemError(int error_code, const char* function_info) override;
    void LogEvent(const char* text) override;
    void SendErrorReply() override;
    const char* error_text() const override { return error_text_; }
    const char* peer() const override { return peer_text; }

protected:
    // Only handle_close, or the acceptor when the hand-over fails, deletes a
    // handler; none lives on the stack.
    ~FileTransfer_Event_Handler() override;
    friend class CConnection_Acceptor;

private:
    enum class Phase {
        Message,         // assembling a header or a payload
        ChunkData,       // a chunk's bytes go to the upload file
        Waiting,         // the command waits: for its next try (the second
                         // attempt at a directory, the shared root's lock) or
                         // for its work run aside
    };

    // Reads and runs input until the socket has no more, the connection
    // pauses, or this call has read its share; replies still held leave at
    // the end. False ends the connection.
    bool ProcessInput();
    bool ReadAndRun();
    void HoldRepliesWhileCommandsWait();
    // Feeds the input buffer's bytes to the message assembler.
    bool ConsumeBuffered();
    // Moves chunk bytes to the upload file: those already in the input
    // buffer, then up to budget more from the socket (received: how many
    // came from the socket for the chunk; none when it had nothing). When
    // the socket read takes the chunk's last bytes and may_read_behind
    // allows it, the same read fills the input buffer with what follows,
    // and may_read_behind turns false.
    bool ReceiveChunkData(size_t budget, size_t& received, bool& may_read_behind);
    bool OnHeader(const MessageHeader& header);
    bool OnPayload();
    bool FinishCommand(bool done, bool close_on_failure);
    bool FinishChunk();
    bool RunDestination(FileTransfer_Receive_Handler::Outcome outcome);
    // Puts the command off, reading nothing meanwhile, until the timer.
    bool WaitToResume(int delay_ms);
    bool WaitForRootLock();
    // The command put off, tried again.
    bool ResumeCommand(bool last_lock_try);
    // The end of MSG_TRANSFER_COMPLETE.
    bool FinishCompletion(bool done);
    // The work run aside has ended: its command finishes.
    int AsideDone();
    // No longer waits for the work run aside (which runs on to its end).
    void LeaveAside();
    bool EndOfStream(int error_code);
    bool FailPayload(int error_code);
    bool ValidateClient(const MessageHeader& hello);
    bool RefuseClient();
    void SendUnsupportedReply();
    bool SendServerRoot();
    bool DeleteRemoteFile(const std::string& path);
    // MSG_DELETE_DONE, and the delete's record when there is one.
    bool SendDeleteDone(const TransferRecord* record);

    // A send was lost: reports why and marks the connection to end.
    bool SendFailed();

    bool Paused() const;
    bool WaitingForInput() const;
    // Between commands: nothing half read, nothing waiting to go out.
    bool Idle() const;
    TimedStream::Clock::time_point IdleDeadline() const;
    void UpdateReadInterest();
    void UpdateStallTimer();
    int CheckStalls();
    int Close();

    // OutboundQueue::Sink
    ssize_t WriteBytes(const iovec* pieces, int count, bool more, int& error) override;
    ssize_t WriteFile(const FileHandle& file, uint64_t offset, size_t count, int& error) override;
    void RequestWriteNotification() override;

    ConnectionList& connections;
    const ConnectionContext& context;
    TimedStream stream_;
    OutboundQueue out_queue;
    MessageAssembler assembler;
    char peer_text[256] = {};
    ACE_INET_Addr peer_addr;
    FileTransfer_Receive_Handler receiver;
    FileTransfer_Send_Handler sender;
    RemoteDelete remote_delete;
    bool validated = false;
    char error_text_[kErrorTextSize] = {};

    Phase phase = Phase::Message;
    // The command whose payload or chunk is being read.
    MessageHeader pending;
    TimedStream::Clock::time_point pending_since;
    // When the command first found the shared root's lock held by another
    // server; the clock's epoch while it has not.
    TimedStream::Clock::time_point lock_wait_since;
    uint32_t chunk_left = 0;
    // Bytes read from the socket and not yet taken by a message.
    char input[512];
    size_t input_begin = 0;
    size_t input_end = 0;
    bool reading = true;
    bool writing = false;
    bool stall_timer = false;
    // A send failed: the connection ends once the current command is done.
    bool broken = false;
    bool closing = false;
    std::shared_ptr<void> held;

    // Work run aside and the event that tells the loop it ended; shared
    // with the disk worker, which may still hold it after the connection
    // has gone.
    struct Aside {
        platform::WakeEvent done;
        std::atomic<int> result{0};
    };
    std::shared_ptr<Aside> aside;
};
