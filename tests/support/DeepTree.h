#pragma once
// A file whose real path is longer than PATH_MAX, and a symbolic link that
// leads to it with a target well under PATH_MAX (through a second link
// halfway down): the kernel opens the file through the link, while
// realpath gives up with ENAMETOOLONG. Everything is removed with the
// object, by descriptors, since no path that long can be named whole.
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class DeepTree {
public:
    // Makes directory/deep and, 28 directories of 250-character names
    // below it, the file `name`. `link` (a host path) leads there; its
    // target starts with `from_link`, the way from the link's directory to
    // `directory`.
    DeepTree(const std::string& directory, const std::string& from_link, const std::string& link,
             const std::string& name, const std::string& contents)
        : top_(directory + "/deep")
    {
        const std::string level(250, 'd');
        std::string first_half = from_link + "/deep";
        std::string second_half = ".";
        int current = MakeAndOpen(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "deep");
        int middle = -1;
        for (int i = 0; i < 28; ++i) {
            (i < 14 ? first_half : second_half) += "/" + level;
            current = MakeAndOpen(current, level);
            if (i == 13)
                middle = dup(current);
        }
        const int file = openat(current, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        const bool written = file >= 0 && write(file, contents.data(), contents.size()) ==
                                              static_cast<ssize_t>(contents.size());
        const bool linked = symlinkat(second_half.c_str(), middle, "half") == 0 &&
                            symlink((first_half + "/half").c_str(), link.c_str()) == 0;
        close(file);
        close(current);
        close(middle);
        if (!written || !linked)
            throw std::runtime_error("cannot make the deep tree in " + directory);
    }

    ~DeepTree() { platform::DeleteTree(top_); }

    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

private:
    // Makes name in the directory open as parent, closes parent, and
    // returns the new directory open.
    static int MakeAndOpen(int parent, const std::string& name)
    {
        mkdirat(parent, name.c_str(), 0755);
        const int made = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(parent);
        if (made < 0)
            throw std::runtime_error("cannot make a level of the deep tree");
        return made;
    }

    std::string top_;
};
