#pragma once
// Files and directories named by server paths (mapped with ToHostPath):
// attributes, deletion, directory creation and listing, tree deletion and
// path confinement. No state of its own; the open-file table it consults is
// process-wide, so any thread may call these.
//
// Every failure returns false (or kInvalidAttributes) with the code in
// LastError(): errno values, or kSharingViolation where an open file is in
// the way.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileModes.h"

namespace platform {

// kAttributeDirectory alone for a directory; kAttributeReadOnly for a file
// whose owner may not write it; kAttributeNormal for any other file.
// kInvalidAttributes when the path cannot be examined. Symbolic links are
// followed.
uint32_t GetFileAttributes(const std::string& server_path);

// Gives a file the read-only attribute (takes away its owner's write
// permission) or clears it (gives the owner write permission back). Other
// bits are ignored, and directories keep their attributes.
bool SetFileAttributes(const std::string& server_path, uint32_t attributes);

// Deletes one file (or symbolic link). Refused with kSharingViolation while
// any open of it lacks kShareDelete, and with EACCES when it is read-only.
bool DeleteFile(const std::string& server_path);

// Creates one directory; its parent must exist. A drive root (X: with or
// without separators after it) is never created (EEXIST, or ENOENT when the drive's directory is missing).
// The directory of a drive that was not mapped (the default <data>/drive_x)
// is made first when it is missing, so the built-in root works on a fresh
// machine; a mapped drive's directory is never made.
bool CreateDirectory(const std::string& server_path);

// The names of the entries of a directory, "." and ".." included, in no
// particular order. The path may end in the listing pattern "*" or "*.*",
// which names every entry of the directory before it.
bool ListDirectory(const std::string& server_path, std::vector<std::string>& names);

// Deletes a file, or a directory with everything below it, without asking
// and whatever the read-only attributes. A file held open without
// kShareDelete stays, with the directories above it, and the result is then
// false with kSharingViolation; everything else that could go, goes. The
// empty path, and the working directory or any directory above it, are
// never deleted (ENOENT, EBUSY).
bool DeleteTree(const std::string& server_path);

// True when the path is the root's directory or lies below it on the host,
// with symbolic links followed and ".." resolved. A path that does not exist
// is resolved as far as it exists and followed lexically from there.
bool IsInsideDirectory(const std::string& server_path, const std::string& root_server_path);

}  // namespace platform
