#include "audit/TransferRecord.h"

#include "platform/JournalStream.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 character at text[index], or 0 when
// the byte there does not start one.
size_t Utf8CharacterLength(const std::string& text, size_t index)
{
    unsigned char lead = static_cast<unsigned char>(text[index]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || index + length > text.size())
        return 0;
    return platform::IsValidUtf8(text.substr(index, length)) ? length : 0;
}

// Printable ASCII that a logfmt reader takes literally in a bare value;
// a backslash is literal there too.
bool IsPlainByte(unsigned char byte)
{
    return byte > 0x20 && byte < 0x7F && byte != '"' && byte != '=';
}

// A value as logfmt readers take it back: bare when that is unambiguous,
// else quoted and escaped.
std::string Value(const std::string& text)
{
    bool bare = !text.empty();
    for (size_t index = 0; bare && index < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x80) {
            size_t length = Utf8CharacterLength(text, index);
            bare = length > 0;
            index += length;
        } else {
            bare = IsPlainByte(byte);
            ++index;
        }
    }
    if (bare)
        return text;
    std::string quoted = "\"";
    for (size_t index = 0; index < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[index]);
        size_t length = byte >= 0x80 ? Utf8CharacterLength(text, index) : 1;
        if (byte >= 0x80 && length > 0) {
            quoted.append(text, index, length);
            index += length;
            continue;
        }
        ++index;
        switch (byte) {
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (byte >= 0x20 && byte < 0x7F) {
                quoted += static_cast<char>(byte);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                quoted += escaped;
            }
        }
    }
    return quoted + "\"";
}

// The system's texts end in "\r\n" where clients expect it; a log line
// ends by itself.
std::string WithoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// xferlog fields are split at blanks: a blank in a name becomes '_', and
// anything unprintable or not UTF-8 becomes '?'. The key=value line keeps
// the exact name.
std::string XferlogName(const std::string& name)
{
    std::string field;
    for (size_t index = 0; index < name.size();) {
        unsigned char byte = static_cast<unsigned char>(name[index]);
        size_t length = byte >= 0x80 ? Utf8CharacterLength(name, index) : 1;
        if (byte >= 0x80 && length > 0) {
            field.append(name, index, length);
            index += length;
            continue;
        }
        ++index;
        field += byte == ' ' ? '_' : byte > 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return field.empty() ? "-" : field;
}

}  // namespace

const char* TransferRecord::OperationText(Operation operation)
{
    switch (operation) {
    case Operation::kUpload: return "upload";
    case Operation::kDownload: return "download";
    case Operation::kDelete: return "delete";
    case Operation::kTreeDelete: return "tree-delete";
    case Operation::kRefused: return "refused";
    }
    return "unknown";
}

const char* TransferRecord::ResultText(Result result)
{
    switch (result) {
    case Result::kComplete: return "complete";
    case Result::kAborted: return "aborted";
    case Result::kIncompleteDisconnect: return "incomplete-disconnect";
    case Result::kFailed: return "failed";
    }
    return "unknown";
}

TransferRecord TransferRecord::Refusal(const std::string& client, const char* request, const char* reason,
                                      const std::string& server_path)
{
    TransferRecord record;
    record.operation = Operation::kRefused;
    record.client = client;
    record.request = request;
    record.reason = reason;
    record.server_path = server_path;
    return record;
}

std::string TransferRecord::KeyValueText() const
{
    std::string line = "transfer op=";
    line += OperationText(operation);
    auto field = [&line](const char* key, const std::string& value) {
        line += ' ';
        line += key;
        line += '=';
        line += Value(value);
    };
    if (operation == Operation::kRefused) {
        field("client", client);
        field("request", request);
        field("reason", reason);
        if (!server_path.empty())
            field("path", server_path);
        if (suppressed > 0)
            field("suppressed", Number(suppressed));
        return line;
    }
    field("result", ResultText(result));
    field("client", client);
    field("path", server_path);
    field("host", host_path);
    if (operation == Operation::kUpload || operation == Operation::kDownload) {
        double seconds = static_cast<double>(microseconds) / 1e6;
        // A transfer too quick for the clock still moved its bytes at some
        // rate: count it as one microsecond.
        double rate = static_cast<double>(bytes) / (1024.0 * 1024.0) / std::max(seconds, 1e-6);
        field("bytes", Number(bytes));
        field("seconds", Fixed(seconds, 3));
        field("mibps", Fixed(rate, 2));
    } else {
        field("files", Number(files));
        field("dirs", Number(directories));
    }
    if (result == Result::kFailed)
        field("error", WithoutLineEnd(error));
    return line;
}

std::string TransferRecord::XferlogText(const std::tm& finished) const
{
    if (operation == Operation::kRefused)
        return "";
    char when[64];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &finished);
    bool transfer = operation == Operation::kUpload || operation == Operation::kDownload;
    // Whole seconds, as analysers divide by them: a transfer takes at least
    // one, a delete none.
    uint64_t seconds = (microseconds + 500000) / 1000000;
    if (transfer)
        seconds = std::max<uint64_t>(seconds, 1);
    else
        seconds = 0;
    const char direction = operation == Operation::kUpload ? 'i' : operation == Operation::kDownload ? 'o' : 'd';
    std::string line = when;
    line += ' ' + Number(seconds) + ' ' + XferlogName(ClientHost(client)) + ' ' + Number(transfer ? bytes : 0) + ' ' +
            XferlogName(host_path) + " b _ " + direction + " a * quorvel 0 * " +
            (result == Result::kComplete ? 'c' : 'i');
    return line;
}

std::string TransferRecord::ClientHost(const std::string& client)
{
    if (!client.empty() && client[0] == '[') {
        size_t close = client.find(']');
        return client.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    size_t colon = client.rfind(':');
    if (colon != std::string::npos && client.find(':') == colon)
        return client.substr(0, colon);
    return client;
}

int TransferRecord::Priority() const
{
    if (operation != Operation::kRefused && result == Result::kComplete)
        return platform::kPriorityInfo;
    if (operation != Operation::kRefused && result == Result::kAborted)
        return platform::kPriorityNotice;
    return platform::kPriorityWarning;
}
