#include "vkdbobjectbase.h"

#include "vkcmsconnectormgr.h"
#include "vkobjectdatabase.h"
#include "vktablefield.h"


VkCMSRefCountedItem::~VkCMSRefCountedItem() = default;
IVkFieldHolder::~IVkFieldHolder() = default;
IVkDBObject::~IVkDBObject() = default;

// The static makes the registration run once, on the first call. Qt needs a type registered by
// name before it can pass it through queued signal connections.
int vkDBObjectBasePtrMetaTypeId()
{
    static const int id = qRegisterMetaType<VkDBObjectBasePtr>("VkDBObjectBasePtr");
    return id;
}

// The first entry wins among those of equal length, and an empty list gives a null string.
QString shortestString(const QStringList& list)
{
    QString shortest;
    for (int i = 0; i < list.size(); ++i) {
        // The test for i == 0 is needed because the initial empty string has length 0 and nothing
        // could be shorter.
        if (i == 0 || list.at(i).size() < shortest.size())
            shortest = list.at(i);
    }
    return shortest;
}

// ---- VkDBObjectBaseData ---------------------------------------------------------

VkDBObjectBaseData::VkDBObjectBaseData(int columnCount)
    : rowID(0), dirty(true), fetched(false), inRowBlock(false),
      db(vkCMSConnectorMgr ? vkCMSConnectorMgr->getObjectDatabase() : nullptr)
{
    columns.reserve(columnCount);
}

VkDBObjectBaseData::~VkDBObjectBaseData() = default;

// Only the pointer is stored, and the order of the calls determines the index that getColumn and
// findColumn use.
void VkDBObjectBaseData::addField(VkTableField* field)
{
    columns.append(field);
}

// ---- VkDBObjectBase: identity and state -----------------------------------------

VkDBObjectBase::VkDBObjectBase(VkDBObjectBaseData* data) : m_data(data) {}

VkDBObjectBase::~VkDBObjectBase()
{
    if (m_data->inRowBlock)
        m_data->~VkDBObjectBaseData();
    else
        delete m_data;
}

int VkDBObjectBase::type() const
{
    return 1;
}

IVkObjectDatabase* VkDBObjectBase::getDB() const
{
    return m_data->db;
}

IVkDBObject* VkDBObjectBase::toIVkDBObject()
{
    return this;
}

// Valid only for an object created with new that no smart pointer owns, and the object must not be
// touched afterwards.
void VkDBObjectBase::deleteSelf()
{
    delete this;
}

IVkDBObject* VkDBObjectBase::cloneSelf() const
{
    return clone();
}

// Made for each call: the hot paths go by getColumn instead.
QVector<VkTableField*> VkDBObjectBase::getColumnInfo() const
{
    return QVector<VkTableField*>(m_data->columns.cbegin(), m_data->columns.cend());
}

qint64 VkDBObjectBase::getRowID() const
{
    return m_data->rowID;
}

// A different id means the values held here no longer belong to the row it names, so the object
// becomes dirty and not fetched. Setting the same id again changes nothing.
void VkDBObjectBase::setRowID(const qint64& rowID)
{
    if (rowID != m_data->rowID) {
        m_data->dirty = true;
        m_data->fetched = false;
    }
    m_data->rowID = rowID;
}

QString VkDBObjectBase::getRowIDName() const
{
    static const QString name = QStringLiteral("RecID");
    return name;
}

// The insert and update functions call this after the database has reported success, so a failed
// write leaves the object dirty.
void VkDBObjectBase::setToStateUnChanged()
{
    m_data->dirty = false;
    m_data->fetched = true;
}

// The default has nothing to insert and reports that as success, as cleanUpTable does for cleaning
// up.
bool VkDBObjectBase::insertDefaultData(IVkObjectDatabase*) const
{
    return true;
}

bool VkDBObjectBase::cleanUpTable(IVkObjectDatabase*) const
{
    return true;
}

VkTableField* VkDBObjectBase::parentField() const
{
    return nullptr;
}

VkTableField* VkDBObjectBase::pathRootOnlyField() const
{
    return nullptr;
}

int VkDBObjectBase::sequenceStart() const
{
    return 1;
}

