#include "testrows.h"

#include <gtest/gtest.h>

namespace
{
// Counts its own destructions so tests can see exactly when a row dies.
class CountedRow : public VkCMSRefCountedItem
{
public:
    explicit CountedRow(int* deaths) : m_deaths(deaths) {}
    ~CountedRow() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Keeps another row alive, as an object-link column keeps its target.
class HolderRow : public VkCMSRefCountedItem
{
public:
    VkCMSSharedPointer<HolderRow> held;
};
} // namespace

TEST(RefCountedItem, NewItemHasNoReferenceAndCountsAsShared)
{
    int deaths = 0;
    auto* row = new CountedRow(&deaths);
    EXPECT_EQ(row->getRefCount(), 0);
    EXPECT_FALSE(row->isUnique());
    EXPECT_TRUE(row->isShared());
    {
        VkCMSSharedPointer<CountedRow> pointer(row);
        EXPECT_EQ(row->getRefCount(), 1);
        EXPECT_TRUE(row->isUnique());
        EXPECT_FALSE(row->isShared());
    }
    EXPECT_EQ(deaths, 1) << "the last release deletes the row";
}

TEST(RefCountedItem, CountIsNeverCopied)
{
    int deaths = 0;
    VkCMSSharedPointer<CountedRow> a(new CountedRow(&deaths));
    VkCMSSharedPointer<CountedRow> a2(a);
    CountedRow copy(*a.data());
    EXPECT_EQ(copy.getRefCount(), 0) << "a copy starts at 0";

    VkCMSSharedPointer<CountedRow> b(new CountedRow(&deaths));
    *b.data() = *a.data();
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(b->getRefCount(), 1) << "assignment leaves both counts as they were";
}

TEST(SharedPointer, SelfAssignmentAndSameTargetChangeNothing)
{
    int deaths = 0;
    VkCMSSharedPointer<CountedRow> pointer(new CountedRow(&deaths));
    VkCMSSharedPointer<CountedRow>& alias = pointer;
    pointer = alias;
    pointer = pointer.data();
    EXPECT_EQ(pointer->getRefCount(), 1);
    EXPECT_EQ(deaths, 0);
}

TEST(SharedPointer, ReassignmentReleasesTheOldTarget)
{
    int deaths = 0;
    VkCMSSharedPointer<CountedRow> pointer(new CountedRow(&deaths));
    pointer = new CountedRow(&deaths);
    EXPECT_EQ(deaths, 1);
    pointer = nullptr;
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(pointer.isNull());
    VkCMSSharedPointer<CountedRow> never;
    EXPECT_TRUE(never.isNull()) << "a null pointer is destroyed without effect";
}

TEST(SharedPointer, AssigningARowKeptAliveOnlyByTheOldTargetKeepsItAlive)
{
    VkCMSSharedPointer<HolderRow> pointer(new HolderRow);
    pointer->held = new HolderRow;
    HolderRow* child = pointer->held.data();
    pointer = child; // the parent dies here, and with it its reference on the child
    ASSERT_FALSE(pointer.isNull());
    EXPECT_EQ(pointer->getRefCount(), 1);
    EXPECT_TRUE(pointer->held.isNull());
}

TEST(TableCast, AnswersTheRowOnlyForItsOwnClass)
{
    VkDBObjectBasePtr target(new VkDBTestTargetTable);
    VkDBObjectBasePtr other(new VkDBTestAllKindsTable);

    EXPECT_EQ(tableCast<VkDBTestTargetTable>(target), target.data());
    EXPECT_EQ(target->getRefCount(), 1) << "the cast takes no reference";
    EXPECT_EQ(tableCast<VkDBTestTargetTable>(other), nullptr);
    EXPECT_EQ(tableCast<VkDBTestTargetTable>(VkDBObjectBasePtr()), nullptr);
    EXPECT_EQ(tableCast<VkDBTestTargetTable>(static_cast<VkDBObjectBase*>(nullptr)), nullptr);
}
