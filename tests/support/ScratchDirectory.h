#pragma once
// A fresh directory under $TMPDIR (or /tmp) for one test, removed with all
// its contents when the object goes. Tests point a drive letter at it with
// platform::SetDriveDirectory so that server paths such as Q:\dir\file land
// inside it and nowhere else.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        const char* temporary = getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") +
                              "/quorvel-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }

    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }

    // The host path of a name relative to the directory ('/' separators).
    std::string HostPath(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file of the given contents, making no directories.
    void WriteFile(const std::string& relative, const std::string& contents) const
    {
        std::ofstream(HostPath(relative), std::ios::binary) << contents;
    }

    void MakeDirectory(const std::string& relative) const
    {
        std::filesystem::create_directories(HostPath(relative));
    }

    bool Exists(const std::string& relative) const
    {
        struct stat status;
        return lstat(HostPath(relative).c_str(), &status) == 0;
    }

private:
    std::string path_;
};
