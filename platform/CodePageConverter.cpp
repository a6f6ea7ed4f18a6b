/*
 * Turns text between a code page and UTF-8, failing rather than substituting. Open vets the page
 * first: both directions must open in iconv and SingleByteProblem must find nothing wrong, while
 * UTF-8 itself skips these checks. Afterwards ToUtf8 and FromUtf8 hand back ASCII and UTF-8 pages
 * unchanged and send the rest through Convert, which picks one descriptor from the calling
 * thread's pair. CutLength and Utf8Prefix look at bytes alone and need no iconv.
 */
#include "platform/CodePageConverter.h"

#include "platform/SystemError.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace platform {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
const char kUtf8Name[] = "UTF-8";

class Descriptor {
public:
    Descriptor(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~Descriptor()
    {
        if (descriptor_ != kNoDescriptor)
            iconv_close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool IsOpen() const { return descriptor_ != kNoDescriptor; }

    // The whole of from converted, or false. A conversion that iconv calls
    // irreversible (a substitute) counts as a failure too. Changes the
    // descriptor's state: only the thread that owns it may call this.
    bool Convert(const std::string& from, std::string* to) const
    {
        // Puts the descriptor back in its initial state, so a conversion that failed halfway
        // leaves nothing behind for this one.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        // Four bytes of UTF-8 at most per character; never more out of it.
        std::string out(from.size() * 4 + 4, '\0');
        char* in = const_cast<char*>(from.data());
        size_t in_left = from.size();
        char* next = &out[0];
        size_t out_left = out.size();
        // The second call flushes any pending shift state into the output. Both must return 0: -1
        // is an error, and a positive count means characters were substituted.
        if (iconv(descriptor_, &in, &in_left, &next, &out_left) != 0 ||
            iconv(descriptor_, nullptr, nullptr, &next, &out_left) != 0) {
            SetLastError(EILSEQ);
            return false;
        }
        // out_left is what iconv did not fill: 3 input bytes make a 16-byte buffer, and 11 left
        // over means a result of 5 bytes.
        out.resize(out.size() - out_left);
        *to = std::move(out);
        return true;
    }

private:
    iconv_t descriptor_;
};

struct DescriptorPair {
    explicit DescriptorPair(const std::string& name)
        : to_utf8(kUtf8Name, name.c_str()), from_utf8(name.c_str(), kUtf8Name)
    {
    }
    Descriptor to_utf8;
    Descriptor from_utf8;
};

// This thread's descriptors of a code page, opened on first use.
const DescriptorPair& ThreadDescriptors(const std::string& iconv_name)
{
    thread_local std::map<std::string, DescriptorPair> descriptors;
    auto found = descriptors.find(iconv_name);
    // The pair is built inside the map node, since a Descriptor can be neither copied nor moved.
    // Map nodes stay put, so the returned reference remains valid when other pages are added.
    if (found == descriptors.end())
        found = descriptors.emplace(iconv_name, iconv_name).first;
    return found->second;
}

std::string IconvName(int code_page)
{
    // 28591 becomes ISO-8859-1 and 28605 becomes ISO-8859-15, while 1252 falls through to CP1252.
    if ((code_page >= 28591 && code_page <= 28599) || code_page == 28603 || code_page == 28605)
        return "ISO-8859-" + std::to_string(code_page - 28590);
    return "CP" + std::to_string(code_page);
}

bool IsAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80 and passes, 0xC3 masks to 0xC0 and
// does not.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Why the code page that descriptor converts from is not single-byte text
// with ASCII where ASCII is, or "".
std::string SingleByteProblem(const Descriptor& to_utf8)
{
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        std::string utf8;
        const bool converted = to_utf8.Convert(one, &utf8);
        if (byte < 0x80) {
            if (!converted || utf8 != one)
                return "its ASCII bytes are not ASCII";
            continue;
        }
        // A byte the page leaves undefined converts neither alone nor with
        // a letter after it; one that only starts a character does convert
        // with a letter after it.
        if (!converted && to_utf8.Convert(one + "A", &utf8))
            return "it has characters of more than one byte";
    }
    return "";
}

}  // namespace

