/*
 * Opens files through a RootDirectory set on a scratch tree mapped as drive Q, and compares the
 * bytes read, or the errno, with what each path should give. The fixture builds the tree before it
 * opens the root, and Read folds both outcomes into one string, so that a table can list contents
 * and refusals side by side. Rows that lead outside are read again through WholeHost, which proves
 * that the target exists and that the refusal comes from the root. Drive mappings belong to the
 * process and not to a RootDirectory, so tests that use Q point it at their own scratch directory
 * first.
 */
#include "platform/RootDirectory.h"

#include "platform/DriveTable.h"
#include "platform/SystemError.h"
#include "tests/support/DeepTree.h"
#include "tests/support/ScratchDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using platform::FileDescriptor;
using platform::RootDirectory;

// Links whose expansion is longer than PATH_MAX although each target is
// shorter: `first` leads through `second` to `destination`.
void MakeLongLinkChain(const std::string& first, const std::string& second, const std::string& destination)
{
    // 1500 times "./" is 3000 bytes. The first target is about that long and the second about
    // 2000, each under the 4096 of PATH_MAX on Linux, but expanded together they pass it.
    std::string padding;
    for (int i = 0; i < 1500; ++i)
        padding += "./";
    // A relative target is resolved from the directory that holds the link, so the last component
    // is enough, provided both links lie in the same directory.
    const std::string second_name = second.substr(second.find_last_of('/') + 1);
    ASSERT_EQ(0, symlink((second_name + "/" + padding).c_str(), first.c_str()));
    // The cut at 2000 is even, so it falls after a whole "./" and the destination starts a new
    // component.
    ASSERT_EQ(0, symlink((padding.substr(0, 2000) + destination).c_str(), second.c_str()));
}

// Q:\root\ with links that lead in, out, in circles and far (to a file
// whose real path is longer than PATH_MAX), and files outside the root that
// none of them may reach.
class RootDirectoryTest : public ::testing::Test {
protected:
    // A fatal failure here or in Link keeps the test body from running, so no test sees a
    // half-built tree.
    void SetUp() override
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root/sub");
        scratch.MakeDirectory("outside");
        scratch.WriteFile("root/file.txt", "file");
        scratch.WriteFile("root/sub/inner.txt", "inner");
        scratch.WriteFile("outside/secret.txt", "secret");
        // Relative targets count from root/, where the link lies: "../outside" is the sibling of
        // root, and "sub" below is root/sub.
        Link("../outside", "root/out");
        Link(scratch.HostPath("outside"), "root/abs_out");
        Link("sub", "root/in");
        Link(scratch.HostPath("root/sub"), "root/abs_in");
        Link("..", "root/up");
        // A link to itself never resolves, which gives ELOOP.
        Link("loop", "root/loop");
        scratch.MakeDirectory("far");
        deep = std::make_unique<DeepTree>(scratch.HostPath("far"), "../far", scratch.HostPath("root/long_out"),
                                          "secret.txt", "secret");
        MakeLongLinkChain(scratch.HostPath("root/long_in"), scratch.HostPath("root/long_in2"), "sub");
        ASSERT_EQ("", root.Open("Q:\\root\\"));
    }

    void Link(const std::string& target, const std::string& relative)
    {
        ASSERT_EQ(0, symlink(target.c_str(), scratch.HostPath(relative).c_str()));
    }

    // The contents of the file at path, opened beneath tree, or "errno N".
    static std::string Read(const RootDirectory& tree, const std::string& path)
    {
        FileDescriptor file(tree.OpenPath(path, O_RDONLY, 0));
        // The error is fetched before any other call can replace it.
        if (!file)
            return "errno " + std::to_string(platform::LastError());
        char buffer[64];
        // One read is enough because the test files hold a few bytes. A failed read gives an empty
        // string, which matches no expected contents.
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        return std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    }

    ScratchDirectory scratch;
    // Built in SetUp because it needs paths in scratch. Declared after scratch, it is destroyed
    // first, while that directory still exists.
    std::unique_ptr<DeepTree> deep;
    RootDirectory root;
};

