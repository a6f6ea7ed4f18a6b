#include "util/PathParts.h"

#include "util/StringFunctions.h"

#include <cstring>

namespace {

constexpr size_t kPartSize = 256;

struct Parts {
    char drive[3];
    char dir[kPartSize];
    char base_name[kPartSize];
    char ext[kPartSize];
};

// Copies [begin, end) into a part, cut to 255 characters.
void CopyPart(char* part, const char* begin, const char* end)
{
    size_t length = static_cast<size_t>(end - begin);
    if (length > kPartSize - 1)
        length = kPartSize - 1;
    memcpy(part, begin, length);
    part[length] = '\0';
}

// Paths are taken as single-byte text: in UTF-8 no byte of a multi-byte
// character can be mistaken for a separator or a dot, so no lead-byte rule
// is needed on this system.
void Split(const char* path, Parts& parts)
{
    const char* rest = path;
    parts.drive[0] = '\0';
    if (path[0] != '\0' && path[1] == ':') {
        CopyPart(parts.drive, path, path + 2);
        rest = path + 2;
    }
    const char* name = rest;
    const char* last_dot = nullptr;
    const char* end = rest;
    for (; *end != '\0'; ++end) {
        if (*end == '\\' || *end == '/')
            name = end + 1;
        else if (*end == '.')
            last_dot = end;
    }
    CopyPart(parts.dir, rest, name);
    if (last_dot && last_dot >= name) {
        CopyPart(parts.base_name, name, last_dot);
        CopyPart(parts.ext, last_dot, end);
    } else {
        CopyPart(parts.base_name, name, end);
        parts.ext[0] = '\0';
    }
}

// Joins parts into buffer, cutting at size - 1 characters.
void Join(char* buffer, size_t size, const char* drive, const char* dir, const char* base_name,
          const char* ext)
{
    buffer[0] = '\0';
    if (drive[0] != '\0') {
        const char letter[3] = {drive[0], ':', '\0'};
        AppendString(buffer, letter, size);
    }
    const size_t dir_length = strlen(dir);
    if (dir_length != 0) {
        AppendString(buffer, dir, size);
        if (dir[dir_length - 1] != '\\' && dir[dir_length - 1] != '/')
            AppendString(buffer, "\\", size);
    }
    AppendString(buffer, base_name, size);
    if (ext[0] != '\0' && ext[0] != '.')
        AppendString(buffer, ".", size);
    AppendString(buffer, ext, size);
}

}  // namespace

PathParts::PathParts(const char* path) { SetPath(path); }

void PathParts::SetPath(const char* path)
{
    Parts parts;
    Split(path ? path : "", parts);
    JoinAndSplit(parts.drive, parts.dir, parts.base_name, parts.ext);
}

void PathParts::SetNameAndExtension(const char* path)
{
    Parts parts;
    Split(path ? path : "", parts);
    JoinAndSplit(drive_, dir_, parts.base_name, parts.ext);
}

char* PathParts::GetDirectory(char* buffer, size_t size) const
{
    if (size == 0)
        return buffer;
    char directory[sizeof full_path_];
    Join(directory, sizeof directory, drive_, dir_, "", "");
    return CopyString(buffer, directory, size);
}

void PathParts::JoinAndSplit(const char* drive, const char* dir, const char* base_name,
                             const char* ext)
{
    // The parts may be this object's own fields, which the split rewrites.
    char joined[sizeof full_path_];
    Join(joined, sizeof joined, drive, dir, base_name, ext);
    memcpy(full_path_, joined, sizeof joined);
    Parts parts;
    Split(full_path_, parts);
    memcpy(drive_, parts.drive, sizeof drive_);
    memcpy(dir_, parts.dir, sizeof dir_);
    memcpy(base_name_, parts.base_name, sizeof base_name_);
    memcpy(ext_, parts.ext, sizeof ext_);
}
