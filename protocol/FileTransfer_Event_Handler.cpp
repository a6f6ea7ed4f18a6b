#include "protocol/FileTransfer_Event_Handler.h"

#include "audit/TransferLog.h"
#include "platform/Clock.h"
#include "platform/SharedRootLock.h"
#include "platform/SystemError.h"
#include "protocol/ModuleVersion.h"
#include "protocol/RemoteDelete.h"
#include "util/LogBatch.h"
#include "util/StringFunctions.h"
#include "util/WorkerThread.h"

#include <ace/Reactor.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

const char kUnsupportedText[] = "Command not supported. Is server version correct?";

// The two timers a connection schedules, told apart by their argument.
const char kStallTimer = 's';
const char kRetryTimer = 'r';

// Chunk bytes one call reads from its socket before other connections of
// the loop get their turn. Commands get one read of the input buffer per
// turn: a client that pipelines small commands cannot hold its loop.
constexpr size_t kChunkShare = 1024 * 1024;

// Chunk data passes through this buffer of the loop thread on its way to
// the file; only one connection uses it at a time, so no connection keeps
// chunk memory of its own.
constexpr size_t kChunkBufferSize = kChunkShare;

char* ChunkBuffer()
{
    thread_local std::unique_ptr<char[]> buffer(new char[kChunkBufferSize]);
    return buffer.get();
}

ACE_Time_Value Delay(TimedStream::Clock::duration duration)
{
    auto usec = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    if (usec < 0)
        usec = 0;
    ACE_Time_Value delay;
    delay.set(static_cast<time_t>(usec / 1000000), static_cast<suseconds_t>(usec % 1000000));
    return delay;
}

}  // namespace

FileTransfer_Event_Handler::FileTransfer_Event_Handler(ACE_Reactor* reactor, ConnectionList& connections,
                                                       const ConnectionContext& context)
    : ACE_Event_Handler(reactor),
      connections(connections),
      context(context),
      stream_(context.timeout_ms),
      out_queue(*this),
      receiver(*this, context),
      sender(*this, context),
      remote_delete(context, peer_text)
{
}

FileTransfer_Event_Handler::~FileTransfer_Event_Handler() = default;

int FileTransfer_Event_Handler::open()
{
    if (stream_.stream().get_remote_addr(peer_addr) == 0)
        peer_addr.addr_to_string(peer_text, sizeof peer_text);
    LogBatch::Line(LM_DEBUG, "Connection from %s\n", peer_text);
    connections.Add(this);
    int error = 0;
    if (!stream_.open(error))
        return -1;
    return reactor()->register_handler(this, ACE_Event_Handler::READ_MASK);
}

ACE_HANDLE FileTransfer_Event_Handler::get_handle() const { return stream_.handle(); }

int FileTransfer_Event_Handler::handle_exception(ACE_HANDLE) { return open(); }

int FileTransfer_Event_Handler::handle_input(ACE_HANDLE handle)
{
    if (aside && handle == aside->done.descriptor())
        return AsideDone();
    if (!ProcessInput())
        return Close();
    UpdateReadInterest();
    UpdateStallTimer();
    return 0;
}

int FileTransfer_Event_Handler::handle_output(ACE_HANDLE)
{
    if (!out_queue.Drain()) {
        ReportSystemError(out_queue.last_error(), nullptr);
        LogBatch::Line(LM_ERROR, "send error\n");
        return Close();
    }
    if (out_queue.empty() && writing) {
        writing = false;
        reactor()->mask_ops(this, ACE_Event_Handler::WRITE_MASK, ACE_Reactor::CLR_MASK);
    }
    // Output that fell below the mark lets the commands already read run.
    if (!reading && !Paused() && !ProcessInput())
        return Close();
    UpdateReadInterest();
    UpdateStallTimer();
    return 0;
}

