// What the host's user waits for all day: content searches and keyword completion on
// catalogues of 10,000 and 100,000 items. Each query family runs three ways in the same
// run: through the manager's entry points (condition built, select run, the files read as
// row objects as a host reads them), the same SQL text sent directly over libpqxx, and the
// best hand-written SQL found for the same rows, which is checked to give them before it is
// timed; both plain sides read the fields a file row object holds. The three sides of a
// family run in turn, one run each a round (60 rounds on the small catalogue, 25 on the
// large one), on a catalogue read once before anything is timed and after each side's
// untimed first runs: whatever slows the machine for a while falls on every side alike.
// Prints every family's rounds with each side's mean (entry_ms, sql_ms, best_ms), the
// mean-time ratios, and at the end p50 and p95 per query family and side. The family of
// every file (no search input) shows what reading rows as objects costs beside reading
// their fields.
//
// The catalogue is made once per size with set-based SQL on a private cluster: realistic
// item names, about 10 keyword links per item from a vocabulary of 5,000 words with skewed
// popularity, 1-2 files per item in a folder tree, three levels of about 300 categories,
// 50 compatibility bases and 40 types. The 100,000-item catalogue extends the first.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkcmssearch_bench
// With VKCMS_BENCH_EXPLAIN set, each family's statement and its plan are printed first.
//
// Long texts (BM_LongPlan*, BM_LongRun*, on the 10,000-item catalogue): a search text of
// tens to hundreds of the vocabulary's words, planned (EXPLAIN) and run, once as the entry
// points send it (past a number of terms, every term in one list) and once in one group
// per term, the form a text of a few terms is sent in. Run them alone with
// --benchmark_filter=BM_Long.

#include "benchharness.h"
#include "forwardingdatabase.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkpostgresqlobjectdatabase.h"
#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <QElapsedTimer>
#include <QSet>

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>
#include <pqxx/result>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
const long smallCatalogue = 10000;
const long largeCatalogue = 100000;
const int vocabularySize = 5000;
const int completionLimit = 20;

// The real database, remembering the text of the last single-column select: the SQL the
// completion entry point builds, to send by hand.
class StatementRecorder : public ForwardingDatabase
{
public:
    using ForwardingDatabase::ForwardingDatabase;
    QList<QVariant> selectSingleColumn(const VkDBSelect& select) override
    {
        last = select.create();
        return ForwardingDatabase::selectSingleColumn(select);
    }
    QString last;
};

// One query family: a file search (buildSearchCriteria over content files, whose rows the
// entry point reads as row objects) or a completion (searchAutoComplete), with the best
// hand-written SQL found for the same rows.
struct Family
{
    const char* name;
    bool completion;
    QString text;
    QStringList terms; // completion within a search: the search's words
    QStringList categories;
    QStringList types;
    QString bestSql;
};

QString literal(const QString& text)
{
    return VkSqliteGenerator::getEscapedString(text);
}

QString containing(const QString& word)
{
    return literal(QLatin1Char('%') + word + QLatin1Char('%'));
}

// The fields of a file row object, in the order its select reads them.
const char* const fileFields = "i.\"RecID\", i.\"fldFilename\", i.\"fldContent\", i.\"fldPriority\", "
                               "i.\"fldContentFolder\", i.\"fldNewContent\"";

QString filesWhere(const QString& condition)
{
    return QStringLiteral("SELECT %1 FROM \"tblContentInstance\" i WHERE %2").arg(QLatin1String(fileFields), condition);
}

// The content items with a keyword like the word.
QString keywordContentSql(const QString& word)
{
    return QStringLiteral("SELECT l.\"fldContent\" FROM \"tblKeyword\" k JOIN \"tblContentKeyword\" l ON "
                          "l.\"fldAssociation\" = k.\"RecID\" WHERE k.\"fldKeyword\" LIKE %1")
        .arg(containing(word));
}

// A word's test of file i: a keyword of its item, or its name. Over the whole catalogue the
// names are best a list of their own, found through the trigram index and hashed once (as
// text: a name is in the list exactly when it matches); over a few files already narrowed
// down, testing each name is cheaper than making the list.
QString wordOfFileSql(const QString& word, bool namesListed)
{
    const QString name = namesListed ? QStringLiteral("i.\"fldFilename\"::text IN (SELECT \"fldFilename\"::text FROM "
                                                      "\"tblContentInstance\" WHERE \"fldFilename\" LIKE %1)")
                                           .arg(containing(word))
                                     : QStringLiteral("i.\"fldFilename\" LIKE %1").arg(containing(word));
    return QStringLiteral("(i.\"fldContent\" IN (%1) OR %2)").arg(keywordContentSql(word), name);
}

// Every word tested in turn; the first is tested on every file (its names listed when
// asked), the later ones only on what the first left.
QString everyWordOfFileSql(const QStringList& words, bool firstNamesListed)
{
    QStringList tests;
    for (const QString& word : words)
        tests << wordOfFileSql(word, firstNamesListed && tests.isEmpty());
    return tests.join(QStringLiteral(" AND "));
}

