/*
 * Turns the text of a setting into the value to show and a list of problems, and checks ports,
 * roots, drive directories and code pages that are already parsed. JudgeSettingText chooses the
 * rule by the setting's kind, and its helpers all write into one ValueJudgement. The functions
 * that return a string give one warning, or an empty string when there is nothing to report; the
 * port and code page cases feed their parsed number through them.
 */
#include "service/SettingValueCheck.h"

#include "platform/AppendFile.h"
#include "platform/CodePageConverter.h"
#include "platform/DriveTable.h"
#include "platform/FileModes.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "server/AllowList.h"
#include "settings/ProcessValues.h"

#include <ace/OS_NS_arpa_inet.h>

#include <netinet/in.h>

#include <climits>
#include <cstdlib>

namespace {

// Root and server_root hold 259 characters.
constexpr size_t kMaxRootLength = kMaxPath - 1;

// The number the server reads (atoi, clamped to int), and whether the text
// is a plain decimal number, blanks around it allowed, so nothing of it is
// ignored.
int ReadNumber(const std::string& text, bool* plain)
{
    // For " -5 " start is 1, digits 2 and after 3: the sign touches the digits and only a blank
    // follows, so the text is plain. "80x" reads as 80 but is not plain. Without any digit the
    // npos is carried along, plain becomes false and the number is 0.
    size_t start = text.find_first_not_of(" \t");
    size_t digits = start == std::string::npos ? start : text.find_first_of("0123456789", start);
    size_t after = digits == std::string::npos ? digits : text.find_first_not_of("0123456789", digits);
    bool sign_only_before = digits != std::string::npos &&
                            (digits == start || (digits == start + 1 && (text[start] == '+' || text[start] == '-')));
    *plain = sign_only_before && (after == std::string::npos || text.find_first_not_of(" \t", after) == std::string::npos);
    long number = std::strtol(text.c_str(), nullptr, 10);
    // Where long is wider than int, a bare cast would drop the high bits and turn 4294967297 into
    // 1; the clamp gives INT_MAX.
    return static_cast<int>(number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : number);
}

// Puts the number as read into shown, not the text, so a caller can parse it back from there. A
// minimum of INT_MIN turns the range test off. Text that is not plain gets that one problem only,
// even if its number is also below the minimum.
void JudgeNumber(const std::string& text, int minimum, ValueJudgement* judgement)
{
    bool plain = false;
    int number = ReadNumber(text, &plain);
    judgement->shown = std::to_string(number);
    if (!plain)
        judgement->problems.push_back("\"" + text + "\" is not a plain number; the server reads it as " +
                                      std::to_string(number));
    else if (number < minimum)
        judgement->problems.push_back(std::to_string(number) + " is below " + std::to_string(minimum));
}

bool IsAddress(const std::string& text)
{
    // Sixteen bytes hold either result, since an IPv4 address fills only four. The bytes are
    // thrown away; only the return value counts, and inet_pton accepts no host names.
    in6_addr bytes;
    return ACE_OS::inet_pton(AF_INET, text.c_str(), &bytes) == 1 ||
           ACE_OS::inet_pton(AF_INET6, text.c_str(), &bytes) == 1;
}

void JudgeAddressList(const std::string& text, ValueJudgement* judgement)
{
    AllowList list(text);
    if (!list.restricted()) {
        judgement->shown = "every client";
        judgement->problems.push_back("empty: every client may connect; remove the value or list addresses");
        return;
    }
    for (const std::string& entry : list.Entries())
        judgement->shown += (judgement->shown.empty() ? "" : ", ") + entry;
    // The list is restricted here, so having no entries to show means nobody gets in, the opposite
    // of the empty value handled above.
    if (judgement->shown.empty())
        judgement->shown = "no client";
    for (const std::string& problem : list.problems())
        judgement->problems.push_back(problem + "; the entry matches nothing");
}

// The path test comes first, so a relative path gets one problem and the file is not tried.
void JudgeWritableFile(const std::string& text, ValueJudgement* judgement)
{
    judgement->shown = text;
    if (text.empty() || text[0] != '/') {
        judgement->problems.push_back("\"" + text + "\" is not an absolute host path");
        return;
    }
    if (!platform::AppendFile::CanAppend(text))
        judgement->problems.push_back(text + " cannot be written: " + platform::ErrorText(platform::LastError()) +
                                      "; records go to the journal only");
}

}  // namespace