int FileTransfer_Event_Handler::handle_timeout(const ACE_Time_Value&, const void* act)
{
    if (act == &kRetryTimer) {
        phase = Phase::Message;
        // The directory's second attempt may be the command's first meeting
        // with the lock, which then starts its own wait.
        const bool last_lock_try = lock_wait_since != TimedStream::Clock::time_point{} &&
                                   TimedStream::Clock::now() - lock_wait_since >=
                                       std::chrono::milliseconds(platform::SharedRootLock::kWaitMs);
        if (!ResumeCommand(last_lock_try) || !ProcessInput())
            return Close();
        UpdateReadInterest();
        UpdateStallTimer();
        return 0;
    }
    stall_timer = false;
    return CheckStalls();
}

int FileTransfer_Event_Handler::handle_close(ACE_HANDLE, ACE_Reactor_Mask mask)
{
    if (mask == ACE_Event_Handler::WRITE_MASK && !closing)
        return 0;
    LogBatch::Line(LM_DEBUG, "Disconnection from %s\n", peer_text);
    connections.Remove(this);
    reactor()->cancel_timer(this);
    LeaveAside();
    // The epoll reactor takes a handle out of its set when its interest
    // drops to nothing (a paused connection) and then fails the removal,
    // keeping the handler it is about to lose: give it an interest back
    // first, so that the removal always lets go.
    reactor()->mask_ops(this, ACE_Event_Handler::READ_MASK, ACE_Reactor::SET_MASK);
    reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
    out_queue.Flush();
    stream_.Close();
    delete this;
    return 0;
}

bool FileTransfer_Event_Handler::Transferring() const
{
    return receiver.IsReceiving() || sender.IsSending() || phase != Phase::Message || !out_queue.empty();
}

int FileTransfer_Event_Handler::Close()
{
    closing = true;
    return -1;
}

bool FileTransfer_Event_Handler::Paused() const
{
    return phase == Phase::Waiting || out_queue.AboveMark();
}

bool FileTransfer_Event_Handler::WaitingForInput() const
{
    return !Paused() && (phase == Phase::ChunkData || assembler.InProgress());
}

bool FileTransfer_Event_Handler::ProcessInput()
{
    const bool open = ReadAndRun();
    if (!out_queue.Uncork())
        return SendFailed();
    return open;
}

// A reply waits while commands already read wait behind its own, and
// leaves with theirs: an upload's last acknowledgement and its completion
// reply, or the replies to pipelined commands, then take one write and
// reach the client in one segment instead of waking it once each. A reply
// with nothing behind it leaves at once, ahead of what its command still
// does (closing its file, writing its record).
void FileTransfer_Event_Handler::HoldRepliesWhileCommandsWait()
{
    out_queue.Cork(input_begin < input_end);
}

bool FileTransfer_Event_Handler::ReadAndRun()
{
    size_t share = kChunkShare;
    bool read_commands = false;
    // Once per call, what follows a chunk's last bytes (the completion,
    // usually) comes in with them, and is run without another wait.
    bool may_read_behind = true;
    for (;;) {
        if (broken)
            return false;
        if (Paused())
            return true;
        if (input_begin < input_end) {
            if (phase != Phase::ChunkData) {
                if (!ConsumeBuffered())
                    return false;
                continue;
            }
            size_t received = 0;
            if (!ReceiveChunkData(share, received, may_read_behind))
                return false;
            if (phase == Phase::ChunkData && received == 0)
                return true;
            share -= std::min(share, received);
            continue;
        }
        if (share == 0)
            return true;
        int error = 0;
        ssize_t got = 0;
        if (phase == Phase::ChunkData) {
            size_t received = 0;
            if (!ReceiveChunkData(share, received, may_read_behind))
                return false;
            got = static_cast<ssize_t>(received);
            if (received == 0)
                return true;
        } else {
            if (read_commands)
                return true;
            read_commands = true;
            got = stream_.Receive(input, sizeof input, error);
            if (got > 0) {
                input_begin = 0;
                input_end = static_cast<size_t>(got);
            } else if (got == 0) {
                return EndOfStream(ECONNRESET);
            } else if (error == EWOULDBLOCK || error == EAGAIN) {
                return true;
            } else {
                return EndOfStream(error);
            }
        }
        share -= std::min(share, static_cast<size_t>(got));
    }
}

