#pragma once
// A null device for downloads to be written into, which a faulty client may
// replace without harm to the machine. Only root can replace /dev/null, so
// root gets a node of the null device of the test's own in scratch; anyone
// else gets /dev/null. Empty when the node cannot be made.
#include "tests/support/ScratchDirectory.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

inline std::string HarmlessNullDevice(const ScratchDirectory& scratch)
{
    if (geteuid() != 0)
        return "/dev/null";
    std::string node = scratch.HostPath("null");
    return mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : "";
}
