#ifndef TESTCATALOGUE_H
#define TESTCATALOGUE_H

#include "contentschema.h"
#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbdescriptiontable.h"
#include "vkdbnotestable.h"
#include "vkdbtypetable.h"

#include <gtest/gtest.h>

#include <memory>

// The content tables of the category and compatibility-base trees and their links, on a
// fresh database of the shared server that the tests of one program share. Rows are
// made through the table classes; `sql` looks at what the server holds.
//
// Triggers refuse to insert a tree row named "Refused", to delete one named "Locked" and to
// delete the links of the content item "Locked", so that a test can make one write of an
// operation fail on the server.
class CatalogueTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shared.reset(new TestObjectDatabase(
            {new VkDBCompatibilityBaseTable, new VkDBTypeTable, new VkDBNotesTable, new VkDBDescriptionTable,
             new VkDBContentTable, new VkDBCategoriesTable, new VkDBBasePathTable,
             new VkDBContentCompatibilityBaseTable, new VkDBCategoriesContentTable, new VkDBContentFoldersTable,
             new VkDBContentInstanceTable}));
        if (shared->setUpFailure().isEmpty())
            shared->sql(QStringLiteral(R"SQL(
CREATE FUNCTION vkcontent.test_tree_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        IF to_jsonb(OLD)->>TG_ARGV[0] = 'Locked' THEN RAISE EXCEPTION 'refused by test'; END IF;
        RETURN OLD;
    END IF;
    IF to_jsonb(NEW)->>TG_ARGV[0] = 'Refused' THEN RAISE EXCEPTION 'refused by test'; END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER test_guard BEFORE INSERT OR DELETE ON "tblCategories"
    FOR EACH ROW EXECUTE FUNCTION vkcontent.test_tree_guard('fldCategoryName');
CREATE TRIGGER test_guard BEFORE INSERT OR DELETE ON "tblCompatibilityBase"
    FOR EACH ROW EXECUTE FUNCTION vkcontent.test_tree_guard('fldCompatibilityBase');
)SQL") + lockedItemLinkGuardSql({"tblCategoriesContent", "tblContentCompatibilityBase"})
                        + QStringLiteral("SELECT 1;"));
    }

    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        shared->capture().clear();
    }

    static IVkObjectDatabase* db() { return &shared->db(); }
    static TestLogCapture& capture() { return shared->capture(); }
    static QStringList sql(const QString& query) { return shared->sql(query); }

    // A stored content item; the name keeps the items of different tests apart.
    static VkCMSSharedPointer<VkDBContentTable> newContent(const QString& name, bool isNew)
    {
        VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
        content->setDB(db());
        content->setOriginalFilename(name + QStringLiteral(".vx"));
        content->setOriginalPath(QStringLiteral("Runtime/") + name);
        content->setNewContent(isNew);
        EXPECT_TRUE(content->insert()) << "the content item " << name.toStdString() << " was not stored";
        return content;
    }

    // A stored file of the content item, in a folder of its own below the folders' Root.
    static VkCMSSharedPointer<VkDBContentInstanceTable> newFile(const VkCMSSharedPointer<VkDBContentTable>& content,
                                                                const QString& name)
    {
        const VkCMSSharedPointer<VkDBContentInstanceTable> file =
            storeFileInOwnFolder(db(), content.data(), name, name + QStringLiteral(".vx"));
        EXPECT_FALSE(file.isNull()) << "the file " << name.toStdString() << " was not stored";
        return file;
    }

    static std::unique_ptr<TestObjectDatabase> shared;
};

std::unique_ptr<TestObjectDatabase> CatalogueTest::shared;

#endif // TESTCATALOGUE_H
