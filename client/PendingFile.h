#pragma once
// The local file of a download while it arrives. The bytes go to a hidden
// temporary file beside the target (same directory, so the final rename
// cannot cross file systems), and only Commit renames it to the target: a
// download that fails or is cut off leaves the target as it was, whether
// missing or an older file. One thread.
#include <cstdio>
#include <string>

class PendingFile {
public:
    explicit PendingFile(const std::string& target);
    // Removes the temporary file unless Commit succeeded.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file. False with error() when it cannot be made.
    bool Open();

    // Appends count bytes. False with error() on a write failure.
    bool Write(const char* data, size_t count);

    // Closes the temporary file and renames it to the target, replacing any
    // file of that name. False with error(); the temporary file then goes.
    bool Commit();

    const std::string& error() const { return error_text; }
    const std::string& temporary_path() const { return temporary; }

private:
    bool Fail(const std::string& what);

    std::string target;
    std::string temporary;
    std::FILE* file = nullptr;
    bool committed = false;
    std::string error_text;
};