// The ids of the category at the path and of everything below it, as an array the link
// index is read with.
QString categoryTreeSql(const QStringList& path)
{
    QString anchor = QStringLiteral("SELECT c0.\"RecID\" FROM \"tblCategories\" c0");
    QStringList names;
    for (int level = 0; level < path.size(); ++level) {
        if (level > 0)
            anchor += QStringLiteral(" JOIN \"tblCategories\" c%1 ON c%1.\"fldCategoryParent\" = c%2.\"RecID\"")
                          .arg(level)
                          .arg(level - 1);
        names << QStringLiteral("c%1.\"fldCategoryName\" = %2").arg(level).arg(literal(path.at(level)));
    }
    anchor.replace(QStringLiteral("SELECT c0."), QStringLiteral("SELECT c%1.").arg(path.size() - 1));
    return QStringLiteral("ARRAY(WITH RECURSIVE t AS (%1 WHERE c0.\"fldCategoryParent\" = 1 AND %2 UNION ALL SELECT "
                          "c.\"RecID\" FROM \"tblCategories\" c JOIN t ON c.\"fldCategoryParent\" = t.\"RecID\") "
                          "SELECT \"RecID\" FROM t)")
        .arg(anchor, names.join(QStringLiteral(" AND ")));
}

// The items linked to the category tree.
QString categoryContentSql(const QStringList& path)
{
    return QStringLiteral("SELECT l.\"fldContent\" FROM \"tblCategoriesContent\" l WHERE l.\"fldCategory\" = ANY(%1)")
        .arg(categoryTreeSql(path));
}

// The items of the type and of the types below it, the types' ids as an array the type index
// is read with.
QString typeContentSql(const QString& prefix)
{
    return QStringLiteral("SELECT \"RecID\" FROM \"tblContent\" WHERE \"fldContentType\" = ANY(ARRAY(SELECT \"RecID\" "
                          "FROM \"tblType\" WHERE \"fldType\" = %1 OR \"fldType\" LIKE %2))")
        .arg(literal(prefix), literal(prefix + QStringLiteral("/%")));
}

// The items of the category tree and of the type, as one list the files are read by, then
// every word tested on those files alone.
QString narrowedWordsSql(const QStringList& category, const QString& typePrefix, const QStringList& words)
{
    return filesWhere(QStringLiteral("i.\"fldContent\" = ANY(ARRAY(%1 AND l.\"fldContent\" IN (%2))) AND %3")
                          .arg(categoryContentSql(category), typeContentSql(typePrefix),
                               everyWordOfFileSql(words, false)));
}

// The most linked keywords that begin with the prefix. With nothing else asked, each
// keyword's links are counted through the link index on their own; within a search the
// links of the prefix's keywords are grouped by keyword first, counting only those of the
// items the words find, and the keyword text is joined to the few groups after.
QString bestCompletionSql(const QString& prefix, const QStringList& words)
{
    const QString keywords = QStringLiteral("SELECT \"RecID\" FROM \"tblKeyword\" WHERE \"fldKeyword\" LIKE %1")
                                 .arg(literal(prefix + QLatin1Char('%')));
    if (words.isEmpty())
        return QStringLiteral("SELECT k.\"fldKeyword\" FROM \"tblKeyword\" k, LATERAL (SELECT count(*) AS n FROM "
                              "\"tblContentKeyword\" l WHERE l.\"fldAssociation\" = k.\"RecID\") c WHERE "
                              "k.\"fldKeyword\" LIKE %1 AND c.n > 0 ORDER BY c.n DESC, k.\"fldKeyword\" LIMIT %2")
            .arg(literal(prefix + QLatin1Char('%')))
            .arg(completionLimit);
    QString restriction;
    for (const QString& word : words)
        restriction += QStringLiteral(" AND l.\"fldContent\" IN (%1 UNION SELECT \"fldContent\" FROM "
                                      "\"tblContentInstance\" WHERE \"fldFilename\" LIKE %2)")
                           .arg(keywordContentSql(word), containing(word));
    return QStringLiteral("SELECT k.\"fldKeyword\" FROM \"tblKeyword\" k JOIN (SELECT l.\"fldAssociation\", count(*) AS n "
                          "FROM \"tblContentKeyword\" l WHERE l.\"fldAssociation\" = ANY(ARRAY(%1))%2 GROUP BY "
                          "l.\"fldAssociation\") c ON c.\"fldAssociation\" = k.\"RecID\" ORDER BY c.n DESC, "
                          "k.\"fldKeyword\" LIMIT %3")
        .arg(keywords, restriction)
        .arg(completionLimit);
}

