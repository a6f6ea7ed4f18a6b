#pragma once
// The values a file is opened with and the attributes a path reports. They
// keep the meaning of the Windows values the server was designed around, so
// the code above reads as its design does; the numbers are our own except
// for the attributes, which keep the Windows numbers.
#include <cstdint>

namespace platform {

// What an open may do with the file.
constexpr uint32_t kAccessRead = 0x1;
constexpr uint32_t kAccessWrite = 0x2;

// What other opens of the same file may do while this one is held. A delete
// needs kShareDelete from every open it meets.
constexpr uint32_t kShareNone = 0x0;
constexpr uint32_t kShareRead = 0x1;
constexpr uint32_t kShareWrite = 0x2;
constexpr uint32_t kShareDelete = 0x4;

// What to do when the file exists or does not.
constexpr uint32_t kCreateNew = 1;         // create; fail if it exists
constexpr uint32_t kCreateAlways = 2;      // create, or empty an existing file
constexpr uint32_t kOpenExisting = 3;      // fail if it does not exist
constexpr uint32_t kOpenAlways = 4;        // open, or create if missing
constexpr uint32_t kTruncateExisting = 5;  // empty an existing file

// File attributes.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

}  // namespace platform
