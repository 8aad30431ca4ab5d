#ifndef VKDBTREETABLESUPPORT_H
#define VKDBTREETABLESUPPORT_H

#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// What the content tables share: names asked of the table classes, stubs, small selects
// and orderings, and the content listings through a link table.
namespace VkTreeTableSupport
{
template <class Table>
const QString& tableNameOf()
{
    static const QString name = Table().getTableName();
    return name;
}

// "RecID".
const QString& rowIdName();

// The row id of a row, 0 for none: what a parent link compares.
qint64 rowIdOf(const VkDBObjectBase* row);

// Refuses a database that cannot find or create a row in one statement.
void requireFindOrCreate(IVkObjectDatabase* db);

// A stored row is read before its values are used; a row never stored has nothing to read.
bool ensureFetched(VkDBObjectBase* row);

// A row read as a link holds only its id, and the database its class was built with. A
// caller without a database leaves the row on its own.
template <class Row>
Row* onDatabase(Row* row, IVkObjectDatabase* db)
{
    if (row && db && row->getDB() != db)
        row->setDB(db);
    return row;
}

// A stored row on db, read; null for none, a row never stored, or one that cannot be read.
template <class Row>
Row* storedAndRead(Row* row, IVkObjectDatabase* db)
{
    if (!row || row->getRowID() == 0)
        return nullptr;
    return ensureFetched(onDatabase(row, db)) ? row : nullptr;
}

// Stores the rows a walk down a path created, top down, so that each parent has its row id
// before its children are bound, and marks them created.
bool insertCreatedRows(IVkObjectDatabase* db, const VkDBObjectList& rows);

// "<table>FindOrCreatePath"( <arguments>, ARRAY['Props','Chairs']::<nameType>[]): the
// path function call that finds or creates a whole chain below a parent in one statement.
// Empty when a name cannot be stored: such a path names no row, and none is made for it.
QString findOrCreatePathCall(const QString& table, const QString& arguments, const QStringList& names,
                             const QString& nameType);

// The texts trimmed, those empty once trimmed dropped.
QStringList trimmedNonEmpty(const QStringList& texts);

// The names of a path: "\" separates like "/", as in every other path the host hands in;
// parts that are empty once trimmed are skipped, so a path never yields a row without a name.
QStringList pathNames(const QString& path);

// The names of a compatibility-base path and whether its last name is a filter (a/b#f); no
// names for a path that cannot be one. Parts that are empty once trimmed are skipped, so a
// path can never create a base without a name.
QStringList compatibilityBaseNames(const QString& path, bool* isFilter);

// The first row of a list when it is of the table class, else null; the list holds it.
template <class Table>
Table* firstOf(const VkDBObjectList& rows)
{
    return rows.isEmpty() ? nullptr : tableCast<Table>(rows.first());
}

// "RecID" = <id>
VkDBCriteria rowIs(qint64 rowID);

// A row of the table class that carries only a row id: what a link or a parent needs to
// be bound, without holding a reference on the caller's own row object.
template <class Table>
VkCMSSharedPointer<Table> stubOf(qint64 rowID, IVkObjectDatabase* db)
{
    VkCMSSharedPointer<Table> stub(new Table);
    stub->setDB(db);
    stub->setRowID(rowID);
    return stub;
}

// The row as it is stored now, read from db into a new object of its class. A row object a
// caller holds is a copy that may have been read before some other object changed the row,
// so a write decides from this instead; inside runAtomically the read belongs to the
// write's transaction. Null when the row is not stored, is gone or cannot be read.
template <class Table>
VkCMSSharedPointer<Table> storedCopy(const Table* row, IVkObjectDatabase* db)
{
    if (!row || !db || row->getRowID() == 0)
        return VkCMSSharedPointer<Table>();
    VkCMSSharedPointer<Table> stored = stubOf<Table>(row->getRowID(), db);
    return stored->fetch() ? stored : VkCMSSharedPointer<Table>();
}

// The update of a row some of whose columns only their own statements change (new counts
// and flags, the place in the tree): `keep` copies those from the stored row into the row
// before `write` stores it, in one transaction, so that a copy read earlier never writes
// them back. False, with nothing written, when the row is gone.
template <class Table>
bool updateKeepingStored(Table* row, const std::function<void(const Table& stored)>& keep,
                         const std::function<bool()>& write)
{
    IVkObjectDatabase* db = row->getDB();
    if (!db || row->getRowID() == 0)
        return write();
    return db->runAtomically([&] {
        const VkCMSSharedPointer<Table> stored = storedCopy(row, db);
        if (stored.isNull())
            return false;
        keep(*stored.data());
        return write();
    });
}

// Where the row's parent link names another row than the stored one, the stored parent (a
// row with its id only) takes its place: a copy held since another object moved the row
// never moves it back.
template <class Table>
void keepStoredParent(Table* row, const Table& stored, Table* (Table::*parentOf)() const,
                      void (Table::*setParent)(Table*))
{
    Table* storedParent = (stored.*parentOf)();
    if (rowIdOf((row->*parentOf)()) != rowIdOf(storedParent))
        (row->*setParent)(onDatabase(storedParent, row->getDB()));
}

// "RecID" of the tree row and of each of its ancestors, as a select of one column.
VkDBSelect selfAndAncestors(IVkObjectDatabase* db, const IVkDBObject* table, qint64 rowID);

// Stores newParentID as the parent of the tree row rowID, and no other column. Refused, with
// nothing written, when the row is the new parent itself or one of its ancestors as stored
// now: that move would close a loop that no walk from Root reaches again. Decided in the
// caller's transaction, so call it inside runAtomically; moves of other sessions on the
// table wait until that transaction ends.
bool storeParentUnlessLoop(IVkObjectDatabase* db, IVkDBObject* table, qint64 rowID, qint64 newParentID);

// SELECT "<column>" FROM "<table>" WHERE "<whereColumn>" = <id>
VkDBSelect columnWhere(const QString& column, const QString& table, const QString& whereColumn, qint64 id);

// Whether the select finds a row; it is limited to one.
bool anyRow(IVkObjectDatabase* db, VkDBSelect select);

// An ordering by the columns, each ascending (true) or descending.
VkDBIndex orderOf(const QList<QPair<QString, bool>>& columns);
// An ordering by the columns, all ascending, each qualified by the table when one is given.
VkDBIndex ascending(const QString& table, const QStringList& columns);

// The content item of a file, the file read first where it is only a stub; the item itself
// may be a stub (enough to link it). Null for a null or unsaved file and a file without item.
VkDBContentTable* itemOfFile(VkDBContentInstanceTable* file);

// The content item of a file, read as well where it is only a stub.
VkDBContentTable* contentOfInstance(VkDBContentInstanceTable* instance);

// Whether a link table links the content item to the target row; with vendorOnly, through
// a vendor link.
template <class Link, class TargetColumn>
bool isLinked(IVkObjectDatabase* db, qint64 contentID, qint64 targetID, bool vendorOnly = false)
{
    const QString& contentColumn = Link::fldContent::staticColumnName();
    VkDBSelect select = columnWhere(contentColumn, tableNameOf<Link>(), contentColumn, contentID);
    select.getCriteria().AND().equalVal(TargetColumn::staticColumnName(), qlonglong(targetID));
    if (vendorOnly)
        select.getCriteria().AND().equalVal(Link::fldIsVendor::staticColumnName(), true);
    return anyRow(db, select);
}

// The content items linked through a link table to the target row, by file name and path.
template <class Link, class TargetColumn>
VkDBObjectList linkedContent(IVkObjectDatabase* db, qint64 targetID)
{
    VkDBContentTable prototype;
    prototype.setDB(db);
    VkDBCriteria condition;
    condition.inStmt(rowIdName(), columnWhere(Link::fldContent::staticColumnName(), tableNameOf<Link>(),
                                              TargetColumn::staticColumnName(), targetID));
    return db->select(&prototype, condition,
                      orderOf({{VkDBContentTable::fldOriginalFilename::staticColumnName(), true},
                               {VkDBContentTable::fldOriginalPath::staticColumnName(), true}}),
                      -1, 0);
}

// The files of the content items linked through a link table to the target row, by name.
template <class Link, class TargetColumn>
VkDBObjectList linkedContentFiles(IVkObjectDatabase* db, qint64 targetID)
{
    VkDBContentInstanceTable prototype;
    prototype.setDB(db);
    const QString& files = tableNameOf<VkDBContentInstanceTable>();
    const QString& links = tableNameOf<Link>();
    VkDBCriteria on;
    on.equalCol(files, VkDBContentInstanceTable::fldContent::staticColumnName(), links,
                Link::fldContent::staticColumnName())
        .AND()
        .equalVal(TargetColumn::staticColumnName(), qlonglong(targetID));
    VkDBSelect select;
    select.getSource().table(files).table(links, VkDBSource::Join).on(on);
    select.orderBy(orderOf({{VkDBContentInstanceTable::fldFilename::staticColumnName(), true}}));
    return db->select(&prototype, select, true);
}

} // namespace VkTreeTableSupport

#endif // VKDBTREETABLESUPPORT_H
