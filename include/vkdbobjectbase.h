#ifndef VKDBOBJECTBASE_H
#define VKDBOBJECTBASE_H

#include "vkcmsexport.h"
#include "vkcmsrefcounteditem.h"
#include "vkdbselect.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <new>

class IVkObjectDatabase;
class VkDBCriteria;
class VkDBObjectBase;
struct VkTableField;

// A column registers itself with the record of the row being built.
struct VK_CMS_EXPORT IVkFieldHolder
{
    virtual ~IVkFieldHolder();
    virtual void addField(VkTableField* field) = 0;
};

// The persistent-object interface: how a database reads and writes a row without
// knowing its class.
class VK_CMS_EXPORT IVkDBObject
{
public:
    typedef qint64 RowIDType;

    IVkDBObject() = default;
    IVkDBObject(const IVkDBObject&) = default;
    IVkDBObject& operator=(const IVkDBObject&) = default;

    virtual ~IVkDBObject();
    virtual void deleteSelf() = 0;
    virtual IVkDBObject* cloneSelf() const = 0;
    virtual QString getTableName() const = 0;
    virtual QVector<VkTableField*> getColumnInfo() const = 0;
    virtual qint64 getRowID() const = 0;
    virtual void setRowID(const qint64& rowID) = 0;
    virtual QString getRowIDName() const = 0;
    virtual void setToStateUnChanged() = 0;
    virtual bool insertDefaultData(IVkObjectDatabase* db) const = 0;
    virtual bool cleanUpTable(IVkObjectDatabase* db) const = 0;
    virtual QVector<VkTableField*> getMultiColumnUniques() = 0;
    virtual QList<VkDBIndex> getIndexes() = 0;
    virtual QVector<VkTableField*> findOrFetchKeys() = 0;
    virtual VkTableField* parentField() const = 0;
    virtual VkTableField* pathRootOnlyField() const = 0;
    virtual int sequenceStart() const = 0;
    virtual int tableID() const = 0;
    virtual VkTableField* listVariantField() const = 0;
    virtual void setModifyCreated() = 0;
    virtual void setDB(IVkObjectDatabase* db) = 0;
    virtual VkDBObjectBase* toDBObjectBase() = 0;
    virtual const VkDBObjectBase* toDBObjectBase() const = 0;
};

// The per-row state: identity, flags, the columns in registration order and the
// database the row talks to. Table classes derive their own record from it.
struct VK_CMS_EXPORT VkDBObjectBaseData : public IVkFieldHolder
{
    // Takes the database of the connector manager, when one exists.
    explicit VkDBObjectBaseData(int columnCount);
    ~VkDBObjectBaseData() override;
    void addField(VkTableField* field) override;

    qint64 rowID;
    bool dirty;
    bool fetched;
    // Set where the record shares its row's block (VkTableAccess::newRowWithRecord): the
    // row then destroys it in place rather than deleting it.
    bool inRowBlock;
    // Inside the record up to that many columns (every table has fewer), so that a row a
    // select reads costs no allocation of its own for them.
    QVarLengthArray<VkTableField*, 16> columns;
    IVkObjectDatabase* db;

    VkDBObjectBaseData(const VkDBObjectBaseData&) = delete;
    VkDBObjectBaseData& operator=(const VkDBObjectBaseData&) = delete;
};

// The columns of a table that follow from other rows, which only the table's own operations
// write: the counts of new content below a row, a new flag, a row's place in the tree. The
// writes of many whole rows (updateAll, insertAll) keep them as the stored rows have them, so
// that a copy a host read earlier never writes them back.
struct VK_CMS_EXPORT VkDerivedColumns
{
    // Left as stored by an update of many rows, which answers their stored values.
    QVector<VkTableField*> kept;
    // Of those, the counts of other rows: nothing counts into a row before it is stored, so an
    // insert of many rows stores 0.
    QVector<VkTableField*> counts;
    // A kept flag that counts into the row a link names and its ancestors (a new file into
    // its folders): an update of many rows refuses to change the link while the flag is set,
    // since moving the count along is the work of the row's own update.
    VkTableField* countingFlag = nullptr;
    VkTableField* countingLink = nullptr;
};

typedef VkCMSSharedPointer<VkDBObjectBase> VkDBObjectBasePtr;
// A row list: how the database hands out rows and takes them for its bulk writes.
typedef QList<VkDBObjectBasePtr> VkDBObjectList;

// Base class of every table class: one object is one row.
class VK_CMS_EXPORT VkDBObjectBase : public VkCMSRefCountedItem, public IVkDBObject
{
public:
    ~VkDBObjectBase() override;

    // The class's own table, in slot order after the destructor.
    virtual int getQMetaTypeId() = 0;
    virtual bool isScriptable() const = 0;
    virtual QString className() const = 0;
    virtual int type() const;
    virtual VkDBObjectBase* createNew() const = 0;
    virtual IVkObjectDatabase* getDB() const;
    virtual IVkDBObject* toIVkDBObject();
    virtual VkTableField* getColumn(int index) const;
    virtual VkTableField* findColumn(const QString& column, int* index) const;
    virtual VkTableField* findLinkColumn(const QString& table, int* index) const;
    virtual bool insert();
    virtual bool insertDirect();
    virtual bool update();
    virtual bool fetch();
    virtual bool removeObj();
    virtual void markChanged();
    virtual bool updateList(const VkDBObjectList& rows);
    virtual bool insertList(const VkDBObjectList& rows, bool direct);
    // None for a table whose every column is the host's to write.
    virtual VkDerivedColumns derivedColumns() const;

