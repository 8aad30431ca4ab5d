/*
 * Stores content items as rows that are found again by file name and folder together, and keeps in
 * step what hangs on them: description and notes rows, files, category counts and links. The
 * setters change the object in memory, and an insert or update() writes the row. The new flag is
 * the exception: update() keeps the stored one, and markNew() moves it together with the counts of
 * categories and folders, so removeObj() and mergeContent() go through it. Descriptions and notes
 * are rows of their own, which storeTexts writes before an item links them. cleanContentTable()
 * removes items without files, in one statement when no counts or unassigned categories are
 * involved and item by item otherwise.
 */
#include "vkdbcontenttable.h"

#include "core/vksqlquoting.h"
#include "tables/vkdbcontentfiles.h"
#include "tables/vkdbcontentrelations.h"
#include "tables/vkdblinkrows.h"
#include "tables/vkdbtreeselects.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcriteria.h"
#include "vkdbproductcontenttable.h"
#include "vkobjectdatabase.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

using VkTreeTableSupport::anyRow;
using VkTreeTableSupport::ascending;
using VkTreeTableSupport::ensureFetched;
using VkTreeTableSupport::onDatabase;
using VkTreeTableSupport::requireFindOrCreate;
using VkTreeTableSupport::storedCopy;

// The values behind one row: a field object per column, and one flag that is not a column.
struct VkDBContentTable::Data : public VkDBObjectBaseData
{
    // C++ initialises these members in the order they are declared below, whatever the order of
    // this list, so a new field belongs at the same place in both.
    Data()
        : VkDBObjectBaseData(13), originalFilename(this), originalPath(this), descriptionPtr(this),
          notesPtr(this), contentType(this), compatibilityBase(this), newContent(this), audience(this),
          hide(this), isVendor(this), poserType(this), vormaType(this), pathLookUp(this)
    {
    }

    fldOriginalFilename originalFilename;
    fldOriginalPath originalPath;
    fldDescriptionPtr descriptionPtr;
    fldNotesPtr notesPtr;
    fldContentType contentType;
    fldCompatibilityBase compatibilityBase;
    fldNewContent newContent;
    fldAudience audience;
    fldHide hide;
    fldIsVendor isVendor;
    fldPoserType poserType;
    fldVormaType vormaType;
    fldPathLookUp pathLookUp;
    // Lives in this object alone and is not stored, so a row read from the database starts with
    // false. createFromRelativePath sets it to whether the row was inserted, and setModifyCreated
    // forces it to true.
    bool createdByCreateFromPath = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentTable, true)

VkDBContentTable::VkDBContentTable(const VkDBContentTable* other) : VkDBContentTable()
{
    // A null source leaves a default row rather than failing.
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->originalFilename.value = other->d->originalFilename.value;
    d->originalPath.value = other->d->originalPath.value;
    d->contentType.value = other->d->contentType.value;
    d->newContent.value = other->d->newContent.value;
    d->audience.value = other->d->audience.value;
    d->hide.value = other->d->hide.value;
    d->isVendor.value = other->d->isVendor.value;
    d->poserType.value = other->d->poserType.value;
    d->vormaType.value = other->d->vormaType.value;
    // The copy is handed the very text row objects that the source links, while the compatibility
    // base below gets a new object made from the source's.
    setDescriptionPtr(other->getDescriptionPtr());
    setNotesPtr(other->getNotesPtr());
    if (const VkDBCompatibilityBaseTable* base = other->getCompatibilityBase())
        setCompatibilityBase(new VkDBCompatibilityBaseTable(base));
}

// Unique as a pair, not each alone: "x.cr2" may stand once in folder "a" and once in folder "b",
// but not twice in "a".
QVector<VkTableField*> VkDBContentTable::getMultiColumnUniques()
{
    return {&d->originalFilename, &d->originalPath};
}

// The same pair identifies an item when it is looked up, which is why unstoredItem and
// findExisting fill in both values before they ask the database.
QVector<VkTableField*> VkDBContentTable::findOrFetchKeys()
{
    return {&d->originalFilename, &d->originalPath};
}

// Makes createdByCreateFromPath() report true even for a row that was found rather than inserted.
// It changes nothing in the database.
void VkDBContentTable::setModifyCreated()
{
    d->createdByCreateFromPath = true;
}

QString VkDBContentTable::getOriginalFilename()
{
    return d->originalFilename.value;
}

void VkDBContentTable::setOriginalFilename(const QString& filename)
{
    VkTableAccess::setValue(this, d->originalFilename, filename);
}

QString VkDBContentTable::getOriginalPath()
{
    return d->originalPath.value;
}

void VkDBContentTable::setOriginalPath(const QString& path)
{
    VkTableAccess::setValue(this, d->originalPath, path);
}