bool FileTransfer_Event_Handler::ReceiveChunkData(size_t budget, size_t& received, bool& may_read_behind)
{
    received = 0;
    char* buffer = ChunkBuffer();
    // The chunk's first bytes usually arrive in the same read as its header.
    // They lead the buffer, so that they reach the file in one write with
    // what the socket holds after them instead of a small write of their own.
    const size_t held = std::min<size_t>(input_end - input_begin, chunk_left);
    std::memcpy(buffer, input + input_begin, held);
    input_begin += held;
    const size_t wanted = std::min<size_t>({chunk_left - held, kChunkBufferSize - held, budget});
    int end_error = 0;
    if (wanted > 0) {
        // The input buffer is empty here: held took all it had.
        const bool behind = may_read_behind && wanted == chunk_left - held;
        const iovec pieces[2] = {{buffer + held, wanted}, {input, sizeof input}};
        int error = 0;
        ssize_t got = stream_.Receive(pieces, behind ? 2 : 1, error);
        may_read_behind = may_read_behind && !behind;
        if (got > 0) {
            received = std::min(static_cast<size_t>(got), wanted);
            input_begin = 0;
            input_end = static_cast<size_t>(got) - received;
        } else if (got == 0)
            end_error = ECONNRESET;
        else if (error != EWOULDBLOCK && error != EAGAIN)
            end_error = error;
    }
    HoldRepliesWhileCommandsWait();
    const size_t count = held + received;
    if (count > 0) {
        receiver.WriteChunkData(buffer, count);
        chunk_left -= static_cast<uint32_t>(count);
    }
    if (end_error != 0)
        return EndOfStream(end_error);
    return chunk_left > 0 || FinishChunk();
}

bool FileTransfer_Event_Handler::ConsumeBuffered()
{
    const char* data = input + input_begin;
    const size_t available = input_end - input_begin;
    const bool header_part = assembler.expecting_header();
    size_t used = 0;
    MessageAssembler::Result result = assembler.Feed(data, available, used);
    input_begin += used;
    HoldRepliesWhileCommandsWait();
    switch (result) {
    case MessageAssembler::Result::NeedMore:
        return true;
    case MessageAssembler::Result::Invalid:
        return validated ? false : RefuseClient();
    case MessageAssembler::Result::Complete:
        break;
    }
    stream_.RestartInputClock();
    return header_part ? OnHeader(assembler.header()) : OnPayload();
}

bool FileTransfer_Event_Handler::OnHeader(const MessageHeader& header)
{
    if (!validated)
        return ValidateClient(header);

    pending = header;
    pending_since = TimedStream::Clock::now();
    lock_wait_since = {};
    switch (header.code) {
    case MSG_GET_ROOT:
        return FinishCommand(SendServerRoot(), true);
    case MSG_FILE_NAME:
        if (header.arg1 <= 0)
            return FinishCommand(false, false);
        assembler.ExpectPayload(static_cast<uint32_t>(header.arg1));
        return true;
    case MSG_DEST_DIRECTORY:
        if (header.arg1 < 2)
            return RunDestination(receiver.OpenDestination(true, std::string()));
        assembler.ExpectPayload(static_cast<uint32_t>(header.arg1));
        return true;
    case MSG_GET_FILE:
        if (header.arg1 <= 0)
            return FinishCommand(false, true);
        assembler.ExpectPayload(static_cast<uint32_t>(header.arg1));
        return true;
    case MSG_FILE_DATA:
        // Without an upload the chunk is refused unread: its bytes follow as
        // the next header, as old clients have always seen it.
        if (!receiver.IsReceiving())
            return FinishCommand(false, false);
        if (!receiver.BeginChunk(header.arg1))
            return FinishCommand(false, false);
        phase = Phase::ChunkData;
        chunk_left = static_cast<uint32_t>(header.arg1);
        return true;
    case MSG_NEXT_CHUNK:
        return FinishCommand(sender.SendChunk(header.arg1), true);
    case MSG_TRANSFER_COMPLETE:
        switch (receiver.CompleteUpload()) {
        case FileTransfer_Receive_Handler::Completion::Flushing:
            return true;
        case FileTransfer_Receive_Handler::Completion::Done:
            return FinishCompletion(true);
        case FileTransfer_Receive_Handler::Completion::Failed:
            break;
        }
        return FinishCompletion(false);
    case MSG_ABORT:
        receiver.AbortUpload();
        LogBatch::Line(LM_DEBUG, "File transfer aborted by client %s\n", peer_text);
        return FinishCommand(true, false);
    case MSG_DELETE_FILE:
        if (header.arg1 <= 0)
            return FinishCommand(DeleteRemoteFile(std::string()), false);
        assembler.ExpectPayload(static_cast<uint32_t>(header.arg1));
        return true;
    default:
        SendUnsupportedReply();
        return FinishCommand(true, false);
    }
}

