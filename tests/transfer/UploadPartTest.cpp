/*
 * Checks on plain strings how an upload's temporary path is derived from its final path and which
 * bare names count as temporary, then runs RemoveLeftovers on real files. The sweep tests build a
 * tree in a scratch directory mapped to drive Q, set file times back by hours, and compare what is
 * left on disk and in the log. A file has to be shaped like a temporary name, old enough and held
 * by nobody to go. Holds and log capture must be in place before the sweep starts.
 */
#include "transfer/UploadPart.h"

#include "platform/DriveTable.h"
#include "platform/FileLock.h"
#include "platform/FileModes.h"
#include "platform/PlatformFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <string>

namespace {

// Upper case matters: the same digits in lower case are refused as a temporary name below.
const std::string kGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

TEST(UploadPart, TheTemporaryNameIsTheFinalOneHiddenWithASuffix)
{
    // The dot goes in after the last separator of either kind, so the dot in the directory "a.b"
    // is no obstacle and "x/y" becomes "x/.y".
    const struct {
        std::string final_path, part_path;
    } cases[] = {
        {"Q:\\root\\a\\run01" + kGuid + ".dat", "Q:\\root\\a\\.run01" + kGuid + ".dat.part"},
        {"Q:\\root\\a.b/c\\" + kGuid, "Q:\\root\\a.b/c\\." + kGuid + ".part"},
        {"Q:\\root\\x/y" + kGuid + ".gz", "Q:\\root\\x/.y" + kGuid + ".gz.part"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.part_path, UploadPart::PathFor(c.final_path)) << c.final_path;
        // IsPartName is given a bare name, so the directories are cut off first.
        const std::string name = c.part_path.substr(c.part_path.find_last_of("\\/") + 1);
        EXPECT_TRUE(UploadPart::IsPartName(name)) << name;
    }
}

TEST(UploadPart, OnlyNamesShapedLikeATemporaryNameCount)
{
    // Three things must hold together: a leading dot, the GUID in upper case, and ".part" at the
    // very end. Each refused name lacks at least one.
    const struct {
        std::string name;
        bool part;
    } cases[] = {
        {".run01" + kGuid + ".dat.part", true},
        {"." + kGuid + ".part", true},
        {"run01" + kGuid + ".dat.part", false},  // not hidden: a stored upload of a ".part" file
        {".notes.part", false},                   // no GUID: not the server's
        {".run01" + kGuid + ".dat", false},
        {".run01" + kGuid + ".dat.part.bak", false},
        {".0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.part", false},
        {".part", false},
        {"..part", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.part, UploadPart::IsPartName(c.name)) << c.name;
}

class LeftoverUploads : public ::testing::Test {
protected:
    // The order counts: the root is opened through drive Q, so the drive must be mapped and the
    // directory made first. Open answers with an empty text on success.
    LeftoverUploads()
    {
        platform::SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        EXPECT_EQ("", root.Open("Q:\\root\\"));
    }

    // A file below the scratch directory, last written hours ago.
    void WriteAged(const std::string& relative, double hours) const
    {
        scratch.WriteFile(relative, "left");
        // Age is counted back from now in whole seconds; 25 hours give 90000.
        const time_t then = time(nullptr) - static_cast<time_t>(hours * 3600);
        const timeval times[2] = {{then, 0}, {then, 0}};
        // A failed assertion here leaves this helper, not the test that called it.
        ASSERT_EQ(0, lutimes(scratch.HostPath(relative).c_str(), times));
    }

    ScratchDirectory scratch;
    platform::RootDirectory root;
};

TEST_F(LeftoverUploads, OldTemporaryFilesThatNothingHoldsGoAndAreLogged)
{
    const std::string part = ".run01" + kGuid + ".dat.part";
    scratch.MakeDirectory("root/2026/Dec/Thu-17/8-00");
    scratch.MakeDirectory("root/held");
    scratch.MakeDirectory("root/locked");
    scratch.MakeDirectory("root/fresh");
    scratch.MakeDirectory("outside");
    // The age limit is pinned from both sides: 25 hours is old enough here, while the 23 hours of
    // the file in "fresh" are not.
    WriteAged("root/2026/Dec/Thu-17/8-00/" + part, 25);
    WriteAged("root/" + part, 48);
    WriteAged("root/held/" + part, 48);
    WriteAged("root/locked/" + part, 48);
    WriteAged("root/fresh/" + part, 23);
    WriteAged("root/.notes.part", 48);
    WriteAged("root/run01" + kGuid + ".dat", 48);
    WriteAged("outside/" + part, 48);
    // Neither link may lead the sweep outside the root. If the directory link were followed, the
    // aged file in "outside" would be lost; the file link even bears a temporary name itself.
    ASSERT_EQ(0, symlink(scratch.HostPath("outside").c_str(), scratch.HostPath("root/link").c_str()));
    ASSERT_EQ(0, symlink(scratch.HostPath("outside/" + part).c_str(), scratch.HostPath("root/.link" + kGuid + ".part").c_str()));

    platform::PlatformFile held;
    // This handle shares reading alone, so a delete within this process meets a sharing conflict.
    ASSERT_TRUE(held.Open("Q:\\root\\held\\" + part, platform::kAccessRead | platform::kAccessWrite,
                          platform::kShareRead, platform::kOpenExisting, platform::kAttributeNormal, root));
    // Another server's upload on the same root shows only as its lock.
    const int other_server = open(scratch.HostPath("root/locked/" + part).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other_server, 0);
    platform::FileLock other_lock;
    ASSERT_TRUE(other_lock.Take(other_server, platform::FileLock::Mode::kExclusive));
    LogCapture log;
    // Both the open handle and the lock are still in force here; releasing the lock any earlier
    // would make its file a leftover like the others.
    UploadPart::RemoveLeftovers("Q:\\root\\", root);
    other_lock.Release();
    close(other_server);

    EXPECT_FALSE(scratch.Exists("root/2026/Dec/Thu-17/8-00/" + part));
    EXPECT_FALSE(scratch.Exists("root/" + part));
    EXPECT_NE(std::string::npos, log.text().find("Removed the leftover upload Q:\\root\\2026\\Dec\\Thu-17\\8-00\\" + part))
        << log.text();
    EXPECT_NE(std::string::npos, log.text().find("Removed the leftover upload Q:\\root\\" + part)) << log.text();
    // The list needs one element type, hence the explicit std::string around the name that has
    // nothing added to it.
    for (const std::string& stays : {"root/held/" + part, "root/locked/" + part, "root/fresh/" + part,
                                     std::string("root/.notes.part"),
                                     "root/run01" + kGuid + ".dat", "outside/" + part, "root/.link" + kGuid + ".part"})
        EXPECT_TRUE(scratch.Exists(stays)) << stays;
    // The sweep takes files; a directory it has emptied stays.
    EXPECT_TRUE(scratch.Exists("root/2026/Dec/Thu-17/8-00"));
}

TEST_F(LeftoverUploads, AWalkCutShortByItsBoundIsLoggedAndKeepsWhatItDidNotReach)
{
    // Forty levels are more than the walk covers. The file at the bottom is as old as the one in
    // the root, so depth alone decides which of them stays.
    std::string deep = "root";
    for (int i = 0; i < 40; ++i)
        deep += "/d";
    scratch.MakeDirectory(deep);
    const std::string part = "/.x" + kGuid + ".part";
    WriteAged(deep + part, 48);
    WriteAged("root" + part, 48);
    LogCapture log;
    UploadPart::RemoveLeftovers("Q:\\root\\", root);
    EXPECT_FALSE(scratch.Exists("root" + part));
    EXPECT_TRUE(scratch.Exists(deep + part));
    EXPECT_NE(std::string::npos, log.text().find("Leftover uploads: stopped after")) << log.text();
}

}  // namespace