// Follows type() unless a table defines an id of its own.
int VkDBObjectBase::tableID() const
{
    return type();
}

VkTableField* VkDBObjectBase::listVariantField() const
{
    return nullptr;
}

VkDerivedColumns VkDBObjectBase::derivedColumns() const
{
    return VkDerivedColumns();
}

void VkDBObjectBase::setModifyCreated() {}

void VkDBObjectBase::setDB(IVkObjectDatabase* db)
{
    m_data->db = db;
}

VkDBObjectBase* VkDBObjectBase::toDBObjectBase()
{
    return this;
}

const VkDBObjectBase* VkDBObjectBase::toDBObjectBase() const
{
    return this;
}

void VkDBObjectBase::markChanged()
{
    m_data->dirty = true;
}

bool VkDBObjectBase::getIsDirty() const
{
    return m_data->dirty;
}

bool VkDBObjectBase::getWasFetched() const
{
    return m_data->fetched;
}

// Carries over the row id and the database but not the column values. The id is written directly
// rather than through setRowID, so the flags stay as createNew left them.
VkDBObjectBase* VkDBObjectBase::clone() const
{
    VkDBObjectBase* copy = createNew();
    copy->m_data->rowID = m_data->rowID;
    copy->m_data->db = m_data->db;
    return copy;
}

// A class name of "VkDBKeywordTable" gives "tblKeyword". Both parts are removed wherever they
// occur in the name, not only at its ends.
QString VkDBObjectBase::getTableNameHelper() const
{
    QString name = className();
    name.remove(QStringLiteral("VkDB"));
    name.remove(QStringLiteral("Table"));
    return QStringLiteral("tbl") + name;
}

// ---- Columns ---------------------------------------------------------------------

VkTableField* VkDBObjectBase::getColumn(int index) const
{
    return index >= 0 && index < m_data->columns.size() ? m_data->columns.at(index) : nullptr;
}

// An index out of range gives an invalid QVariant instead of an error.
QVariant VkDBObjectBase::getFieldValue(int index) const
{
    VkTableField* column = getColumn(index);
    return column ? column->toVariant() : QVariant();
}

namespace
{
// The index is written only on a match, so after a null result the caller's variable still has its
// earlier value.
template <class Matches>
VkTableField* findFirstColumn(const QVector<VkTableField*>& columns, int* index, Matches matches)
{
    for (int i = 0; i < columns.size(); ++i) {
        if (matches(columns.at(i))) {
            if (index)
                *index = i;
            return columns.at(i);
        }
    }
    return nullptr;
}

bool getsIndex(const VkTableField* column)
{
    // A column that links to something is indexed whatever its flags say.
    if (!column->linkName().isEmpty())
        return true;
    const int flags = column->columnFlags();
    const bool indexed = flags & (VkTableField::FieldIndexed | 8);
    // Unique columns are left out because SQLite backs a unique constraint with an index of its
    // own, and a second one would only slow down writes.
    return !column->isComputed() && indexed && !(flags & VkTableField::FieldUnique);
}
} // namespace

// The comparison is case sensitive, so the name must be spelled as the column has it.
VkTableField* VkDBObjectBase::findColumn(const QString& column, int* index) const
{
    return findFirstColumn(getColumnInfo(), index,
                           [&](const VkTableField* field) { return field->columnName() == column; });
}

VkTableField* VkDBObjectBase::findLinkColumn(const QString& table, int* index) const
{
    // Only object links name a table; the empty name of every other column never matches.
    return findFirstColumn(getColumnInfo(), index, [&](const VkTableField* field) {
        return field->isObjectLink() && field->linkedTableName() == table;
    });
}

// Makes one single-column index for each column that qualifies. SQLite index names are shared by
// the whole database, and the class name in front keeps equal column names of different tables
// apart.
QList<VkDBIndex> VkDBObjectBase::getIndexes()
{
    QList<VkDBIndex> indexes;
    for (const VkTableField* column : getColumnInfo()) {
        if (!getsIndex(column))
            continue;
        VkDBIndex index;
        index.name = className() + QStringLiteral("_on_") + column->columnName();
        index.parts.append(VkDBIndexPart(column->columnName(), false));
        indexes.append(index);
    }
    return indexes;
}

