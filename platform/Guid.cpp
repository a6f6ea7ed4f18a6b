/*
 * Packs libuuid's random bytes into the identifier's fields by shifts, so the host's byte order
 * does not matter.
 */
#include "platform/Guid.h"

#include <uuid/uuid.h>

namespace platform {

bool CreateGuid(Guid& guid)
{
    uuid_t bytes;
    uuid_generate_random(bytes);
    guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    // Bytes 0x12 and 0x34 give 0x1234.
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}

}  // namespace platform