TEST_F(RootDirectoryTest, TheKernelKeepsEveryOpenBeneathTheRoot)
{
    const std::string denied = "errno " + std::to_string(EACCES);
    // A refusal for leading outside is EACCES, distinct from ELOOP and ENOENT, which tell of a
    // path that fails without leaving the root.
    const struct {
        std::string path, read;
        bool reaches_outside;  // through the whole host, the same path leads out
    } cases[] = {
        {"Q:\\root\\file.txt", "file", false},
        {"q:\\root/sub\\inner.txt", "inner", false},
        {"Q:\\root\\sub\\..\\file.txt", "file", false},
        {"Q:\\root\\in\\inner.txt", "inner", false},
        {"Q:\\root\\long_in\\inner.txt", "inner", false},
        {"Q:\\root\\..\\outside\\secret.txt", denied, true},
        {"Q:\\root\\out\\secret.txt", denied, true},
        {"Q:\\root\\abs_out\\secret.txt", denied, true},
        {"Q:\\root\\up\\outside\\secret.txt", denied, true},
        {"Q:\\root\\long_out\\secret.txt", denied, true},
        {"Q:\\root\\sub\\..\\..\\outside\\secret.txt", denied, true},
        // The kernel refuses every absolute link, also one that leads in.
        {"Q:\\root\\abs_in\\inner.txt", denied, false},
        {"Q:\\outside\\secret.txt", denied, true},
        {"Q:\\root\\loop\\x", "errno " + std::to_string(ELOOP), false},
        {"Q:\\root\\missing.txt", "errno " + std::to_string(ENOENT), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read, Read(root, c.path)) << c.path;
        if (c.reaches_outside) {
            // Without this second read a row could pass merely because its target was never made.
            EXPECT_EQ("secret", Read(RootDirectory::WholeHost(), c.path)) << c.path;
        }
    }
}