bool FileTransfer_Event_Handler::OnPayload()
{
    const std::string text = assembler.PayloadText();
    switch (pending.code) {
    case MSG_FILE_NAME:
        receiver.SetFileName(text);
        return FinishCommand(true, false);
    case MSG_DEST_DIRECTORY:
        return RunDestination(receiver.OpenDestination(false, text));
    case MSG_GET_FILE: {
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(TimedStream::Clock::now() - pending_since);
        LogBatch::Line(LM_DEBUG, "OpenFile time %d\n", static_cast<int>(waited.count()));
        return FinishCommand(sender.OpenFile(text, pending.arg2), true);
    }
    default:
        return FinishCommand(DeleteRemoteFile(text), false);
    }
}

// Failures of 9, 10 and 12 leave the connection open so the client can
// retry or abort; failures of 7, 11, 13 and 14 end it.
bool FileTransfer_Event_Handler::FinishCommand(bool done, bool close_on_failure)
{
    if (!done) {
        SendErrorReply();
        if (close_on_failure)
            return false;
    }
    return !broken;
}

bool FileTransfer_Event_Handler::FinishChunk()
{
    phase = Phase::Message;
    stream_.RestartInputClock();
    return FinishCommand(receiver.EndChunk(), false);
}

bool FileTransfer_Event_Handler::RunDestination(FileTransfer_Receive_Handler::Outcome outcome)
{
    switch (outcome) {
    case FileTransfer_Receive_Handler::Outcome::Done:
        return FinishCommand(true, false);
    case FileTransfer_Receive_Handler::Outcome::Failed:
        return FinishCommand(false, false);
    case FileTransfer_Receive_Handler::Outcome::RetryLater:
        return WaitToResume(context.directory_retry_ms);
    case FileTransfer_Receive_Handler::Outcome::RootLockBusy:
        break;
    }
    return WaitForRootLock();
}

bool FileTransfer_Event_Handler::WaitForRootLock()
{
    if (lock_wait_since == TimedStream::Clock::time_point{})
        lock_wait_since = TimedStream::Clock::now();
    return WaitToResume(platform::SharedRootLock::kRetryMs);
}

bool FileTransfer_Event_Handler::WaitToResume(int delay_ms)
{
    phase = Phase::Waiting;
    ACE_Time_Value delay(delay_ms / 1000, (delay_ms % 1000) * 1000);
    if (reactor()->schedule_timer(this, &kRetryTimer, delay) != -1)
        return true;
    // Without a timer the command takes its last try now instead of hanging.
    phase = Phase::Message;
    return ResumeCommand(true);
}

bool FileTransfer_Event_Handler::FinishCompletion(bool done)
{
    if (done)
        LogBatch::Line(LM_DEBUG, "File transfer completed fom client %s\n", peer_text);
    return FinishCommand(done, true);
}

