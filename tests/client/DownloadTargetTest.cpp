/*
 * Checks where downloaded bytes end up when the local name is a symbolic link, a device, "-" or a
 * loop of links. The tests take a target through Open, Write and, where the download is to
 * succeed, Commit, and then look at the file system or the stream itself. The links are made in a
 * fresh scratch directory, so listing it also shows any temporary file left behind.
 */
#include "client/DownloadTarget.h"
#include "tests/client/NullDevice.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr own a tmpfile stream, which the C library deletes when it is closed. A null
// pointer never reaches fclose, because unique_ptr does not call its deleter for one.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool Download(DownloadTarget& target, const std::string& bytes, bool commit = true)
{
    // The chain stops at the first step that fails. With commit false the result is true once the
    // bytes are written, and the target is left uncommitted.
    return target.Open() && target.Write(bytes.data(), bytes.size()) && (!commit || target.Commit());
}

TEST(DownloadTarget, ALinkIsWrittenThroughToTheFileItEndsAt)
{
    const struct {
        const char* name;
        // A relative target counts from the link's own folder: sub/link pointing to ../real.dat
        // ends at real.dat in the scratch root.
        std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
        const char* local;
        const char* written;
    } cases[] = {
        {"link to a file", {{"link", "real.dat"}}, "link", "real.dat"},
        {"chain of links", {{"first", "second"}, {"second", "sub/real.dat"}}, "first", "sub/real.dat"},
        {"link into a folder", {{"sub/link", "../real.dat"}}, "sub/link", "real.dat"},
        {"dangling link", {{"link", "sub/new.dat"}}, "link", "sub/new.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory scratch;
        scratch.MakeDirectory("sub");
        scratch.WriteFile("real.dat", "older");
        scratch.WriteFile("sub/real.dat", "older");
        // The target comes first and the link second. The target need not exist, which is what
        // makes the dangling case possible.
        for (const auto& link : c.links)
            fs::create_symlink(link.second, scratch.HostPath(link.first));

        DownloadTarget target(scratch.HostPath(c.local), nullptr);
        ASSERT_TRUE(Download(target, "new bytes")) << target.error();
        EXPECT_EQ("new bytes", ReadHostFile(scratch.HostPath(c.written)));
        // is_symlink looks at the link itself. Had the download been renamed onto the local name,
        // a regular file would stand there now.
        for (const auto& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(scratch.HostPath(link.first))) << link.first;
            EXPECT_EQ(link.second, fs::read_symlink(scratch.HostPath(link.first)).string());
        }
        // No temporary file stays behind, beside the link or the file.
        std::set<std::string> expected = {"real.dat", "sub/real.dat", c.written};
        // The set merges repeats. The dangling case expects four names: real.dat, sub/real.dat,
        // sub/new.dat and link; the plain link expects three, since its written file is already
        // listed.
        for (const auto& link : c.links)
            expected.insert(link.first);
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
            if (!entry.is_directory())
                found.insert(entry.path().lexically_relative(scratch.path()).string());
        EXPECT_EQ(expected, found);
    }
}

TEST(DownloadTarget, AFailedDownloadThroughALinkLeavesTheFileAsItWas)
{
    ScratchDirectory scratch;
    scratch.WriteFile("real.dat", "older");
    fs::create_symlink("real.dat", scratch.HostPath("link"));
    {
        // The inner scope destroys the uncommitted target before the folder is examined.
        DownloadTarget target(scratch.HostPath("link"), nullptr);
        ASSERT_TRUE(Download(target, "partial", false)) << target.error();
    }
    EXPECT_EQ("older", ReadHostFile(scratch.HostPath("real.dat")));
    EXPECT_EQ((std::vector<std::string>{"link", "real.dat"}), DirectoryNames(scratch.path()));
}

TEST(DownloadTarget, ADeviceIsWrittenAndNeverReplaced)
{
    ScratchDirectory scratch;
    const std::string device = HarmlessNullDevice(scratch);
    if (device.empty())
        GTEST_SKIP() << "cannot make a device node";
    DownloadTarget target(device, nullptr);
    ASSERT_TRUE(Download(target, "discarded")) << target.error();
    struct stat status {};
    // lstat does not follow links, so a file or link put in the device's place would show as what
    // it is.
    ASSERT_EQ(0, lstat(device.c_str(), &status));
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(DownloadTarget, DashIsTheOutputStream)
{
    std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    ASSERT_TRUE(out);
    DownloadTarget target("-", out.get());
    ASSERT_TRUE(Download(target, "to the stream")) << target.error();
    // Going from writing to reading on one stream needs a repositioning call in between.
    std::rewind(out.get());
    char text[32] = {};
    // The text is 13 bytes long; the rest of the zeroed buffer ends the string for the next
    // comparison.
    EXPECT_EQ(13u, std::fread(text, 1, sizeof text, out.get()));
    EXPECT_STREQ("to the stream", text);
}

TEST(DownloadTarget, ALoopOfLinksIsRefusedWithTheReason)
{
    ScratchDirectory scratch;
    fs::create_symlink("b", scratch.HostPath("a"));
    fs::create_symlink("a", scratch.HostPath("b"));
    DownloadTarget target(scratch.HostPath("a"), nullptr);
    EXPECT_FALSE(target.Open());
    EXPECT_NE(std::string::npos, target.error().find("symbolic links")) << target.error();
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), DirectoryNames(scratch.path()));
}

}  // namespace
