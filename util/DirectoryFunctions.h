#pragma once
// File-system functions the server uses around its file tree, on server
// paths. They keep no state, report nothing and log nothing: each returns
// its result and leaves the code of the last failed system call in
// platform::LastError() for the caller to report.
//
// Each path is found in tree: the server's root for every path a client
// gave, so that nothing outside it is touched (EACCES); the default, the
// whole host, for the server's own paths.
#include "platform/FileSystem.h"
#include "platform/RootDirectory.h"

#include <functional>

// Deletes one file. With clear_read_only, a read-only attribute is cleared
// first and put back when the delete still fails; without it a read-only
// file is not deleted. True if the file was deleted; the empty path deletes
// nothing.
bool RemoveFile(const char* path, bool clear_read_only,
                const platform::RootDirectory& tree = platform::RootDirectory::WholeHost());

// Creates a directory with every missing directory above it. True when the
// directory exists afterwards, made now or before; the empty path counts as
// made. False when the path is an existing file, or when a path ending in a
// slash or in two backslashes cannot be created directly.
// A directory that another server removes meanwhile (ENOENT, ESTALE) is
// made again, a few times.
bool MakeDirectoryTree(const char* path, const platform::RootDirectory& tree = platform::RootDirectory::WholeHost());

// Runs create, which makes something in directory and leaves LastError()
// set when it fails. When it fails because the directory has gone (another
// server's delete removed it as emptied: ENOENT, ESTALE), the directory is
// made again and create runs again, a few times. True when create
// succeeded; otherwise LastError() is create's last error.
bool CreateInDirectory(const char* directory, const std::function<bool()>& create,
                       const platform::RootDirectory& tree = platform::RootDirectory::WholeHost());

// Deletes a file, or a directory with everything below it, without asking;
// a symbolic link is deleted itself, never followed. False for a path
// longer than 518 characters, the empty path, a missing path, the tree's
// root, and when anything below the path is held open (what is held stays).
bool DeleteTree(const char* path, const platform::RootDirectory& tree = platform::RootDirectory::WholeHost(),
                platform::RemovedCounts* removed = nullptr);
