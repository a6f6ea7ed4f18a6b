#pragma once
// Windows code page numbers and the converters the C library has for them.
// Any thread.
namespace platform {

// True when iconv can convert between the code page (1252, 850, 932, ...;
// 65001 is UTF-8) and UTF-8.
bool IsKnownCodePage(int number);

}  // namespace platform