std::vector<Family> makeFamilies()
{
    const QStringList clothing = {"Clothing"};
    const QStringList oneSet = {"Clothing", "Group 1", "Set 1"};
    const QString wardrobe = QStringLiteral("Wardrobe");
    const QStringList one = {"leather"};
    const QStringList two = {"leather", "boots"};
    const QStringList three = {"leather", "boots", "long"};
    return {
        {"one word", false, "leather", {}, {}, {}, filesWhere(everyWordOfFileSql(one, true))},
        {"two words", false, "leather boots", {}, {}, {}, filesWhere(everyWordOfFileSql(two, true))},
        {"three words", false, "leather boots long", {}, {}, {}, filesWhere(everyWordOfFileSql(three, true))},
        {"category subtree", false, "", {}, {clothing.join('/')}, {},
         filesWhere(QStringLiteral("i.\"fldContent\" IN (%1)").arg(categoryContentSql(clothing)))},
        {"category of one set", false, "", {}, {oneSet.join('/')}, {},
         filesWhere(QStringLiteral("i.\"fldContent\" = ANY(ARRAY(%1))").arg(categoryContentSql(oneSet)))},
        {"type prefix", false, "", {}, {}, {wardrobe},
         filesWhere(QStringLiteral("i.\"fldContent\" IN (%1)").arg(typeContentSql(wardrobe)))},
        {"two words, category, type", false, "leather boots", {}, {clothing.join('/')}, {wardrobe},
         narrowedWordsSql(clothing, wardrobe, two)},
        {"every file", false, "", {}, {}, {}, filesWhere(QStringLiteral("true"))},
        {"complete t", true, "t", {}, {}, {}, bestCompletionSql("t", {})},
        {"complete ta", true, "ta", {}, {}, {}, bestCompletionSql("ta", {})},
        {"complete tar", true, "tar", {}, {}, {}, bestCompletionSql("tar", {})},
        {"complete ta within leather", true, "ta", {"leather"}, {}, {}, bestCompletionSql("ta", {"leather"})},
    };
}

// ---- The catalogue --------------------------------------------------------------------------

// Words people tag content with, most popular first; the rest of the vocabulary is made of
// syllables.
const char* const commonWords[] = {
    "leather", "red",   "boots",  "long",    "hair",    "dress",   "tartan", "black", "skirt",  "jacket",
    "wool",    "blue",  "casual", "fantasy", "armor",   "sword",   "castle", "table", "chair",  "tall",
    "short",   "green", "silk",   "winter",  "summer",  "tank",    "tattoo", "tail",  "talon",  "tarot",
    "target",  "taper", "tavern", "teapot",  "temple",  "tiara",   "tiger",  "torch", "tower",  "tunic",
    "velvet",  "cloak", "gloves", "belt",    "helmet",  "shield",  "staff",  "robe",  "crown",  "ring",
    "pose",    "smile", "walk",   "sit",     "run",     "morph",   "light",  "sky",   "forest", "street"};

QStringList vocabulary()
{
    static const char* const syllables[] = {"ta", "ra", "ko", "mi", "len", "dar", "vel", "sto", "ne", "ri", "bo",
                                            "shan", "tu", "ga", "fer", "lo", "pi", "sel", "ka", "mor", "an", "el",
                                            "dus", "ve", "zi", "har", "ot", "qui", "ber", "nim", "sa", "cor"};
    const int count = int(sizeof(syllables) / sizeof(syllables[0]));
    QStringList words;
    QSet<QString> seen;
    for (const char* word : commonWords) {
        words << QString::fromLatin1(word);
        seen.insert(words.last());
    }
    for (int k = 0; words.size() < vocabularySize; ++k) {
        const QString word = QString::fromLatin1(syllables[k % count]) + QString::fromLatin1(syllables[(k / count) % count])
                             + QString::fromLatin1(syllables[(k / count / count) % count]);
        if (!seen.contains(word)) {
            seen.insert(word);
            words << word;
        }
    }
    return words;
}

struct Environment : BenchManager
{
    IVkObjectDatabase* db = nullptr;
    // The prototype the entry point reads file rows with, on the manager's database.
    std::unique_ptr<VkDBContentInstanceTable> files;
    std::vector<Family> families;
    long items = 0;
    QString fillError;
    // The SQL of every family's entry point, by family and size, and whether its result
    // was checked against the best form.
    std::map<std::pair<int, long>, QString> entrySql;
    std::map<std::string, std::vector<double>> samples;
    // The sizes whose catalogue was read once since it last grew.
    std::set<long> readSizes;
};

std::unique_ptr<Environment> environment;

void run(const QString& sql)
{
    pqxx::nontransaction work(*environment->plain);
    work.exec(sql.toStdString());
}

