#include "transfer/FileTransfer_Receive_Handler.h"

#include "platform/Clock.h"
#include "platform/FileModes.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/SystemError.h"
#include "protocol/PayloadBlock.h"
#include "settings/ProcessValues.h"
#include "util/DirectoryFunctions.h"
#include "util/GuidText.h"
#include "util/StringFunctions.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

constexpr unsigned kDirectoryRetryMs = 500;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when the text has a ".." standing alone between separators (or at
// either end): such a directory could lead out of the root.
bool HasParentComponent(const std::string& text)
{
    size_t start = 0;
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

FileTransfer_Receive_Handler::FileTransfer_Receive_Handler(ConnectionServices& owner) : owner(owner) {}

FileTransfer_Receive_Handler::~FileTransfer_Receive_Handler() = default;

bool FileTransfer_Receive_Handler::SetFileName(int32_t length)
{
    PayloadBlock payload = MakePayloadBlock(length);
    if (!payload || !owner.RecvData(*payload))
        return false;
    client_name.SetNameAndExtension(PayloadText(*payload).c_str());
    if (file.IsOpen())
        file.Close();
    destination = server_root;
    name_received = true;
    return true;
}

bool FileTransfer_Receive_Handler::RefuseDirectory(int error_code)
{
    if (error_code != 0)
        platform::SetLastError(error_code);
    char info[512];
    FormatString(info, sizeof info, "Unable to create directory:\n\r\"%s\"\n\rCheck security setting and path name.",
                 destination.c_str());
    owner.ReportSystemError(info);
    return false;
}

void FileTransfer_Receive_Handler::AppendDatedDirectory()
{
    std::tm now = platform::LocalTime();
    char text[64];
    FormatString(text, sizeof text, "%d\\%s\\%s-%d\\%d-00\\", now.tm_year + 1900, kMonthNames[now.tm_mon],
                 kWeekdayNames[now.tm_wday], now.tm_mday, now.tm_hour);
    destination += text;
}

bool FileTransfer_Receive_Handler::OpenDestination(int32_t length)
{
    std::string directory;
    bool dated = length < 2;
    if (!dated) {
        PayloadBlock payload = MakePayloadBlock(length);
        if (!payload || !owner.RecvData(*payload)) {
            owner.ReportSystemError(nullptr);
            return false;
        }
        directory = PayloadText(*payload);
        directory.erase(0, directory.find_first_not_of('\\') == std::string::npos
                               ? directory.size()
                               : directory.find_first_not_of('\\'));
    }
    if (!name_received)
        return RefuseDirectory(EINVAL);
    if (HasParentComponent(directory))
        return RefuseDirectory(EACCES);

    if (dated)
        AppendDatedDirectory();
    else
        destination += (directory + "\\").c_str();

    if (platform::GetFileAttributes(destination.c_str(), ServerRootDirectory()) != platform::kAttributeDirectory &&
        !MakeDirectoryTree(destination.c_str(), ServerRootDirectory())) {
        // A directory made by another upload at the same moment, or a share
        // briefly unavailable, usually succeeds on a second try.
        platform::SleepMs(kDirectoryRetryMs);
        if (!MakeDirectoryTree(destination.c_str(), ServerRootDirectory()))
            return RefuseDirectory(0);
    }

    platform::Guid guid{};
    platform::CreateGuid(guid);
    char guid_text[40];
    GuidToText(guid, guid_text, sizeof guid_text);
    destination += client_name.base_name();
    destination += guid_text;
    destination += client_name.ext();

    bool opened = false;
    if (destination.length() > kMaxPath - 1)
        platform::SetLastError(ENAMETOOLONG);
    else
        opened = file.Open(destination.c_str(), false, platform::kAttributeNormal, ServerRootDirectory());
    if (!opened) {
        owner.ReportSystemError(destination.c_str());
        return false;
    }
    owner.LogEvent("Receiving file from client");
    owner.LogEvent(destination.c_str());
    return true;
}

bool FileTransfer_Receive_Handler::WriteChunk(int32_t length)
{
    if (!file.IsOpen())
        return false;
    PayloadBlock& payload = chunk_block;
    if (!ReusePayloadBlock(payload, length) || !owner.RecvData(*payload)) {
        owner.ReportSystemError(nullptr);
        AbortUpload();
        return false;
    }
    uint32_t written = 0;
    bool stored = file.Write(payload->rd_ptr(), static_cast<uint32_t>(payload->length()), &written);
    if (stored && written != payload->length()) {
        // A write the disk took only in part would lose the rest silently.
        platform::SetLastError(ENOSPC);
        stored = false;
    }
    if (!stored) {
        owner.ReportSystemError(nullptr);
        owner.SendErrorReply();
        AbortUpload();
        return false;
    }
    MessageHeader next;
    next.code = MSG_NEXT_CHUNK;
    if (!owner.SendHeader(next)) {
        owner.ReportSystemError(nullptr);
        AbortUpload();
        return false;
    }
    return true;
}

bool FileTransfer_Receive_Handler::CompleteUpload()
{
    if (!file.IsOpen()) {
        platform::SetLastError(EBADF);
        owner.ReportSystemError(nullptr);
        return false;
    }
    const char* name = file.name();
    size_t root_length = std::strlen(server_root);
    const char* relative = std::strlen(name) >= root_length ? name + root_length : name;
    size_t length = std::strlen(relative) + 1;

    MessageHeader ack;
    ack.code = MSG_COMPLETE_ACK;
    ack.arg1 = static_cast<int32_t>(length);
    if (!owner.SendHeader(ack) || !owner.SendData(relative, length)) {
        owner.ReportSystemError(nullptr);
        AbortUpload();
        return false;
    }
    file.Close();
    chunk_block.reset();
    owner.LogEvent("Transfer complete");
    return true;
}

bool FileTransfer_Receive_Handler::AbortUpload()
{
    char name[kMaxPath];
    CopyString(name, file.IsOpen() ? file.name() : "", sizeof name);
    file.Close();
    chunk_block.reset();
    if (name[0] != '\0')
        RemoveFile(name, false, ServerRootDirectory());
    MessageHeader ack;
    ack.code = MSG_ABORT_ACK;
    return owner.SendHeader(ack);
}