std::shared_ptr<const CodePageConverter> CodePageConverter::Open(int code_page, std::string* why)
{
    const std::string prefix = "CodePage " + std::to_string(code_page) + ": ";
    if (code_page <= 0) {
        *why = prefix + "not a code page number";
        return nullptr;
    }
    if (code_page == kUtf8)
        return std::shared_ptr<const CodePageConverter>(new CodePageConverter(code_page, kUtf8Name));
    const std::string name = IconvName(code_page);
    // These two serve only the checks and close on return; the converter keeps just the name, from
    // which each thread opens its own.
    Descriptor to_utf8(kUtf8Name, name.c_str());
    Descriptor from_utf8(name.c_str(), kUtf8Name);
    if (!to_utf8.IsOpen() || !from_utf8.IsOpen()) {
        *why = prefix + "the system knows no code page " + name + " (iconv: " + ErrorText(LastError()) + ")";
        return nullptr;
    }
    const std::string problem = SingleByteProblem(to_utf8);
    if (!problem.empty()) {
        *why = prefix + "code page " + name + " cannot be used: " + problem +
               "; use a single-byte code page such as 1252, or 65001 (UTF-8)";
        return nullptr;
    }
    return std::shared_ptr<const CodePageConverter>(new CodePageConverter(code_page, name));
}

bool CodePageConverter::ToUtf8(const std::string& text, std::string* utf8) const
{
    if (IsUtf8() || IsAscii(text)) {
        *utf8 = text;
        return true;
    }
    return Convert(true, text, utf8);
}

bool CodePageConverter::FromUtf8(const std::string& utf8, std::string* text) const
{
    if (IsUtf8() || IsAscii(utf8)) {
        *text = utf8;
        return true;
    }
    return Convert(false, utf8, text);
}

bool CodePageConverter::Convert(bool to_utf8, const std::string& from, std::string* to) const
{
    const DescriptorPair& pair = ThreadDescriptors(iconv_name_);
    const Descriptor& descriptor = to_utf8 ? pair.to_utf8 : pair.from_utf8;
    // Open checked other descriptors, so this thread's own may still have failed to open.
    if (!descriptor.IsOpen())
        return false;
    return descriptor.Convert(from, to);
}

size_t CodePageConverter::CutLength(const std::string& text, size_t limit) const
{
    if (text.size() <= limit)
        return text.size();
    if (!IsUtf8())
        return limit;
    // text[length] is the first byte cut off, and while it continues a character the cut moves
    // back. For "a" followed by a 3-byte character and a limit of 3, length goes from 3 to 1.
    size_t length = limit;
    while (length > 0 && IsUtf8Continuation(text[length]))
        --length;
    return length;
}

std::string CodePageConverter::Utf8Prefix(const std::string& utf8, size_t count)
{
    size_t end = 0;
    for (size_t characters = 0; characters < count && end < utf8.size(); ++characters) {
        const unsigned char lead = static_cast<unsigned char>(utf8[end]);
        // The lead byte tells the sequence length: 0xC3 wants 2 bytes, 0xE2 wants 3, 0xF0 wants 4;
        // ASCII and stray bytes count as 1.
        const size_t wanted = lead >= 0xC0 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                              : lead >= 0xF0 && lead < 0xF8 ? 4 : 1;
        size_t next = end + 1;
        while (next < utf8.size() && next - end < wanted && IsUtf8Continuation(utf8[next]))
            ++next;
        // A sequence that runs out at the end of the text is dropped; one broken off earlier stays
        // in and counts as one character.
        if (next - end < wanted && next == utf8.size())
            break;
        end = next;
    }
    return utf8.substr(0, end);
}

}  // namespace platform
