/*
 * Exercises the file system calls that take server paths, with drive Q mapped to a scratch
 * directory, and checks the outcome on the host side. The first tests cover attributes, deletion,
 * directory creation, listing and tree deletion, including files held open here or locked through
 * another open. A second fixture moves the working directory into the scratch tree to show that it
 * cannot be deleted. The last one passes an open RootDirectory to the calls and checks that links
 * cannot lead them out of it. Refusals are checked by result and, in most places, by LastError()
 * straight after.
 */
#include "platform/FileSystem.h"

#include "platform/DriveTable.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/PlatformFile.h"
#include "platform/SystemError.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Gives the permission bits with the set-id and sticky bits, following links. A missing file gives
// 0, which fails a comparison with any real mode expected here.
mode_t ModeOf(const std::string& host_path)
{
    struct stat status;
    return stat(host_path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class FileSystemTest : public ::testing::Test {
protected:
    // The mapping is process-wide and each test has a new scratch directory, so Q is pointed at it
    // anew every time.
    void SetUp() override { SetDriveDirectory('Q', scratch.path()); }

    ScratchDirectory scratch;
};

TEST_F(FileSystemTest, AttributesOfDirectoriesAndFiles)
{
    scratch.MakeDirectory("dir");
    scratch.MakeDirectory("locked_dir");
    // A directory without write permission is still reported as a plain directory, not as
    // read-only.
    ASSERT_EQ(0, chmod(scratch.HostPath("locked_dir").c_str(), 0555));
    scratch.WriteFile("plain", "x");
    scratch.WriteFile("ro", "x");
    ASSERT_EQ(0, chmod(scratch.HostPath("ro").c_str(), 0444));
    scratch.WriteFile("group_only", "x");
    // Only the owner's write bit (0200) decides: 0464 lets the group write but not the owner, so
    // the file counts as read-only.
    ASSERT_EQ(0, chmod(scratch.HostPath("group_only").c_str(), 0464));
    const struct {
        const char* path;
        uint32_t attributes;
    } cases[] = {
        {"Q:\\dir", kAttributeDirectory},
        {"Q:\\dir\\", kAttributeDirectory},
        {"Q:\\locked_dir", kAttributeDirectory},
        {"Q:\\plain", kAttributeNormal},
        {"Q:\\ro", kAttributeReadOnly},
        {"Q:\\group_only", kAttributeReadOnly},
        {"Q:\\missing", kInvalidAttributes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.attributes, GetFileAttributes(c.path)) << c.path;
    // Asked again so that the error check does not depend on which case comes last in the table.
    GetFileAttributes("Q:\\missing");
    EXPECT_EQ(ENOENT, LastError());
}

TEST_F(FileSystemTest, ReadOnlyAttributeTogglesOwnerWritePermissionOnly)
{
    scratch.WriteFile("f", "x");
    // Starts with group write set and owner write clear, to show that only 0200 moves: 0464
    // becomes 0664 and then 0464 again, with the group's bits kept.
    ASSERT_EQ(0, chmod(scratch.HostPath("f").c_str(), 0464));
    ASSERT_TRUE(SetFileAttributes("Q:\\f", kAttributeNormal));
    EXPECT_EQ(0664u, ModeOf(scratch.HostPath("f")));
    ASSERT_TRUE(SetFileAttributes("Q:\\f", kAttributeReadOnly));
    EXPECT_EQ(0464u, ModeOf(scratch.HostPath("f")));
    EXPECT_FALSE(SetFileAttributes("Q:\\missing", kAttributeNormal));
}

TEST_F(FileSystemTest, DeleteFileRefusesWhatWindowsRefuses)
{
    scratch.WriteFile("plain", "x");
    scratch.WriteFile("ro", "x");
    ASSERT_EQ(0, chmod(scratch.HostPath("ro").c_str(), 0444));
    scratch.MakeDirectory("dir");

    EXPECT_TRUE(DeleteFile("Q:\\plain"));
    EXPECT_FALSE(scratch.Exists("plain"));
    // POSIX lets a read-only file be unlinked if its directory is writable, so this refusal has to
    // come from DeleteFile's own check of the file.
    EXPECT_FALSE(DeleteFile("Q:\\ro"));
    EXPECT_EQ(EACCES, LastError());
    EXPECT_TRUE(scratch.Exists("ro"));
    EXPECT_FALSE(DeleteFile("Q:\\dir"));
    EXPECT_EQ(EISDIR, LastError());
    EXPECT_FALSE(DeleteFile("Q:\\missing"));
    EXPECT_EQ(ENOENT, LastError());
    EXPECT_FALSE(DeleteFile(""));
    EXPECT_EQ(ENOENT, LastError());
}

TEST_F(FileSystemTest, DeleteFileOfAnOpenFileNeedsDeleteSharing)
{
    scratch.WriteFile("held", "x");
    // Opened for reading without kShareDelete, which is enough to make a delete fail.
    PlatformFile file;
    ASSERT_TRUE(file.Open("Q:\\held", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    EXPECT_FALSE(DeleteFile("Q:\\held"));
    EXPECT_EQ(kSharingViolation, LastError());
    EXPECT_TRUE(scratch.Exists("held"));

    // Opens through the same object without a Close in between. The first open must be given up
    // here, or its missing delete sharing would still refuse the delete below.
    ASSERT_TRUE(file.Open("Q:\\held", kAccessRead, kShareRead | kShareDelete, kOpenExisting,
                          kAttributeNormal));
    // Succeeds while the file is still open.
    EXPECT_TRUE(DeleteFile("Q:\\held"));
}

TEST_F(FileSystemTest, DeleteFileOfAFileAnotherServerHoldsIsRefusedUntilItLetsGo)
{
    scratch.WriteFile("held", "x");
    // Another server's open shows here only as its lock.
    FileDescriptor other_server(open(scratch.HostPath("held").c_str(), O_RDONLY | O_CLOEXEC));
    FileLock lock;
    ASSERT_TRUE(lock.Take(other_server.get(), FileLock::Mode::kShared));
    EXPECT_FALSE(DeleteFile("Q:\\held"));
    EXPECT_EQ(kSharingViolation, LastError());
    // A tree delete of a single file respects the lock as DeleteFile does.
    EXPECT_FALSE(DeleteTree("Q:\\held"));
    EXPECT_TRUE(scratch.Exists("held"));

    lock.Release();
    EXPECT_TRUE(DeleteFile("Q:\\held"));
    EXPECT_FALSE(scratch.Exists("held"));
}

TEST_F(FileSystemTest, CreateDirectoryMakesOneLevel)
{
    EXPECT_TRUE(CreateDirectory("Q:\\one"));
    EXPECT_EQ(kAttributeDirectory, GetFileAttributes("Q:\\one"));
    EXPECT_FALSE(CreateDirectory("Q:\\one"));
    EXPECT_EQ(EEXIST, LastError());
    // The parent Q:\a does not exist and is not made on the way.
    EXPECT_FALSE(CreateDirectory("Q:\\a\\b"));
    EXPECT_EQ(ENOENT, LastError());
    // The top of a mapped drive exists already, however it is spelled, so the answer is EEXIST.
    for (const char* root : {"Q:", "q:\\", "Q:/"}) {
        EXPECT_FALSE(CreateDirectory(root)) << root;
        EXPECT_EQ(EEXIST, LastError()) << root;
    }
}

TEST_F(FileSystemTest, CreateDirectoryMakesAMissingDefaultDriveButNotAMappedOne)
{
    // Y is unmapped, so it lies in this data directory, which does not exist yet. The call
    // therefore makes data and drive_y before ServerRoot, an exception to the one-level rule.
    SetDataDirectory(scratch.HostPath("data"));
    EXPECT_TRUE(CreateDirectory("y:\\ServerRoot"));
    EXPECT_TRUE(scratch.Exists("data/drive_y/ServerRoot"));

    // The directory of a mapped drive is never made, neither as the parent of a new directory nor
    // when the drive's top itself is asked for.
    SetDriveDirectory('Z', scratch.HostPath("not_mounted"));
    for (const char* path : {"Z:\\ServerRoot", "Z:\\"}) {
        EXPECT_FALSE(CreateDirectory(path)) << path;
        EXPECT_EQ(ENOENT, LastError()) << path;
    }
    EXPECT_FALSE(scratch.Exists("not_mounted"));
}

TEST_F(FileSystemTest, ListingNamesEveryEntryWithDotAndDotDot)
{
    scratch.MakeDirectory("d/sub");
    scratch.WriteFile("d/f.txt", "x");
    const std::vector<std::string> expected = {".", "..", "f.txt", "sub"};
    // A bare directory, a trailing backslash and both wildcards mean the same; *.* also matches
    // sub, which has no dot.
    for (const char* path : {"Q:\\d", "Q:\\d\\", "Q:\\d\\*.*", "Q:\\d\\*"}) {
        std::vector<std::string> names;
        ASSERT_TRUE(ListDirectory(path, names)) << path;
        // The host lists entries in no fixed order, so they are sorted before the comparison.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(expected, names) << path;
    }
    std::vector<std::string> names;
    EXPECT_FALSE(ListDirectory("Q:\\missing\\*.*", names));
    EXPECT_EQ(ENOENT, LastError());
}

TEST_F(FileSystemTest, DeleteTreeRemovesEverythingWithoutAsking)
{
    scratch.MakeDirectory("t/a/b");
    scratch.WriteFile("t/a/b/f", "x");
    scratch.WriteFile("t/ro", "x");
    // DeleteFile would refuse this file, but a tree delete takes it.
    ASSERT_EQ(0, chmod(scratch.HostPath("t/ro").c_str(), 0444));
    scratch.MakeDirectory("outside");
    scratch.WriteFile("outside/keep", "x");
    // A link inside the tree must be removed as a link; following it would empty the outside
    // directory.
    ASSERT_EQ(0, symlink(scratch.HostPath("outside").c_str(), scratch.HostPath("t/link").c_str()));

    EXPECT_TRUE(DeleteTree("Q:\\t"));
    EXPECT_FALSE(scratch.Exists("t"));
    EXPECT_TRUE(scratch.Exists("outside/keep"));
}

TEST_F(FileSystemTest, DeleteTreeOfAFileOrALink)
{
    scratch.WriteFile("f", "x");
    scratch.MakeDirectory("target");
    scratch.WriteFile("target/keep", "x");
    ASSERT_EQ(0, symlink(scratch.HostPath("target").c_str(), scratch.HostPath("link").c_str()));
    EXPECT_TRUE(DeleteTree("Q:\\f"));
    EXPECT_FALSE(scratch.Exists("f"));
    // Given a link as its starting point, DeleteTree also removes just the link.
    EXPECT_TRUE(DeleteTree("Q:\\link"));
    EXPECT_FALSE(scratch.Exists("link"));
    EXPECT_TRUE(scratch.Exists("target/keep"));
}

// One held file does not stop the rest of the deletion. Its free neighbour and the other branch
// go; the file and the directories above it stay. The result is still a failure, with the sharing
// violation as its error.
TEST_F(FileSystemTest, DeleteTreeKeepsWhatIsHeldOpen)
{
    scratch.MakeDirectory("t/held_dir");
    scratch.MakeDirectory("t/free_dir");
    scratch.WriteFile("t/held_dir/held", "x");
    scratch.WriteFile("t/held_dir/free", "x");
    scratch.WriteFile("t/free_dir/free", "x");
    PlatformFile file;
    ASSERT_TRUE(file.Open("Q:\\t\\held_dir\\held", kAccessRead, kShareRead, kOpenExisting,
                          kAttributeNormal));

    EXPECT_FALSE(DeleteTree("Q:\\t"));
    EXPECT_EQ(kSharingViolation, LastError());
    EXPECT_TRUE(scratch.Exists("t/held_dir/held"));
    EXPECT_FALSE(scratch.Exists("t/held_dir/free"));
    EXPECT_FALSE(scratch.Exists("t/free_dir"));

    file.Close();
    // Once the file is closed, a second call finishes the job, here with a trailing backslash.
    EXPECT_TRUE(DeleteTree("Q:\\t\\"));
    EXPECT_FALSE(scratch.Exists("t"));
}

TEST_F(FileSystemTest, DeleteTreeOfAMissingPathFails)
{
    EXPECT_FALSE(DeleteTree("Q:\\missing"));
    EXPECT_EQ(ENOENT, LastError());
}

// Runs a test from inside the scratch tree. The working directory belongs to the whole process, so
// it is saved before the change and restored afterwards.
class WorkingDirectoryTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        // With a null buffer the C library allocates one of the needed size, which has to be freed
        // after the copy.
        char* cwd = getcwd(nullptr, 0);
        saved_ = cwd;
        free(cwd);
        scratch.MakeDirectory("top/work");
        scratch.WriteFile("top/work/f", "x");
        ASSERT_EQ(0, chdir(scratch.HostPath("top/work").c_str()));
    }
    // Goes back before the fixture's scratch directory is destroyed, so that the process is not
    // left inside it.
    void TearDown() override { ASSERT_EQ(0, chdir(saved_.c_str())); }

    std::string saved_;
};

TEST_F(WorkingDirectoryTest, DeleteTreeNeverTakesTheWorkingDirectoryOrAbove)
{
    // Covers the working directory itself, relative and absolute, and directories above it up to
    // the host's root, which is what a lone backslash becomes. The file inside must survive each
    // call, so the refusal has to come before anything is deleted.
    for (const char* path : {"", ".", "..", "Q:\\top", "Q:\\top\\work", "Q:\\top\\work\\", "\\"}) {
        EXPECT_FALSE(DeleteTree(path)) << path;
        EXPECT_TRUE(scratch.Exists("top/work/f")) << path;
    }
    // What lies below the working directory may be deleted, also by a relative name.
    EXPECT_TRUE(DeleteTree("f"));
    EXPECT_FALSE(scratch.Exists("top/work/f"));
}

}  // namespace

namespace {

using namespace platform;

// Q:\root\ held as the server holds it, with a link out of it to a tree
// that nothing may touch, and a link into it.
class FileSystemBeneathRootTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        scratch.MakeDirectory("root/sub");
        scratch.MakeDirectory("root/empty");
        scratch.MakeDirectory("outside/tree/empty");
        scratch.WriteFile("outside/secret.txt", "secret");
        scratch.WriteFile("outside/tree/t.txt", "t");
        // The link targets are relative to the link's own directory: ../outside, seen from root,
        // is the sibling tree. The link named in stays within root and leads to root/empty.
        ASSERT_EQ(0, symlink("../outside", scratch.HostPath("root/out").c_str()));
        ASSERT_EQ(0, symlink("../outside/secret.txt", scratch.HostPath("root/out_file").c_str()));
        ASSERT_EQ(0, symlink("empty", scratch.HostPath("root/in").c_str()));
        // Open returns an empty string on success. It comes last, once the tree is complete.
        ASSERT_EQ("", root.Open("Q:\\root\\"));
    }

    // Checks that the files and the directory outside are still there and that the secret file's
    // mode has not changed, which a read-only request through out_file would have done.
    void ExpectOutsideUntouched()
    {
        EXPECT_TRUE(scratch.Exists("outside/secret.txt"));
        EXPECT_TRUE(scratch.Exists("outside/tree/t.txt"));
        EXPECT_TRUE(scratch.Exists("outside/tree/empty"));
        EXPECT_EQ(0644u, ModeOf(scratch.HostPath("outside/secret.txt")) & 0777);
    }

    RootDirectory root;
};

TEST_F(FileSystemBeneathRootTest, NothingIsReachedThroughALinkThatLeadsOut)
{
    // Sets the mode that ExpectOutsideUntouched compares, whatever the umask left.
    ASSERT_EQ(0, chmod(scratch.HostPath("outside/secret.txt").c_str(), 0644));
    std::vector<std::string> names;
    // The calls run while the array is being filled, in the order written, and the loop only looks
    // at their results. LastError() after the loop therefore belongs to the last entry, so a new
    // case has to go before it.
    const struct {
        const char* what;
        bool done;
    } cases[] = {
        {"attributes", GetFileAttributes("Q:\\root\\out\\secret.txt", root) != kInvalidAttributes},
        {"read-only", SetFileAttributes("Q:\\root\\out_file", kAttributeReadOnly, root)},
        {"delete", DeleteFile("Q:\\root\\out\\secret.txt", root)},
        {"delete tree", DeleteTree("Q:\\root\\out\\tree\\", root)},
        {"create", CreateDirectory("Q:\\root\\out\\new", root)},
        {"remove", RemoveDirectory("Q:\\root\\out\\tree\\empty", root)},
        {"list", ListDirectory("Q:\\root\\out\\*.*", names, root)},
        {"rename in", RenameNoReplace("Q:\\root\\in", "Q:\\root\\out\\moved", root)},
        {"rename out", RenameNoReplace("Q:\\root\\out\\secret.txt", "Q:\\root\\stolen", root)},
        {"sync", SyncDirectory("Q:\\root\\out\\tree", root)},
        {"create over the link", CreateDirectory("Q:\\root\\out", root)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.done) << c.what;
    }
    // The last refusal says why: the existing name leads out, not "exists".
    EXPECT_EQ(EACCES, LastError());
    ExpectOutsideUntouched();
    EXPECT_FALSE(scratch.Exists("outside/new"));
    EXPECT_FALSE(scratch.Exists("outside/moved"));
    EXPECT_FALSE(scratch.Exists("root/stolen"));
}

TEST_F(FileSystemBeneathRootTest, ARenameNeverReplacesAndKeepsTheOpenFile)
{
    scratch.WriteFile("root/sub/a", "first");
    scratch.WriteFile("root/sub/b", "second");
    // Opened without delete sharing, yet the rename further down is allowed while it is open.
    PlatformFile held;
    ASSERT_TRUE(held.Open("Q:\\root\\sub\\a", kAccessRead | kAccessWrite, kShareRead, kOpenExisting,
                          kAttributeNormal, root));

    // A plain POSIX rename would silently replace b. Here both files must keep their contents.
    EXPECT_FALSE(RenameNoReplace("Q:\\root\\sub\\a", "Q:\\root\\sub\\b", root));
    EXPECT_EQ(EEXIST, LastError());
    EXPECT_EQ("first", ReadHostFile(scratch.HostPath("root/sub/a")));
    EXPECT_EQ("second", ReadHostFile(scratch.HostPath("root/sub/b")));

    EXPECT_TRUE(RenameNoReplace("Q:\\root\\sub\\a", "Q:\\root\\c", root));
    EXPECT_FALSE(scratch.Exists("root/sub/a"));
    uint32_t written = 0;
    // The open still leads to the renamed file. It is at position 0, so the one byte overwrites
    // the first letter: "first" becomes "!irst".
    EXPECT_TRUE(held.Write("!", 1, &written));
    EXPECT_TRUE(held.SyncData());
    EXPECT_EQ("!irst", ReadHostFile(scratch.HostPath("root/c")));
    // Still held under its new name: a delete is refused.
    EXPECT_FALSE(DeleteFile("Q:\\root\\c", root));
    EXPECT_EQ(kSharingViolation, LastError());

    // Takes the root itself as well as a directory below it; a missing one is an error.
    EXPECT_TRUE(SyncDirectory("Q:\\root\\", root));
    EXPECT_TRUE(SyncDirectory("Q:\\root\\sub", root));
    EXPECT_FALSE(SyncDirectory("Q:\\root\\missing", root));
    EXPECT_EQ(ENOENT, LastError());
}

TEST_F(FileSystemBeneathRootTest, DeletionsTakeALinkItselfAndNeverTheRoot)
{
    // A link to a directory is not a directory to remove.
    EXPECT_FALSE(RemoveDirectory("Q:\\root\\in", root));
    EXPECT_EQ(ENOTDIR, LastError());
    EXPECT_TRUE(scratch.Exists("root/in"));

    // Different spellings of the root, some of which come back to it through "..", so comparing
    // the text of the path would not be enough. EBUSY has to come before anything is removed: sub
    // and empty are still there afterwards.
    for (const char* path : {"Q:\\root\\", "Q:\\root", "Q:\\root\\.", "Q:\\root\\sub\\..\\", "Q:\\root\\empty\\.."}) {
        EXPECT_FALSE(DeleteTree(path, root)) << path;
        EXPECT_EQ(EBUSY, LastError()) << path;
        EXPECT_FALSE(RemoveDirectory(path, root)) << path;
        EXPECT_EQ(EBUSY, LastError()) << path;
    }
    EXPECT_TRUE(scratch.Exists("root/sub"));
    EXPECT_TRUE(scratch.Exists("root/empty"));

    // A tree delete of a link removes the link, not what it leads to.
    EXPECT_TRUE(DeleteTree("Q:\\root\\out\\", root));
    EXPECT_TRUE(DeleteTree("Q:\\root\\out_file", root));
    EXPECT_FALSE(scratch.Exists("root/out"));
    EXPECT_FALSE(scratch.Exists("root/out_file"));
    ExpectOutsideUntouched();

    // The link leads to root/empty, whose parent is root again, so the path names root/sub. A path
    // through a link is accepted as long as it stays beneath the root.
    EXPECT_TRUE(RemoveDirectory("Q:\\root\\in\\..\\sub", root));
    EXPECT_FALSE(scratch.Exists("root/sub"));
}

}  // namespace
