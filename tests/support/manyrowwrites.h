#ifndef MANYROWWRITES_H
#define MANYROWWRITES_H

#include "vkobjectdatabase.h"

#include <QList>

// The two ways a host writes many rows at once: through a row (updateList, insertList) and
// through the database (updateAll, insertAll). The table tests run their cases both ways.
enum class ManyRowWrite { ThroughARow, ThroughTheDatabase };

inline QList<ManyRowWrite> manyRowWrites()
{
    return {ManyRowWrite::ThroughARow, ManyRowWrite::ThroughTheDatabase};
}

inline const char* nameOf(ManyRowWrite form)
{
    return form == ManyRowWrite::ThroughARow ? "through a row" : "through the database";
}

// The rows written back: updateList is asked of the first row.
inline bool updateMany(ManyRowWrite form, IVkObjectDatabase* db, const VkDBObjectList& rows)
{
    return form == ManyRowWrite::ThroughARow ? rows.first()->updateList(rows) : db->updateAll(rows);
}

inline bool insertMany(ManyRowWrite form, IVkObjectDatabase* db, const VkDBObjectList& rows, bool direct)
{
    return form == ManyRowWrite::ThroughARow ? rows.first()->insertList(rows, direct) : db->insertAll(rows, direct);
}

#endif // MANYROWWRITES_H