TEST_F(RootDirectoryTest, HoldsJudgesOnlyTheTextUpToTheRoot)
{
    // The row built from this drops the leading slash and puts a backslash there, so /tmp/a/root
    // becomes \tmp/a/root\x: a host path without a drive letter, with both separators mixed.
    const std::string host_root = scratch.HostPath("root");
    // The drive letter matches in either case, but names are compared exactly, so ROOT is not
    // held. The root's name must also end where the component ends, so rootx is not held although
    // it begins with root.
    const struct {
        std::string path;
        bool held;
    } cases[] = {
        {"Q:\\root\\x", true},
        {"q:\\root/x", true},
        {"Q:\\root", true},
        {"Q:\\root\\", true},
        {"Q:\\.\\root\\\\x", true},
        {"\\" + host_root.substr(1) + "\\x", true},
        // Where ".." and links lead is for the kernel to find out.
        {"Q:\\root\\..\\outside", true},
        {"Q:\\root\\out\\secret.txt", true},
        {"Q:\\rootx\\x", false},
        {"Q:\\ROOT\\x", false},
        {"Q:\\outside\\..\\root\\x", false},
        {"Q:\\", false},
        {"\\etc\\passwd", false},
        {"relative.txt", false},
        {"", false},
        // A ".." above the host's own root once ended the server.
        {"\\..\\x.txt", false},
        {"/../..", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.held, root.Holds(c.path)) << c.path;
    EXPECT_TRUE(RootDirectory::WholeHost().Holds("\\etc\\passwd"));
}

TEST_F(RootDirectoryTest, TheParentOfAPathIsOpenedBeneathTheRoot)
{
    struct stat root_status, parent_status;
    ASSERT_EQ(0, stat(scratch.HostPath("root").c_str(), &root_status));
    // The root has no parent that may be opened beneath it. Its own path therefore yields the root
    // itself as parent and "." as the name, however the path ends.
    for (const char* path : {"Q:\\root\\", "Q:\\root", "Q:\\root\\.\\"}) {
        RootDirectory::Entry entry = root.OpenParent(path);
        ASSERT_TRUE(entry.parent) << path;
        EXPECT_EQ(".", entry.name) << path;
        ASSERT_EQ(0, fstat(entry.parent.get(), &parent_status));
        // Equal inode numbers show that the descriptor is the root directory and not the one above
        // it.
        EXPECT_EQ(root_status.st_ino, parent_status.st_ino) << path;
    }
    // The parent is reached through the link `in`, which stays inside. The last name need not
    // exist: "deeper" was never made. Trailing separators are taken off the name and remembered in
    // ends_in_separator.
    RootDirectory::Entry entry = root.OpenParent("Q:\\root\\in\\deeper\\\\");
    ASSERT_TRUE(entry.parent);
    EXPECT_EQ("deeper", entry.name);
    EXPECT_TRUE(entry.ends_in_separator);

    // Here the link is in the parent part, so the open of the parent already fails, although the
    // caller asked for no file.
    EXPECT_FALSE(root.OpenParent("Q:\\root\\out\\secret.txt").parent);
    EXPECT_EQ(EACCES, platform::LastError());
}

TEST_F(RootDirectoryTest, OpenMakesAMissingRootAndRefusesOneItCannotUse)
{
    // Drive Y gets no directory of its own in this test, so its paths land in drive_y beneath the
    // data directory. Neither exists yet, and Open makes every missing level.
    platform::SetDataDirectory(scratch.HostPath("data"));
    RootDirectory made;
    EXPECT_EQ("", made.Open("y:\\ServerRoot\\"));
    EXPECT_TRUE(scratch.Exists("data/drive_y/ServerRoot"));
    // Opening again on the same object moves it to the new root.
    EXPECT_EQ("", made.Open("Q:\\new\\deeper\\"));
    EXPECT_TRUE(scratch.Exists("new/deeper"));

    // The directory mapped to Z is itself missing. Open makes directories below a drive's
    // directory but not that one, so an unmounted disk is reported and not silently replaced by an
    // empty directory.
    platform::SetDriveDirectory('Z', scratch.HostPath("not_mounted"));
    const struct {
        std::string root, text;
        int error;
    } cases[] = {
        {"Q:\\root\\file.txt\\", "Not a directory", ENOTDIR},
        {"Z:\\root\\", "No such file or directory", ENOENT},
    };
    for (const auto& c : cases) {
        RootDirectory refused;
        std::string host = platform::ToHostPath(c.root);
        EXPECT_EQ("Unable to use the file root " + c.root + " (" + host + "): " + c.text, refused.Open(c.root));
        // Checked before the Read below, which sets an error of its own.
        EXPECT_EQ(c.error, platform::LastError()) << c.root;
        // The root text ends in a separator, so adding "x" names an entry beneath it. After a
        // refused Open the object answers EBADF, as one that was never opened.
        EXPECT_EQ("errno " + std::to_string(EBADF), Read(refused, c.root + "x")) << c.root;
    }
    EXPECT_FALSE(scratch.Exists("not_mounted"));
}

TEST_F(RootDirectoryTest, ARootReplacedOnDiskIsFollowed)
{
    ASSERT_EQ("file", Read(root, "Q:\\root\\file.txt"));
    // A descriptor kept on the old directory would follow it to old_root, and reads would still
    // find file.txt there and miss new.txt.
    ASSERT_EQ(0, rename(scratch.HostPath("root").c_str(), scratch.HostPath("old_root").c_str()));
    scratch.MakeDirectory("root");
    scratch.WriteFile("root/new.txt", "new");
    EXPECT_EQ("new", Read(root, "Q:\\root\\new.txt"));
    EXPECT_EQ("errno " + std::to_string(ENOENT), Read(root, "Q:\\root\\file.txt"));
}

// Paths in Windows-1252 beneath a UTF-8 root "Gr\xC3\xB6\xC3\x9F" "e", whose
// tree holds names stored both ways: "\xC4" (Ä) and "\xFC" (ü) as sent by
// clients of earlier servers, "\xC3\x84" and "\xC3\xBC" in UTF-8.
TEST(RootDirectory, PathsInTheCodePageFindUtf8NamesFirstAndNamesStoredAsSent)
{
    ScratchDirectory scratch;
    platform::SetDriveDirectory('Q', scratch.path());
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // and "\x9Fe" would be read as one escape.
    const std::string root_host = "Gr\xC3\xB6\xC3\x9F" "e/";
    scratch.MakeDirectory(root_host + "both/\xC3\x84");
    scratch.MakeDirectory(root_host + "both/\xC4");
    scratch.WriteFile(root_host + "both/\xC3\x84/f", "utf-8");
    scratch.WriteFile(root_host + "both/\xC4/f", "as sent");
    scratch.MakeDirectory(root_host + "old/\xC4");
    scratch.WriteFile(root_host + "old/\xC4/\xFC", "old in old");
    scratch.WriteFile(root_host + "old/\xC4/\xC3\xBC", "new in old");
    scratch.WriteFile(root_host + "old/\xFC", "old");

    std::string why;
    RootDirectory root;
    // The root is given in the code page: F6 and DF become C3 B6 and C3 9F, which is the name of
    // the directory made above.
    ASSERT_EQ("", root.Open("Q:\\Gr\xF6\xDF" "e\\", platform::CodePageConverter::Open(1252, &why)));
    EXPECT_TRUE(scratch.Exists(root_host)) << "the root's host directory is named in UTF-8";
    // The choice is made anew for each component. For old\Ä\ü, old/ has no C3 84, so the stored C4
    // is taken; inside it both forms of ü exist and the UTF-8 one wins, giving "new in old".
    // EILSEQ marks a byte with no meaning in the code page, ENOENT a name found in neither form.
    const struct {
        std::string path, contents;
    } cases[] = {
        {"both\\\xC4\\f", "utf-8"},
        {"old\\\xFC", "old"},
        // The UTF-8 name where there is one, in a directory stored as sent.
        {"old\\\xC4\\\xFC", "new in old"},
        {"old/\xC4/\xFC", "new in old"},
        // Bytes that are a stored name byte for byte find it, whatever they
        // mean in the code page.
        {"old\\\xC4\\\xC3\xBC", "new in old"},
        {"old\\\x81", "errno " + std::to_string(EILSEQ)},
        {"old\\\xE4", "errno " + std::to_string(ENOENT)},
        {"none\\\xC4\\\xFC", "errno " + std::to_string(ENOENT)},
    };
    for (const auto& c : cases) {
        FileDescriptor file(root.OpenPath("Q:\\Gr\xF6\xDF" "e\\" + c.path, O_RDONLY, 0));
        // Fetched straight after the open, since read could change it; the contents replace it
        // when the file did open.
        std::string got = "errno " + std::to_string(platform::LastError());
        char buffer[64];
        const ssize_t count = file ? read(file.get(), buffer, sizeof buffer) : 0;
        if (file)
            got.assign(buffer, count > 0 ? static_cast<size_t>(count) : 0);
        EXPECT_EQ(c.contents, got) << c.path;
    }
    // A file made where only the old directory is lands in it, named in UTF-8.
    FileDescriptor made(root.OpenPath("Q:\\Gr\xF6\xDF" "e\\old\\\xC4\\n\xE9", O_WRONLY | O_CREAT, 0644));
    EXPECT_TRUE(made);
    // E9 is stored as C3 A9, while the directory keeps its name C4: only the new component is
    // written in UTF-8.
    EXPECT_TRUE(scratch.Exists(root_host + "old/\xC4/n\xC3\xA9"));
    // HostPath converts the text without looking for the stored form, so it shows C3 84 even
    // though the file lies in C4.
    EXPECT_EQ(scratch.HostPath(root_host + "old/\xC3\x84/n\xC3\xA9"),
              root.HostPath("Q:\\Gr\xF6\xDF" "e\\old\\\xC4\\n\xE9"))
        << "records show the UTF-8 form";
}

TEST(RootDirectory, AnUnopenedRootHoldsNothing)
{
    RootDirectory unopened;
    EXPECT_FALSE(unopened.Holds("\\"));
    // Fails with EBADF instead of falling back to the host's root, which the path names.
    EXPECT_EQ(-1, unopened.OpenPath("\\", O_PATH, 0));
    EXPECT_EQ(EBADF, platform::LastError());
}

}  // namespace
