#ifndef SEARCHCATALOGUE_H
#define SEARCHCATALOGUE_H

#include "contentschema.h"
#include "qtprinters.h"
#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbdescriptiontable.h"
#include "vkdbkeywordtable.h"
#include "vkdbnotestable.h"
#include "vkdbselect.h"
#include "vkdbtypetable.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// One small catalogue that the search tests of a program read and never change: content
// items, each with one file named after it, their keywords, categories and compatibility
// bases, stored through the row classes on a fresh database of the shared server.
//
//   item        keywords                  categories               bases
//   RedChair    red, chair, wing back     Furniture/Chairs         Human/Female
//   BlueChair   blue, chair               Furniture/Chairs/Office  Human
//   Table50     50%, table, tan           Furniture
//   Hat_01      hat, tall                 Props/Hats               Animal/Dog
//   HatA01      cap, 500
//   Käse        Käse, Crème brûlée        Props                    Human/Female#Slim
//   Tabby       tabby, tan, Tail                                   Animal
class SearchCatalogueTest : public ::testing::Test
{
protected:
    struct Item
    {
        QString name;
        QStringList keywords;
        QStringList categories;
        QStringList bases;
    };

    static void SetUpTestSuite()
    {
        // The prototypes are handed over: TestObjectDatabase registers them and deletes those it
        // cannot use.
        shared.reset(new TestObjectDatabase(
            {new VkDBCompatibilityBaseTable, new VkDBTypeTable, new VkDBNotesTable, new VkDBDescriptionTable,
             new VkDBContentTable, new VkDBCategoriesTable, new VkDBKeywordTable, new VkDBBasePathTable,
             new VkDBContentCompatibilityBaseTable, new VkDBCategoriesContentTable, new VkDBContentFoldersTable,
             new VkDBContentInstanceTable, new VkDBContentKeywordTable}));
        // Nothing can be stored without a working database. The reason stays in setUpFailure, and
        // SetUp reports it for each test.
        if (!shared->setUpFailure().isEmpty())
            return;
        // Some entries differ just where SQL LIKE has a wildcard: an unescaped pattern Hat_01 also
        // matches HatA01, and 50% also matches 500. The accented names are written as escapes so
        // that they do not depend on the encoding of the source file.
        const QList<Item> items = {
            {"RedChair", {"red", "chair", "wing back"}, {"Furniture/Chairs"}, {"Human/Female"}},
            {"BlueChair", {"blue", "chair"}, {"Furniture/Chairs/Office"}, {"Human"}},
            {"Table50", {"50%", "table", "tan"}, {"Furniture"}, {}},
            {"Hat_01", {"hat", "tall"}, {"Props/Hats"}, {"Animal/Dog"}},
            {"HatA01", {"cap", "500"}, {}, {}},
            {QStringLiteral("K\u00e4se"), {QStringLiteral("K\u00e4se"), QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e")},
             {"Props"}, {"Human/Female#Slim"}},
            {"Tabby", {"tabby", "tan", "Tail"}, {}, {"Animal"}},
        };
        for (const Item& item : items) {
            // The first failure ends the storing, so the message names the item that caused it and
            // not a later one. The log is copied into the message here because it is cleared right
            // after the loop.
            if (storeFailure.isEmpty() && !store(item))
                storeFailure = QStringLiteral("the item ") + item.name + QStringLiteral(" was not stored\n")
                               + QString::fromStdString(shared->capture().dump());
        }
        shared->capture().clear();
    }

    // Gives four items content types through the manager's registry (a suite calls it after
    // the catalogue is stored; the other suites keep a catalogue without types):
    //   RedChair Follower, BlueChair Follower/Hair/Long (Follower/Hair is entered with it),
    //   Tabby Followers, Hat_01 Prop
    static void storeTypes()
    {
        if (!shared->setUpFailure().isEmpty() || !storeFailure.isEmpty())
            return;
        const struct
        {
            const char* item;
            const char* type;
        } typed[] = {{"RedChair", "Follower"}, {"BlueChair", "Follower/Hair/Long"}, {"Tabby", "Followers"},
                     {"Hat_01", "Prop"}};
        for (const auto& t : typed) {
            const qint64 id = vkCMSConnectorMgr ? vkCMSConnectorMgr->createType(QString::fromUtf8(t.type), false) : 0;
            if (id == 0) {
                storeFailure = QStringLiteral("the type %1 was not stored\n").arg(QString::fromUtf8(t.type))
                               + QString::fromStdString(shared->capture().dump());
                return;
            }
            shared->sql(QStringLiteral("UPDATE \"tblContent\" SET \"fldContentType\" = %1 "
                                       "WHERE \"fldOriginalFilename\" = '%2';")
                            .arg(id)
                            .arg(file(QString::fromUtf8(t.item))));
        }
        shared->capture().clear();
    }

    // Drops the database and puts the message handler back while the test program is still
    // running, not during static destruction.
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        ASSERT_TRUE(storeFailure.isEmpty()) << storeFailure.toStdString();
    }

    void TearDown() override { shared->capture().clear(); }

    static IVkObjectDatabase* db() { return &shared->db(); }
    static TestLogCapture& capture() { return shared->capture(); }

