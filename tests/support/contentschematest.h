#ifndef CONTENTSCHEMATEST_H
#define CONTENTSCHEMATEST_H

#include "contentschema.h"
#include "testserver.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <memory>
#include <string>

// A suite of table tests on one fresh database of the shared server: the whole content
// schema unless the suite opens its own list, the tables the suite writes emptied before
// each test (a tree table keeps its root row 1), the log capture cleared, and the row
// helpers the suites share.
class ContentSchemaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { openSuiteDatabase(contentSchemaPrototypes()); }

    static void TearDownTestSuite()
    {
        guardedLinkTables.clear();
        shared.reset();
    }

    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        emptyTables(tablesToEmpty());
        capture().clear();
    }

    // The tables the suite's tests write, emptied in this order before each test.
    virtual QStringList tablesToEmpty() const { return {}; }

    // The database owns the prototypes; a failed open shows in every test's SetUp.
    static void openSuiteDatabase(const QList<IVkDBObject*>& prototypes)
    {
        shared.reset(new TestObjectDatabase(prototypes));
    }

    // Makes deleting a link of the content item "Locked.vx" fail on the server, so that a
    // test can make the removal of a relation fail. Emptying the tables lets it through.
    static void guardLinks(const QStringList& linkTables)
    {
        if (!shared->setUpFailure().isEmpty())
            return;
        sql(lockedItemLinkGuardSql(linkTables) + QStringLiteral("SELECT 1;"));
        guardedLinkTables = linkTables;
    }

    static VkPostgreSQLObjectDatabase* db() { return &shared->db(); }
    static TestLogCapture& capture() { return shared->capture(); }
    static QStringList sql(const QString& query) { return shared->sql(query); }

    // The root row 1 of a tree table, known by its id only.
    template <class Tree>
    static VkCMSSharedPointer<Tree> treeRoot()
    {
        VkCMSSharedPointer<Tree> root(new Tree);
        root->setRowID(1);
        return root;
    }

    // A stored content item.
    static VkCMSSharedPointer<VkDBContentTable> newContent(const QString& name,
                                                           const QString& path = QStringLiteral("Props/Furniture"),
                                                           bool isNew = false)
    {
        VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
        content->setDB(db());
        content->setOriginalFilename(name);
        content->setOriginalPath(path);
        content->setNewContent(isNew);
        EXPECT_TRUE(content->insert()) << "the content item " << name.toStdString() << " was not stored";
        return content;
    }

    // A stored file "<name><extension>" of the content item, in a folder "<name>" of its own
    // below the folders' Root.
    static VkCMSSharedPointer<VkDBContentInstanceTable> newFile(const VkCMSSharedPointer<VkDBContentTable>& content,
                                                                const QString& name, const QString& extension = {})
    {
        const QString filename = name + extension;
        const VkCMSSharedPointer<VkDBContentInstanceTable> file
            = storeFileInOwnFolder(db(), content.data(), name, filename);
        EXPECT_FALSE(file.isNull()) << "the file " << filename.toStdString() << " was not stored";
        return file;
    }

    // For the session of the suite's database, so that a write that meets a held lock fails soon.
    static void setLockTimeout(int milliseconds)
    {
        pqxx::nontransaction set(*db()->curDBConnection());
        set.exec("SET lock_timeout TO " + std::to_string(milliseconds) + ";");
    }

    inline static std::unique_ptr<TestObjectDatabase> shared;

private:
    static void emptyTables(const QStringList& tables)
    {
        if (tables.isEmpty())
            return;
        static const QStringList trees{QStringLiteral("tblCategories"), QStringLiteral("tblCompatibilityBase"),
                                       QStringLiteral("tblContentFolders")};
        QString statements;
        for (const QString& table : guardedLinkTables)
            statements += QStringLiteral("ALTER TABLE \"%1\" DISABLE TRIGGER test_guard; ").arg(table);
        for (const QString& table : tables)
            statements += trees.contains(table) ? QStringLiteral("DELETE FROM \"%1\" WHERE \"RecID\" <> 1; ").arg(table)
                                                : QStringLiteral("DELETE FROM \"%1\"; ").arg(table);
        for (const QString& table : guardedLinkTables)
            statements += QStringLiteral("ALTER TABLE \"%1\" ENABLE TRIGGER test_guard; ").arg(table);
        sql(statements);
    }

    inline static QStringList guardedLinkTables;
};

#endif // CONTENTSCHEMATEST_H
