#ifndef VKDBCONTENTFOLDERSCACHE_H
#define VKDBCONTENTFOLDERSCACHE_H

#include "vkcmsexport.h"
#include "vkdbobjectbase.h"

#include <functional>

// The process-wide cache of content-folder rows by row id, shared by every database and
// manager of the process: walking a folder's parents would otherwise cost one query per
// walk. It keeps at most vkContentFolderCacheCapacity rows (cost 1 each) and drops the
// least recently used first; each entry holds one reference on its row.
//
// One non-recursive standard mutex guards it, held only inside these functions, so never
// while a query runs. The functions are exported only so that the tests can reach them.
//
// Every clear starts a new generation. A reader that fetched rows from the database
// inserts them only when no clear happened since it started: a write that cleared the
// cache in between may have changed what it read, and its old rows must not come back.

constexpr int vkContentFolderCacheCapacity = 500;

// Looks the folder up; on a hit the entry becomes the most recently used and copy runs
// with the cached row while the cache is locked (it must not call back into the cache).
// Answers whether the id was cached.
VK_CMS_EXPORT bool vkContentFolderCacheLookup(qint64 rowID,
                                              const std::function<void(VkDBObjectBase* cached)>& copy);

// Inserts the rows, in list order, under their own row ids; an entry of the same id is
// replaced. Null rows are skipped.
VK_CMS_EXPORT void vkContentFolderCacheInsert(const VkDBObjectList& rows);

// The same, only while the cache is still in the given generation; answers whether the
// rows went in.
VK_CMS_EXPORT bool vkContentFolderCacheInsert(const VkDBObjectList& rows, quint64 generation);

// The current generation, to be read before the database is asked.
VK_CMS_EXPORT quint64 vkContentFolderCacheGeneration();

// Empties the cache, releasing the reference of every entry, and starts a new generation.
VK_CMS_EXPORT void vkContentFolderCacheClear();

// The number of cached rows.
VK_CMS_EXPORT int vkContentFolderCacheSize();

#endif // VKDBCONTENTFOLDERSCACHE_H