bool FileTransfer_Event_Handler::MayRunAside() const
{
    // Handing work over costs two thread wake-ups, which on a virtual
    // machine take about half as long as a flush: a connection alone on its
    // loop holds no one up and waits on the loop itself. One at a time: a
    // completion pipelined behind one that runs aside is stored on the loop.
    return context.disk_worker != nullptr && connections.size() >= 2 && !aside;
}

bool FileTransfer_Event_Handler::RunAside(std::function<int()> work)
{
    if (!MayRunAside())
        return false;
    auto state = std::make_shared<Aside>();
    if (!state->done.Open() ||
        reactor()->register_handler(state->done.descriptor(), this, ACE_Event_Handler::READ_MASK) == -1)
        return false;
    aside = state;
    if (!context.disk_worker->Submit([state, work] {
            state->result = work();
            state->done.Signal();
        })) {
        LeaveAside();
        return false;
    }
    phase = Phase::Waiting;
    return true;
}

int FileTransfer_Event_Handler::AsideDone()
{
    const int result = aside->result.load();
    phase = Phase::Message;
    // On -1 the loop itself lets go of the wake event's handle, and then
    // ends the connection through handle_close.
    if (!FinishCompletion(receiver.FinishCompletion(result)) || !ProcessInput())
        return Close();
    LeaveAside();
    UpdateReadInterest();
    UpdateStallTimer();
    return 0;
}

void FileTransfer_Event_Handler::LeaveAside()
{
    if (!aside)
        return;
    reactor()->remove_handler(aside->done.descriptor(), ACE_Event_Handler::READ_MASK | ACE_Event_Handler::DONT_CALL);
    aside.reset();
}

bool FileTransfer_Event_Handler::ResumeCommand(bool last_lock_try)
{
    if (pending.code == MSG_DEST_DIRECTORY)
        return RunDestination(receiver.ContinueDestination(last_lock_try));
    if (!remote_delete.Continue(last_lock_try))
        return WaitForRootLock();
    return FinishCommand(SendDeleteDone(&remote_delete.record()), false);
}

// The client's bytes ended (or the connection failed) with a message
// unfinished: that message fails as a time-out would, then the connection
// ends.
bool FileTransfer_Event_Handler::EndOfStream(int error_code)
{
    if (!validated)
        return RefuseClient();
    if (phase == Phase::ChunkData) {
        phase = Phase::Message;
        FinishCommand(receiver.FailChunk(error_code), false);
    } else if (!assembler.expecting_header()) {
        FailPayload(error_code);
    }
    return false;
}

// A payload that could not be read fails its command as the command's own
// failure would.
bool FileTransfer_Event_Handler::FailPayload(int error_code)
{
    assembler.ExpectHeader();
    switch (pending.code) {
    case MSG_FILE_NAME:
        return FinishCommand(false, false);
    case MSG_DEST_DIRECTORY:
        ReportSystemError(error_code, nullptr);
        return FinishCommand(false, false);
    case MSG_GET_FILE:
        return FinishCommand(false, true);
    default:
        return FinishCommand(DeleteRemoteFile(std::string()), false);
    }
}

bool FileTransfer_Event_Handler::ValidateClient(const MessageHeader& hello)
{
    if (hello.code != MSG_HELLO)
        return RefuseClient();

    uint32_t most_significant = 0;
    uint32_t least_significant = 0;
    ModuleVersion version;
    version.GetFileVersion(&most_significant, &least_significant);

    MessageHeader reply;
    reply.code = MSG_VERSION;
    reply.arg1 = 16;
    uint8_t block[16];
    PutLittleEndian32(block, most_significant >> 16);
    PutLittleEndian32(block + 4, most_significant & 0xFFFF);
    PutLittleEndian32(block + 8, least_significant >> 16);
    PutLittleEndian32(block + 12, least_significant & 0xFFFF);
    if (!SendMessage(reply, block, sizeof block))
        return RefuseClient();
    LogBatch::Line(LM_DEBUG, "Valid client found at %s\n", peer_text);
    validated = true;
    return true;
}

