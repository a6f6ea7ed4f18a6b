#pragma once
// Where the server's drive letters live on the host, and how a server path
// (drive letter, backslashes) becomes a host path.
//
// Drive X is the host directory <data>/drive_x unless start-up maps the
// letter elsewhere. Letters ignore case. The table is process-wide and
// guarded, but it is meant to be filled on the first thread at start-up
// (from the settings file) and only read afterwards.
#include <string>

namespace platform {

// The data directory for a user: /var/lib/quorvel for uid 0, else
// $XDG_DATA_HOME/quorvel when that is an absolute path, else
// $HOME/.local/share/quorvel. Either text may be null (unset).
std::string DataDirectoryFor(unsigned uid, const char* xdg_data_home, const char* home);

// Replaces the data directory that unmapped drives live in (by default
// DataDirectoryFor the process's user and environment).
void SetDataDirectory(const std::string& directory);

// Maps a drive letter (either case) to a host directory. A letter that is
// not A to Z is ignored.
void SetDriveDirectory(char letter, const std::string& host_directory);

// The host directory of a drive letter: the mapped one, or
// <data>/drive_x with the letter in lower case.
std::string DriveDirectory(char letter);

// True when the letter has not been mapped and so lives in the data
// directory, where it is made on first use.
bool IsDefaultDrive(char letter);

// The host path of a server path: an "X:" prefix becomes the drive's
// directory, every backslash becomes '/'. Without a drive, a path that
// starts with a separator is a host absolute path, and any other path stays
// relative to the working directory. The empty path stays empty.
std::string ToHostPath(const std::string& server_path);

// The drive letter a server path starts with, or 0 when it has none.
char DriveLetterOf(const std::string& server_path);

}  // namespace platform