// ---- Row operations --------------------------------------------------------------

bool VkDBObjectBase::fetch()
{
    return m_data->db && m_data->db->fetch(this);
}

// Accepts only a record without an id. One that already has an id belongs to update() or
// insertDirect().
bool VkDBObjectBase::insert()
{
    if (!m_data->db || m_data->rowID != 0)
        return false;
    const bool stored = m_data->db->insert(this);
    if (stored)
        setToStateUnChanged();
    return stored;
}

// The counterpart of insert(): the caller has chosen the id, so 0 is refused.
bool VkDBObjectBase::insertDirect()
{
    if (!m_data->db || m_data->rowID == 0)
        return false;
    const bool stored = m_data->db->insertDirect(this);
    if (stored)
        setToStateUnChanged();
    return stored;
}

bool VkDBObjectBase::update()
{
    if (!m_data->db || m_data->rowID == 0)
        return false;
    const bool stored = m_data->db->update(this);
    if (stored)
        setToStateUnChanged();
    return stored;
}

// Row id and flags are not changed here after the deletion.
bool VkDBObjectBase::removeObj()
{
    if (!m_data->db || m_data->rowID == 0)
        return false;
    return m_data->db->deleteObject(this);
}

namespace
{
// Without the bulk feature: one row at a time under a transaction guard, stopping at
// the first failure (the guard then rolls back). A null row in the list is a failure,
// as it is for the bulk writes.
template <class WriteRow>
bool writeRowByRow(IVkObjectDatabase* db, const VkDBObjectList& rows, WriteRow writeRow)
{
    VkTransactionHelper transaction(db->getQuery());
    for (const VkDBObjectBasePtr& row : rows) {
        if (row.isNull() || !writeRow(row.data()))
            return false;
    }
    // An empty list gets here without any write and returns the result of the commit.
    return transaction.commit();
}
} // namespace

// The transaction is opened on this object's database, but in the fallback each row updates
// through its own. All rows must therefore belong to the same database for a rollback to cover
// them.
bool VkDBObjectBase::updateList(const VkDBObjectList& rows)
{
    IVkObjectDatabase* db = m_data->db;
    if (!db)
        return false;
    if (db->hasExtenstion(IVkObjectDatabase::BulkWriteExtension))
        return db->updateAll(rows);
    return writeRowByRow(db, rows, [](VkDBObjectBase* row) { return row->update(); });
}

// With direct set each row needs an id, otherwise each must have none, so in the fallback a list
// that mixes the two fails.
bool VkDBObjectBase::insertList(const VkDBObjectList& rows, bool direct)
{
    IVkObjectDatabase* db = m_data->db;
    if (!db)
        return false;
    if (db->hasExtenstion(IVkObjectDatabase::BulkWriteExtension))
        return db->insertAll(rows, direct);
    return writeRowByRow(db, rows, [direct](VkDBObjectBase* row) {
        return direct ? row->insertDirect() : row->insert();
    });
}

// ---- Path helpers ----------------------------------------------------------------