QString makeFixedRows()
{
    VkCMSConnectorMgr& manager = *environment->manager;
    IVkObjectDatabase* db = environment->db;
    const char* const groups[] = {"Wardrobe", "Figure", "Prop", "Scene", "Pose"};
    for (const char* group : groups) {
        for (int i = 1; i <= 8; ++i) {
            if (manager.createType(QStringLiteral("%1/Kind %2").arg(QLatin1String(group)).arg(i), false) == 0)
                return QStringLiteral("a type could not be written");
        }
    }
    const char* const tops[] = {"Clothing", "Characters", "Environments", "Props", "Lights", "Poses"};
    for (const char* top : tops) {
        for (int i = 1; i <= 7; ++i) {
            for (int j = 1; j <= 7; ++j) {
                const QString path = QStringLiteral("%1/Group %2/Set %3").arg(QLatin1String(top)).arg(i).arg(j);
                if (VkDBCategoriesTable::findCategory(db, path, false, true).isNull())
                    return QStringLiteral("a category could not be written");
            }
        }
    }
    const char* const figures[] = {"Human/Female", "Human/Male", "Animal/Dog", "Animal/Horse", "Creature/Dragon"};
    for (const char* figure : figures) {
        for (int i = 1; i <= 10; ++i) {
            const QString path = QStringLiteral("%1/Generation %2").arg(QLatin1String(figure)).arg(i);
            if (VkDBCompatibilityBaseTable::findCompatibilityBase(db, path, true).isNull())
                return QStringLiteral("a compatibility base could not be written");
        }
    }
    QStringList values;
    for (const QString& word : vocabulary())
        values << QLatin1Char('(') + literal(word) + QLatin1Char(')');
    run(QStringLiteral("INSERT INTO \"tblKeyword\" (\"fldKeyword\") VALUES %1;").arg(values.join(QLatin1Char(','))));
    // Ten libraries of ten groups of ten sets below the root folder.
    run(QStringLiteral(
        "INSERT INTO \"tblContentFolders\" (\"fldNewCount\", \"fldContentFolderName\", \"fldContentFolderParent\") "
        "SELECT 0, 'Library ' || a, 1 FROM generate_series(1, 10) a;"
        "INSERT INTO \"tblContentFolders\" (\"fldNewCount\", \"fldContentFolderName\", \"fldContentFolderParent\") "
        "SELECT 0, 'Group ' || b, f.\"RecID\" FROM \"tblContentFolders\" f, generate_series(1, 10) b "
        "WHERE f.\"fldContentFolderParent\" = 1;"
        "INSERT INTO \"tblContentFolders\" (\"fldNewCount\", \"fldContentFolderName\", \"fldContentFolderParent\") "
        "SELECT 0, 'Set ' || c, f.\"RecID\" FROM \"tblContentFolders\" f, generate_series(1, 10) c "
        "WHERE f.\"fldContentFolderName\" LIKE 'Group %';"));
    return QString();
}

// Items from+1 .. to, with their files and links; the same numbers give the same rows.
void addItems(long from, long to)
{
    const QString range = QStringLiteral("generate_series(%1::bigint, %2::bigint) n").arg(from + 1).arg(to);
    run(QStringLiteral(
            "SELECT setseed(%3);"
            "INSERT INTO \"tblContent\" (\"RecID\", \"fldOriginalFilename\", \"fldOriginalPath\", \"fldContentType\", "
            "\"fldNewContent\", \"fldAudience\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") "
            "SELECT n, name || '.vx', 'Runtime/Libraries/' || name, "
            "(SELECT array_agg(\"RecID\" ORDER BY \"RecID\") FROM \"tblType\")[1 + (n * 7) % 40], "
            "false, 0, false, false, 0, 0 FROM (SELECT n, (ARRAY['Leather','Red','Tartan','Long','Silk','Winter',"
            "'Casual','Fantasy','Black','Velvet','Tall','Blue'])[1 + (n * 7919) % 12] || ' ' || (ARRAY['Boots',"
            "'Dress','Skirt','Jacket','Hair','Armor','Sword','Castle','Table','Chair','Cloak','Tiara','Tavern',"
            "'Tower','Robe','Pose'])[1 + (n * 104729) % 16] || ' ' || lpad(n::text, 6, '0') AS name FROM %1) s;"
            "SELECT setval(pg_get_serial_sequence('\"tblContent\"', 'RecID'), %2);"
            "WITH leaves AS (SELECT array_agg(\"RecID\" ORDER BY \"RecID\") AS ids FROM \"tblContentFolders\" "
            "WHERE \"fldContentFolderName\" LIKE 'Set %') "
            "INSERT INTO \"tblContentInstance\" (\"fldFilename\", \"fldContent\", \"fldPriority\", \"fldContentFolder\", "
            "\"fldNewContent\") SELECT c.\"fldOriginalFilename\", c.\"RecID\", true, leaves.ids[1 + c.\"RecID\" % 1000], "
            "false FROM \"tblContent\" c, leaves WHERE c.\"RecID\" > %4 UNION ALL "
            "SELECT replace(c.\"fldOriginalFilename\", '.vx', '.png'), c.\"RecID\", false, "
            "leaves.ids[1 + c.\"RecID\" % 1000], false FROM \"tblContent\" c, leaves "
            "WHERE c.\"RecID\" > %4 AND c.\"RecID\" % 3 <> 0;"
            // Fourteen draws per item, skewed towards the first words, of which the first ten
            // different ones stay.
            "WITH words AS (SELECT min(\"RecID\") AS first FROM \"tblKeyword\"), "
            "draws AS (SELECT n, d, floor(%5 * power(random(), 2.2))::bigint AS rank FROM %1, generate_series(1, 14) d), "
            "kept AS (SELECT n, rank, row_number() OVER (PARTITION BY n ORDER BY min(d)) AS place FROM draws "
            "GROUP BY n, rank) "
            "INSERT INTO \"tblContentKeyword\" (\"fldContent\", \"fldAssociation\", \"fldIsVendor\") "
            "SELECT n, words.first + rank, false FROM kept, words WHERE place <= 10;"
            "WITH leaves AS (SELECT array_agg(c.\"RecID\" ORDER BY c.\"RecID\") AS ids, count(*) AS size FROM "
            "\"tblCategories\" c WHERE c.\"fldCategoryName\" LIKE 'Set %') "
            "INSERT INTO \"tblCategoriesContent\" (\"fldContent\", \"fldCategory\", \"fldIsVendor\") "
            "SELECT DISTINCT n, category, false FROM (SELECT n, leaves.ids[1 + (n * 31) % leaves.size] AS category "
            "FROM %1, leaves UNION ALL SELECT n, leaves.ids[1 + (n * 17 + 5) % leaves.size] FROM %1, leaves "
            "WHERE n % 2 = 0) links;"
            "WITH bases AS (SELECT array_agg(\"RecID\" ORDER BY \"RecID\") AS ids FROM \"tblCompatibilityBase\" "
            "WHERE \"fldCompatibilityBase\" LIKE 'Generation %') "
            "INSERT INTO \"tblContentCompatibilityBase\" (\"fldContent\", \"fldCompatibilityBase\", \"fldIsVendor\") "
            "SELECT n, bases.ids[1 + (n * 13) % 50], false FROM %1, bases;")
            .arg(range)
            .arg(to)
            .arg(double(from) / double(largeCatalogue))
            .arg(from)
            .arg(vocabularySize));
    // As autovacuum leaves a catalogue some time after an import: planned and visible.
    run(QStringLiteral("VACUUM ANALYZE;"));
}