ValueJudgement JudgeSettingText(const SettingDefinition& setting, const std::string& text)
{
    ValueJudgement judgement;
    switch (setting.kind) {
    case SettingKind::kPort: {
        // INT_MIN leaves the range to PortProblem. Both checks can add a problem: "70000x" is
        // reported as not plain and again as out of range.
        JudgeNumber(text, INT_MIN, &judgement);
        std::string problem = PortProblem(std::atoi(judgement.shown.c_str()));
        if (!problem.empty())
            judgement.problems.push_back(problem);
        break;
    }
    case SettingKind::kRoot:
        judgement.shown = platform::CodePageConverter::Utf8Prefix(text, kMaxRootLength);
        // The prefix is smaller than the text only if something was cut off, so comparing sizes is
        // enough.
        if (judgement.shown.size() < text.size())
            judgement.problems.push_back("longer than " + std::to_string(kMaxRootLength) +
                                         " characters; the server uses the first " + std::to_string(kMaxRootLength));
        break;
    case SettingKind::kListenAddress:
        judgement.shown = text;
        if (!IsAddress(text))
            judgement.problems.push_back("\"" + text + "\" is not an IPv4 or IPv6 address");
        break;
    case SettingKind::kAddressList:
        JudgeAddressList(text, &judgement);
        break;
    case SettingKind::kPositiveNumber:
        JudgeNumber(text, 1, &judgement);
        break;
    case SettingKind::kNonNegativeNumber:
        JudgeNumber(text, 0, &judgement);
        break;
    case SettingKind::kSwitch:
        judgement.shown = text;
        // Compared as text, so "01" or a 1 with a blank beside it is reported too.
        if (text != "0" && text != "1")
            judgement.problems.push_back("\"" + text + "\" is neither 1 (on) nor 0 (off)");
        break;
    case SettingKind::kWritableFile:
        JudgeWritableFile(text, &judgement);
        break;
    case SettingKind::kCodePage: {
        JudgeNumber(text, INT_MIN, &judgement);
        std::string problem = CodePageProblem(std::atoi(judgement.shown.c_str()));
        // The code page is judged only if the text was a plain number, so this kind yields one
        // problem at most.
        if (judgement.problems.empty() && !problem.empty())
            judgement.problems.push_back(problem);
        break;
    }
    }
    return judgement;
}

// The port in the warning is the low 16 bits of the number, as in the settings line logged at
// start: 70000 gives 4464, -1 gives 65535, and 65536 gives 0, which lets the system choose.
std::string PortProblem(int port)
{
    if (port >= 1 && port <= 65535)
        return "";
    return std::to_string(port) + " is outside 1-65535; the server listens on port " + std::to_string(port & 0xFFFF) +
           (port & 0xFFFF ? "" : ", a port the system picks");
}

std::string RootProblem(const std::string& server_root)
{
    uint32_t attributes = platform::GetFileAttributes(server_root);
    std::string host = platform::ToHostPath(server_root);
    if (attributes == platform::kInvalidAttributes) {
        // An unusable root draws no warning if it is exactly the default root and its drive letter
        // counts as a default drive. Any other root is reported with the system's error text.
        char drive = platform::DriveLetterOf(server_root);
        if (server_root == default_root && drive != 0 && platform::IsDefaultDrive(drive))
            return "";
        return host + " cannot be used: " + platform::ErrorText(platform::LastError());
    }
    if ((attributes & platform::kAttributeDirectory) == 0)
        return host + " is not a directory";
    return "";
}

std::string DriveDirectoryProblem(const std::string& host_directory)
{
    // Unlike the root, this path is already in host form, so it is shown unconverted and must
    // start with a slash.
    if (host_directory.empty() || host_directory[0] != '/')
        return "\"" + host_directory + "\" is not an absolute host path";
    uint32_t attributes = platform::GetFileAttributes(host_directory);
    if (attributes == platform::kInvalidAttributes)
        return host_directory + " cannot be used: " + platform::ErrorText(platform::LastError());
    if ((attributes & platform::kAttributeDirectory) == 0)
        return host_directory + " is not a directory";
    return "";
}

std::string CodePageProblem(int code_page)
{
    std::string why;
    // Opening the converter is the whole test; the result is dropped, and why is used only after a
    // failure.
    if (platform::CodePageConverter::Open(code_page, &why))
        return "";
    // The converter starts its line with the setting, which the warning
    // names already.
    return why.substr(why.find(": ") + 2) + "; the server will not start";
}

std::string RootCodePageProblem(const std::string& server_root, int code_page)
{
    std::string why;
    std::shared_ptr<const platform::CodePageConverter> converter = platform::CodePageConverter::Open(code_page, &why);
    std::string text;
    // A code page that cannot be opened is CodePageProblem's to report, so it returns empty here,
    // which also keeps the null converter from being used. Otherwise the conversion is only a
    // trial and its text is discarded.
    if (!converter || converter->FromUtf8(server_root, &text))
        return "";
    return server_root + " has characters that code page " + std::to_string(code_page) +
           " cannot write, so clients cannot be told it; the server will not start";
}