bool FileTransfer_Event_Handler::RefuseClient()
{
    LogBatch::Line(LM_DEBUG, "Invalid client found at %s - connection refused\n", peer_text);
    return false;
}

void FileTransfer_Event_Handler::SendUnsupportedReply()
{
    CopyString(error_text_, kUnsupportedText, sizeof error_text_);
    MessageHeader reply;
    reply.code = MSG_ERROR;
    reply.arg1 = static_cast<int32_t>(std::strlen(error_text_));
    SendMessage(reply, error_text_, std::strlen(error_text_));
}

bool FileTransfer_Event_Handler::SendServerRoot()
{
    size_t length = context.root.size() + 1;
    MessageHeader reply;
    reply.code = MSG_ROOT;
    reply.arg1 = static_cast<int32_t>(length);
    return SendMessage(reply, context.root.c_str(), length);
}

// The reply is the same whatever came of the delete, also when the path
// could not be read.
bool FileTransfer_Event_Handler::DeleteRemoteFile(const std::string& path)
{
    if (path.empty())
        return SendDeleteDone(nullptr);
    if (!remote_delete.Start(path))
        return WaitForRootLock();
    return SendDeleteDone(&remote_delete.record());
}

bool FileTransfer_Event_Handler::SendDeleteDone(const TransferRecord* record)
{
    MessageHeader done;
    done.code = MSG_DELETE_DONE;
    SendHeader(done);
    if (record != nullptr && context.transfer_log != nullptr)
        context.transfer_log->Write(*record);
    return true;
}

void FileTransfer_Event_Handler::UpdateReadInterest()
{
    const bool wanted = !Paused();
    if (wanted == reading)
        return;
    reading = wanted;
    reactor()->mask_ops(this, ACE_Event_Handler::READ_MASK, wanted ? ACE_Reactor::ADD_MASK : ACE_Reactor::CLR_MASK);
}

// The timer is armed only while the connection waits for its client (or,
// with an idle limit, sits between commands), and fires at most once per
// limit: progress moves the deadline, and the timer, when it comes, looks
// again instead of being moved on every byte.
void FileTransfer_Event_Handler::UpdateStallTimer()
{
    if (stall_timer)
        return;
    const bool waiting_in = WaitingForInput();
    const bool waiting_out = !out_queue.empty();
    const bool idle = context.idle_timeout_ms > 0 && Idle();
    if (!waiting_in && !waiting_out && !idle)
        return;
    TimedStream::Clock::time_point deadline = TimedStream::Clock::time_point::max();
    if (waiting_in)
        deadline = std::min(deadline, stream_.InputDeadline());
    if (waiting_out)
        deadline = std::min(deadline, stream_.OutputDeadline());
    if (idle)
        deadline = std::min(deadline, IdleDeadline());
    if (reactor()->schedule_timer(this, &kStallTimer, Delay(deadline - TimedStream::Clock::now())) != -1)
        stall_timer = true;
}

bool FileTransfer_Event_Handler::Idle() const
{
    return phase == Phase::Message && !assembler.InProgress() && out_queue.empty();
}

TimedStream::Clock::time_point FileTransfer_Event_Handler::IdleDeadline() const
{
    return stream_.LastInput() + std::chrono::milliseconds(context.idle_timeout_ms);
}

int FileTransfer_Event_Handler::CheckStalls()
{
    const auto now = TimedStream::Clock::now();
    if (!out_queue.empty() && stream_.OutputStalled(now)) {
        ReportSystemError(ETIME, nullptr);
        LogBatch::Line(LM_ERROR, "SendData failed.\n");
        return Close();
    }
    // A client silent between commands for the idle limit is let go with
    // the line of any disconnection.
    if (context.idle_timeout_ms > 0 && Idle() && now >= IdleDeadline())
        return Close();
    if (WaitingForInput() && stream_.InputStalled(now)) {
        if (!validated) {
            RefuseClient();
            return Close();
        }
        if (assembler.expecting_header() && phase == Phase::Message)
            return Close();
        bool open = true;
        if (phase == Phase::ChunkData) {
            phase = Phase::Message;
            open = FinishCommand(receiver.FailChunk(ETIME), false);
        } else {
            open = FailPayload(ETIME);
        }
        // What arrives later is read as the next header.
        stream_.RestartInputClock();
        if (!open || !ProcessInput())
            return Close();
    }
    UpdateReadInterest();
    UpdateStallTimer();
    return 0;
}

