#pragma once
// Server paths as the command line takes them. A full server path names a
// drive (X:...) or starts with a separator and goes to the server as typed;
// anything else is relative to the server root, which downloads and deletes
// need to be given in full and uploads need cut off.
#include <string>

class RemotePath {
public:
    // True for a path the server takes as it is: a drive letter and a colon,
    // or a leading '\' or '/'.
    static bool IsFull(const std::string& path);

    // The full server path for remote: remote itself when IsFull, otherwise
    // root (as MSG_ROOT reported it) joined with remote, every '/' of remote
    // turned into '\'. A trailing separator is kept, since it asks for a
    // tree deletion.
    static std::string Resolve(const std::string& root, const std::string& remote);

    // The directory of put -d as the server wants it: below the root, '\'
    // separators, none at either end. A relative directory is taken as it
    // stands; a full one must start with root (as MSG_ROOT reported it;
    // drive letters in either case) and loses it. False when a full
    // directory is not below root, or when nothing is left (the root itself).
    static bool UploadDirectory(const std::string& root, const std::string& directory, std::string& relative);

    // The last component: what follows the last '\' or '/'. Empty for a path
    // that ends in a separator.
    static std::string BaseName(const std::string& path);

    // A host directory's path below an upload directory: directory, then
    // each component of relative ('/'-separated, "" for none) joined with '\'.
    static std::string Below(const std::string& directory, const std::string& relative);
};