// May be null, and the row may know no more than its id. getDescription() reads the row first, so
// use that for the text.
VkDBDescriptionTable* VkDBContentTable::getDescriptionPtr() const
{
    return d->descriptionPtr.value.data();
}

void VkDBContentTable::setDescriptionPtr(VkDBDescriptionTable* description)
{
    VkTableAccess::setLink(this, d->descriptionPtr, description);
}

// As with the description, null when nothing is linked and possibly not read yet. getNotes() does
// the reading.
VkDBNotesTable* VkDBContentTable::getNotesPtr() const
{
    return d->notesPtr.value.data();
}

void VkDBContentTable::setNotesPtr(VkDBNotesTable* notes)
{
    VkTableAccess::setLink(this, d->notesPtr, notes);
}

qint64 VkDBContentTable::getContentType() const
{
    return d->contentType.value;
}

void VkDBContentTable::setContentType(const qint64& typeID)
{
    VkTableAccess::setValue(this, d->contentType, typeID);
}

VkDBCompatibilityBaseTable* VkDBContentTable::getCompatibilityBase() const
{
    return d->compatibilityBase.value.data();
}

void VkDBContentTable::setCompatibilityBase(VkDBCompatibilityBaseTable* base)
{
    VkTableAccess::setLink(this, d->compatibilityBase, base);
}

bool VkDBContentTable::getNewContent() const
{
    return d->newContent.value;
}

// Enough for an item that is not stored yet. On a stored row update() puts the stored flag back,
// so a change that must last goes through markNew(), which also moves the counts.
void VkDBContentTable::setNewContent(const bool& newContent)
{
    VkTableAccess::setValue(this, d->newContent, newContent);
}

bool VkDBContentTable::getHide() const
{
    return d->hide.value;
}

void VkDBContentTable::setHide(const bool& hide)
{
    VkTableAccess::setValue(this, d->hide, hide);
}

bool VkDBContentTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBContentTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

int VkDBContentTable::getAudience() const
{
    return d->audience.value;
}

void VkDBContentTable::setAudience(const int& audience)
{
    VkTableAccess::setSmallValue(this, d->audience, audience);
}

int VkDBContentTable::getPoserType() const
{
    return d->poserType.value;
}

void VkDBContentTable::setPoserType(const int& poserType)
{
    VkTableAccess::setSmallValue(this, d->poserType, poserType);
}

int VkDBContentTable::getVormaType() const
{
    return d->vormaType.value;
}

void VkDBContentTable::setVormaType(const int& vormaType)
{
    VkTableAccess::setSmallValue(this, d->vormaType, vormaType);
}

// After createFromRelativePath: true when that call inserted the row, false when the item was
// there before.
bool VkDBContentTable::createdByCreateFromPath() const
{
    return d->createdByCreateFromPath;
}

// ---- File kinds ------------------------------------------------------------------

VkDBContentTable::PoserType VkDBContentTable::getPoserTypeForFile(const QString& filename)
{
    // Built once, on the first call. The keys are lower case and without a dot, so a lookup
    // depends on getFileExtension giving that form.
    static const QHash<QString, PoserType> kinds = {
        {QStringLiteral("pz3"), PoserScene},    {QStringLiteral("pzz"), PoserScene},
        {QStringLiteral("cr2"), PoserFigure},   {QStringLiteral("crz"), PoserFigure},
        {QStringLiteral("rob"), PoserFigure},   {QStringLiteral("pz2"), PoserPose},
        {QStringLiteral("p2z"), PoserPose},     {QStringLiteral("pp2"), PoserProp},
        {QStringLiteral("ppz"), PoserProp},     {QStringLiteral("hr2"), PoserHair},
        {QStringLiteral("hrz"), PoserHair},     {QStringLiteral("hd2"), PoserHand},
        {QStringLiteral("hdz"), PoserHand},     {QStringLiteral("fc2"), PoserFace},
        {QStringLiteral("fcz"), PoserFace},     {QStringLiteral("lt2"), PoserLight},
        {QStringLiteral("ltz"), PoserLight},    {QStringLiteral("cm2"), PoserCamera},
        {QStringLiteral("cmz"), PoserCamera},   {QStringLiteral("mc6"), PoserMaterial},
        {QStringLiteral("mcz"), PoserMaterial},
    };
    // Extensions that come in two spellings share a kind: "chair.pp2" and "chair.ppz" both give
    // PoserProp. A name not in the table, such as "readme.txt", gives PoserOther.
    return kinds.value(getFileExtension(filename), PoserOther);
}

// The native extensions are tested first and scripts after them, so "a.vxf" gives VormaNative
// without the script test being asked. What is neither gives VormaOther.
VkDBContentTable::VormaType VkDBContentTable::getVormaTypeForFile(const QString& filename)
{
    static const QSet<QString> native = {QStringLiteral("voka"), QStringLiteral("vxf"), QStringLiteral("vuf")};
    const QString extension = getFileExtension(filename);
    if (native.contains(extension))
        return VormaNative;
    return isScriptExtension(extension) ? VormaScript : VormaOther;
}

