#pragma once
// What the fault tests share: a small file system mounted for one test, and
// the replies of a failed command read off a raw connection.
#include "tests/support/RawConnection.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

// A tmpfs mounted on an existing directory for the life of the object, and
// unmounted by it. mounted() is false when the process may not mount (not
// root, or mounting refused); tests then skip.
class ScratchMount {
public:
    ScratchMount(const std::string& directory, const std::string& options, unsigned long flags = 0)
        : directory_(directory)
    {
        mounted_ = getuid() == 0 && mount("tmpfs", directory.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~ScratchMount()
    {
        // A file the server still holds makes a plain unmount fail; the
        // mount must go all the same.
        if (mounted_ && umount(directory_.c_str()) != 0)
            umount2(directory_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string directory_;
    bool mounted_ = false;
};

// Reads one MSG_ERROR and returns its text ("" when it has none).
inline std::string ReceiveErrorReply(RawConnection& connection)
{
    MessageHeader header = connection.ReceiveHeader();
    EXPECT_EQ(MSG_ERROR, header.code);
    return header.arg1 > 0 ? connection.Receive(static_cast<size_t>(header.arg1)) : std::string();
}

// Sends a message whose payload is the text and its terminating zero.
inline void SendText(RawConnection& connection, int32_t code, const std::string& text, int32_t arg2 = 0)
{
    connection.Send(code, static_cast<int32_t>(text.size() + 1), arg2, text + std::string(1, '\0'));
}