    // The original file names of the content items whose ids the select gives, sorted;
    // the statement must run without a failure.
    static QStringList contentNames(const VkDBSelect& ids)
    {
        VkDBSelect names;
        names.resultOnlyCol(VkDBContentTable::fldOriginalFilename::staticColumnName())
            .getSource()
            .table(VkDBContentTable().getTableName());
        // The given select becomes a subquery on the row id, so name look-up and search reach the
        // server as one statement.
        names.getCriteria().inStmt(VkDBContentTable().getRowIDName(), ids);
        return run(names);
    }

    // The original file names of the content items the condition over content rows admits.
    static QStringList contentWhere(const VkDBCriteria& condition)
    {
        VkDBSelect ids;
        ids.resultOnlyCol(VkDBContentTable().getRowIDName()).getSource().table(VkDBContentTable().getTableName());
        ids.whereStmt(condition);
        return contentNames(ids);
    }

    // The names of the files the condition over content-file rows admits, sorted.
    static QStringList fileNames(const VkDBCriteria& condition)
    {
        VkDBSelect names;
        names.resultOnlyCol(VkDBContentInstanceTable::fldFilename::staticColumnName())
            .getSource()
            .table(VkDBContentInstanceTable().getTableName());
        // An empty condition admits each row, which is what allFiles relies on.
        names.whereStmt(condition);
        return run(names);
    }

    // The names of every file of the catalogue, sorted.
    static QStringList allFiles() { return fileNames(VkDBCriteria()); }

    static QString file(const QString& name) { return name + QStringLiteral(".vx"); }

    // Builds an expected result: Tabby and RedChair become RedChair.vx, Tabby.vx. It sorts with
    // QStringList's own order, as run does, so the two lists can be compared directly.
    static QStringList files(const QStringList& names)
    {
        QStringList result;
        for (const QString& name : names)
            result << file(name);
        result.sort();
        return result;
    }

    static std::unique_ptr<TestObjectDatabase> shared;
    static QString storeFailure;

    // Stores one item more, for a suite whose catalogue needs it.
    static void storeItem(const Item& item)
    {
        if (!shared->setUpFailure().isEmpty() || !storeFailure.isEmpty())
            return;
        if (!store(item))
            storeFailure = QStringLiteral("the item ") + item.name + QStringLiteral(" was not stored\n")
                           + QString::fromStdString(shared->capture().dump());
        shared->capture().clear();
    }

private:
    static QStringList run(VkDBSelect select)
    {
        VkDBIndex order;
        // The select must have at least one result column, as the first one is used for the order.
        order.parts << VkDBIndexPart(select.getResultColumns().first().columnName, true);
        select.orderBy(order);
        // Without this, a message left by an earlier statement would be blamed on this select.
        capture().clear();
        QStringList values;
        for (const QVariant& value : db()->selectSingleColumn(select))
            values << value.toString();
        // An empty list may mean no match or a refused statement; the log tells the two apart.
        EXPECT_TRUE(capture().loggedMessages().isEmpty())
            << "the server refused " << select.create().toStdString() << "\n" << capture().dump();
        // The server's collation may order names differently from QString, so the values are
        // sorted again in the order that files uses.
        values.sort();
        return values;
    }

    // Stores one item and answers false at the first step that fails; rows written before that
    // step are not removed here.
    static bool store(const Item& item)
    {
        VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
        content->setDB(db());
        content->setOriginalFilename(file(item.name));
        content->setOriginalPath(QStringLiteral("Runtime/") + item.name);
        // The content row comes first because the file and all the links below refer to it.
        if (!content->insert())
            return false;

        if (storeFileInOwnFolder(db(), content.data(), item.name, file(item.name)).isNull())
            return false;

        VkDBKeywordTable keywords;
        keywords.setDB(db());
        for (const QString& word : item.keywords) {
            // The database starts out empty, so a word must be created on first use. "chair"
            // belongs to two items and comes up here twice.
            const VkCMSSharedPointer<VkDBKeywordTable> keyword = keywords.find(word, true);
            if (keyword.isNull() || !keyword->addContent(content.data(), false))
                return false;
        }
        // An item with an empty list, such as HatA01, passes through this loop and the next
        // without a link.
        for (const QString& path : item.categories) {
            const VkCMSSharedPointer<VkDBCategoriesTable> category =
                VkDBCategoriesTable::findCategory(db(), path, false, true);
            if (category.isNull() || !category->addContent(content.data(), false))
                return false;
        }
        for (const QString& path : item.bases) {
            const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base =
                VkDBCompatibilityBaseTable::findCompatibilityBase(db(), path, true);
            if (base.isNull() || !base->addContent(content.data(), false))
                return false;
        }
        return true;
    }
};

std::unique_ptr<TestObjectDatabase> SearchCatalogueTest::shared;
QString SearchCatalogueTest::storeFailure;

// The catalogue with one item more, "a?b" in the category "Furniture/Odd?", with the keyword
// "a?b": the "?" that Qt writes an unpaired UTF-16 surrogate as, which a search must not take
// for one.
class QuestionMarkCatalogueTest : public SearchCatalogueTest
{
protected:
    static void SetUpTestSuite()
    {
        SearchCatalogueTest::SetUpTestSuite();
        storeItem({"a?b", {"a?b"}, {"Furniture/Odd?"}, {}});
    }
};

#endif // SEARCHCATALOGUE_H