// ---- Shared helpers --------------------------------------------------------------

namespace
{
typedef VkCMSSharedPointer<VkDBContentTable> ContentPtr;

// The size of one read of the per-item clean-up.
const int cleanUpBatchSize = 5000;

// The text row an item links, read when it is stored; null when there is none or it
// cannot be read.
template <class TextRow>
TextRow* linkedText(TextRow* linked, IVkObjectDatabase* db)
{
    // ensureFetched is reached only for a row that onDatabase accepted for this database.
    if (!onDatabase(linked, db) || !ensureFetched(linked))
        return nullptr;
    return linked;
}

// Writes each item's last text into the row it links, or into a new row (the linked one when
// it was never stored) that is linked only once it is stored; in a few statements. The items
// that link a new row are added to `newlyLinked`, for the caller to write.
template <class TextRow, class Fill>
bool storeTexts(IVkObjectDatabase* db, const QList<VkContentFiles::ItemText>& texts,
                TextRow* (VkDBContentTable::*linkedRow)() const, Fill fill, void (VkDBContentTable::*link)(TextRow*),
                QList<VkDBContentTable*>* newlyLinked = nullptr)
{
    if (!db)
        return false;
    // Each item once, in the order it first appears, while `last` keeps its latest text. The texts
    // (A, "x"), (B, "y"), (A, "z") give the items A and B, and A is stored with "z". The pointers
    // in `last` point into `texts`, which must stay unchanged until the end.
    QList<VkDBContentTable*> items;
    QHash<VkDBContentTable*, const VkContentFiles::ItemText*> last;
    for (const VkContentFiles::ItemText& text : texts) {
        VkDBContentTable* item = text.item;
        // One item that is null, on another database or unreadable fails the whole call, before
        // any row is written.
        if (!item || !onDatabase(item, db) || !ensureFetched(item))
            return false;
        if (!last.contains(item))
            items << item;
        last.insert(item, &text);
    }
    // The rows the items link, read in one statement.
    QList<QVariant> linkedIDs;
    for (VkDBContentTable* item : items) {
        const TextRow* linked = (item->*linkedRow)();
        // A linked row with id 0 was never stored, so there is nothing to read. The second loop
        // inserts it instead.
        if (linked && linked->getRowID() != 0)
            linkedIDs << QVariant(qlonglong(linked->getRowID()));
    }
    // Keyed by row id, so that each item finds its row whatever order the select returns them in.
    QHash<qint64, VkDBObjectBasePtr> stored;
    // Without this test an empty list would go into the IN when every item is still without a
    // stored text.
    if (!linkedIDs.isEmpty()) {
        TextRow prototype;
        prototype.setDB(db);
        for (const VkDBObjectBasePtr& row :
             db->select(&prototype, VkDBCriteria().inStmt(prototype.getRowIDName(), linkedIDs), VkDBIndex(), -1, 0))
            stored.insert(row->getRowID(), row);
    }
    VkDBObjectList changed;
    VkDBObjectList added;
    QList<VkDBContentTable*> addedTo;
    for (VkDBContentTable* item : items) {
        // What the item links is known only once it is read.
        TextRow* linked = (item->*linkedRow)();
        if (linked && linked->getRowID() != 0) {
            TextRow* row = tableCast<TextRow>(stored.value(linked->getRowID()));
            // The item links an id that the select did not return. Both write calls come after
            // this loop, so the database is still unchanged here.
            if (!row)
                return false;
            fill(*row, *last.value(item));
            // Only a row that the fill left dirty is written, so items whose texts need no change
            // cost no update.
            if (row->getIsDirty())
                changed << VkDBObjectBasePtr(row);
            // The row as read and written takes the place of the link: the same row, so
            // the item stays unchanged, and what it holds in memory is what is stored.
            (item->*link)(row);
            continue;
        }
        // A linked row that was never stored is reused, so the item goes on with the object it
        // already holds.
        VkCMSSharedPointer<TextRow> row(linked ? linked : new TextRow);
        row->setDB(db);
        fill(*row.data(), *last.value(item));
        added << VkDBObjectBasePtr(row.data());
        // Runs parallel to `added`: entry i here is the item that links entry i there. The loop
        // after the insert relies on it, so append to both or to neither.
        addedTo << item;
    }
    // An empty list skips its statement. A failure returns before the new rows are linked, so no
    // item ends up pointing at a row that was not inserted.
    if ((!changed.isEmpty() && !db->updateAll(changed)) || (!added.isEmpty() && !db->insertAll(added, false)))
        return false;
    for (int i = 0; i < added.size(); ++i)
        (addedTo.at(i)->*link)(tableCast<TextRow>(added.at(i)));
    // A caller that passes no list has to write the new links by its own means, as the items
    // themselves are not written here.
    if (newlyLinked)
        *newlyLinked += addedTo;
    return true;
}

// One item's text, stored as storeTexts stores it; an item linked to a new row writes the link.
template <class TextRow, class Fill>
bool storeText(VkDBContentTable* item, const VkContentFiles::ItemText& text,
               TextRow* (VkDBContentTable::*linkedRow)() const, Fill fill, void (VkDBContentTable::*link)(TextRow*))
{
    // Stays empty when the item already had a stored text row: its link is the same as before, and
    // the item needs no write.
    QList<VkDBContentTable*> newlyLinked;
    if (!storeTexts(item->getDB(), {text}, linkedRow, fill, link, &newlyLinked))
        return false;
    // An item not yet stored writes the link when it is inserted.
    return newlyLinked.isEmpty() || item->getRowID() == 0 || item->update();
}

void fillDescription(VkDBDescriptionTable& row, const VkContentFiles::ItemText& text)
{
    row.setDescription(text.text);
    row.setIsVendor(text.isVendor);
}

// Notes take the text alone, so `isVendor` of an ItemText has no effect here, unlike for
// descriptions.
void fillNotes(VkDBNotesTable& row, const VkContentFiles::ItemText& text)
{
    row.setNotes(text.text);
}

// SELECT "column" FROM table WHERE condition. The result has exactly one column, which is what
// lets the callers put it inside an IN or NOT IN.
VkDBSelect columnOf(const IVkDBObject* table, const QString& column, const VkDBCriteria& condition)
{
    VkDBSelect select;
    select.resultOnlyCol(column);
    select.getSource().table(table);
    select.whereStmt(condition);
    return select;
}

bool hasNewContent(IVkObjectDatabase* db)
{
    // A blank row that serves for its table and column names only.
    VkDBContentTable content;
    const VkDBCriteria isNew = VkDBCriteria().equalVal(VkDBContentTable::fldNewContent::staticColumnName(), true);
    return anyRow(db, columnOf(&content, content.getRowIDName(), isNew));
}

// ---- Clean-up selects ------------------------------------------------------------------

// SELECT ... FROM "tblContent" LEFT OUTER JOIN "tblContentInstance" ON "tblContent"."RecID" =
// "tblContentInstance"."fldContent" WHERE "tblContentInstance"."RecID" IS NULL
VkDBSelect itemsWithoutFilesJoin(const VkDBContentTable& content)
{
    // An item with three files joins to three rows, which the WHERE drops. An item without files
    // joins to one row whose file columns are all NULL, and that row stays. No result column is
    // chosen here: itemsWithoutFiles adds the id, and cleanContentTable selects whole items.
    VkDBContentInstanceTable file;
    VkDBCriteria on;
    on.equalCol(content.getTableName(), content.getRowIDName(), file.getTableName(),
                VkDBContentInstanceTable::fldContent::staticColumnName());
    VkDBSelect select;
    select.getSource().table(&content).table(&file, VkDBSource::LeftOuterJoin).on(on);
    // Tests the id of the file row, which is not NULL in a stored file, so a NULL there can only
    // come from the outer join.
    select.whereStmt(VkDBCriteria().ISNULL(file.getTableName(), file.getRowIDName()));
    return select;
}

// "RecID" NOT IN (the non-null values of `column` of `table`). A NULL in the list would
// make NOT IN match nothing, and files without an item and items without notes are common.
VkDBCriteria notLinkedFrom(const IVkDBObject& row, const IVkDBObject& table, const QString& column)
{
    // With the values 3, 5 and NULL, the test for row 7 would be unknown instead of true. Filtered
    // down to 3 and 5 it is true, and row 7 is taken.
    const VkDBSelect linked = columnOf(&table, column, VkDBCriteria().ISNOTNULL(table.getTableName(), column));
    return VkDBCriteria().notInStmt(row.getRowIDName(), linked);
}

// Gives the same items in two ways: through the join where the database has outer joins, and by
// NOT IN otherwise. The result is a condition on the item's id, to which a caller can add terms.
VkDBCriteria itemsWithoutFiles(IVkObjectDatabase* db, const VkDBContentTable& content)
{
    if (db->hasExtenstion(IVkObjectDatabase::OuterJoinExtension)) {
        VkDBSelect ids = itemsWithoutFilesJoin(content);
        // Narrows the join to the item's id, as the IN below takes a single column.
        ids.resultCol(content.getTableName(), content.getRowIDName());
        return VkDBCriteria().inStmt(content.getRowIDName(), ids);
    }
    return notLinkedFrom(content, VkDBContentInstanceTable(), VkDBContentInstanceTable::fldContent::staticColumnName());
}

// Deletes the rows of a text table that no item links through `linkColumn`; best effort.
template <class TextRow>
void removeUnlinkedTexts(IVkObjectDatabase* db, const QString& linkColumn)
{
    TextRow texts;
    texts.setDB(db);
    const VkDBContentTable content;
    // Without outer joins the unlinked rows are found by NOT IN over the links that are not NULL.
    if (!db->hasExtenstion(IVkObjectDatabase::OuterJoinExtension)) {
        db->deleteByCriteria(&texts, notLinkedFrom(texts, content, linkColumn));
        return;
    }
    VkDBCriteria on;
    on.equalCol(texts.getTableName(), texts.getRowIDName(), content.getTableName(), linkColumn);
    VkDBSelect unlinked;
    unlinked.resultCol(texts.getTableName(), texts.getRowIDName());
    unlinked.getSource().table(&texts).table(&content, VkDBSource::LeftOuterJoin).on(on);
    unlinked.whereStmt(VkDBCriteria().ISNULL(content.getTableName(), content.getRowIDName()));
    // The delete works on the text table alone, so the join goes in as a list of ids.
    db->deleteByCriteria(&texts, VkDBCriteria().inStmt(texts.getRowIDName(), unlinked));
}

// Has to run after the items are deleted: only then do their texts count as unlinked. Nothing is
// returned, so a failed delete here does not reach the caller.
void removeOrphanedNotesAndDescriptions(IVkObjectDatabase* db)
{
    removeUnlinkedTexts<VkDBNotesTable>(db, VkDBContentTable::fldNotesPtr::staticColumnName());
    removeUnlinkedTexts<VkDBDescriptionTable>(db, VkDBContentTable::fldDescriptionPtr::staticColumnName());
}
} // namespace

