/*
 * Checks a process-wide cache of folder rows keyed by row id. Rows go in as lists, and a look-up
 * counts as a use and hands a hit to a callback; once the cache is full, the row unused for
 * longest goes. A clear drops the rows and outdates the generation numbers taken before it, so an
 * insert that passes an old one is turned down. The tests share the one cache: most clear it
 * first, while the threaded one relies on finding it empty.
 */
#include "tables/vkdbcontentfolderscache.h"

#include "testrows.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The process-wide folder cache, with test rows standing in for folders.

namespace
{
VkDBObjectBasePtr rowWithID(qint64 id, const QString& name = QString())
{
    VkDBTestTargetTable* row = new VkDBTestTargetTable;
    row->setRowID(id);
    row->setName(name);
    return VkDBObjectBasePtr(row);
}

// A null callback makes the look-up a plain presence test. It still counts as a use, so asking
// changes which row goes next.
bool cached(qint64 id)
{
    return vkContentFolderCacheLookup(id, nullptr);
}
} // namespace

TEST(VkDBContentFoldersCache, KeepsFiveHundredRowsAndDropsTheLeastRecentlyUsed)
{
    vkContentFolderCacheClear();
    VkDBObjectList rows;
    for (qint64 id = 1; id <= vkContentFolderCacheCapacity; ++id)
        rows << rowWithID(id);
    vkContentFolderCacheInsert(rows);
    EXPECT_EQ(vkContentFolderCacheSize(), 500);

    ASSERT_TRUE(cached(1)) << "a look-up makes the first row the most recently used";
    // After the look-up the order from oldest is 2, 3 up to 500, then 1. Two rows more than fit
    // push out 2 and 3.
    vkContentFolderCacheInsert({rowWithID(501), rowWithID(502)});
    EXPECT_EQ(vkContentFolderCacheSize(), 500);
    EXPECT_TRUE(cached(1));
    EXPECT_FALSE(cached(2)) << "the least recently used row was kept";
    EXPECT_FALSE(cached(3));
    EXPECT_TRUE(cached(4));
    EXPECT_TRUE(cached(502));
}

TEST(VkDBContentFoldersCache, LookUpHandsTheCachedRowAndInsertReplacesTheSameID)
{
    vkContentFolderCacheClear();
    VkDBObjectBasePtr first = rowWithID(7, QStringLiteral("first"));
    VkDBObjectBasePtr second = rowWithID(7, QStringLiteral("second"));
    // The null row in the list is skipped, which the size of 1 below shows.
    vkContentFolderCacheInsert({first, VkDBObjectBasePtr()});
    vkContentFolderCacheInsert({second});
    EXPECT_EQ(vkContentFolderCacheSize(), 1);
    EXPECT_EQ(first->getRefCount(), 1) << "the replaced entry kept its reference";

    QString seen;
    EXPECT_TRUE(vkContentFolderCacheLookup(
        7, [&seen](VkDBObjectBase* row) { seen = static_cast<VkDBTestTargetTable*>(row)->getName(); }));
    EXPECT_EQ(seen, QStringLiteral("second"));
    EXPECT_FALSE(vkContentFolderCacheLookup(8, [&seen](VkDBObjectBase*) { seen = QStringLiteral("called"); }));
    EXPECT_EQ(seen, QStringLiteral("second")) << "a miss ran the copy";
}

TEST(VkDBContentFoldersCache, ClearReleasesEveryReference)
{
    vkContentFolderCacheClear();
    VkDBObjectBasePtr held = rowWithID(3);
    vkContentFolderCacheInsert({held});
    // One reference is the test's own, the other the cache's.
    EXPECT_EQ(held->getRefCount(), 2);
    vkContentFolderCacheClear();
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_EQ(vkContentFolderCacheSize(), 0);
    EXPECT_FALSE(cached(3));
}

// A reader that fetched before a write cleared the cache must not put what it read back.
TEST(VkDBContentFoldersCache, RowsReadBeforeAClearStayOut)
{
    vkContentFolderCacheClear();
    const quint64 before = vkContentFolderCacheGeneration();
    EXPECT_TRUE(vkContentFolderCacheInsert({rowWithID(11)}, before));
    vkContentFolderCacheClear();
    EXPECT_FALSE(vkContentFolderCacheInsert({rowWithID(12)}, before));
    EXPECT_FALSE(cached(12)) << "a row read before the clear went into the cache";
    EXPECT_TRUE(vkContentFolderCacheInsert({rowWithID(13)}, vkContentFolderCacheGeneration()));
    EXPECT_TRUE(cached(13));
    vkContentFolderCacheClear();
}

// The first use of the cache happens on many threads at once: they must all end with one
// cache holding every row.
TEST(VkDBContentFoldersCache, ConcurrentFirstUseEndsWithOneCache)
{
    const int threads = 8;
    const int perThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                // Thread 0 takes ids 1 to 50 and thread 7 takes 351 to 400. No id comes twice, and
                // 400 rows stay under the limit of 500, so none may be missing.
                const qint64 id = qint64(t) * perThread + i + 1;
                vkContentFolderCacheInsert({rowWithID(id)});
                cached(id);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(vkContentFolderCacheSize(), threads * perThread);
    for (qint64 id = 1; id <= threads * perThread; ++id)
        EXPECT_TRUE(cached(id)) << id;
    vkContentFolderCacheClear();
}
