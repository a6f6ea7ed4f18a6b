#pragma once
// The tree that file operations find their paths in, and the one place
// where a server path (drive letter, backslashes) becomes a host location.
//
// The server root: its host directory is opened once, at start, and held.
// A path lies in it when, after the drive mapping, its text runs below the
// root's host directory; the rest of the path is then resolved by the
// kernel beneath the held descriptor (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS), never by its text. Whatever leads out of the root
// (a "..", a symbolic link to elsewhere, any link with an absolute target,
// a directory renamed into a link meanwhile) fails with EACCES; a link loop
// fails with ELOOP. The root is opened again only when its path comes to
// name another directory (it was replaced).
//
// Server paths given to the server root are text in the server's code
// page (the root's own text included); host names are UTF-8. Each path is
// converted as it is located, so a name that a client sends in
// Windows-1252 as "M\xFCller" is the host's UTF-8 "M\xC3\xBCller". Names
// stored with the client's bytes unconverted (by servers before this one)
// stay reachable: a component whose converted name is not there, but whose
// name as sent is, is taken as sent, so an upload into such a directory
// lands in it too. A path with a byte that the code page leaves undefined
// fails with EILSEQ.
//
// The whole host (WholeHost()): ordinary resolution from the working
// directory, for paths that are the server's own and for tools; its paths
// are UTF-8 and never converted.
//
// Any thread. Open is called at start-up, before connections exist; each
// operation keeps the descriptor it started with, so a root replaced
// meanwhile is never half seen.
#include "platform/CodePageConverter.h"
#include "platform/FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class RootDirectory {
public:
    // The last component of a path and the directory that holds it.
    struct Entry {
        FileDescriptor parent;  // opened with O_PATH; empty on failure
        std::string name;       // "." for the root itself
        bool ends_in_separator = false;
    };

    // Not opened yet: every path is refused with EBADF.
    RootDirectory() = default;
    RootDirectory(const RootDirectory&) = delete;
    RootDirectory& operator=(const RootDirectory&) = delete;

    // The whole host, for the server's own paths.
    static const RootDirectory& WholeHost();
    bool IsWholeHost() const { return whole_host_; }

    // Start-up: holds the directory of the server-form root, made first
    // when missing as the first upload would have made it (the built-in
    // root works on a fresh machine; a mapped drive's own directory is
    // never made). Paths, the root's included, are in code_page; null
    // takes them as UTF-8 unconverted. Returns "" when the root is held,
    // else one line saying why it cannot be used (also when the kernel
    // cannot confine paths to it), with errno set.
    std::string Open(const std::string& root_server_path,
                     std::shared_ptr<const CodePageConverter> code_page = nullptr);

    // The host path of a server path as the host names it (UTF-8), for
    // records and logs; the path's own bytes when it cannot be converted.
    std::string HostPath(const std::string& server_path) const;

    // True when the path's text runs to or below the root's host directory
    // (always for the whole host). Where the path then leads is for the
    // kernel to say, when an operation below opens it.
    bool Holds(const std::string& server_path) const;

    // Opens the path beneath the tree with open(2) flags (O_CLOEXEC is
    // added) and a creation mode. -1 with errno on failure: EACCES for a
    // path that leads out of the root.
    int OpenPath(const std::string& server_path, int flags, mode_t mode) const;

    // Opens, beneath the tree, the directory holding the path's last
    // component, after dropping trailing separators (ends_in_separator
    // says there were some). The root itself gives the root and ".".
    // An empty parent with errno on failure.
    Entry OpenParent(const std::string& server_path) const;

private:
    struct Location {
        std::shared_ptr<const FileDescriptor> base;  // null: the working directory
        std::string relative;
    };
    struct Held {
        std::shared_ptr<const FileDescriptor> directory;
        dev_t device = 0;
        ino_t inode = 0;
    };

    struct WholeHostTag {};
    explicit RootDirectory(WholeHostTag) : whole_host_(true) {}

    bool Locate(const std::string& server_path, Location& where) const;
    bool ToUtf8(const std::string& server_path, std::string& utf8) const;
    std::string StoredNames(const Location& where, const std::string& relative_as_sent) const;
    bool RelativeToRoot(const std::string& host_path, std::string& relative) const;
    std::shared_ptr<const FileDescriptor> CurrentDirectory() const;
    int OpenLocated(const Location& where, const std::string& path, int flags, mode_t mode) const;

    const bool whole_host_ = false;
    std::shared_ptr<const CodePageConverter> code_page_;  // null: no conversion
    std::string root_host_path_;  // absolute
    std::vector<std::string> root_components_;
    mutable std::mutex mutex_;
    mutable Held held_;
};

}  // namespace platform