// ---- Finding and creating --------------------------------------------------------

ContentPtr VkContentFiles::unstoredItem(const VkDBContentTable& prototype, IVkObjectDatabase* db,
                                        const QString& relativePath, bool newContent)
{
    // For "a/b/x.cr2" the file name is x.cr2, and the rest of the path gives the folder.
    // fetchByPath splits in the same way, so it finds what was stored through here.
    const QString path = VkDBObjectBase::normalizePath(relativePath, true);
    const QString filename = VkDBObjectBase::getShortFileName(path);
    // An item without a file name would stand for every folder.
    if (filename.isEmpty())
        return ContentPtr();
    ContentPtr item(static_cast<VkDBContentTable*>(prototype.createNew()));
    item->setDB(db);
    // Both kinds follow from the file name alone. The file itself is not opened.
    item->setPoserType(VkDBContentTable::getPoserTypeForFile(filename));
    item->setVormaType(VkDBContentTable::getVormaTypeForFile(filename));
    item->setOriginalFilename(filename);
    item->setOriginalPath(VkDBObjectBase::getFilePath(path));
    // The plain setter is enough, because the item has no row yet and its insert writes the flag.
    item->setNewContent(newContent);
    return item;
}

// Returns the stored item for the path, inserting it when there is none. The result is null
// without a database, for a path without a file name, or when the database call fails.
ContentPtr VkDBContentTable::createFromRelativePath(const QString& relativePath, bool newContent)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return ContentPtr();
    requireFindOrCreate(db);
    const ContentPtr item = VkContentFiles::unstoredItem(*this, db, relativePath, newContent);
    if (item.isNull())
        return ContentPtr();
    bool created = false;
    if (!db->fetchOrCreateByFindFields(item.data(), &created))
        return ContentPtr();
    // Lets the caller tell a new item from one that was already there, which the returned row
    // alone does not show.
    item->d->createdByCreateFromPath = created;
    return item;
}

