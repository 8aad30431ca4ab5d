/*
 * Checks how rows count their references and when VkCMSSharedPointer deletes them. Two row classes
 * add one to an int of the test as they are destroyed, so a test can compare getRefCount with the
 * deaths so far. The tests go from one row under one pointer, over copies and reassignment, to
 * pointers that a QList moves about. The last one asks tableCast for a row of the right class, of
 * another class and for null.
 */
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
    // Borrowed from the test, so the int must outlive the row. A copied row shares it and adds its
    // own death to the same count.
    int* m_deaths;
};

// Keeps another row alive, as an object-link column keeps its target, and counts its
// own destructions.
class HolderRow : public VkCMSRefCountedItem
{
public:
    explicit HolderRow(int* deaths) : m_deaths(deaths) {}
    ~HolderRow() override { ++*m_deaths; }

    // A counted reference, released only after the destructor body has run: a parent's death is
    // counted before that of a child it alone held.
    VkCMSSharedPointer<HolderRow> held;

private:
    int* m_deaths;
};
} // namespace

TEST(RefCountedItem, NewItemHasNoReferenceAndCountsAsShared)
{
    int deaths = 0;
    auto* row = new CountedRow(&deaths);
    EXPECT_EQ(row->getRefCount(), 0);
    // A row nobody holds yet is not unique and so counts as shared; the first pointer takes it to
    // 1 and flips both answers.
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
    // This copy lives on the stack, so no shared pointer may hold it: the last release would
    // delete it.
    CountedRow copy(*a.data());
    EXPECT_EQ(copy.getRefCount(), 0) << "a copy starts at 0";

    VkCMSSharedPointer<CountedRow> b(new CountedRow(&deaths));
    *b.data() = *a.data();
    EXPECT_EQ(a->getRefCount(), 2);
    // Had the count come along, b's row would stand at 2 with one holder and outlive it.
    EXPECT_EQ(b->getRefCount(), 1) << "assignment leaves both counts as they were";
}

TEST(SharedPointer, SelfAssignmentAndSameTargetChangeNothing)
{
    int deaths = 0;
    VkCMSSharedPointer<CountedRow> pointer(new CountedRow(&deaths));
    VkCMSSharedPointer<CountedRow>& alias = pointer;
    // Releasing before referencing would take the count from 1 to 0 here and delete the row the
    // pointer is to keep.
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
    int parentDeaths = 0;
    int childDeaths = 0;
    // On the heap, so that a pointer left holding a freed row is never touched again.
    auto* pointer = new VkCMSSharedPointer<HolderRow>(new HolderRow(&parentDeaths));
    (*pointer)->held = new HolderRow(&childDeaths);
    // Borrowed: the child's count is 1, and the parent's member holds it.
    HolderRow* child = (*pointer)->held.data();
    *pointer = child; // the parent dies here, and with it its reference on the child
    EXPECT_EQ(parentDeaths, 1) << "the old target was not released";
    if (childDeaths != 0) {
        ADD_FAILURE() << "expected the new target alive, but it was destroyed " << childDeaths
                      << " time(s): the old target was released before the new one was referenced";
        // Leaves before the delete below, which would release the freed row again.
        return;
    }
    EXPECT_EQ(pointer->data(), child);
    EXPECT_EQ(child->getRefCount(), 1);
    EXPECT_TRUE(child->held.isNull());
    delete pointer;
    EXPECT_EQ(childDeaths, 1) << "the last reference did not delete the row";
}

// A row list moves its pointers by memory copies as it grows, inserts, removes and detaches;
// every row must still be held exactly as often as a list slot holds it, and die once.
TEST(SharedPointer, RowListsMovingTheirPointersKeepEveryCountExact)
{
    typedef QList<VkCMSSharedPointer<CountedRow>> Rows;
    int deaths = 0;
    {
        Rows rows;
        for (int i = 0; i < 100; ++i)
            rows.prepend(new CountedRow(&deaths));
        // Slots 10 and 50 now hold the same row: 101 slots for 100 rows.
        rows.insert(50, rows.at(10));
        Rows copy = rows;
        // The lists share their storage until this change detaches copy, which then needs a
        // reference of its own for each slot.
        copy.removeFirst();
        copy.move(0, 90);
        rows.swapItemsAt(1, 2);
        rows.erase(rows.begin() + 60, rows.end());
        // Compares addresses through const lists and references, so that counting neither detaches
        // a list nor adds a reference.
        const auto slotsHolding = [&](const CountedRow* row) {
            int holders = 0;
            for (const Rows* list : {&rows, &copy}) {
                for (const VkCMSSharedPointer<CountedRow>& slot : *list)
                    holders += slot.data() == row ? 1 : 0;
            }
            return holders;
        };
        for (const Rows* list : {&rows, &copy}) {
            for (const VkCMSSharedPointer<CountedRow>& row : *list) {
                const int held = slotsHolding(row.data());
                ASSERT_EQ(row->getRefCount(), held) << "a row held " << held << " times by the lists";
            }
        }
        // The row that copy dropped is still in the first slot of rows, and the 41 slots erased
        // from rows have their rows in copy.
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 100);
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
