#include "platform/OpenFileTable.h"

#include "platform/FileModes.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

constexpr uint32_t kReadWrite = kAccessRead | kAccessWrite;

TEST(OpenFileTable, SecondOpenIsAdmittedOnlyWhereBothShare)
{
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
        OpenFileTable::Guard guard(table.mutex());
        const FileId id{1, 42};
        ASSERT_TRUE(table.Admit(guard, id, c.held_access, c.held_share)) << c.what;
        EXPECT_EQ(c.admitted, table.Admit(guard, id, c.access, c.share)) << c.what;
        EXPECT_TRUE(table.Admit(guard, FileId{2, 42}, c.access, c.share)) << c.what << ": other file";
    }
}

TEST(OpenFileTable, ReleaseEndsTheConflict)
{
    OpenFileTable table;
    OpenFileTable::Guard guard(table.mutex());
    const FileId id{1, 7};
    ASSERT_TRUE(table.Admit(guard, id, kReadWrite, kShareRead));
    EXPECT_FALSE(table.Admit(guard, id, kAccessRead, kShareRead));
    table.Release(guard, id, kReadWrite, kShareRead);
    EXPECT_TRUE(table.Admit(guard, id, kAccessRead, kShareRead));
}

TEST(OpenFileTable, DeleteNeedsDeleteSharingFromEveryOpen)
{
    OpenFileTable table;
    OpenFileTable::Guard guard(table.mutex());
    const FileId id{1, 9};
    EXPECT_TRUE(table.MayDelete(guard, id));
    ASSERT_TRUE(table.Admit(guard, id, kAccessRead, kShareRead | kShareDelete));
    EXPECT_TRUE(table.MayDelete(guard, id));
    ASSERT_TRUE(table.Admit(guard, id, kAccessRead, kShareRead));
    EXPECT_FALSE(table.MayDelete(guard, id));
    table.Release(guard, id, kAccessRead, kShareRead);
    EXPECT_TRUE(table.MayDelete(guard, id));
}

}  // namespace
