/*
 * Names the temporary file of an upload and later recognises such names to clear them away.
 * PathFor adds the dot and suffix to whatever final name it gets, while IsPartName also demands a
 * GUID text in between. RemoveLeftovers gives that test to the platform's sweep with limits on
 * age, entries and depth, so other hidden .part files do not match.
 */
#include "transfer/UploadPart.h"

#include "platform/FileSystem.h"
#include "platform/SystemError.h"

#include <ace/Log_Msg.h>

#include <cctype>
#include <cerrno>

namespace {

constexpr char kPartSuffix[] = ".part";
constexpr size_t kPartSuffixLength = sizeof kPartSuffix - 1;

// A start-up on a huge root must not be held up for long; leftovers lie
// in the directories uploads use, which are seldom deep.
constexpr uint64_t kMaxEntriesLookedAt = 1000000;
constexpr int kMaxDepth = 32;

// True when text holds a GUID text as uploads are named with: 8-4-4-4-12
// upper-case hexadecimal digits.
bool HoldsGuidText(const std::string& text)
{
    const char shape[] = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    const size_t length = sizeof shape - 1;
    // Tries each start that leaves room for all 36 characters; the sum on the left avoids an
    // unsigned subtraction that would wrap for a shorter text.
    for (size_t start = 0; start + length <= text.size(); ++start) {
        size_t i = 0;
        for (; i < length; ++i) {
            const char c = text[start + i];
            const bool fits = shape[i] == '-' ? c == '-' : (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
            if (!fits)
                break;
        }
        if (i == length)
            return true;
    }
    return false;
}

}  // namespace

std::string UploadPart::PathFor(const std::string& final_path)
{
    // Either separator counts, and a path without one is all name: \in\A.bin gives
    // \in\.A.bin.part.
    const size_t separator = final_path.find_last_of("\\/");
    const size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    return final_path.substr(0, name_start) + "." + final_path.substr(name_start) + kPartSuffix;
}

bool UploadPart::IsPartName(const std::string& name)
{
    // The size test comes first because the subtractions after it would wrap on a shorter name.
    // The shortest match has 42 characters: the dot, 36 of GUID text and 5 of suffix.
    return name.size() > 1 + kPartSuffixLength && name[0] == '.' &&
           name.compare(name.size() - kPartSuffixLength, kPartSuffixLength, kPartSuffix) == 0 &&
           HoldsGuidText(name.substr(1, name.size() - 1 - kPartSuffixLength));
}

void UploadPart::RemoveLeftovers(const std::string& root, const platform::RootDirectory& tree)
{
    platform::OldFileSweep sweep;
    sweep.matches = IsPartName;
    sweep.max_age_seconds = kLeftoverAgeSeconds;
    sweep.max_entries = kMaxEntriesLookedAt;
    sweep.max_depth = kMaxDepth;
    sweep.removed = [&root](std::string relative) {
        for (char& c : relative)
            c = c == '/' ? '\\' : c;
        ACE_DEBUG((LM_INFO, ACE_TEXT("Removed the leftover upload %s%s\n"), root.c_str(), relative.c_str()));
    };
    if (platform::RemoveOldFiles(root, sweep, tree))
        return;
    // Reaching a bound is an expected stop, so it is logged as information and not as an error.
    if (platform::LastError() == E2BIG)
        ACE_DEBUG((LM_INFO, ACE_TEXT("Leftover uploads: stopped after %d directories deep or %d entries; the rest stays\n"),
                   kMaxDepth, static_cast<int>(kMaxEntriesLookedAt)));
    else
        ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), ACE_TEXT("Leftover uploads")));
}
