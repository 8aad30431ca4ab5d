#ifndef TESTCATALOGUE_H
#define TESTCATALOGUE_H

#include "contentschematest.h"

// The content tables of the category and compatibility-base trees and their links, on a
// fresh database of the shared server that the tests of one program share. Rows are
// made through the table classes; `sql` looks at what the server holds.
//
// Triggers refuse to insert a tree row named "Refused", to delete one named "Locked" and to
// delete the links of the content item "Locked", so that a test can make one write of an
// operation fail on the server.
class CatalogueTest : public ContentSchemaTest
{
protected:
    static void SetUpTestSuite()
    {
        openSuiteDatabase({new VkDBCompatibilityBaseTable, new VkDBTypeTable, new VkDBNotesTable,
                           new VkDBDescriptionTable, new VkDBContentTable, new VkDBCategoriesTable,
                           new VkDBBasePathTable, new VkDBContentCompatibilityBaseTable,
                           new VkDBCategoriesContentTable, new VkDBContentFoldersTable, new VkDBContentInstanceTable});
        if (shared->setUpFailure().isEmpty())
            sql(QStringLiteral(R"SQL(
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
SELECT 1;
)SQL"));
        guardLinks({"tblCategoriesContent", "tblContentCompatibilityBase"});
    }

    // A stored content item; the name keeps the items of different tests apart.
    static VkCMSSharedPointer<VkDBContentTable> newContent(const QString& name, bool isNew)
    {
        return ContentSchemaTest::newContent(name + QStringLiteral(".vx"), QStringLiteral("Runtime/") + name, isNew);
    }

    static VkCMSSharedPointer<VkDBContentInstanceTable> newFile(const VkCMSSharedPointer<VkDBContentTable>& content,
                                                                const QString& name)
    {
        return ContentSchemaTest::newFile(content, name, QStringLiteral(".vx"));
    }
};

#endif // TESTCATALOGUE_H