bool FileTransfer_Event_Handler::SendData(const void* bytes, size_t count)
{
    return out_queue.Send(bytes, count) || SendFailed();
}

bool FileTransfer_Event_Handler::SendFileData(const MessageHeader& header, std::shared_ptr<FileHandle> file,
                                              uint64_t offset, size_t count)
{
    uint8_t bytes[HEADER_SIZE];
    header.Encode(bytes);
    return out_queue.SendFile(bytes, sizeof bytes, std::move(file), offset, count) || SendFailed();
}

bool FileTransfer_Event_Handler::SendFailed()
{
    ReportSystemError(out_queue.last_error(), nullptr);
    LogBatch::Line(LM_ERROR, "SendData failed.\n");
    broken = true;
    return false;
}

bool FileTransfer_Event_Handler::SendHeader(const MessageHeader& header) { return SendMessage(header, nullptr, 0); }

bool FileTransfer_Event_Handler::SendMessage(const MessageHeader& header, const void* payload, size_t count)
{
    // Header and text go out in one write: a reply is one system call and,
    // with Nagle's algorithm off, one segment.
    uint8_t bytes[HEADER_SIZE];
    header.Encode(bytes);
    if (out_queue.Send(bytes, sizeof bytes, payload, count))
        return true;
    return SendFailed();
}
void FileTransfer_Event_Handler::ReportSystemError(int error_code, const char* function_info)
{
    // System texts on the platform the clients were written for end in a
    // carriage return and a line feed, and the error reply drops only the
    // last character of the report: clients expect the whole text and "\r".
    const std::string text = platform::ErrorText(error_code) + "\r\n";
    if (function_info != nullptr)
        FormatString(error_text_, sizeof error_text_,
                     "System Error Code: %ld\n\rFunction Info: '%s'\n\rError Message: %s",
                     static_cast<long>(error_code), function_info, text.c_str());
    else
        FormatString(error_text_, sizeof error_text_, "System Error Code: %ld\n\rError Message: %s",
                     static_cast<long>(error_code), text.c_str());
    LogBatch::Line(LM_DEBUG, "-------------Error Report Begin------------\n\r");
    LogBatch::Line(LM_DEBUG, "%s\n", error_text_);
    LogBatch::Line(LM_DEBUG, "-------------Error Report End------------\n\r");
}

void FileTransfer_Event_Handler::LogEvent(const char* text)
{
    std::tm now = platform::LocalTime();
    char date[32];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S", &now);
    LogBatch::Line(LM_DEBUG, " %s : %.19s\n", text, date);
}

void FileTransfer_Event_Handler::SendErrorReply()
{
    int32_t length = static_cast<int32_t>(std::strlen(error_text_)) - 1;
    MessageHeader reply;
    reply.code = MSG_ERROR;
    reply.arg1 = length;
    SendMessage(reply, error_text_, length > 0 ? static_cast<size_t>(length) : 0);
}

ssize_t FileTransfer_Event_Handler::WriteBytes(const iovec* pieces, int count, bool more, int& error)
{
    return stream_.WriteBytes(pieces, count, more, error);
}

ssize_t FileTransfer_Event_Handler::WriteFile(const FileHandle& file, uint64_t offset, size_t count, int& error)
{
    return stream_.WriteFile(file, offset, count, error);
}

void FileTransfer_Event_Handler::RequestWriteNotification()
{
    stream_.RestartOutputClock();
    if (writing)
        return;
    writing = true;
    reactor()->mask_ops(this, ACE_Event_Handler::WRITE_MASK, ACE_Reactor::ADD_MASK);
}
