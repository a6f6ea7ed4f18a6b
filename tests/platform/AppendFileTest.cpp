#include "platform/AppendFile.h"

#include "platform/SystemError.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

TEST(AppendFile, AppendsAndReopensByNameAfterTheFileWasMoved)
{
    ScratchDirectory scratch;
    std::string path = scratch.HostPath("log");
    scratch.WriteFile("log", "kept\n");
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(file.Append("one\n"));
    std::filesystem::rename(path, path + ".1");
    EXPECT_TRUE(file.Append("two\n"));
    ASSERT_TRUE(file.Reopen());
    EXPECT_TRUE(file.Append("three\n"));
    EXPECT_EQ("kept\none\ntwo\n", ReadHostFile(path + ".1"));
    EXPECT_EQ("three\n", ReadHostFile(path));
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 0777);

    // A reopen that fails keeps the file that was open.
    std::filesystem::remove(path);
    scratch.MakeDirectory("log");
    EXPECT_FALSE(file.Reopen());
    EXPECT_EQ(EISDIR, platform::LastError());
    EXPECT_TRUE(file.Append("four\n"));
    file.Close();
    EXPECT_FALSE(file.Append("five\n"));
    EXPECT_EQ(EBADF, platform::LastError());
}

TEST(AppendFile, CanAppendCreatesNothing)
{
    ScratchDirectory scratch;
    scratch.WriteFile("existing", "");
    scratch.MakeDirectory("directory");
    struct Case {
        std::string path;
        bool can;
        int error;
    } cases[] = {
        {scratch.HostPath("existing"), true, 0},
        {scratch.HostPath("new"), true, 0},
        {scratch.HostPath("missing/new"), false, ENOENT},
        {scratch.HostPath("directory"), false, EISDIR},
        {"/dev/null", false, EINVAL},
        {"", false, ENOENT},
    };
    for (const Case& c : cases) {
        platform::SetLastError(0);
        EXPECT_EQ(c.can, platform::AppendFile::CanAppend(c.path)) << c.path;
        if (!c.can) {
            EXPECT_EQ(c.error, platform::LastError()) << c.path;
        }
    }
    EXPECT_FALSE(scratch.Exists("new"));
    if (geteuid() != 0) {
        chmod(scratch.HostPath("existing").c_str(), 0444);
        EXPECT_FALSE(platform::AppendFile::CanAppend(scratch.HostPath("existing")));
        EXPECT_EQ(EACCES, platform::LastError());
    }
}