ContentPtr VkDBContentTable::createFromPath(const QString& absolutePath, bool newContent)
{
    if (!getDB())
        return ContentPtr();
    const QString path = normalizePath(absolutePath, false);
    // A path with no relative form leaves this empty, and the item is then found or created under
    // its normalised full path.
    const QString relative = path.isEmpty() ? QString() : getRelativePath(path, true);
    return createFromRelativePath(relative.isEmpty() ? path : relative, newContent);
}

// A list of at most one item, since file name and folder together are unique. It is empty when
// nothing is found as well as without a database.
VkDBObjectList VkDBContentTable::fetchByPath(const QString& relativePath)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return VkDBObjectList();
    const QString path = normalizePath(relativePath, true);
    return findExisting(this, db, getShortFileName(path), getFilePath(path));
}

VkDBObjectList VkDBContentTable::findExisting(VkDBContentTable* prototype, IVkObjectDatabase* db,
                                              const QString& filename, const QString& path)
{
    if (!prototype || !db)
        return VkDBObjectList();
    requireFindOrCreate(db);
    // The search values go into a clone, so the prototype, which is the calling item itself in
    // fetchByPath, keeps its own name and folder.
    ContentPtr item(static_cast<VkDBContentTable*>(prototype->clone()));
    item->setDB(db);
    item->setOriginalFilename(filename);
    item->setOriginalPath(path);
    if (!db->fetchByFindFields(item.data()))
        return VkDBObjectList();
    return VkDBObjectList() << VkDBObjectBasePtr(item.data());
}

