#pragma once
// The hidden temporary name an upload is written under while uploads are
// atomic: a leading dot, the final name, and ".part", in the final name's
// directory, so a rename there gives the file its final name in one step.
// And the removal, at start, of such files that a crash left behind.
//
// No state; any thread.
#include "platform/RootDirectory.h"

#include <string>

class UploadPart {
public:
    // Temporary files untouched for this long, and held by no open, are
    // leftovers: no upload in progress goes that long without a write
    // unless its client has stopped sending.
    static constexpr long kLeftoverAgeSeconds = 24 * 60 * 60;

    // The temporary server path for the final server path of an upload.
    static std::string PathFor(const std::string& final_path);

    // True for a host file name that the temporary name of an upload could
    // have: a leading dot, a GUID text, and ".part" at the end.
    static bool IsPartName(const std::string& name);

    // Start-up, before the first connection: removes the temporary files
    // below the root (server form, held as tree) that are leftovers, and
    // logs each. The walk is bounded, stays on the root's file system and
    // never follows a link; a bound reached is logged.
    static void RemoveLeftovers(const std::string& root, const platform::RootDirectory& tree);
};