    // IVkDBObject
    void deleteSelf() override;
    IVkDBObject* cloneSelf() const override;
    QVector<VkTableField*> getColumnInfo() const override;
    qint64 getRowID() const override;
    void setRowID(const qint64& rowID) override;
    QString getRowIDName() const override;
    void setToStateUnChanged() override;
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    bool cleanUpTable(IVkObjectDatabase* db) const override;
    QList<VkDBIndex> getIndexes() override;
    VkTableField* parentField() const override;
    VkTableField* pathRootOnlyField() const override;
    int sequenceStart() const override;
    int tableID() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;
    void setDB(IVkObjectDatabase* db) override;
    VkDBObjectBase* toDBObjectBase() override;
    const VkDBObjectBase* toDBObjectBase() const override;

    // Rows go back to the general heap without a size: a row made by createNew shares one
    // block, larger than the row, with its record.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block) { ::operator delete(block); }

    bool getIsDirty() const;
    bool getWasFetched() const;
    // A new row of the same class with this row's id and database; the caller owns it.
    VkDBObjectBase* clone() const;
    QVariant getFieldValue(int index) const;

    // Path helpers.
    static QString normalizePath(const QString& path, bool removeLeadingSlash);
    static QString getFilePath(const QString& path);
    static QString getShortFileName(const QString& path);
    static QString getFileExtension(const QString& path);
    static QString getBaseFileName(const QString& path);
    static bool isScriptExtension(const QString& extension);
    static QString getRelativePath(const QString& absolutePath, bool useImportFolders);
    static QVariant getCategoriesID();

    // Forwarders to the connector manager; without one they answer empty values.
    static void log(const QString& message);
    static IVkObjectDatabase* getObjectDatabase();
    static QString getAbsolutePath(const QString& relativePath, bool useImportFolders,
                                   const QString& perferredPath);
    static QStringList getRelativePaths(const QString& absolutePath, bool useImportFolders);
    static QStringList getTypes();
    static qint64 findTypeID(const QString& type, bool create, bool defaultLoad);
    static qint64 findBasePathID(const QString& basePath, bool create);
    static QString getBasePath(qint64 id);
    static QString getStoreUrl(const QString& storeID);
    static QString getStoreToken(const QString& storeID);
    static void emitCategoryChanged(QList<QVariant> idPath);

    // ---- Content search conditions ----
    // Search texts become LIKE patterns with the escape character "*": the user's "*"
    // matches any text and "?" one character, a literal "%" or "_" is escaped. Every
    // condition builder appends to the criteria it is given, joined with AND to a
    // condition already there, and appends nothing when its input names nothing.
    static QString escapeSearchTerm(const QString& term);
    // Text inside double quotes is one phrase; everything else is split into words.
    static void breakSearchTermIntoList(const QString& text, QStringList& terms);
    // SELECT "fldContent" of the content items with a keyword matching the pattern.
    static void buildKeywordSelectFromTerm(VkDBSelect& select, const QString& pattern);
    static void buildKeywordCriteriaFromTerm(const QString& column, VkDBCriteria& criteria,
                                             const QString& pattern);
    // The content items of the categories whose name matches, and of their subtrees.
    static void buildCategorySelectFromTerm(VkDBSelect& select, const QString& pattern);
    static void buildCategoryCriteriaFromTerm(const QString& column, VkDBCriteria& criteria,
                                              const QString& pattern);
    // An empty column stands for the content row id.
    static void addCategoryToCriteria(const QStringList& categories, VkDBCriteria& criteria,
                                      const QString& column);
    // Spelled so: this is the name the host calls.
    static void addPlatfromToCriteria(const QStringList& compatibilityBases, VkDBCriteria& criteria,
                                      const QString& column);
    static void addTypesToCriteria(const QStringList& types, VkDBCriteria& criteria);
    // Over content-file rows: every term matches a keyword of the item or the file name.
    static void addSearchTermForInstanceToCriteria(VkDBCriteria& criteria, const QString& text);
    // Over content rows: every term matches a keyword, or a file name when asked.
    static void addSearchTermToCriteria(VkDBCriteria& criteria, const QString& text, bool includeFileNames);
    // SELECT "RecID" FROM "tblContent" narrowed by every input that names something.
    static void buildInternalSelect(const QString& text, VkDBSelect& select, const QStringList& categories,
                                    const QStringList& compatibilityBases, const QStringList& types,
                                    bool includeFileNames);

protected:
    // Takes ownership of the record.
    explicit VkDBObjectBase(VkDBObjectBaseData* data);
    QString getTableNameHelper() const;

private:
    VkDBObjectBase(const VkDBObjectBase&) = delete;
    VkDBObjectBase& operator=(const VkDBObjectBase&) = delete;

    VkDBObjectBaseData* m_data;
};

Q_DECLARE_METATYPE(VkDBObjectBasePtr)

// The Qt meta-type id of "VkDBObjectBasePtr", registered on first use.
VK_CMS_EXPORT int vkDBObjectBasePtrMetaTypeId();

// The shortest string of the list (the first of equally short ones); empty for none.
VK_CMS_EXPORT QString shortestString(const QStringList& list);

// The row as its table class T when its type code is T's, else null; takes no reference.
template <class T>
T* tableCast(VkDBObjectBase* row)
{
    return row && row->type() == T::tableTypeCode ? static_cast<T*>(row) : nullptr;
}

template <class T>
T* tableCast(const VkDBObjectBasePtr& row)
{
    return tableCast<T>(row.data());
}

#endif // VKDBOBJECTBASE_H
