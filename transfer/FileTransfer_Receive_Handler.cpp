/*
 * Takes an upload from file name to stored file in a chain of calls, each leaving its result in
 * the members for the next. SetFileName sets destination to the root, OpenDestination adds the
 * directory, and CreateFile adds the name and opens the file at open_path, which differs from
 * destination while an atomic upload is unfinished. The ending paths go by whether file is open:
 * Abort discards, and Abandon closes, only an open file. Failures are reported to owner before
 * they are recorded, because a failed record takes its error text from there.
 */
#include "transfer/FileTransfer_Receive_Handler.h"

#include "audit/TransferLog.h"
#include "platform/Clock.h"
#include "platform/FileModes.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/SharedRootLock.h"
#include "platform/SystemError.h"
#include "settings/ProcessValues.h"
#include "transfer/UploadPart.h"
#include "util/DirectoryFunctions.h"
#include "util/GuidText.h"
#include "util/StringFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Indexed by tm_mon, which counts from 0; the weekdays below by tm_wday, where 0 is Sunday.
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when the text has a ".." standing alone between separators (or at
// either end): such a directory could lead out of the root.
bool HasParentComponent(const std::string& text)
{
    size_t start = 0;
    // The <= also admits the empty component after a trailing separator; start equal to the size
    // is still a valid position for compare. In "a\..\b" the component at 2 matches, while "a..b"
    // is a single component and passes.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        if (text.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

FileTransfer_Receive_Handler::FileTransfer_Receive_Handler(ConnectionServices& owner,
                                                           const ConnectionContext& context)
    : owner(owner), context(context)
{
}

FileTransfer_Receive_Handler::~FileTransfer_Receive_Handler()
{
    // Abandon writes no record, so this comes first, while IsOpen still tells that an upload was
    // cut off.
    if (file.IsOpen())
        Record(TransferRecord::Result::kIncompleteDisconnect);
    Abandon();
}

void FileTransfer_Receive_Handler::Record(TransferRecord::Result result)
{
    if (context.transfer_log == nullptr)
        return;
    TransferRecord record;
    record.operation = TransferRecord::Operation::kUpload;
    record.result = result;
    record.client = owner.peer();
    // The final path, even while the bytes are still under the temporary name.
    record.server_path = destination;
    record.host_path = context.root_directory.HostPath(record.server_path);
    record.bytes = bytes_written;
    record.microseconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    if (result == TransferRecord::Result::kFailed)
        record.error = owner.error_text();
    context.transfer_log->Write(record);
}

void FileTransfer_Receive_Handler::SetFileName(const std::string& text)
{
    client_name.SetNameAndExtension(text.c_str());
    Abandon();
    // OpenDestination only appends, so this reset keeps a new upload's directory from being added
    // to the path of the last one.
    destination = context.root;
    name_received = true;
}

bool FileTransfer_Receive_Handler::RefuseDirectory(int error_code)
{
    char info[512];
    FormatString(info, sizeof info, "Unable to create directory:\n\r\"%s\"\n\rCheck security setting and path name.",
                 destination.c_str());
    owner.ReportSystemError(error_code, info);
    return false;
}

void FileTransfer_Receive_Handler::AppendDatedDirectory()
{
    std::tm now = platform::LocalTime();
    char text[64];
    // At 14:30 on Tuesday the 5th of March this gives the year and then "Mar\Tue-5\14-00\". The
    // closing backslash is needed because CreateFile appends the name directly.
    FormatString(text, sizeof text, "%d\\%s\\%s-%d\\%d-00\\", now.tm_year + 1900, kMonthNames[now.tm_mon],
                 kWeekdayNames[now.tm_wday], now.tm_mday, now.tm_hour);
    destination += text;
}

FileTransfer_Receive_Handler::Outcome FileTransfer_Receive_Handler::OpenDestination(bool dated,
                                                                                    const std::string& text)
{
    // An upload still open ends here (kept as it stands, or removed when
    // atomic), so that nothing sent after a failed second destination lands
    // in the earlier file.
    Abandon();
    made_directories = false;
    std::string directory = text;
    // Leading backslashes go, so "\a\b" becomes "a\b". For a text of nothing else the search
    // returns npos, which min turns into the whole length.
    directory.erase(0, std::min(directory.size(), directory.find_first_not_of('\\')));
    if (!name_received || HasParentComponent(directory)) {
        // Only a path that leads out of the root goes to the transfer log; a destination sent
        // before any file name is just reported, as EINVAL.
        if (name_received && context.transfer_log != nullptr)
            context.transfer_log->Write(
                TransferRecord::Refusal(owner.peer(), "upload", "outside-root", destination + directory));
        RefuseDirectory(name_received ? EACCES : EINVAL);
        return Outcome::Failed;
    }

    if (dated)
        AppendDatedDirectory();
    else
        destination += directory + "\\";

    second_attempt = false;
    return ContinueDestination(false);
}

FileTransfer_Receive_Handler::Outcome FileTransfer_Receive_Handler::ContinueDestination(bool last_lock_try)
{
    platform::SharedRootLock serialised(context.root_directory, context.root, context.shared_root_lock,
                                        last_lock_try);
    // Nothing has changed yet, second_attempt included, so the same step can simply be called
    // again.
    if (serialised.busy())
        return Outcome::RootLockBusy;
    // Uploads mostly go where an earlier one went: the file is made at once,
    // and the directory is looked at (and made) only when that fails.
    if (!second_attempt && CreateFile(FileCreation::kInDirectoryAsItIs))
        return Outcome::Done;
    if (second_attempt) {
        if (!MakeDirectoryTree(destination.c_str(), context.root_directory)) {
            RefuseDirectory(platform::LastError());
            return Outcome::Failed;
        }
    } else if (platform::GetFileAttributes(destination, context.root_directory) != platform::kAttributeDirectory) {
        // Set before the attempt, as a failed one may already have made the upper directories. It
        // stays set for the second attempt and is handed to UploadStore on completion.
        made_directories = true;
        // A directory made by another upload at the same moment, or a share
        // briefly unavailable, usually succeeds on a second try.
        if (!MakeDirectoryTree(destination.c_str(), context.root_directory)) {
            second_attempt = true;
            return Outcome::RetryLater;
        }
    }
    return CreateFile(FileCreation::kReported) ? Outcome::Done : Outcome::Failed;
}

bool FileTransfer_Receive_Handler::CreateFile(FileCreation how)
{
    // Kept so that a quiet failure can take the name and GUID off destination again.
    const std::string directory = destination;
    platform::Guid guid{};
    platform::CreateGuid(guid);
    // Holds the 36 characters of the GUID and the terminator.
    char guid_text[40];
    GuidToText(guid, guid_text, sizeof guid_text);
    // "run01.dat" becomes "run01", the GUID's text and ".dat", so uploads of the same name get
    // different files.
    destination += client_name.base_name();
    destination += guid_text;
    destination += client_name.ext();

    // Stands when the path is too long and no open is tried; a failed open replaces it with the
    // file's own error.
    int error = ENAMETOOLONG;
    if (destination.length() <= kMaxPath - 1) {
        open_path = context.atomic_uploads ? UploadPart::PathFor(destination) : destination;
        auto open = [this] {
            return file.Open(open_path.c_str(), false, platform::kAttributeNormal, context.root_directory);
        };
        if (how == FileCreation::kInDirectoryAsItIs ? open()
                                                    : CreateInDirectory(directory.c_str(), open, context.root_directory)) {
            bytes_written = 0;
            started = std::chrono::steady_clock::now();
            owner.LogEvent("Receiving file from client");
            owner.LogEvent(destination.c_str());
            return true;
        }
        error = static_cast<int>(file.last_error());
    }
    // ContinueDestination goes on with the bare directory and calls again with kReported, under a
    // new GUID. A path that is too long fails there too and is reported then.
    if (how == FileCreation::kInDirectoryAsItIs) {
        destination = directory;
        return false;
    }
    owner.ReportSystemError(error, destination.c_str());
    return false;
}

bool FileTransfer_Receive_Handler::BeginChunk(int32_t length)
{
    // Each chunk starts without an error; WriteChunkData writes nothing while one is set.
    chunk_error = 0;
    if (length > 0)
        return true;
    owner.ReportSystemError(EINVAL, nullptr);
    Abort(TransferRecord::Result::kFailed);
    return false;
}

void FileTransfer_Receive_Handler::WriteChunkData(const char* bytes, size_t count)
{
    // A write may take only part: if 600 of 1,000 bytes are written, the next turn offers the
    // other 400.
    while (chunk_error == 0 && count > 0) {
        uint32_t written = 0;
        if (!file.Write(bytes, static_cast<uint32_t>(count), &written)) {
            // Only noted here, which ends the writing for this chunk; EndChunk reports it once the
            // client's bytes have all been read.
            chunk_error = static_cast<int>(file.last_error());
        } else if (written == 0) {
            // A disk that takes nothing more would otherwise be asked forever.
            chunk_error = ENOSPC;
        }
        bytes += written;
        count -= written;
        bytes_written += written;
    }
}

bool FileTransfer_Receive_Handler::EndChunk()
{
    if (chunk_error != 0) {
        owner.ReportSystemError(chunk_error, nullptr);
        owner.SendErrorReply();
        Abort(TransferRecord::Result::kFailed);
        return false;
    }
    MessageHeader next;
    next.code = MSG_NEXT_CHUNK;
    if (!owner.SendHeader(next)) {
        owner.ReportSystemError(owner.send_error(), nullptr);
        Abort(TransferRecord::Result::kFailed);
        return false;
    }
    return true;
}

bool FileTransfer_Receive_Handler::FailChunk(int error_code)
{
    owner.ReportSystemError(error_code, nullptr);
    // A time-out is recorded as a failure with its error text, any other code as a disconnection
    // without one.
    Abort(error_code == ETIME ? TransferRecord::Result::kFailed : TransferRecord::Result::kIncompleteDisconnect);
    return false;
}

FileTransfer_Receive_Handler::Completion FileTransfer_Receive_Handler::CompleteUpload()
{
    if (!file.IsOpen()) {
        owner.ReportSystemError(EBADF, nullptr);
        return Completion::Failed;
    }
    store = std::make_shared<UploadStore>(context, file.native_handle(), open_path, destination, made_directories);
    // Run aside, the store may outlive the connection and its descriptor;
    // on the loop it borrows the connection's, which outlives the work.
    if (store->Flushes() && owner.MayRunAside() && store->OwnDescriptor()) {
        // The lambda holds this shared pointer and not the handler, so the store lives until the
        // work ends even if the handler is destroyed first.
        std::shared_ptr<UploadStore> work = store;
        if (owner.RunAside([work] { return work->Run(); }))
            return Completion::Flushing;
    }
    // Reached when there is nothing to flush, when the work may not run aside, or when RunAside
    // did not take it.
    return FinishCompletion(store->Run()) ? Completion::Done : Completion::Failed;
}

bool FileTransfer_Receive_Handler::FinishCompletion(int error)
{
    // Done before the error is looked at: if a step after the rename failed, Discard must remove
    // the file under its final name.
    if (store && store->renamed())
        open_path = destination;
    store.reset();
    if (error != 0) {
        owner.ReportSystemError(error, destination.c_str());
        Discard(TransferRecord::Result::kFailed);
        return false;
    }
    const char* name = destination.c_str();
    size_t root_length = context.root.size();
    // With the root "C:\root\" (8 characters), "C:\root\a\f.txt" is sent as "a\f.txt", with a
    // length of 8 that counts the terminator.
    const char* relative = destination.size() >= root_length ? name + root_length : name;
    size_t length = std::strlen(relative) + 1;

    MessageHeader ack;
    ack.code = MSG_COMPLETE_ACK;
    ack.arg1 = static_cast<int32_t>(length);
    // The file is still open here because Abort discards only an open file; closed earlier, it
    // would stay behind after a failed reply.
    if (!owner.SendMessage(ack, relative, length)) {
        owner.ReportSystemError(owner.send_error(), nullptr);
        Abort(TransferRecord::Result::kFailed);
        return false;
    }
    Record(TransferRecord::Result::kComplete);
    file.Close();
    owner.LogEvent("Transfer complete");
    return true;
}

bool FileTransfer_Receive_Handler::AbortUpload() { return Abort(TransferRecord::Result::kAborted); }

void FileTransfer_Receive_Handler::Discard(TransferRecord::Result result)
{
    Record(result);
    file.Close();
    // Removes open_path and not destination, since an atomic upload's bytes are still under the
    // temporary name.
    RemoveFile(open_path.c_str(), false, context.root_directory);
}

void FileTransfer_Receive_Handler::Abandon()
{
    if (!file.IsOpen())
        return;
    file.Close();
    if (context.atomic_uploads)
        RemoveFile(open_path.c_str(), false, context.root_directory);
}

bool FileTransfer_Receive_Handler::Abort(TransferRecord::Result result)
{
    // The acknowledgement goes out even with no file open, so a client's abort is answered either
    // way; then nothing is recorded.
    if (file.IsOpen())
        Discard(result);
    MessageHeader ack;
    ack.code = MSG_ABORT_ACK;
    return owner.SendHeader(ack);
}