// ---- New flag --------------------------------------------------------------------

bool VkDBContentTable::markNew(bool newContent)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return false;
    if (getRowID() == 0) {
        // Nothing links an item that is not stored: its insert writes the flag.
        setNewContent(newContent);
        return true;
    }
    // The flag, its categories' counts and the marks of its files with their folders' counts
    // land together or not at all: a host cut off in between must not leave the item seen and
    // its files new. Decided from the item as stored: this row may be a copy read before the
    // item was marked, which would count its categories twice or never.
    const bool flagged = db->runAtomically([&] {
        const ContentPtr stored = storedCopy(this, db);
        if (stored.isNull())
            return false;
        // The stored row is already as asked, so no count moves: marking an item twice counts it
        // once. The object's own flag is still set at the end.
        if (stored->d->newContent.value == newContent)
            return true;
        // The counts move before the flag is written. If one category fails, markCategoriesAddNew
        // has taken back those before it, and nothing else has changed yet.
        if (!markCategoriesAddNew(newContent))
            return false;
        const QString value = newContent ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // Writes the one column directly. update() would not do, because it keeps the flag that is
        // stored.
        if (!db->updateByCriteria(d->newContent.columnName(), value, this,
                                  VkDBCriteria().equalVal(getRowIDName(), qlonglong(getRowID())))) {
            // Only a database without transactions keeps the counts already moved.
            markCategoriesAddNew(!newContent);
            return false;
        }
        // Each file counts itself into its folders with its own flag, decided from the file
        // as stored.
        for (const VkDBObjectBasePtr& row : getPhysicalFiles()) {
            VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row);
            if (file && !file->markAddNew(newContent))
                return false;
        }
        return true;
    });
    if (!flagged)
        return false;
    // Set only after the transaction succeeded, so a failed call leaves the object with the flag
    // it had.
    setNewContent(newContent);
    return true;
}

// Asks the database that getObjectDatabase() returns, not the one this row was read from.
bool VkDBContentTable::dbHasNewContent() const
{
    return hasNewContent(getObjectDatabase());
}

// The first function takes over the flag of the stored row, the second does the ordinary write. A
// copy read before the item was marked therefore cannot write its old flag back and part it from
// the counts.
bool VkDBContentTable::update()
{
    return VkTreeTableSupport::updateKeepingStored<VkDBContentTable>(
        this, [this](const VkDBContentTable& stored) { d->newContent.value = stored.d->newContent.value; },
        [this] { return VkDBObjectBase::update(); });
}

// Names the same column that update() keeps. If one of the two changes, the other has to follow.
VkDerivedColumns VkDBContentTable::derivedColumns() const
{
    VkDerivedColumns derived;
    derived.kept = {&d->newContent};
    return derived;
}

// ---- Removal ---------------------------------------------------------------------

bool VkDBContentTable::removeObj()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return false;
    // Remembered because the steps below change this object, and a failed removal has to give it
    // back its id and flag.
    const qint64 rowID = getRowID();
    bool wasNew = false;
    // The counts, the unassigned categories the item leaves (and prunes) and the delete land
    // together: a delete that fails must not leave the item without its links. The item is
    // read in the transaction, so that a copy read earlier counts out what is stored.
    const bool removed = db->runAtomically([&] {
        if (!fetch())
            return false;
        wasNew = d->newContent.value;
        // Counted out while the item still has its category links and files: markNew finds through
        // them which counts to lower, and after the delete it could no longer do so.
        if (wasNew && !markNew(false))
            return false;
        leaveUnassignedCategories();
        return VkDBObjectBase::removeObj();
    });
    // The object is put back to match the row, which is still stored, so the caller can go on
    // using it or try again.
    if (!removed) {
        setRowID(rowID);
        d->newContent.value = wasNew;
        return false;
    }
    // The texts go after the item, when it no longer links them. Their results are ignored: a row
    // left behind is unlinked, and cleanContentTable removes such rows.
    if (VkDBNotesTable* notes = onDatabase(getNotesPtr(), db))
        notes->removeObj();
    if (VkDBDescriptionTable* description = onDatabase(getDescriptionPtr(), db))
        description->removeObj();
    return true;
}

// ---- Merging ---------------------------------------------------------------------