// ---- The three sides ----------------------------------------------------------------------

// The select the database sends for file row objects under the condition: "RecID" and the
// stored columns of a file row, in their order.
QString fileRowsSql(const VkDBCriteria& condition)
{
    VkDBSelect select;
    select.resultOnlyCol(environment->files->getRowIDName());
    for (const VkTableField* column : environment->files->getColumnInfo()) {
        if (!column->isComputed())
            select.resultOnlyCol(column->columnName());
    }
    select.getSource().table(environment->files.get());
    select.whereStmt(condition);
    return select.create();
}

// The files a search finds, read as row objects through the entry point.
VkDBObjectList entryFiles(const Family& family, QString* sql)
{
    VkDBCriteria criteria;
    VkCMSConnectorMgr::buildSearchCriteria(family.text, criteria, family.categories, {}, family.types);
    if (sql)
        *sql = fileRowsSql(criteria);
    return environment->db->select(environment->files.get(), criteria, VkDBIndex(), -1, 0);
}

QStringList entryCompletion(const Family& family)
{
    return VkCMSConnectorMgr::searchAutoComplete(family.terms, family.text, family.categories, {}, family.types,
                                                 completionLimit);
}

QString completionSql(const Family& family)
{
    StatementRecorder recorder(*environment->db);
    VkCMSConnectorMgr* const running = vkCMSConnectorMgr;
    {
        VkCMSConnectorMgr recording(nullptr, &recorder, false);
        vkCMSConnectorMgr = &recording;
        entryCompletion(family);
        vkCMSConnectorMgr = running;
    }
    return recorder.last;
}

// A file row as a plain libpqxx program keeps it: the fields of the row object, a link as
// the id it holds (0 for none).
struct PlainFile
{
    qint64 id = 0;
    QString name;
    qint64 content = 0;
    bool priority = false;
    qint64 folder = 0;
    bool isNew = false;
};

qint64 linkOf(const pqxx::field& field)
{
    return field.is_null() ? 0 : field.as<qint64>();
}

std::vector<PlainFile> plainFiles(const QString& sql)
{
    pqxx::nontransaction work(*environment->plain);
    const pqxx::result rows = work.exec(sql.toStdString());
    std::vector<PlainFile> files;
    files.reserve(rows.size());
    for (const pqxx::row& row : rows) {
        PlainFile file;
        file.id = row[0].as<qint64>();
        file.name = QString::fromUtf8(row[1].c_str(), int(row[1].size()));
        file.content = linkOf(row[2]);
        file.priority = row[3].as<bool>();
        file.folder = linkOf(row[4]);
        file.isNew = row[5].as<bool>();
        files.push_back(std::move(file));
    }
    return files;
}

// Every row's first field as text, in result order.
QStringList plainTexts(const QString& sql)
{
    pqxx::nontransaction work(*environment->plain);
    const pqxx::result rows = work.exec(sql.toStdString());
    QStringList values;
    values.reserve(int(rows.size()));
    for (const pqxx::row& row : rows)
        values << QString::fromUtf8(row[0].c_str());
    return values;
}

