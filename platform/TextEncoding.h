#pragma once
// Conversions of foreign text into the process's 8-bit text, which is UTF-8.
//
// Registry files arrive either as UTF-16LE (regedit's version 5 exports) or
// as 8-bit text whose code page is not recorded anywhere: a file exported on
// a western Windows server is in Windows-1252, a file edited on Linux is in
// UTF-8. Text that is valid UTF-8 is therefore taken as UTF-8 and anything
// else as Windows-1252; pure ASCII is the same either way.
#include <string>

namespace platform {

// UTF-16LE bytes as UTF-8. Surrogate pairs are joined; a lone surrogate
// becomes U+FFFD; an odd last byte is dropped. Zero characters are kept.
std::string Utf16LeToUtf8(const std::string& bytes);

// Windows-1252 bytes as UTF-8. The five bytes that code page leaves
// undefined (81, 8D, 8F, 90, 9D) map to the control characters of the same
// number, as Windows itself maps them.
std::string Windows1252ToUtf8(const std::string& bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

// 8-bit text of unknown code page as UTF-8: unchanged when it is valid
// UTF-8, else read as Windows-1252.
std::string EightBitToUtf8(const std::string& bytes);

}  // namespace platform
