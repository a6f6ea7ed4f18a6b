#pragma once
// Files and directories named by server paths: attributes, deletion,
// directory creation, removal and listing, and tree deletion. No state of
// its own; the open-file table it consults is process-wide, so any thread
// may call these.
//
// Each path is found in a tree (platform/RootDirectory.h): pass the server's
// root for every path a client gave, so that the kernel keeps the operation
// beneath it; the default, the whole host, is for the server's own paths.
// Deletions work on the entry itself, never through a final symbolic link.
//
// Every failure returns false (or kInvalidAttributes) with the code in
// LastError(): errno values (EACCES for a path that leads out of the root),
// or kSharingViolation where an open file is in the way.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileModes.h"
#include "platform/RootDirectory.h"

namespace platform {

// kAttributeDirectory alone for a directory; kAttributeReadOnly for a file
// whose owner may not write it; kAttributeNormal for any other file.
// kInvalidAttributes when the path cannot be examined. Symbolic links are
// followed.
uint32_t GetFileAttributes(const std::string& server_path, const RootDirectory& tree = RootDirectory::WholeHost());

// Gives a file the read-only attribute (takes away its owner's write
// permission) or clears it (gives the owner write permission back). Other
// bits are ignored, and directories keep their attributes.
bool SetFileAttributes(const std::string& server_path, uint32_t attributes,
                       const RootDirectory& tree = RootDirectory::WholeHost());

// Deletes one file (or symbolic link). Refused with kSharingViolation while
// any open of it lacks kShareDelete, and while another server on the same
// root holds it open (its FileLock); the delete's own exclusive lock, on
// the file opened without following links, is held until the name whose
// identity it checked is gone. Refused with EACCES when it is read-only.
bool DeleteFile(const std::string& server_path, const RootDirectory& tree = RootDirectory::WholeHost());

// Creates one directory; its parent must exist. In the whole host, a drive
// root (X: with or without separators after it) is never created (EEXIST,
// or ENOENT when the drive's directory is missing), and the directory of a
// drive that was not mapped (the default <data>/drive_x) is made first when
// it is missing, so the built-in root works on a fresh machine; a mapped
// drive's directory is never made. An existing entry that cannot be
// reached in the tree (a link leading out, a loop) reports why, not EEXIST.
bool CreateDirectory(const std::string& server_path, const RootDirectory& tree = RootDirectory::WholeHost());

// Makes the host directory of a server path and every one missing above
// it, in the whole host: the default directory of a drive that was not
// mapped is made, a mapped drive's own directory never is (ENOENT: a drive
// that is not mounted stays so). True when the directory exists afterwards.
bool MakeHostDirectoryTree(const std::string& server_path);

// Gives a file (or any entry) a new name, never replacing what already
// has that name (EEXIST). Both names are found in the tree and must lie on
// one file system (EXDEV otherwise). An open of the entry stays valid and
// keeps its place in the open-file table.
bool RenameNoReplace(const std::string& from_server_path, const std::string& to_server_path,
                     const RootDirectory& tree = RootDirectory::WholeHost());

// Waits until the bytes of the file open as descriptor are on stable
// storage (fdatasync).
bool SyncFileData(int descriptor);

// A descriptor of its own (close-on-exec) for what descriptor has open, or
// -1 with LastError.
int DuplicateDescriptor(int descriptor);

// Waits until the entries of a directory (names made, renamed or removed
// in it) are on stable storage.
bool SyncDirectory(const std::string& server_path, const RootDirectory& tree = RootDirectory::WholeHost());

// Removes the regular files below a directory whose names match and whose
// last change is older than max_age_seconds, except those held open in the
// open-file table or locked by another server on the same root (FileLock). Symbolic links are never followed and other file
// systems mounted below are not entered. Bounded: at most max_entries
// entries are looked at and max_depth directories deep; what lies beyond is
// left. removed gets each file's path relative to the directory, after it
// went. False when the directory cannot be opened, or with E2BIG when a
// bound was reached (what was found before it went all the same).
struct OldFileSweep {
    std::function<bool(const std::string& name)> matches;
    time_t max_age_seconds = 0;
    uint64_t max_entries = 0;
    int max_depth = 0;
    std::function<void(const std::string& relative_path)> removed;
};
bool RemoveOldFiles(const std::string& directory_server_path, const OldFileSweep& sweep,
                    const RootDirectory& tree = RootDirectory::WholeHost());

// Removes one directory if it is empty, never the tree's root nor
// anything above it (EBUSY), and never through a symbolic link (ENOTDIR).
bool RemoveDirectory(const std::string& server_path, const RootDirectory& tree = RootDirectory::WholeHost());

// The names of the entries of a directory, "." and ".." included, in no
// particular order. The path may end in the listing pattern "*" or "*.*",
// which names every entry of the directory before it.
bool ListDirectory(const std::string& server_path, std::vector<std::string>& names,
                   const RootDirectory& tree = RootDirectory::WholeHost());

// Deletes a file, or a directory with everything below it, without asking
// and whatever the read-only attributes. A symbolic link is deleted itself,
// wherever it points, and nothing below a directory is ever reached through
// a link. A file held open without kShareDelete stays, with the directories
// above it, and the result is then false with kSharingViolation; everything
// else that could go, goes. The empty path (ENOENT), the tree's root, and
// the working directory or any directory above it (EBUSY) are never
// deleted.
// removed, when given, counts what went (also when the result is false).
struct RemovedCounts {
    uint64_t files = 0;
    uint64_t directories = 0;
};
bool DeleteTree(const std::string& server_path, const RootDirectory& tree = RootDirectory::WholeHost(),
                RemovedCounts* removed = nullptr);

}  // namespace platform
