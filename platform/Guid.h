#pragma once
// A globally unique identifier in the Windows field layout, made from a
// random (version 4) UUID. The fields read the UUID's 16 bytes big-endian,
// so printing them in order gives the usual 8-4-4-4-12 text of the UUID.
#include <cstdint>

namespace platform {

struct Guid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// Fills guid with a new random identifier. Always succeeds on Linux; the
// result is kept so callers read as they would where it may fail.
bool CreateGuid(Guid& guid);

}  // namespace platform
