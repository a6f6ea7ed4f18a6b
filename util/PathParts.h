#pragma once
// A path together with its drive, directory, base name and extension, kept
// consistent: after every operation the four parts are exactly what
// splitting full_path() gives. Paths are server paths: backslash is the
// main separator, slash is accepted too.
//
// Owned by one connection handler and used on the reactor thread only.
//
// Splitting: the drive is the first two characters when the second is ':';
// the directory runs up to and including the last separator; the name after
// it splits at its last dot into base name and extension (".dat", dot
// included). Each part is cut to 255 characters. Joining writes the drive
// letter and ':', the directory with a backslash added unless it ends in a
// separator, the base name, and the extension with a dot added unless it
// starts with one. A joined path longer than 259 characters is cut to 259
// and split again, so the parts are those of the given path whenever it
// fits and no field ever overflows.
#include <cstddef>

class PathParts {
public:
    // SetPath with the path; a null path counts as empty.
    explicit PathParts(const char* path = nullptr);

    // Takes a whole path. A null path counts as empty.
    void SetPath(const char* path);

    // Keeps the drive and directory and takes the base name and extension of
    // path, whose own drive and directory are dropped.
    void SetNameAndExtension(const char* path);

    // Drive and directory joined (ending in a separator when there is a
    // directory), copied as CopyString does: at most size - 1 characters,
    // the rest zero-filled, index size - 1 zero. Returns buffer.
    char* GetDirectory(char* buffer, size_t size) const;

    const char* full_path() const { return full_path_; }
    const char* drive() const { return drive_; }
    const char* dir() const { return dir_; }
    const char* base_name() const { return base_name_; }
    const char* ext() const { return ext_; }

private:
    // Joins the given parts into full_path_, cut to 259, and splits it again.
    void JoinAndSplit(const char* drive, const char* dir, const char* base_name, const char* ext);

    char full_path_[260];
    char drive_[3];
    char dir_[256];
    char base_name_[256];
    char ext_[256];
};