bool VkDBContentTable::mergeContent(VkDBContentTable* other)
{
    IVkObjectDatabase* db = getDB();
    // Merging a row into itself would hand the caller this very item to remove.
    if (!db || !other || getRowID() == 0 || other->getRowID() == 0 || other->getRowID() == getRowID())
        return false;
    // Both rows are read in full before any value is taken over. A row that knows only its id
    // would otherwise hand over default values.
    if (!ensureFetched(this) || !ensureFetched(other))
        return false;

    // File name and folder are not taken over: this item keeps its identity and receives the
    // other's properties.
    setContentType(other->getContentType());
    setCompatibilityBase(other->getCompatibilityBase());
    setPoserType(other->getPoserType());
    setVormaType(other->getVormaType());
    setAudience(other->getAudience());
    setHide(other->getHide());
    setIsVendor(other->getIsVendor());
    if (!update())
        return false;

    // Only a text the other item has replaces this item's; no empty row is made.
    const QString notes = other->getNotes();
    if (!notes.isEmpty() && !setNotes(notes))
        return false;
    const QString description = other->getDescription();
    // Stored with the vendor flag off, whatever flag the other item's description row has.
    if (!description.isEmpty() && !setDescription(description, false))
        return false;

    // Comes after update(), which leaves the new flag alone, and before the other's files and
    // links move over, so that it touches only the files and categories this item already has.
    if (!markNew(other->getNewContent()))
        return false;
    for (const VkDBObjectBasePtr& row : other->getPhysicalFiles()) {
        VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row);
        if (!file)
            continue;
        // A copy that knows only the id: the file row may outlive this object.
        file->setContent(VkLinkRows::idOnlyCopy(this));
        if (!file->update())
            return false;
    }
    // The links move last. `other` itself stays stored, and removing it is left to the caller.
    return VkContentRelations::mergeAllLinks(other, this);
}

// ---- Clean-up --------------------------------------------------------------------

bool VkDBContentTable::cleanContentTable()
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return false;
    VkDBContentTable prototype;
    prototype.setDB(db);

    // Both questions must be answered with no. A new item is part of counts, and an unassigned
    // category may have to be pruned, which a plain delete statement does not do.
    if (!hasNewContent(db) && !VkDBCategoriesTable::dbHasUnassignedCategories(db)) {
        // Nothing to count down or prune: one statement removes them all. An item another
        // host marks new meanwhile carries counts, which only a removal of its own takes
        // along: the statement leaves it for the next clean-up.
        VkDBCriteria notNew = itemsWithoutFiles(db, prototype);
        // Keeps the statement to items whose stored flag is off at the moment it runs, not at the
        // moment of the check above.
        notNew.AND().equalVal(fldNewContent::staticColumnName(), false);
        if (!db->deleteByCriteria(&prototype, notNew))
            return false;
        removeOrphanedNotesAndDescriptions(db);
        return true;
    }

    const bool outerJoin = db->hasExtenstion(IVkObjectDatabase::OuterJoinExtension);
    VkDBSelect batchSelect = itemsWithoutFilesJoin(prototype);
    // The offset stays 0 in every round: the items of one batch are deleted before the next read,
    // so the remaining ones move up to the front.
    batchSelect.limit(cleanUpBatchSize, 0);
    const VkDBCriteria withoutFiles = outerJoin ? VkDBCriteria() : itemsWithoutFiles(db, prototype);

    // Spans all batches and the removal of unlinked texts. It takes effect with the commit() at
    // the end.
    VkTransactionHelper transaction(db->getQuery());
    bool allRemoved = true;
    // With 12000 items the reads give 5000, 5000 and 2000, and the short batch ends the loop. With
    // exactly 10000 a third read comes back empty and ends it.
    for (;;) {
        const VkDBObjectList batch = outerJoin ? db->select(&prototype, batchSelect, true)
                                               : db->select(&prototype, withoutFiles, VkDBIndex(), cleanUpBatchSize, 0);
        for (const VkDBObjectBasePtr& row : batch)
            allRemoved = row->removeObj() && allRemoved;
        // A removal that failed would come back in the next read.
        if (!allRemoved || batch.size() < cleanUpBatchSize)
            break;
    }
    removeOrphanedNotesAndDescriptions(db);
    // commit() is evaluated first, so the removals that succeeded are kept even when another
    // failed. The result is then false all the same.
    return transaction.commit() && allRemoved;
}

// ---- Items with user data ----------------------------------------------------------

VkDBObjectList VkDBContentTable::getContentWithUserData()
{
    IVkObjectDatabase* db = getObjectDatabase();
    if (!db)
        return VkDBObjectList();
    VkDBContentTable prototype;
    prototype.setDB(db);
    const VkDBContentKeywordTable keywordLink;
    const VkDBCategoriesContentTable categoryLink;
    // Both link tables name their vendor flag alike.
    const VkDBCriteria userLink
        = VkDBCriteria().equalVal(VkDBContentKeywordTable::fldIsVendor::staticColumnName(), false);
    VkDBCriteria condition;
    // Any one of three things is enough: linked notes, a keyword link without the vendor flag, or
    // a category link without it. An item whose notes link is 0 or NULL does not pass the first
    // test.
    condition.greaterThanVal(fldNotesPtr::staticColumnName(), 0)
        .OR()
        .inStmt(prototype.getRowIDName(),
                columnOf(&keywordLink, VkDBContentKeywordTable::fldContent::staticColumnName(), userLink))
        .OR()
        .inStmt(prototype.getRowIDName(),
                columnOf(&categoryLink, VkDBCategoriesContentTable::fldContent::staticColumnName(), userLink));
    // Sorted by folder first and by file name within it.
    const VkDBIndex order
        = ascending(QString(), {fldOriginalPath::staticColumnName(), fldOriginalFilename::staticColumnName()});
    return db->select(&prototype, condition, order, -1, 0);
}

