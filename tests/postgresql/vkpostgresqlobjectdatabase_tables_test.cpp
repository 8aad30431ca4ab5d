/*
 * Runs the database object's set-up against a real PostgreSQL server and compares what it leaves
 * behind with literal lists of text. A test registers row prototypes, calls init through the
 * fixture, and then reads the result as strings, by system catalogue queries or by calling the
 * created functions and statements. Registration has to come before init, because init creates
 * tables from the registered prototypes. Lasting objects are read through a new session, while
 * prepared statements and temporary tables belong to one session and are read through the database
 * object's own connection.
 */
#include "vkpostgresqlobjectdatabase.h"

#include "testrows.h"
#include "testserver.h"
#include "testtreerows.h"

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <memory>

// The table set-up: what the database creates for each registered row class (tables, row
// types, generated functions, indexes, sequences, default rows, extra DDL) and the
// statements it prepares, seen in the catalogue of the shared test server.

namespace
{
// Puts one entry on each line, so that a failed comparison of long SQL texts can be read in the
// test output.
std::string join(const QStringList& list)
{
    return list.join(QStringLiteral("\n")).toStdString();
}
} // namespace

// GoogleTest builds a new fixture for each test, so tables, sequences and registrations start from
// nothing every time and the literal row ids in the expectations hold. Members are destroyed in
// reverse order of declaration: the capture goes before the database object it was made from, and
// that object goes before the test database it connects to.
class TableSetUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        server = SharedTestServer::instance();
        // A fatal failure here leaves SetUp before the pointer is used, and GoogleTest then skips
        // the test body, so the tests can rely on base being set.
        ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
        base = server->createDatabase();
    }

    // Calls init with the test database's URI plus the given changes. The URI goes in first, so an
    // entry in changes with the same key replaces it. The result is returned and not checked,
    // because one test expects init to fail.
    bool initWith(const QMap<QString, QVariant>& changes = {})
    {
        QMap<QString, QVariant> options{{QStringLiteral("ConnectionURI"), QString::fromUtf8(base->url())}};
        for (auto change = changes.begin(); change != changes.end(); ++change)
            options[change.key()] = change.value();
        return db->init(options);
    }

    // Registers in list order, which matters: a table that links to another has to come after its
    // target. The ASSERT ends only this helper, not the calling test, and it needs the void return
    // type.
    void registerAll(const QList<IVkDBObject*>& prototypes)
    {
        for (IVkDBObject* prototype : prototypes)
            ASSERT_TRUE(db->registerObject(prototype));
    }

    // A query in a new session of the role, whose search path includes the schema.
    QStringList sql(const QString& query) { return queryColumn(base->url(), query); }

    // Shared between tests and not owned by the fixture.
    SharedTestServer* server = nullptr;
    // Declared before db so that it outlives it.
    std::unique_ptr<TestServerDatabase> base;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db{new VkPostgreSQLObjectDatabase};
    // Takes the raw pointer of db, so it has to be declared after db, and has to be replaced
    // whenever db is.
    std::unique_ptr<TestLogCapture> capture{new TestLogCapture(db.get())};
};

