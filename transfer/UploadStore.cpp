#include "transfer/UploadStore.h"

#include "platform/FileSystem.h"
#include "platform/SystemError.h"

UploadStore::UploadStore(const ConnectionContext& context, int file_descriptor, std::string open_path,
                         std::string destination, bool made_directories)
    : context_(context),
      borrowed_file_(file_descriptor),
      open_path_(std::move(open_path)),
      destination_(std::move(destination)),
      made_directories_(made_directories)
{
}

bool UploadStore::OwnDescriptor()
{
    own_file_ = platform::FileDescriptor(platform::DuplicateDescriptor(borrowed_file_));
    return static_cast<bool>(own_file_);
}

// With atomic uploads the final name appears by one rename, which never
// replaces a file of that name, and only after the file's bytes are where
// a sync was asked to put them; its directory is synced after the rename so
// the acknowledged name survives a power cut too.
int UploadStore::Run()
{
    if (context_.sync_on_complete && !platform::SyncFileData(own_file_ ? own_file_.get() : borrowed_file_))
        return platform::LastError();
    if (context_.atomic_uploads) {
        if (!platform::RenameNoReplace(open_path_, destination_, context_.root_directory))
            return platform::LastError();
        renamed_ = true;
    }
    if (context_.sync_on_complete && !SyncDirectories())
        return platform::LastError();
    return 0;
}

// The file's name lives in its directory; a directory made for the upload
// is itself a name in the one above it, and so on up to the root, which
// was there before.
bool UploadStore::SyncDirectories() const
{
    std::string directory = destination_.substr(0, destination_.find_last_of("\\/") + 1);
    for (;;) {
        if (!platform::SyncDirectory(directory, context_.root_directory))
            return false;
        if (!made_directories_ || directory.size() <= context_.root.size())
            return true;
        const size_t last = directory.find_last_not_of("\\/");
        const size_t separator = last == std::string::npos ? last : directory.find_last_of("\\/", last);
        if (separator == std::string::npos || separator + 1 < context_.root.size())
            return true;
        directory.erase(separator + 1);
    }
}
