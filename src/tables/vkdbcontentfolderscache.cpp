/*
 * Keeps the shared folder rows in one lazily created instance that each exported function reaches
 * through theCache() and locks for its whole body. Rows and generation sit under the same mutex,
 * so a check of the generation and the insert that depends on it form one step. The instance lives
 * behind an atomic pointer and is deleted at exit.
 */
#include "vkdbcontentfolderscache.h"

#include <QAtomicPointer>
#include <QCache>

#include <cstdlib>
#include <mutex>

namespace
{
struct ContentFolderCache
{
    std::mutex mutex;
    QCache<qint64, VkDBObjectBasePtr> rows{vkContentFolderCacheCapacity};
    quint64 generation = 0;
};

void insertLocked(ContentFolderCache& cache, const VkDBObjectList& rows)
{
    for (const VkDBObjectBasePtr& row : rows) {
        // QCache owns the heap-allocated pointer and deletes it when the entry is evicted,
        // replaced or cleared, which drops the reference on the row.
        if (!row.isNull())
            cache.rows.insert(row->getRowID(), new VkDBObjectBasePtr(row), 1);
    }
}

QAtomicPointer<ContentFolderCache> contentFolderCache;

void destroyContentFolderCache()
{
    // The pointer is swapped to null before the delete, so a later call of theCache() builds a new
    // instance instead of using the deleted one.
    delete contentFolderCache.fetchAndStoreOrdered(nullptr);
}

// Created on first use: concurrent first uses race with a compare-and-swap, and the
// loser deletes its own instance, so every caller ends with the same one.
ContentFolderCache& theCache()
{
    ContentFolderCache* cache = contentFolderCache.loadAcquire();
    if (cache)
        return *cache;
    ContentFolderCache* fresh = new ContentFolderCache;
    if (contentFolderCache.testAndSetOrdered(nullptr, fresh)) {
        // Registered from inside the library, so it also runs when the library is unloaded.
        std::atexit(destroyContentFolderCache);
        return *fresh;
    }
    delete fresh;
    return *contentFolderCache.loadAcquire();
}
} // namespace

bool vkContentFolderCacheLookup(qint64 rowID, const std::function<void(VkDBObjectBase* cached)>& copy)
{
    ContentFolderCache& cache = theCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const VkDBObjectBasePtr* entry = cache.rows.object(rowID);
    if (!entry)
        return false;
    if (copy)
        copy(entry->data());
    return true;
}

void vkContentFolderCacheInsert(const VkDBObjectList& rows)
{
    ContentFolderCache& cache = theCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    insertLocked(cache, rows);
}

bool vkContentFolderCacheInsert(const VkDBObjectList& rows, quint64 generation)
{
    ContentFolderCache& cache = theCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A reader that noted generation 3 is refused once a clear has made it 4.
    if (cache.generation != generation)
        return false;
    insertLocked(cache, rows);
    return true;
}

quint64 vkContentFolderCacheGeneration()
{
    ContentFolderCache& cache = theCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.generation;
}

void vkContentFolderCacheClear()
{
    ContentFolderCache& cache = theCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.rows.clear();
    ++cache.generation;
}

int vkContentFolderCacheSize()
{
    ContentFolderCache& cache = theCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.rows.size();
}