// Covers the whole catalogue for six row classes at once. The target table is registered before
// the all-kinds table, which links to it. Nullable catalogue values go through coalesce, since
// joining NULL with || would turn the whole line into NULL; a dash therefore stands for a column
// without default.
TEST_F(TableSetUp, CreatesTablesRowTypesFunctionsIndexesAndDefaultRows)
{
    registerAll({new VkDBTestTargetTable, new VkDBTestAllKindsTable, new VkDBTestWordTable, new VkDBTestFolderTable,
                 new VkDBTestProductTable, new VkDBTestNoteTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    // Checked besides the result of init, since a set-up that reports success could still have
    // logged something.
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();

    EXPECT_EQ(sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'vkcontent' "
                  "AND table_type = 'BASE TABLE' ORDER BY 1;"),
              (QStringList{"tblProduct", "tblTestAllKinds", "tblTestFolder", "tblTestNote", "tblTestTarget",
                           "tblTestWord"}));

    // Computed columns exist only in the model; the product table's come from its extra DDL.
    EXPECT_EQ(sql("SELECT column_name || ' ' || data_type || ' ' || is_nullable || ' ' || "
                  "coalesce(column_default, '-') FROM information_schema.columns "
                  "WHERE table_schema = 'vkcontent' AND table_name = 'tblProduct' ORDER BY ordinal_position;"),
              (QStringList{"RecID bigint NO nextval('\"tblProduct_RecID_seq\"'::regclass)",
                           "fldProductName USER-DEFINED NO -", "fldGuid uuid NO -",
                           "fldNormalizedName USER-DEFINED YES ''::citext",
                           "fldNormalizedNameFirstLetter character YES '~'::bpchar"}));
    // The column order is part of the contract: the generated functions take their arguments in
    // this order, and the insert and update statements number their parameters by it, from
    // fldBaseID as $1 to fldParent as $4.
    EXPECT_EQ(sql("SELECT column_name FROM information_schema.columns WHERE table_schema = 'vkcontent' "
                  "AND table_name = 'tblTestFolder' ORDER BY ordinal_position;"),
              (QStringList{"RecID", "fldBaseID", "fldNewCount", "fldName", "fldParent"}));

    // Row types only for tables with find keys, without computed columns.
    EXPECT_EQ(sql("SELECT typname FROM pg_type WHERE typnamespace = 'vkcontent'::regnamespace "
                  "AND typtype = 'c' AND typname LIKE '%WC' ORDER BY 1;"),
              (QStringList{"tblProductWC", "tblTestFolderWC", "tblTestTargetWC", "tblTestWordWC"}));
    // The row type is the table's columns plus created_in_find, which tells a caller whether the
    // function inserted the row or found it. format_type gives the real type name, citext, where
    // information_schema only says USER-DEFINED.
    EXPECT_EQ(sql("SELECT attname || ' ' || format_type(atttypid, atttypmod) FROM pg_attribute "
                  "WHERE attrelid = 'vkcontent.\"tblTestFolderWC\"'::regclass AND attnum > 0 ORDER BY attnum;"),
              (QStringList{"RecID bigint", "fldBaseID bigint", "fldNewCount integer", "fldName citext",
                           "fldParent bigint", "created_in_find boolean"}));

    // One find-or-create function per keyed table, a list function with a list column, a
    // path function for the tree.
    EXPECT_EQ(sql("SELECT proname || '(' || pg_get_function_arguments(oid) || ') ' || pg_get_function_result(oid) "
                  "FROM pg_proc WHERE pronamespace = 'vkcontent'::regnamespace ORDER BY 1;"),
              (QStringList{
                  "tblProductFindOrCreate(\"vfldProductName\" citext, \"vfldGuid\" uuid) \"tblProductWC\"",
                  "tblProductNormalizedNameSetTrigger() trigger",
                  "tblTestFolderFindOrCreate(\"vfldBaseID\" bigint, \"vfldNewCount\" integer, \"vfldName\" citext, "
                  "\"vfldParent\" bigint) \"tblTestFolderWC\"",
                  "tblTestFolderFindOrCreateList(\"vfldBaseID\" bigint, \"vfldNewCount\" integer, "
                  "\"vfldParent\" bigint, avals citext[]) SETOF \"tblTestFolderWC\"",
                  "tblTestFolderFindOrCreatePath(\"vfldBaseID\" bigint, \"vfldNewCount\" integer, "
                  "\"vfldParent\" bigint, avals citext[]) SETOF \"tblTestFolderWC\"",
                  "tblTestTargetFindOrCreate(\"vfldName\" citext) \"tblTestTargetWC\"",
                  "tblTestWordFindOrCreate(\"vfldWord\" citext) \"tblTestWordWC\"",
                  "tblTestWordFindOrCreateList(avals citext[]) SETOF \"tblTestWordWC\""}))
        << "functions";

    // The expected order is by byte value, so names with a capital V come before those with a
    // small t within one table.
    EXPECT_EQ(sql("SELECT tablename || ' ' || indexname FROM pg_indexes WHERE schemaname = 'vkcontent' "
                  "ORDER BY 1;"),
              (QStringList{"tblProduct VkDBTestProductTable_on_fldProductName",
                           "tblProduct tblProduct_fldGuid_key",
                           "tblProduct tblProduct_on_fldNormalizedName",
                           "tblProduct tblProduct_on_fldNormalizedNameFirstLetter",
                           "tblProduct tblProduct_pkey",
                           "tblTestAllKinds VkDBTestAllKindsTable_on_fldTarget",
                           "tblTestAllKinds VkDBTestAllKindsTable_on_fldTargetID",
                           "tblTestAllKinds VkDBTestAllKindsTable_on_fldTitle",
                           "tblTestAllKinds tblTestAllKinds_fldUnique_key",
                           "tblTestAllKinds tblTestAllKinds_pkey",
                           "tblTestFolder VkDBTestFolderTable_on_fldBaseID",
                           "tblTestFolder VkDBTestFolderTable_on_fldParent",
                           "tblTestFolder tblTestFolder_fldParent_fldName_fldBaseID_key",
                           "tblTestFolder tblTestFolder_pkey",
                           "tblTestFolder tblTestFolder_unique_group",
                           "tblTestNote tblTestNote_pkey",
                           "tblTestTarget VkDBTestTargetTable_on_fldName",
                           "tblTestTarget tblTestTarget_pkey",
                           "tblTestWord tblTestWord_fldWord_key",
                           "tblTestWord tblTestWord_pkey"}))
        << "indexes";
    // Triggers that PostgreSQL makes itself to enforce constraints are marked internal and left
    // out.
    EXPECT_EQ(sql("SELECT tgname FROM pg_trigger WHERE tgrelid = 'vkcontent.\"tblProduct\"'::regclass "
                  "AND NOT tgisinternal;"),
              QStringList{"fldNormalizedNameSet"});

    // Default rows keep their fixed ids; the tree's own rows start at 10.
    EXPECT_EQ(sql("SELECT \"RecID\" || ' ' || \"fldName\" || ' ' || coalesce(\"fldParent\"::text, 'NULL') "
                  "FROM \"tblTestFolder\";"),
              QStringList{"1 Root NULL"});
    EXPECT_EQ(sql("SELECT \"RecID\" || ' ' || \"fldText\" FROM \"tblTestNote\";"), QStringList{"1 welcome"});
    // A class without default rows gets an empty table.
    EXPECT_TRUE(sql("SELECT \"RecID\" FROM \"tblTestTarget\";").isEmpty());
    // This call inserts a row, so it has to follow the check that Root is the only folder. The
    // arguments are base, new count, name and parent; no "Top" exists under folder 1, so the
    // sequence hands out its first value, 10, well clear of the default row's id 1.
    EXPECT_EQ(sql("SELECT \"RecID\" FROM \"tblTestFolderFindOrCreate\"(NULL, 0, 'Top', 1);"), QStringList{"10"});
    // Without default rows the sequence starts at 1.
    EXPECT_EQ(sql("SELECT \"RecID\" FROM \"tblTestTargetFindOrCreate\"('first');"), QStringList{"1"});
}

// Fixes the exact SQL text of the prepared statements, spaces included, then runs some of them to
// show that the text also works.
TEST_F(TableSetUp, PreparesEachTablesStatementsOnItsConnection)
{
    registerAll({new VkDBTestTargetTable, new VkDBTestFolderTable, new VkDBTestNoteTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    // Prepared statements exist only in the session that made them, so both the preparing and the
    // catalogue query have to use this connection and not the sql helper.
    pqxx::connection& session = *db->curDBConnection();
    const char* const names[] = {"insert", "direct_insert", "insert_all", "direct_insert_all", "update", "delete",
                                 "fetch", "find", "find_or_create", "fetch_self_and_parents",
                                 "fetch_self_and_children", "fetch_and_children"};
    // Tries 12 names on 3 tables, 36 in all, of which 28 are expected to exist: 12 for the folder,
    // 9 for the target and 7 for the note. The note has no find keys and so no find statements,
    // and only the folder is a tree with the three walks.
    for (const char* table : {"tblTestFolder", "tblTestNote", "tblTestTarget"}) {
        for (const char* name : names) {
            const std::string statement = std::string(table) + "->" + name;
            try {
                // Has the server prepare the statement at once. pqxx may otherwise wait until its
                // first use, and pg_prepared_statements lists only what the server already knows.
                // An unregistered name throws, and the loop goes on with the next.
                session.prepare_now(statement);
            } catch (const std::exception&) {
                // Not every table gets every statement; the catalogue below says which do.
            }
        }
    }
    const QStringList prepared = queryColumn(session, "SELECT name || ': ' || statement FROM pg_prepared_statements "
                                                      "ORDER BY name;");
    const QString folderColumns = QStringLiteral("\"fldBaseID\",\"fldNewCount\",\"fldName\",\"fldParent\"");
    // Walks upwards: it starts at row $1 and keeps adding the row whose RecID is the fldParent of
    // one already found, until a parent is NULL. UNION DISTINCT drops rows already seen, so even a
    // loop of parents would come to an end.
    const QString parents =
        "WITH RECURSIVE \"with_parents\" AS (\n\tSELECT * FROM \"tblTestFolder\" WHERE \"RecID\" = $1\n"
        "\tUNION DISTINCT\n\tSELECT \"tblTestFolder\".* FROM \"tblTestFolder\" , \"with_parents\" "
        "WHERE \"tblTestFolder\".\"RecID\" = \"with_parents\".\"fldParent\"\n)\nSELECT \"RecID\","
        + folderColumns + " FROM \"with_parents\";";
    // The same walk downwards, with the join condition turned round: rows whose fldParent is the
    // RecID of one already found.
    const QString children =
        "WITH RECURSIVE \"with_children\" AS (\n\tSELECT * FROM \"tblTestFolder\" WHERE \"RecID\" = $1\n"
        "\tUNION DISTINCT\n\tSELECT \"tblTestFolder\".* FROM \"tblTestFolder\" , \"with_children\" "
        "WHERE \"tblTestFolder\".\"fldParent\" = \"with_children\".\"RecID\"\n)\nSELECT \"RecID\","
        + folderColumns + " FROM \"with_children\";";
    // Only the starting condition differs. Beginning with the rows whose parent is $1 leaves out
    // row $1 itself. The text is copied first because replace changes the string it is called on.
    const QString childrenOnly = QString(children).replace("WHERE \"RecID\" = $1", "WHERE \"fldParent\" = $1");
    // Sorted by name like the query. insert leaves RecID to the sequence, while the direct forms
    // take it as the last parameter. The _all forms take one array per column, and row_position
    // keeps the rows in input order. find compares a missing base as 0, so callers pass 0 and not
    // NULL for it. A one-column update has no brackets, since PostgreSQL reads ($1) as a plain
    // value and not as a row.
    const QStringList expected{
        "tblTestFolder->delete: DELETE FROM \"tblTestFolder\" WHERE \"RecID\" = $1;",
        "tblTestFolder->direct_insert: INSERT INTO \"tblTestFolder\" (" + folderColumns
            + ",\"RecID\") VALUES($1,$2,$3,$4,$5) RETURNING \"RecID\";",
        "tblTestFolder->direct_insert_all: INSERT INTO \"tblTestFolder\" (" + folderColumns
            + ",\"RecID\") SELECT u.c1,u.c2,u.c3,u.c4,u.c5 FROM unnest($1::bigint[],$2::integer[],$3::citext[],"
              "$4::bigint[],$5::bigint[]) WITH ORDINALITY AS u(c1,c2,c3,c4,c5,row_position) ORDER BY u.row_position "
              "RETURNING \"RecID\";",
        "tblTestFolder->fetch: SELECT " + folderColumns + " FROM \"tblTestFolder\" WHERE \"RecID\" = $1;",
        "tblTestFolder->fetch_and_children: " + childrenOnly,
        "tblTestFolder->fetch_self_and_children: " + children,
        "tblTestFolder->fetch_self_and_parents: " + parents,
        "tblTestFolder->find: SELECT \"RecID\"," + folderColumns
            + " FROM \"tblTestFolder\" WHERE \"fldParent\" = $1 AND \"fldName\" = $2 "
              "AND COALESCE(\"fldBaseID\", 0 ) = $3;",
        "tblTestFolder->find_or_create: SELECT * FROM \"tblTestFolderFindOrCreate\"($1,$2,$3,$4);",
        "tblTestFolder->insert: INSERT INTO \"tblTestFolder\" (" + folderColumns
            + ") VALUES($1,$2,$3,$4) RETURNING \"RecID\";",
        "tblTestFolder->insert_all: INSERT INTO \"tblTestFolder\" (" + folderColumns
            + ") SELECT u.c1,u.c2,u.c3,u.c4 FROM unnest($1::bigint[],$2::integer[],$3::citext[],$4::bigint[]) "
              "WITH ORDINALITY AS u(c1,c2,c3,c4,row_position) ORDER BY u.row_position RETURNING \"RecID\";",
        "tblTestFolder->update: UPDATE \"tblTestFolder\" SET (" + folderColumns
            + ") = ($1,$2,$3,$4) WHERE \"RecID\"= $5;",
        "tblTestNote->delete: DELETE FROM \"tblTestNote\" WHERE \"RecID\" = $1;",
        "tblTestNote->direct_insert: INSERT INTO \"tblTestNote\" (\"fldText\",\"RecID\") VALUES($1,$2) "
        "RETURNING \"RecID\";",
        "tblTestNote->direct_insert_all: INSERT INTO \"tblTestNote\" (\"fldText\",\"RecID\") SELECT u.c1,u.c2 "
        "FROM unnest($1::text[],$2::bigint[]) WITH ORDINALITY AS u(c1,c2,row_position) ORDER BY u.row_position "
        "RETURNING \"RecID\";",
        "tblTestNote->fetch: SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" = $1;",
        "tblTestNote->insert: INSERT INTO \"tblTestNote\" (\"fldText\") VALUES($1) RETURNING \"RecID\";",
        "tblTestNote->insert_all: INSERT INTO \"tblTestNote\" (\"fldText\") SELECT u.c1 FROM unnest($1::text[]) "
        "WITH ORDINALITY AS u(c1,row_position) ORDER BY u.row_position RETURNING \"RecID\";",
        "tblTestNote->update: UPDATE \"tblTestNote\" SET \"fldText\" = $1 WHERE \"RecID\"= $2;",
        "tblTestTarget->delete: DELETE FROM \"tblTestTarget\" WHERE \"RecID\" = $1;",
        "tblTestTarget->direct_insert: INSERT INTO \"tblTestTarget\" (\"fldName\",\"RecID\") VALUES($1,$2) "
        "RETURNING \"RecID\";",
        "tblTestTarget->direct_insert_all: INSERT INTO \"tblTestTarget\" (\"fldName\",\"RecID\") SELECT u.c1,u.c2 "
        "FROM unnest($1::citext[],$2::bigint[]) WITH ORDINALITY AS u(c1,c2,row_position) ORDER BY u.row_position "
        "RETURNING \"RecID\";",
        "tblTestTarget->fetch: SELECT \"fldName\" FROM \"tblTestTarget\" WHERE \"RecID\" = $1;",
        "tblTestTarget->find: SELECT \"RecID\",\"fldName\" FROM \"tblTestTarget\" WHERE \"fldName\" = $1;",
        "tblTestTarget->find_or_create: SELECT * FROM \"tblTestTargetFindOrCreate\"($1);",
        "tblTestTarget->insert: INSERT INTO \"tblTestTarget\" (\"fldName\") VALUES($1) RETURNING \"RecID\";",
        "tblTestTarget->insert_all: INSERT INTO \"tblTestTarget\" (\"fldName\") SELECT u.c1 FROM "
        "unnest($1::citext[]) WITH ORDINALITY AS u(c1,row_position) ORDER BY u.row_position RETURNING \"RecID\";",
        "tblTestTarget->update: UPDATE \"tblTestTarget\" SET \"fldName\" = $1 WHERE \"RecID\"= $2;",
    };
    EXPECT_EQ(prepared, expected) << join(prepared);

    // The statements run: the one-column update, and the tree walks in both directions.
    pqxx::nontransaction run(session);
    // Parameter 1 is the new text and parameter 2 the id, here that of the default note.
    run.exec_prepared("tblTestNote->update", "changed", 1);
    EXPECT_EQ(firstColumn(run.exec("SELECT \"fldText\" FROM \"tblTestNote\";")), QStringList{"changed"});
    // Builds a chain below Root (id 1): a gets id 10, b 11 and c 12. The ids in the calls below
    // rest on this.
    run.exec("SELECT * FROM \"tblTestFolderFindOrCreatePath\"(NULL, 0, 1, ARRAY['a','b','c']::citext[]);");
    EXPECT_EQ(run.exec_prepared("tblTestFolder->fetch_self_and_parents", 11).size(), 3u) << "b, a and Root";
    EXPECT_EQ(run.exec_prepared("tblTestFolder->fetch_and_children", 10).size(), 2u) << "b and c, not a";
    EXPECT_EQ(run.exec_prepared("tblTestFolder->fetch_self_and_children", 10).size(), 3u) << "a, b and c";
    // The parameters follow the order in the statement, parent, name and base, not the column
    // order. "B" finds "b" because the name is citext, and the NULL base matches 0 through
    // COALESCE.
    EXPECT_EQ(firstColumn(run.exec_prepared("tblTestFolder->find", 10, "B", 0)), QStringList{"11"})
        << "a folder without base is found with 0";
}

// Calls the functions repeatedly with the same keys. The steps build on each other's rows and ids,
// so their order cannot be changed.
TEST_F(TableSetUp, GeneratedFunctionsFindOrCreateOnceAlongListsAndPaths)
{
    registerAll({new VkDBTestTargetTable, new VkDBTestWordTable, new VkDBTestFolderTable});
    ASSERT_TRUE(initWith()) << capture->dump();

    const QString target = "SELECT \"RecID\" || ' ' || \"fldName\" || ' ' || created_in_find "
                           "FROM \"tblTestTargetFindOrCreate\"('%1');";
    EXPECT_EQ(sql(target.arg("Hat")), QStringList{"1 Hat true"});
    // The second spelling returns the row as first stored, "Hat", and inserts nothing.
    EXPECT_EQ(sql(target.arg("HAT")), QStringList{"1 Hat false"}) << "citext keys match in any case";

    // A repeated value is not folded: three values in give three rows out, in input order. The
    // second 'a' finds the row that the first one made, hence the same id 1 with created_in_find
    // false.
    EXPECT_EQ(sql("SELECT \"RecID\" || ' ' || \"fldWord\" || ' ' || created_in_find "
                  "FROM \"tblTestWordFindOrCreateList\"(ARRAY['a','b','a']::citext[]);"),
              (QStringList{"1 a true", "2 b true", "1 a false"}));

    // The root value goes to the first folder of a path only; NULL and 0 are one base.
    const QString path = "SELECT \"RecID\" || ' ' || coalesce(\"fldBaseID\"::text, 'NULL') || ' ' || \"fldName\" "
                         "|| ' ' || \"fldParent\" || ' ' || created_in_find "
                         "FROM \"tblTestFolderFindOrCreatePath\"(%1, 0, 1, ARRAY['People','Anna']::citext[]);";
    // Base 1 is stored on People (10) only, and Anna (11) below it gets NULL. People becomes the
    // parent of Anna, as the fourth value, 10, shows.
    EXPECT_EQ(sql(path.arg(1)), (QStringList{"10 1 People 1 true", "11 NULL Anna 10 true"}));
    EXPECT_EQ(sql(path.arg(1)), (QStringList{"10 1 People 1 false", "11 NULL Anna 10 false"}));
    // The base is part of the key, so People without a base is a different folder from number 10
    // and gets a path of its own, 12 and 13.
    EXPECT_EQ(sql(path.arg("NULL")), (QStringList{"12 NULL People 1 true", "13 NULL Anna 12 true"}));
    // Passing 0 finds the rows stored with NULL and adds none.
    EXPECT_EQ(sql(path.arg(0)), (QStringList{"12 NULL People 1 false", "13 NULL Anna 12 false"}));
    // The list function puts its names side by side under one parent. Anna under 10 is the row 11
    // made by the path call, and Bo gets 14, directly after 13, so the finds in between used up no
    // sequence values.
    EXPECT_EQ(sql("SELECT \"RecID\" || ' ' || created_in_find FROM "
                  "\"tblTestFolderFindOrCreateList\"(NULL, 0, 10, ARRAY['Anna','Bo']::citext[]);"),
              (QStringList{"11 false", "14 true"}));
}

// Runs the set-up twice on one database, with one table kept and one dropped in between.
TEST_F(TableSetUp, ExistingTablesOnlyGetStatementsWhileMissingOnesAreCreated)
{
    registerAll({new VkDBTestNoteTable, new VkDBTestWordTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    // The default note has id 1, so 'mine' gets id 2, which the fetch at the end relies on.
    sql("INSERT INTO \"tblTestNote\" (\"fldText\") VALUES ('mine'); DROP TABLE \"tblTestWord\" CASCADE; SELECT 1;");
    // The capture was made from db and is released before it.
    capture.reset();
    db.reset();

    db.reset(new VkPostgreSQLObjectDatabase);
    capture.reset(new TestLogCapture(db.get()));
    // The new database object starts without registrations, so it is given new prototypes.
    registerAll({new VkDBTestNoteTable, new VkDBTestWordTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    // A single "welcome" also shows that the default rows were not inserted a second time.
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" ORDER BY \"RecID\";"), (QStringList{"welcome", "mine"}))
        << "an existing table was created again";
    EXPECT_EQ(sql("SELECT \"RecID\" FROM \"tblTestWordFindOrCreate\"('again');"), QStringList{"1"})
        << "the missing table was not created with its function";
    // Uses the object's own connection, since a new session would not know the prepared statement.
    pqxx::nontransaction run(*db->curDBConnection());
    EXPECT_EQ(firstColumn(run.exec_prepared("tblTestNote->fetch", 2)), QStringList{"mine"})
        << "the existing table got no statements";
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

// A catalogue made by an earlier version still runs the list function it was made with.
TEST_F(TableSetUp, AnExistingTablesListFunctionIsReplacedByTheCurrentOne)
{
    registerAll({new VkDBTestWordTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    sql("INSERT INTO \"tblTestWord\" (\"fldWord\") VALUES ('kept');"
        "CREATE OR REPLACE FUNCTION vkcontent.\"tblTestWordFindOrCreateList\"(avals citext[]) RETURNS SETOF \"tblTestWordWC\" "
        "LANGUAGE sql AS 'SELECT NULL::\"tblTestWordWC\" WHERE FALSE'; SELECT 1;");
    capture.reset();
    db.reset();

    db.reset(new VkPostgreSQLObjectDatabase);
    capture.reset(new TestLogCapture(db.get()));
    registerAll({new VkDBTestWordTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    // 'Kept' finds the row stored as 'kept' and returns the stored spelling, while 'new' is
    // inserted.
    EXPECT_EQ(sql("SELECT \"fldWord\" || ' ' || created_in_find FROM "
                  "\"tblTestWordFindOrCreateList\"(ARRAY['Kept','new']::citext[]);"),
              (QStringList{"kept false", "new true"}));
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

// Tables are set up one by one in registration order: the note table succeeds and stays, the
// all-kinds table fails because its link target is not there yet, and the target table after it is
// never reached.
TEST_F(TableSetUp, FirstTableThatCannotBeCreatedEndsTheSetUpAndLeavesNothingOfIt)
{
    // The link target comes after the table that links to it.
    registerAll({new VkDBTestNoteTable, new VkDBTestAllKindsTable, new VkDBTestTargetTable});
    EXPECT_FALSE(initWith());
    // Fatal on purpose, as first() below needs a list that is not empty.
    ASSERT_EQ(capture->hostMessages().size(), 1) << capture->dump();
    // Only the start is compared, since the server's error text can go on with further detail.
    EXPECT_TRUE(capture->hostMessages().first().startsWith(
        QStringLiteral("Init db error: ERROR:  relation \"tblTestTarget\" does not exist")))
        << capture->dump();
    // The error goes to the host and to the log with the same text, once each.
    EXPECT_EQ(capture->loggedMessages(), capture->hostMessages()) << capture->dump();
    EXPECT_EQ(sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'vkcontent';"),
              QStringList{"tblTestNote"});
}

// Calls createTable directly, after an init without any registered class, which succeeds. A row
// without columns gives false and no message, so a caller has only the return value to go by.
TEST_F(TableSetUp, CreateTableRefusesARowWithoutColumnsSilently)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    VkDBTestEmptyTable empty;
    EXPECT_FALSE(db->createTable(&empty));
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
    // Looks in all schemas, so a table created in the wrong place would be found too.
    EXPECT_TRUE(sql("SELECT table_name FROM information_schema.tables WHERE table_name = 'tblTestEmpty';").isEmpty());
}

// Goes through three stages with one registration: init with InitOnly succeeds without connecting,
// open connects and makes the schema, and a plain init then creates the tables.
TEST_F(TableSetUp, InitOnlyLeavesTablesToALaterSetUp)
{
    registerAll({new VkDBTestNoteTable});
    ASSERT_TRUE(initWith({{"InitOnly", true}})) << capture->dump();
    EXPECT_EQ(db->curDBConnection(), nullptr);
    ASSERT_TRUE(db->open()) << capture->dump();
    EXPECT_EQ(sql("SELECT nspname FROM pg_namespace WHERE nspname = 'vkcontent';"), QStringList{"vkcontent"});
    EXPECT_TRUE(sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'vkcontent';").isEmpty())
        << "open created tables";
    ASSERT_TRUE(initWith()) << capture->dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\";"), QStringList{"welcome"});
}

// Temporary tables vanish with their session, so each round has to create them again from the same
// registration.
TEST_F(TableSetUp, TemporaryTablesLiveOutsideTheSchemaAndAreCreatedOnEveryConnection)
{
    registerAll({new VkDBTestNoteTable, new VkDBTestTargetTable});
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(initWith({{"TempTables", true}})) << "round " << round << "\n" << capture->dump();
        // Has to be fetched anew in each round, because close ends the connection of the round
        // before. Other sessions cannot see these tables.
        pqxx::connection& session = *db->curDBConnection();
        // Persistence "t" marks a temporary table.
        EXPECT_EQ(queryColumn(session, "SELECT relname || ' ' || relpersistence::text FROM pg_class "
                                       "WHERE relname IN ('tblTestNote', 'tblTestTarget') ORDER BY 1;"),
                  (QStringList{"tblTestNote t", "tblTestTarget t"}))
            << "round " << round;
        EXPECT_EQ(queryColumn(session, "SELECT \"fldText\" FROM \"tblTestNote\";"), QStringList{"welcome"})
            << "round " << round;
        // Id 1 in both rounds shows that the sequence starts afresh as well.
        EXPECT_EQ(queryColumn(session, "SELECT \"RecID\" FROM \"tblTestTargetFindOrCreate\"('x');"),
                  QStringList{"1"})
            << "round " << round;
        db->close();
    }
    EXPECT_TRUE(sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'vkcontent';").isEmpty());
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

// The cases pin down the rule. Outer spaces and leading punctuation go first, then a leading
// "the", "a" or "an" in any case, if a space and more text follow: "  --the thing" becomes
// "thing". "Another", "theory" and a lone "an" therefore stay whole. The characters @, { and | are
// not stripped, and the first letter is stored in upper case.
TEST_F(TableSetUp, ProductNamesAreNormalizedByTheTrigger)
{
    registerAll({new VkDBTestProductTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    const struct
    {
        const char* name;
        const char* normalized;
        const char* firstLetter;
    } cases[] = {
        {"  The Big Hat ", "Big Hat", "B"},
        {"!\"#$%&'()*+,-./:;<=>?[]\\^_`~ a cat", "cat", "C"},
        {"AN  apple", "apple", "A"},
        {"  --the thing", "thing", "T"},
        {"@home", "@home", "@"},
        {"{braces}", "{braces}", "{"},
        {"|bar", "|bar", "|"},
        {"Another", "Another", "A"},
        {"theory", "theory", "T"},
        {"an", "an", "A"},
    };
    for (const auto& c : cases) {
        // The name is pasted into an SQL literal, so single quotes have to be doubled; the long
        // punctuation case contains one.
        const QString name = QString::fromUtf8(c.name).replace(QLatin1Char('\''), QLatin1String("''"));
        // RETURNING gives the row as it was stored, with the values the trigger set. Each row
        // needs a new uuid because fldGuid is unique.
        const QStringList row = sql(QStringLiteral("INSERT INTO \"tblProduct\" (\"fldProductName\", \"fldGuid\") "
                                                   "VALUES ('%1', gen_random_uuid()) "
                                                   "RETURNING \"fldNormalizedName\" || '|' || "
                                                   "\"fldNormalizedNameFirstLetter\";")
                                        .arg(name));
        EXPECT_EQ(row, QStringList{QString::fromUtf8(c.normalized) + "|" + c.firstLetter}) << c.name;
    }
}

// SQL treats NULLs as distinct in an ordinary unique constraint, so the key over parent, name and
// base would by itself accept a second folder whose parent is NULL.
TEST_F(TableSetUp, UniqueGroupWithALinkHoldsAlsoWhereTheLinkIsNull)
{
    registerAll({new VkDBTestTargetTable, new VkDBTestFolderTable});
    ASSERT_TRUE(initWith()) << capture->dump();
    // Leaves out parent and base, so both are NULL, just as the parent of the default Root row is.
    // That row, made by init, is the one this insert collides with.
    const QString insertTopLevel =
        QStringLiteral("INSERT INTO \"tblTestFolder\" (\"fldNewCount\", \"fldName\") VALUES (0, 'Root');");

    TestConnection connection(base->url());
    pqxx::nontransaction work(connection);
    // pqxx turns the server's error into this exception type, so a refusal for another reason,
    // such as a missing column, would not pass.
    EXPECT_THROW(work.exec(insertTopLevel.toStdString()), pqxx::unique_violation)
        << "a second top-level \"Root\" must be refused, though its parent and base are NULL";
}