QList<qint64> sortedIds(const VkDBObjectList& rows)
{
    QList<qint64> ids;
    for (const VkDBObjectBasePtr& row : rows)
        ids << row->getRowID();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> sortedIds(const std::vector<PlainFile>& files)
{
    QList<qint64> ids;
    for (const PlainFile& file : files)
        ids << file.id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Grows the catalogue to the given size; a failure stays, rather than being tried again.
QString ensureCatalogue(long items)
{
    if (environment->items < items && environment->fillError.isEmpty()) {
        try {
            QElapsedTimer timer;
            timer.start();
            addItems(environment->items, items);
            std::fprintf(stderr, "catalogue of %ld items made in %.1f s\n", items, timer.nsecsElapsed() / 1e9);
            environment->items = items;
        } catch (const std::exception& failure) {
            environment->fillError = QString::fromUtf8(failure.what());
        }
    }
    return environment->fillError;
}

// Every table and index of the catalogue read once, so that no side pays for reading
// from disk what the others then find cached: with pg_prewarm where the server has it (into
// its buffers as far as they reach, the system's cache holding the rest), otherwise every
// table read whole. Answers how it was read.
const char* readCatalogue()
{
    pqxx::nontransaction work(*environment->plain);
    const std::string ownSchema = "(SELECT relnamespace FROM pg_class WHERE oid = '\"tblContent\"'::regclass)";
    try {
        work.exec("CREATE EXTENSION IF NOT EXISTS pg_prewarm;");
        work.exec("SELECT pg_prewarm(oid) FROM pg_class WHERE relnamespace = " + ownSchema
                  + " AND relkind IN ('r', 'i');");
        return "with pg_prewarm";
    } catch (const std::exception&) {
        // No extension, or no right to create it: read the tables instead.
    }
    const pqxx::result tables
        = work.exec("SELECT quote_ident(relname) FROM pg_class WHERE relnamespace = " + ownSchema + " AND relkind = 'r';");
    for (const pqxx::row& table : tables)
        work.exec(std::string("SELECT count(*) FROM (SELECT * FROM ") + table[0].c_str() + ") t;");
    return "table by table";
}

enum Side
{
    Entry,
    Plain,
    Best
};

const char* const sideNames[] = {"BM_Entry", "BM_Plain", "BM_Best"};

// The SQL the family's entry point sends at this size, its results checked against the best
// form's first; empty with a reason when they differ.
QString checkedEntrySql(int index, long items, QString* error)
{
    auto known = environment->entrySql.find({index, items});
    if (known != environment->entrySql.end())
        return known->second;
    const Family& family = environment->families.at(size_t(index));
    QString sql;
    int rows = 0;
    bool same = false;
    if (family.completion) {
        sql = completionSql(family);
        const QStringList entry = entryCompletion(family);
        rows = entry.size();
        same = entry == plainTexts(family.bestSql);
    } else {
        const QList<qint64> entry = sortedIds(entryFiles(family, &sql));
        rows = entry.size();
        same = entry == sortedIds(plainFiles(family.bestSql));
    }
    if (!same || rows == 0) {
        *error = QStringLiteral("%1: the entry point and the best form found different rows")
                     .arg(QLatin1String(family.name));
        return QString();
    }
    std::fprintf(stderr, "%s at %ld items: %d rows\n", family.name, items, rows);
    // VKCMS_BENCH_EXPLAIN=1: how the server runs each family's statement.
    if (qEnvironmentVariableIsSet("VKCMS_BENCH_EXPLAIN")) {
        const QStringList plan = plainTexts(QStringLiteral("EXPLAIN (ANALYZE, BUFFERS) ") + sql);
        std::fprintf(stderr, "%s\n%s\n", qUtf8Printable(sql), qUtf8Printable(plan.join(QLatin1Char('\n'))));
    }
    environment->entrySql[{index, items}] = sql;
    return sql;
}

// One run of a side of the family; answers the rows it read.
size_t runSide(const Family& family, const QString& entrySql, Side side)
{
    if (side == Entry)
        return family.completion ? size_t(entryCompletion(family).size()) : size_t(entryFiles(family, nullptr).size());
    const QString& statement = side == Plain ? entrySql : family.bestSql;
    return family.completion ? size_t(plainTexts(statement).size()) : plainFiles(statement).size();
}

std::string samplesKey(Side side, const Family& family, long items)
{
    return std::string(sideNames[side]) + '/' + family.name + '/' + std::to_string(items);
}

// An iteration is one run of each side of the family in turn, each round starting with the
// next side: whatever slows the machine for a while falls on every side alike, and no side
// always runs right after the same other. Each side's time is kept on its own; the
// iteration's time is the round's.
void BM_Family(benchmark::State& state, int index)
{
    const long items = state.range(0);
    QString error = ensureCatalogue(items);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const QString sql = checkedEntrySql(index, items, &error);
    if (sql.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const Family& family = environment->families.at(size_t(index));
    if (environment->readSizes.insert(items).second) {
        QElapsedTimer timer;
        timer.start();
        const char* how = readCatalogue();
        std::fprintf(stderr, "catalogue of %ld items read %s in %.2f s\n", items, how, timer.nsecsElapsed() / 1e9);
    }
    // Untimed first runs, so that no side pays for the caches the one before it filled.
    for (Side side : {Entry, Plain, Best}) {
        for (int i = 0; i < 3; ++i)
            benchmark::DoNotOptimize(runSide(family, sql, side));
    }
    double totals[3] = {};
    int round = 0;
    for (auto _ : state) {
        double roundSeconds = 0;
        for (int turn = 0; turn < 3; ++turn) {
            const Side side = Side((round + turn) % 3);
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(runSide(family, sql, side));
            const double seconds = timer.nsecsElapsed() / 1e9;
            environment->samples[samplesKey(side, family, items)].push_back(seconds);
            totals[side] += seconds;
            roundSeconds += seconds;
        }
        state.SetIterationTime(roundSeconds);
        ++round;
    }
    if (round > 0) {
        state.counters["entry_ms"] = totals[Entry] / round * 1e3;
        state.counters["sql_ms"] = totals[Plain] / round * 1e3;
        state.counters["best_ms"] = totals[Best] / round * 1e3;
    }
}

// The mean of every side of every family, under the keys the ratio table names them by.
void reportSideMeans(BenchMeanReporter& reporter)
{
    for (long items : {smallCatalogue, largeCatalogue}) {
        for (int index = 0; index < int(environment->families.size()); ++index) {
            for (Side side : {Entry, Plain, Best}) {
                const auto found = environment->samples.find(samplesKey(side, environment->families.at(size_t(index)), items));
                if (found == environment->samples.end() || found->second.empty())
                    continue;
                double sum = 0;
                for (double seconds : found->second)
                    sum += seconds;
                reporter.addMean({std::string(sideNames[side]) + '_' + std::to_string(index), items},
                                 sum / double(found->second.size()));
            }
        }
    }
}

// ---- Long texts ------------------------------------------------------------------------------

enum LongForm
{
    FileRows,
    ContentKeywords,
    ContentWithNames
};

const char* const longFormNames[] = {"file rows", "content rows by keyword", "content rows by keyword or name"};

QStringList longWords(long count)
{
    return vocabulary().mid(0, int(count));
}

// One group per term, as the entry points build a text of a few terms.
QString perTermStatement(LongForm form, const QStringList& words)
{
    const bool files = form == FileRows;
    const QString column = files ? QStringLiteral("fldContent") : QStringLiteral("RecID");
    VkDBCriteria criteria;
    criteria.openStmt();
    for (int i = 0; i < words.size(); ++i) {
        const QString pattern = VkDBObjectBase::escapeSearchTerm(words.at(i));
        if (i > 0)
            criteria.AND();
        criteria.openStmt();
        VkDBObjectBase::buildKeywordCriteriaFromTerm(column, criteria, pattern);
        if (files) {
            criteria.OR().openStmt().likeVal(QStringLiteral("fldFilename"), pattern, '*').closeStmt();
        } else if (form == ContentWithNames) {
            VkDBSelect named;
            named.resultOnlyCol(QStringLiteral("fldContent")).getSource().table(QStringLiteral("tblContentInstance"));
            named.getCriteria().openStmt().likeVal(QStringLiteral("fldFilename"), pattern, '*').closeStmt();
            criteria.OR().openStmt().inStmt(column, named).closeStmt();
        }
        criteria.closeStmt();
    }
    criteria.closeStmt();
    VkDBSelect select;
    select.resultOnlyCol(QStringLiteral("RecID"))
        .getSource()
        .table(files ? QStringLiteral("tblContentInstance") : QStringLiteral("tblContent"));
    select.whereStmt(criteria);
    return select.create();
}

QString entryStatement(LongForm form, const QStringList& words)
{
    const QString text = words.join(QLatin1Char(' '));
    VkDBSelect select;
    if (form == FileRows) {
        VkDBCriteria criteria;
        VkCMSConnectorMgr::buildSearchCriteria(text, criteria, {}, {}, {});
        select.resultOnlyCol(QStringLiteral("RecID")).getSource().table(QStringLiteral("tblContentInstance"));
        select.whereStmt(criteria);
    } else {
        VkDBObjectBase::buildInternalSelect(text, select, {}, {}, {}, form == ContentWithNames);
    }
    return select.create();
}

// Plans (EXPLAIN) or runs the statement of `state.range(0)` words; both forms must find the
// same rows, which is checked once per form and size before anything is timed.
void BM_Long(benchmark::State& state, LongForm form, bool perTerm, bool run)
{
    const QString error = ensureCatalogue(smallCatalogue);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const QStringList words = longWords(state.range(0));
    const QString sql = perTerm ? perTermStatement(form, words) : entryStatement(form, words);
    static std::map<std::pair<int, long>, bool> checked;
    bool& same = checked[{int(form), state.range(0)}];
    if (!same) {
        QStringList entry = plainTexts(entryStatement(form, words));
        QStringList plain = plainTexts(perTermStatement(form, words));
        entry.sort();
        plain.sort();
        if (entry != plain) {
            state.SkipWithError("the entry point and the groups per term found different rows");
            return;
        }
        std::fprintf(stderr, "%s, %ld words: %d rows; statement %d characters from the entry point, %d in groups\n",
                     longFormNames[form], long(state.range(0)), int(entry.size()),
                     int(entryStatement(form, words).size()), int(perTermStatement(form, words).size()));
        same = true;
    }
    const QString statement = run ? sql : QStringLiteral("EXPLAIN ") + sql;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(plainTexts(statement).size());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

struct LongCase
{
    LongForm form;
    // The group form plans in minutes beyond some tens of keyword-only terms.
    std::vector<long> words;
};

const LongCase longCases[] = {
    {FileRows, {10, 60, 200, 500}},
    {ContentKeywords, {10, 30, 60}},
    {ContentWithNames, {10, 60, 200, 500}},
};

std::string longName(const char* what, bool perTerm, LongForm form)
{
    return std::string("BM_Long") + what + (perTerm ? "Groups_" : "Entry_") + std::to_string(int(form));
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values.at(at);
}

void printPercentiles()
{
    std::printf("\n%-30s %7s %16s %16s %16s %9s %10s\n", "query (p50 / p95 ms)", "items", "entry", "same SQL",
                "best form", "entry/sql", "entry/best");
    for (long items : {smallCatalogue, largeCatalogue}) {
        for (const Family& family : environment->families) {
            double p[3][2] = {};
            bool all = true;
            for (int side = 0; side < 3; ++side) {
                const auto found = environment->samples.find(samplesKey(Side(side), family, items));
                if (found == environment->samples.end() || found->second.empty()) {
                    all = false;
                    break;
                }
                p[side][0] = percentile(found->second, 0.5) * 1e3;
                p[side][1] = percentile(found->second, 0.95) * 1e3;
            }
            if (!all)
                continue;
            std::printf("%-30s %7ld %7.2f /%7.2f %7.2f /%7.2f %7.2f /%7.2f %9.3f %10.3f\n", family.name, items,
                        p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[0][0] / p[1][0], p[0][0] / p[2][0]);
        }
    }
}

QString setUp()
{
    if (!environment->open())
        return QStringLiteral("the manager's database did not open");
    environment->db = environment->manager->getObjectDatabase();
    environment->files.reset(new VkDBContentInstanceTable);
    environment->files->setDB(environment->db);
    environment->families = makeFamilies();
    try {
        return makeFixedRows();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp, printPercentiles);
    program.reportMeans = reportSideMeans;
    program.registerBenchmarks = [] {
        // 60 rounds of the three sides on the small catalogue, 25 on the large one.
        const auto registerFamilies = [](long items) {
            for (int index = 0; index < int(environment->families.size()); ++index) {
                benchmark::RegisterBenchmark(("BM_Family_" + std::to_string(index)).c_str(), BM_Family, index)
                    ->Arg(items)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(items == largeCatalogue ? 25 : 60);
            }
        };
        registerFamilies(smallCatalogue);
        // Before the catalogue grows: the long texts run on the small one.
        for (const LongCase& c : longCases) {
            for (const bool run : {false, true}) {
                for (const bool perTerm : {false, true}) {
                    for (const long words : c.words) {
                        benchmark::RegisterBenchmark(longName(run ? "Run" : "Plan", perTerm, c.form).c_str(), BM_Long,
                                                     c.form, perTerm, run)
                            ->Arg(words)
                            ->UseManualTime()
                            ->Unit(benchmark::kMillisecond)
                            ->Iterations(words > 100 ? 3 : 10);
                    }
                }
            }
        }
        registerFamilies(largeCatalogue);
    };
    program.table.heading = "query";
    program.table.argumentHeading = "items";
    program.table.unit = "ms";
    program.table.unitsPerSecond = 1e3;
    program.table.decimals = 2;
    for (long items : {smallCatalogue, largeCatalogue}) {
        const std::vector<Family> families = makeFamilies();
        for (int index = 0; index < int(families.size()); ++index) {
            const std::string id = '_' + std::to_string(index);
            program.table.pairs.push_back({std::string(families[size_t(index)].name) + ": entry vs same SQL",
                                           {"BM_Entry" + id, items}, {"BM_Plain" + id, items}});
            program.table.pairs.push_back({std::string(families[size_t(index)].name) + ": same SQL vs best form",
                                           {"BM_Plain" + id, items}, {"BM_Best" + id, items}});
        }
    }
    for (const LongCase& c : longCases) {
        for (const char* what : {"Plan", "Run"}) {
            for (const long words : c.words) {
                program.table.pairs.push_back(
                    {std::string("long text (words), ") + longFormNames[c.form] + ", " + (what[0] == 'P' ? "plan" : "run")
                         + ": entry vs groups",
                     {longName(what, false, c.form), words},
                     {longName(what, true, c.form), words}});
            }
        }
    }
    return runBenchProgram(argc, argv, program);
}