// ---- Description and notes ---------------------------------------------------------

bool VkDBContentTable::setDescription(const QString& description, bool isVendor)
{
    // When the item had no stored description row, one is inserted and, for a stored item, the
    // item is written too so that the link lasts.
    return storeText(this, {this, description, isVendor}, &VkDBContentTable::getDescriptionPtr, fillDescription,
                     &VkDBContentTable::setDescriptionPtr);
}

bool VkDBContentTable::setNotes(const QString& notes)
{
    // The false only fills the vendor field of the ItemText, which fillNotes does not read.
    return storeText(this, {this, notes, false}, &VkDBContentTable::getNotesPtr, fillNotes,
                     &VkDBContentTable::setNotesPtr);
}

// Writes the text rows only. An item that had no stored description row now links a new one in
// memory, and the link reaches the database when the caller writes the item.
bool VkContentFiles::storeDescriptions(IVkObjectDatabase* db, const QList<ItemText>& texts)
{
    return storeTexts(db, texts, &VkDBContentTable::getDescriptionPtr, fillDescription,
                      &VkDBContentTable::setDescriptionPtr);
}

// As with descriptions, the items themselves are not written, so new links are left to the caller.
bool VkContentFiles::storeNotes(IVkObjectDatabase* db, const QList<ItemText>& texts)
{
    return storeTexts(db, texts, &VkDBContentTable::getNotesPtr, fillNotes, &VkDBContentTable::setNotesPtr);
}

// The item is read first, because its link is known only then. An empty result can mean no
// description, an empty one or a failed read.
QString VkDBContentTable::getDescription()
{
    if (!ensureFetched(this))
        return QString();
    VkDBDescriptionTable* row = linkedText(getDescriptionPtr(), getDB());
    return row ? row->getDescription() : QString();
}

// Empty also when the row cannot be read. mergeContent takes an empty result as nothing to
// replace.
QString VkDBContentTable::getNotes()
{
    if (!ensureFetched(this))
        return QString();
    VkDBNotesTable* row = linkedText(getNotesPtr(), getDB());
    return row ? row->getNotes() : QString();
}

// ---- Files of selected items ---------------------------------------------------------

VkDBObjectList VkDBContentTable::searchForInstances(const VkDBSelect& select, IVkObjectDatabase* db,
                                                    const QString& column)
{
    if (!db)
        return VkDBObjectList();
    VkDBContentInstanceTable file;
    file.setDB(db);
    const VkDBIndex order
        = ascending(file.getTableName(), {VkDBContentInstanceTable::fldFilename::staticColumnName()});
    // The rows returned are files, but the condition names this table: it tests `column` of the
    // item each file refers to, which is why the select has to bring in the references.
    return db->selectWithReferences(&file, VkDBCriteria().inStmt(getTableName(), column, select), order, -1, 0);
}

// Matches on the item's row id, so the select has to give one column of such ids.
VkDBObjectList VkDBContentTable::searchForInstances(const VkDBSelect& select, IVkObjectDatabase* db)
{
    return searchForInstances(select, db, getRowIDName());
}

// ---- Category counts and the unassigned subtree ----------------------------------------

bool VkDBContentTable::markCategoriesAddNew(bool add)
{
    // The categories already counted, kept so that they can be taken back when a later one fails.
    QList<VkCMSSharedPointer<VkDBCategoriesTable>> counted;
    for (const VkDBObjectBasePtr& row : getCategories()) {
        const VkCMSSharedPointer<VkDBCategoriesTable> category(tableCast<VkDBCategoriesTable>(row));
        if (category.isNull())
            continue;
        // If the third of three categories fails, the first two get the opposite call and the
        // result is false. The undo matters where no transaction takes the counts back.
        if (!category->markAddNew(add)) {
            for (const VkCMSSharedPointer<VkDBCategoriesTable>& done : counted)
                done->markAddNew(!add);
            return false;
        }
        counted << category;
    }
    return true;
}

// Takes the item out of its unassigned categories only. Has to run while the item is still stored,
// as removeObj() does it, because the categories are looked up through the item.
void VkDBContentTable::leaveUnassignedCategories()
{
    for (const VkDBObjectBasePtr& row : getUnassignedCategories()) {
        if (VkDBCategoriesTable* category = tableCast<VkDBCategoriesTable>(row))
            category->removeContent(this);
    }
}
