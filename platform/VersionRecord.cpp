/*
 * Follows a 64-bit ELF file from its header to the section table, then to the section names, and
 * copies out the first section with the wanted name. Sizes are checked before buffers are
 * allocated, and a failed check or read gives an empty result.
 */
#include "platform/VersionRecord.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& name) : fd(open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile()
    {
        if (fd >= 0)
            close(fd);
    }
    bool ok() const { return fd >= 0; }
    // Reads at an absolute offset without moving a file position. A short read counts as failure,
    // so a table that runs past the end of the file is refused.
    bool ReadAt(void* buffer, size_t count, uint64_t offset) const
    {
        return pread(fd, buffer, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    }

private:
    int fd;
};

// Refuses section tables and string tables of absurd size, so a corrupt or
// hostile file cannot make us allocate without bound.
constexpr uint64_t kMaxTableBytes = 1 << 20;

}  // namespace

std::vector<uint8_t> ReadVersionBlock(const std::string& file_name)
{
    ReadOnlyFile file(file_name);
    Elf64_Ehdr header;
    // The entry size must match because the table is read straight into an array. Requiring the
    // name-table index to be below the section count also rejects a file with no sections. With
    // 64-byte entries the limit allows 16384 sections.
    if (!file.ok() || !file.ReadAt(&header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
        uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > kMaxTableBytes)
        return {};

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.ReadAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff))
        return {};

    const Elf64_Shdr& names_section = sections[header.e_shstrndx];
    if (names_section.sh_size > kMaxTableBytes)
        return {};
    // The extra zero byte ends the last name even if the table itself does not, which keeps strcmp
    // inside the buffer.
    std::vector<char> names(names_section.sh_size + 1, '\0');
    if (!file.ReadAt(names.data(), names_section.sh_size, names_section.sh_offset))
        return {};

    for (const Elf64_Shdr& section : sections) {
        // The name offset comes from the file, so it is checked before it is used as an index.
        if (section.sh_name >= names_section.sh_size ||
            std::strcmp(&names[section.sh_name], kVersionSectionName) != 0)
            continue;
        // A NOBITS section occupies no bytes in the file, so there would be nothing to read at its
        // offset.
        if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxTableBytes)
            return {};
        std::vector<uint8_t> block(section.sh_size);
        if (!file.ReadAt(block.data(), block.size(), section.sh_offset))
            return {};
        return block;
    }
    return {};
}

}  // namespace platform
