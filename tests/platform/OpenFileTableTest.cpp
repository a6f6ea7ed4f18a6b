/*
 * Exercises the table that decides whether opens and deletes of one file may coexist. An open is
 * admitted with an access and a share mode and later released with the same pair, while a delete
 * is bracketed by BeginDelete and EndDelete. The two kinds of hold meet in the same table: an open
 * that doesn't share deleting blocks a delete, and a delete in progress blocks such an open.
 */
#include "platform/OpenFileTable.h"

#include "platform/FileModes.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

constexpr uint32_t kReadWrite = kAccessRead | kAccessWrite;

TEST(OpenFileTable, SecondOpenIsAdmittedOnlyWhereBothShare)
{
    // The check runs both ways: the new access must fit the held share and the held access must
    // fit the new share. In "reader shares writing" the held reader allows read and write, and the
    // new writer allows reading, so both fit. In "reader meets writer" the new reader's share
    // lacks the held write access.
    const struct {
        uint32_t held_access, held_share, access, share;
        bool admitted;
        const char* what;
    } cases[] = {
        {kAccessRead, kShareRead, kAccessRead, kShareRead, true, "two readers"},
        {kReadWrite, kShareRead, kAccessRead, kShareRead, false, "reader meets writer"},
        {kAccessRead, kShareRead, kReadWrite, kShareRead, false, "writer meets reader"},
        {kReadWrite, kShareRead, kReadWrite, kShareRead, false, "two writers"},
        {kAccessRead, kShareRead | kShareWrite, kReadWrite, kShareRead, true, "reader shares writing"},
        {kReadWrite, kShareRead, kAccessRead, kShareRead | kShareWrite, true, "reader shares writing back"},
        {kAccessRead, kShareNone, kAccessRead, kShareRead, false, "exclusive reader"},
        {kAccessRead, kShareRead, kAccessRead, kShareNone, false, "new exclusive reader"},
    };
    for (const auto& c : cases) {
        OpenFileTable table;
        const FileId id{1, 42};
        ASSERT_TRUE(table.Admit(id, c.held_access, c.held_share)) << c.what;
        EXPECT_EQ(c.admitted, table.Admit(id, c.access, c.share)) << c.what;
        // Differs from id only in the first number, so both parts of the id must count.
        EXPECT_TRUE(table.Admit(FileId{2, 42}, c.access, c.share)) << c.what << ": other file";
    }
}

TEST(OpenFileTable, ReleaseEndsTheConflict)
{
    OpenFileTable table;
    const FileId id{1, 7};
    ASSERT_TRUE(table.Admit(id, kReadWrite, kShareRead));
    EXPECT_FALSE(table.Admit(id, kAccessRead, kShareRead));
    table.Release(id, kReadWrite, kShareRead);
    EXPECT_TRUE(table.Admit(id, kAccessRead, kShareRead));
}

TEST(OpenFileTable, DeleteNeedsDeleteSharingFromEveryOpen)
{
    OpenFileTable table;
    const FileId id{1, 9};
    ASSERT_TRUE(table.BeginDelete(id));
    table.EndDelete(id);
    ASSERT_TRUE(table.Admit(id, kAccessRead, kShareRead | kShareDelete));
    ASSERT_TRUE(table.BeginDelete(id));
    // Needed before the next Admit, which doesn't share deleting and would be refused while the
    // delete is in hand.
    table.EndDelete(id);
    ASSERT_TRUE(table.Admit(id, kAccessRead, kShareRead));
    EXPECT_FALSE(table.BeginDelete(id));
    table.Release(id, kAccessRead, kShareRead);
    // The first open is still held here, but it shares deleting.
    EXPECT_TRUE(table.BeginDelete(id));
}

TEST(OpenFileTable, DeleteInHandRefusesOpensThatDoNotShareDeleting)
{
    OpenFileTable table;
    const FileId id{1, 11};
    ASSERT_TRUE(table.BeginDelete(id));
    EXPECT_FALSE(table.Admit(id, kAccessRead, kShareRead));
    EXPECT_FALSE(table.Admit(id, kReadWrite, kShareRead | kShareWrite));
    EXPECT_TRUE(table.Admit(id, kAccessRead, kShareRead | kShareDelete));
    EXPECT_TRUE(table.Admit(FileId{1, 12}, kAccessRead, kShareRead)) << "other file";
    table.EndDelete(id);
    // Both holds must go before the last Admit: the delete would refuse an open that doesn't share
    // deleting, and the reader doesn't share writing.
    table.Release(id, kAccessRead, kShareRead | kShareDelete);
    EXPECT_TRUE(table.Admit(id, kReadWrite, kShareRead));
}

TEST(OpenFileTable, EndedDeletesAreCounted)
{
    OpenFileTable table;
    const FileId id{3, 5};
    const uint64_t before = table.deletes_ended();
    ASSERT_TRUE(table.BeginDelete(id));
    EXPECT_EQ(before, table.deletes_ended()) << "a delete counts once it ends";
    table.EndDelete(id);
    EXPECT_EQ(before + 1, table.deletes_ended());
}

}  // namespace
