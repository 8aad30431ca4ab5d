#ifndef TESTTREEROWS_H
#define TESTTREEROWS_H

#include "testrows.h"
#include "vkobjectdatabase.h"

// Test rows for the table shapes the database creates beside those of testrows.h: a list
// column, a tree with a path function and a fixed root row, the product table with its
// extra DDL, a plain table with a default row, and a row without columns.

// A list table: one unique key that is also the list column, like keywords.
class VkDBTestWordTable : public VkDBObjectBase
{
    TEST_ROW_IDENTITY(VkDBTestWordTable, 103)
public:
    struct Data : public VkDBObjectBaseData
    {
        Data() : VkDBObjectBaseData(1), word(this) {}
        VK_VALUE_COLUMN(fldWord, VkCiTextColumn, 6) word;
    };
    VkDBTestWordTable() : VkDBTestWordTable(new Data) {}

    Data* data() const { return d; }

    QVector<VkTableField*> getMultiColumnUniques() override { return {}; }
    QVector<VkTableField*> findOrFetchKeys() override { return {&d->word}; }
    VkTableField* listVariantField() const override { return &d->word; }

private:
    explicit VkDBTestWordTable(Data* data) : VkDBObjectBase(data), d(data) {}
    Data* d;
};

// A tree like the content folders: identified by parent, name and a nullable id link that
// only the first folder of a path carries; ids start at 10 below a "Root" row with id 1.
class VkDBTestFolderTable : public VkDBObjectBase
{
    TEST_ROW_IDENTITY(VkDBTestFolderTable, 104)
public:
    struct Data : public VkDBObjectBaseData
    {
        Data() : VkDBObjectBaseData(5), baseID(this), newCount(this), name(this), parent(this), lookUp(this) {}
        VK_ID_LINK_COLUMN(VkDBTestFolderTable, fldBaseID, VkDBTestTargetTable, VkTableField::OnDeleteSetNull) baseID;
        VK_VALUE_COLUMN(fldNewCount, VkIntegerColumn, 0) newCount;
        VK_VALUE_COLUMN(fldName, VkCiTextColumn, 0) name;
        VK_OBJECT_LINK_COLUMN(VkDBTestFolderTable, fldParent, VkDBTestFolderTable,
                              VkTableField::OnDeleteCascade) parent;
        VK_COMPUTED_COLUMN(fldLookUp, VkTextColumn, 0, "MD5( LOWER( fldName ) )") lookUp;
    };
    VkDBTestFolderTable() : VkDBTestFolderTable(new Data) {}

    Data* data() const { return d; }

    QVector<VkTableField*> getMultiColumnUniques() override { return {&d->parent, &d->name, &d->baseID}; }
    QVector<VkTableField*> findOrFetchKeys() override { return {&d->parent, &d->name, &d->baseID}; }
    VkTableField* parentField() const override { return &d->parent; }
    VkTableField* listVariantField() const override { return &d->name; }
    VkTableField* pathRootOnlyField() const override { return &d->baseID; }
    int sequenceStart() const override { return 10; }
    // Like the real tree tables, a row remembers that a find-or-create call inserted it.
    void setModifyCreated() override { m_createdInFind = true; }
    bool createdInFind() const { return m_createdInFind; }
    bool insertDefaultData(IVkObjectDatabase* db) const override
    {
        VkDBTestFolderTable root;
        root.d->name.value = QStringLiteral("Root");
        root.setRowID(1);
        return db->hasExtenstion(IVkObjectDatabase::ExplicitRowIDExtension) ? db->insertDirect(&root)
                                                                             : db->insert(&root);
    }

private:
    explicit VkDBTestFolderTable(Data* data) : VkDBObjectBase(data), d(data) {}
    Data* d;
    bool m_createdInFind = false;
};

// Stored as "tblProduct", the table that gets extra DDL: its normalized-name columns are
// computed here and made by that DDL on the server.
class VkDBTestProductTable : public VkDBObjectBase
{
public:
    static constexpr int tableTypeCode = 105;
    int getQMetaTypeId() override { return qRegisterMetaType<VkDBTestProductTable*>("VkDBTestProductTable*"); }
    bool isScriptable() const override { return false; }
    QString className() const override { return QStringLiteral("VkDBTestProductTable"); }
    int type() const override { return tableTypeCode; }
    VkDBObjectBase* createNew() const override { return new VkDBTestProductTable(); }
    QString getTableName() const override { return QStringLiteral("tblProduct"); }

    struct Data : public VkDBObjectBaseData
    {
        Data() : VkDBObjectBaseData(4), name(this), guid(this), normalizedName(this), firstLetter(this) {}
        VK_VALUE_COLUMN(fldProductName, VkCiTextColumn, 2) name;
        VK_VALUE_COLUMN(fldGuid, VkUuidColumn, 6) guid;
        VK_COMPUTED_COLUMN(fldNormalizedName, VkCiTextColumn, 2, "TRIM( fldProductName )") normalizedName;
        VK_COMPUTED_COLUMN(fldNormalizedNameFirstLetter, VkTextColumn, 2,
                           "UPPER( SUBSTR(fldNormalizedName,1,1) )") firstLetter;
    };
    VkDBTestProductTable() : VkDBTestProductTable(new Data) {}

    QVector<VkTableField*> getMultiColumnUniques() override { return {}; }
    QVector<VkTableField*> findOrFetchKeys() override { return {&d->guid}; }

private:
    explicit VkDBTestProductTable(Data* data) : VkDBObjectBase(data), d(data) {}
    Data* d;
};

// A plain table without keys that starts with one default row, like the stores.
class VkDBTestNoteTable : public VkDBObjectBase
{
    TEST_ROW_IDENTITY(VkDBTestNoteTable, 106)
public:
    struct Data : public VkDBObjectBaseData
    {
        Data() : VkDBObjectBaseData(1), text(this) {}
        VK_VALUE_COLUMN(fldText, VkTextColumn, 16) text;
    };
    VkDBTestNoteTable() : VkDBTestNoteTable(new Data) {}

    Data* data() const { return d; }

    QVector<VkTableField*> getMultiColumnUniques() override { return {}; }
    QVector<VkTableField*> findOrFetchKeys() override { return {}; }
    bool insertDefaultData(IVkObjectDatabase* db) const override
    {
        VkDBTestNoteTable welcome;
        welcome.d->text.value = QStringLiteral("welcome");
        return db->insert(&welcome);
    }

private:
    explicit VkDBTestNoteTable(Data* data) : VkDBObjectBase(data), d(data) {}
    Data* d;
};

// A row without any column.
class VkDBTestEmptyTable : public VkDBObjectBase
{
    TEST_ROW_IDENTITY(VkDBTestEmptyTable, 107)
public:
    VkDBTestEmptyTable() : VkDBObjectBase(new VkDBObjectBaseData(0)) {}

    QVector<VkTableField*> getMultiColumnUniques() override { return {}; }
    QVector<VkTableField*> findOrFetchKeys() override { return {}; }
};

#endif // TESTTREEROWS_H