QString VkDBObjectBase::normalizePath(const QString& path, bool removeLeadingSlash)
{
    // Collapsed by hand, not by a regular expression: the expression engine refuses text
    // with a lone surrogate, which a host can hand over, and would leave the runs in place.
    QString normal;
    // Every backslash becomes "/" and runs collapse to one, since a "/" is added only if the
    // result does not end in one. "\a//b\" becomes "/a/b/", then "a/b" with the leading slash
    // removed or "/a/b" without.
    normal.reserve(path.size());
    for (QChar c : path) {
        if (c == QLatin1Char('\\'))
            c = QLatin1Char('/');
        if (c != QLatin1Char('/') || !normal.endsWith(QLatin1Char('/')))
            normal += c;
    }
    if (removeLeadingSlash && normal.startsWith(QLatin1Char('/')))
        normal.remove(0, 1);
    // A path of nothing but slashes has collapsed to a single "/" by now and ends up empty here.
    if (normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    // Trimming last is how paths have always been normalised: a slash hidden behind
    // white space survives.
    return normal.trimmed();
}

namespace
{
// Position of the last "/", or of the last backslash when there is no "/"; -1 for none.
int lastSeparator(const QString& path)
{
    // In "a/b\c" the "/" at position 1 counts, and the later backslash is taken as part of the
    // name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? slash : path.lastIndexOf(QLatin1Char('\\'));
}
} // namespace

// "a/b.txt" gives "a", and a path without a separator gives a null string.
QString VkDBObjectBase::getFilePath(const QString& path)
{
    const int separator = lastSeparator(path);
    return separator >= 0 ? path.left(separator) : QString();
}

// Without a separator the position is -1, so mid(0) returns the whole path.
QString VkDBObjectBase::getShortFileName(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString VkDBObjectBase::getFileExtension(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Raising -1 to 0 matters when there is neither separator nor dot: -1 >= -1 would hold and the
    // whole path would be returned as the extension. In "a.b/c" the dot at 1 lies before the
    // separator at 3, so there is no extension.
    const int separator = qMax(lastSeparator(path), 0);
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= separator ? path.mid(dot + 1).toLower() : QString();
}

// Only the last extension is removed: "a/b.tar.gz" gives "b.tar". Names that begin with a dot give
// a null string.
QString VkDBObjectBase::getBaseFileName(const QString& path)
{
    const QString shortName = getShortFileName(path);
    if (shortName.isEmpty() || shortName.startsWith(QLatin1Char('.')))
        return QString();
    const int dot = shortName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? shortName : shortName.left(dot);
}

// Expects the extension without its dot, as getFileExtension returns it, in upper or lower case.
bool VkDBObjectBase::isScriptExtension(const QString& extension)
{
    static const QStringList scriptExtensions = {QStringLiteral("vxb"), QStringLiteral("vxe"),
                                                 QStringLiteral("vxa"), QStringLiteral("vx")};
    return scriptExtensions.contains(extension.toLower());
}

// Several relative paths can fit one absolute path, and the shortest is taken. The result is empty
// if there are none.
QString VkDBObjectBase::getRelativePath(const QString& absolutePath, bool useImportFolders)
{
    return shortestString(getRelativePaths(absolutePath, useImportFolders));
}

QVariant VkDBObjectBase::getCategoriesID()
{
    return QStringLiteral("Categories");
}

// ---- Forwarders to the connector manager -----------------------------------------

void VkDBObjectBase::log(const QString& message)
{
    // The global pointer is read once into a local, so the test and the call use the same value.
    // The forwarders below do likewise.
    if (VkCMSConnectorMgr* mgr = vkCMSConnectorMgr)
        mgr->log(message);
}

IVkObjectDatabase* VkDBObjectBase::getObjectDatabase()
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getObjectDatabase() : nullptr;
}

QString VkDBObjectBase::getAbsolutePath(const QString& relativePath, bool useImportFolders,
                                        const QString& perferredPath)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getAbsolutePath(relativePath, useImportFolders, perferredPath) : QString();
}

QStringList VkDBObjectBase::getRelativePaths(const QString& absolutePath, bool useImportFolders)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getRelativePaths(absolutePath, useImportFolders) : QStringList();
}

QStringList VkDBObjectBase::getTypes()
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getTypes() : QStringList();
}

// Without a manager the result is 0, the id that a record not yet stored has, so callers can treat
// it as no row.
qint64 VkDBObjectBase::findTypeID(const QString& type, bool create, bool defaultLoad)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->findTypeID(type, create, defaultLoad) : 0;
}

qint64 VkDBObjectBase::findBasePathID(const QString& basePath, bool create)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->findBasePathID(basePath, create) : 0;
}

QString VkDBObjectBase::getBasePath(qint64 id)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getBasePath(id) : QString();
}

QString VkDBObjectBase::getStoreUrl(const QString& storeID)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getStoreUrl(storeID) : QString();
}

QString VkDBObjectBase::getStoreToken(const QString& storeID)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    return mgr ? mgr->getStoreToken(storeID) : QString();
}

void VkDBObjectBase::emitCategoryChanged(QList<QVariant> idPath)
{
    if (VkCMSConnectorMgr* mgr = vkCMSConnectorMgr)
        mgr->emitCategoryChanged(idPath);
}
