/*
 * Collects bytes under a unique temporary name and moves them to the target in one rename. The
 * constructor only builds that name; Open must succeed before Write, and Commit comes last. The
 * committed flag tells the destructor whether the temporary file still has to go.
 */
#include "client/PendingFile.h"

#include "platform/Guid.h"
#include "platform/SystemError.h"
#include "util/GuidText.h"

#include <filesystem>
#include <system_error>

PendingFile::PendingFile(const std::string& target) : target(target)
{
    std::filesystem::path path(target);
    platform::Guid guid{};
    platform::CreateGuid(guid);
    char guid_text[40];
    GuidToText(guid, guid_text, sizeof guid_text);
    // A fresh GUID per download, so two downloads to one target never share
    // a temporary file, and a leading dot keeps it out of listings.
    temporary = (path.parent_path() / ("." + path.filename().string() + "." + guid_text + ".part")).string();
}

PendingFile::~PendingFile()
{
    if (file != nullptr)
        std::fclose(file);
    if (!committed && !temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
}

bool PendingFile::Fail(const std::string& what)
{
    error_text = what + ": " + platform::ErrorText(platform::LastError());
    return false;
}

bool PendingFile::Open()
{
    // The x mode makes fopen fail if the name already exists, instead of truncating that file.
    file = std::fopen(temporary.c_str(), "wbx");
    return file != nullptr || Fail("cannot create " + temporary);
}

bool PendingFile::Write(const char* data, size_t count)
{
    return count == 0 || std::fwrite(data, 1, count, file) == count || Fail("cannot write " + temporary);
}

bool PendingFile::Commit()
{
    if (file == nullptr)
        return false;
    // fclose writes out what is still buffered, so a write error may show only here. Clearing file
    // right after keeps the destructor from closing it twice.
    int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0)
        return Fail("cannot write " + temporary);
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        error_text = "cannot rename " + temporary + " to " + target + ": " + error.message();
        return false;
    }
    committed = true;
    return true;
}
