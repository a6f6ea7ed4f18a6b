#pragma once
// The version record that an executable carries, and how to find it.
//
// A program gets a record by defining one FixedVersionRecord object in the
// section named kVersionSectionName (QUORVEL_VERSION_RECORD does that). The
// reader finds the section through the ELF section table of the file, so a
// file without that section simply has no version.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr char kVersionSectionName[] = ".quorvel_version";
constexpr uint32_t kVersionSignature = 0xFEEF04BD;

// The fixed file-information record, followed in the section by a table of
// language and code-page pairs (two 16-bit values per 32-bit entry).
struct FixedVersionRecord {
    uint32_t signature;
    uint32_t struct_version;
    uint32_t file_version_ms;     // major << 16 | minor
    uint32_t file_version_ls;     // build << 16 | revision
    uint32_t product_version_ms;
    uint32_t product_version_ls;
    uint32_t translations[1];
};

// The running program's own file. Opened through this link it is the file
// the process was started from, even after an upgrade has replaced or
// removed the file at its path while the server runs.
constexpr char kRunningExecutable[] = "/proc/self/exe";

// The bytes of the version section of an ELF file; empty when the file
// cannot be read or has no such section.
std::vector<uint8_t> ReadVersionBlock(const std::string& file_name);

}  // namespace platform

#define QUORVEL_VERSION_RECORD(major, minor, build, revision)                                      \
    extern "C" __attribute__((used, section(".quorvel_version")))                                 \
    const platform::FixedVersionRecord quorvel_version_record = {                                  \
        platform::kVersionSignature, 0x00010000,                                                   \
        (major) << 16 | (minor), (build) << 16 | (revision),                                       \
        (major) << 16 | (minor), (build) << 16 | (revision), {0x04B00409}}
