#pragma once
// The version record of a program file, read once at construction.
//
// The handshake makes one for the running server and sends its file version;
// a file without a record reads as version 0.0.0.0. Never copied: the
// references point into the block it owns.
#include "platform/VersionRecord.h"

#include <cstdint>
#include <vector>

class ModuleVersion {
public:
    // Reads the version of the running program's executable file.
    ModuleVersion();
    ModuleVersion(const ModuleVersion&) = delete;
    ModuleVersion& operator=(const ModuleVersion&) = delete;

    // Loads the record of file_name, replacing what was held. 1 when the
    // version information was read, 0 otherwise.
    int LoadVersionInfo(const char* file_name);

    // Writes the most and least significant file version words to those
    // given. 1 when there is a fixed record, else 0 and nothing written.
    int GetFileVersion(uint32_t* most_significant, uint32_t* least_significant) const;

    uint32_t translation_count() const { return translation_count_; }

private:
    void Clear();

    std::vector<uint8_t> version_info;
    uint32_t translation_count_ = 0;
    const uint32_t* translations = nullptr;
    const platform::FixedVersionRecord* fixed_info = nullptr;
};
