#pragma once
// The server's code page: the 8-bit text that clients send and receive
// (paths, the root, names) and that fills the 259-character path buffers,
// turned into and out of UTF-8, which is how names are stored on the host.
//
// A Windows code page number is given: 65001 is UTF-8 itself (nothing is
// converted), 28591 to 28605 are the ISO-8859 pages, any other n is the
// system's CPn (1252 for western Windows servers). Only code pages in which
// every character is one byte and the ASCII bytes are ASCII are taken, so a
// backslash, a slash or a dot in a path is always that character and a cut
// after any byte falls between characters.
//
// The conversions go through the C library's iconv. An iconv descriptor
// keeps state and must not be shared between threads, so every thread opens
// its own pair on first use and keeps it for its life; the converter
// itself is read-only after Open and any thread may call it.
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class CodePageConverter {
public:
    static constexpr int kUtf8 = 65001;

    // The converter of a code page, or null with why set to one line
    // saying why the code page cannot be used.
    static std::shared_ptr<const CodePageConverter> Open(int code_page, std::string* why);

    int code_page() const { return code_page_; }

    // True for 65001: text on the wire is already the host's UTF-8.
    bool IsUtf8() const { return code_page_ == kUtf8; }

    // Text in the code page as UTF-8. False with EILSEQ in LastError() for
    // a byte that the code page leaves undefined (0x81 in 1252, say).
    // ASCII text, and any text in 65001, comes back unchanged.
    bool ToUtf8(const std::string& text, std::string* utf8) const;

    // UTF-8 text in the code page. False with EILSEQ for a character that
    // the code page cannot write, or bytes that are not UTF-8: the caller
    // refuses rather than send a substitute. ASCII text, and any text in
    // 65001, comes back unchanged.
    bool FromUtf8(const std::string& utf8, std::string* text) const;

    // The length of the longest start of text (in the code page) that has
    // at most limit bytes and ends between two characters: limit itself
    // for a single-byte page, the start of a cut UTF-8 sequence for 65001.
    size_t CutLength(const std::string& text, size_t limit) const;

    // The first characters of UTF-8 text, at most count of them; a
    // sequence cut short by the end of the text is dropped. A byte that is
    // not UTF-8 counts as one character, for the conversion to refuse.
    static std::string Utf8Prefix(const std::string& utf8, size_t count);

private:
    CodePageConverter(int code_page, std::string iconv_name)
        : code_page_(code_page), iconv_name_(std::move(iconv_name))
    {
    }

    bool Convert(bool to_utf8, const std::string& from, std::string* to) const;

    const int code_page_;
    const std::string iconv_name_;
};

}  // namespace platform
