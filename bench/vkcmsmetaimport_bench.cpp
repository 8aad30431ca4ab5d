// The first import of a large library is what a user waits for. Product metadata
// documents of one product with 100, 1,000 and 10,000 assets, and of 100 products of 100
// assets, carrying what a vendor's document carries: a product with its store, token,
// artists, description, support file and scene ids, each asset with its content type,
// audience, compatibility base and list, 10 tags from a pool of 2,000, 2 three-level
// categories and a description; 20 assets a folder. Every document's words (tags, file
// names, category parts, product and artist names) are its own, so each measured import
// starts from a catalogue holding none of its keywords. They are imported through
// VkCMSConnectorMgr::readMetaXml for the first time and again as a vendor re-import, and a
// product of one asset with 20,000 tags for the first time. Beside it, in the same run on
// the same server, set-based SQL writes the same final rows over a second connection: one
// transaction a product, a few INSERT ... SELECT FROM unnest(...) statements a product,
// the links one INSERT ... SELECT FROM unnest(...) ON CONFLICT DO NOTHING a table with
// nothing read back; its vendor re-import removes the product's vendor links and writes
// them again with the product row, its items' fields and changed descriptions.
//
// The sides of a size run in alternating trials (three), each trial a fresh document's
// first import by every side, then each side's vendor re-import of the document its own
// first import wrote: whatever slows the machine for a while falls on every side. Before
// the runs, one document is written by every side and its revision re-imported by the
// import and by the set-based side, and the catalogues are compared row by row. The
// catalogue starts as a small one, analysed, as a user's does. Before a size's trials, the
// statements and transactions the import sends an asset (first and as a vendor re-import)
// are counted from the server's log of every statement for a document of that size; the
// plain sides count what they send. After the ratio table, each size's trials one by one
// in us an asset, with the statements and transactions an asset and the ratios trial by
// trial. A default run takes about four to five minutes.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkcmsmetaimport_bench
// On demand, through the environment:
//     VKCMS_BENCH_LARGE=1     adds one product of 100,000 assets, first import only, to show
//                             whether the cost an asset stays flat from 1,000 assets on
//                             (about eight minutes more; --benchmark_filter=/100000/ runs
//                             it alone after the set-up)
//     VKCMS_BENCH_PREPARED=1  adds to every first import a side of hand-written prepared
//                             statements, a row a statement, one transaction a document
//     VKCMS_BENCH_TRIALS=N    N trials a size instead of three
// To compare two builds, run their programs in turn, each several times, on a quiet
// machine: a disturbance then falls on both, and the spread of each build's runs shows
// what a difference between them must exceed.

#include "benchharness.h"
#include "contentdirectoryhost.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <pqxx/nontransaction>
#include <pqxx/prepared_statement>
#include <pqxx/result>
#include <pqxx/transaction>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const int tagPool = 2000;
const int tagsPerAsset = 10;
const int assetsPerFolder = 20;
const int sceneIDsPerProduct = 2;
const char* const contentTypes[] = {"Prop/Furniture", "Prop/Lighting", "Actor/Figure", "Follower/Wardrobe/Shirt",
                                    "Preset/Pose"};
// As the import reads them: "children" 10, "teens" 20, anything else 30.
const struct
{
    const char* name;
    int code;
} audiences[] = {{"Children", 10}, {"Teens", 20}, {"Everyone", 30}};

// One asset of a generated document, with what the document says about it.
struct Asset
{
    QString folder;
    QString file;
    QString type;
    int audience = 0;
    QString audienceName;
    QString description;
    QStringList tags;
    QStringList categories;
    QString base;
    QStringList compatibilities;
};

struct SceneID
{
    QString uri;
    QString base;
};

struct Product
{
    QString name;
    QString guid;
    QString store;
    QString token;
    QString supportFile;
    QString description;
    QStringList artists;
    std::vector<Asset> assets;
    std::vector<SceneID> sceneIDs;
};

// How the assets of one document are spread.
struct Layout
{
    int products = 1;
    int assetsPerProduct = 0;
    // Drawn from the document's pool of 2,000, or, with more, all different.
    int tags = tagsPerAsset;
};

// The host places any path: the files exist, and checking each on disk would measure the
// file system.
struct Environment : BenchManagerOn<ContentDirectoryHost>
{
    QTemporaryDir content;
    int nextProduct = 0;
    int nextDocument = 0;
    // The products the last first import of each side wrote, by its benchmark and size, for
    // the vendor re-import after it to write again.
    std::map<std::string, std::vector<Product>> written;
    // The time an asset (or tag) of every trial, in seconds, by benchmark and size.
    std::map<std::string, std::vector<double>> trials;
    // Statements an asset each side sends, by benchmark and size: the import's as its server
    // logged them, the plain sides' as they count them.
    std::map<std::string, double> statements;
    // The import's transactions an asset, by benchmark and size.
    std::map<std::string, double> transactions;
};

std::unique_ptr<Environment> environment;

bool importDocument(const QByteArray& document, int products);
void prepareStatements(pqxx::connection& connection);
QString compareSides();
QString startSmall();

// A new product; `document` makes its words its document's own.
Product makeProduct(int document, int assets, int tags)
{
    Product product;
    const int number = ++environment->nextProduct;
    const QString words = QStringLiteral("d%1").arg(document);
    product.name = QStringLiteral("Product %1").arg(number);
    product.guid = QUuid::createUuid().toString().mid(1, 36);
    product.store = QStringLiteral("Bench Store");
    product.token = QStringLiteral("BS-%1").arg(number);
    product.supportFile = QStringLiteral("Runtime/Support/Product %1.vsup").arg(number);
    product.description = QStringLiteral("Product %1: \"quoted\" & <marked up>, with a line\nbreak").arg(number);
    product.artists << QStringLiteral("Artist %1").arg(number) << QStringLiteral("Studio %1").arg(number);
    for (int i = 0; i < assets; ++i) {
        Asset asset;
        asset.folder = QStringLiteral("P%1/F%2").arg(number).arg(i / assetsPerFolder);
        asset.file = QStringLiteral("P%1 Asset %2.vx").arg(number).arg(i);
        asset.type = QString::fromLatin1(contentTypes[i % 5]);
        asset.audienceName = QString::fromLatin1(audiences[i % 3].name);
        asset.audience = audiences[i % 3].code;
        asset.description = QStringLiteral("Asset %1 of product %2, \"quoted\" & <marked up>").arg(i).arg(number);
        for (int t = 0; t < tags; ++t) {
            const int word = tags > tagsPerAsset ? t : (number * 7919 + i * 31 + t * 211) % tagPool;
            asset.tags << QStringLiteral("%1tag%2").arg(words).arg(word);
        }
        asset.categories << QStringLiteral("%1Kind%2/%1Sort%3/%1Leaf%4").arg(words).arg(i % 3).arg(i % 5).arg(i % 7)
                         << QStringLiteral("%1Shop/%1Section%2/%1Shelf%3").arg(words).arg(i % 4).arg(i % 6);
        asset.base = QStringLiteral("/Human/Body%1").arg(i % 3);
        asset.compatibilities << QStringLiteral("/Human/Body%1/Arms").arg((i + 1) % 3)
                              << QStringLiteral("/Animal/Pet%1").arg(i % 2);
        product.assets.push_back(asset);
    }
    for (int k = 0; k < sceneIDsPerProduct; ++k)
        product.sceneIDs.push_back({QStringLiteral("scene:/product%1/figure%2#Body").arg(number).arg(k),
                                    QStringLiteral("/Human/Body%1").arg(k)});
    return product;
}

std::vector<Product> makeProducts(const Layout& layout)
{
    const int document = ++environment->nextDocument;
    std::vector<Product> products;
    for (int i = 0; i < layout.products; ++i)
        products.push_back(makeProduct(document, layout.assetsPerProduct, layout.tags));
    return products;
}

QString cdata(const QString& text)
{
    return QStringLiteral("<![CDATA[") + text + QStringLiteral("]]>");
}

QByteArray documentOf(const std::vector<Product>& products)
{
    QString text = QStringLiteral("<ContentDBInstall VERSION=\"1.0\"><Products>\n");
    for (const Product& product : products) {
        text += QStringLiteral("<Product VALUE=\"%1\"><globalid VALUE=\"%2\"/><storeid VALUE=\"%3\"/>"
                               "<producttoken VALUE=\"%4\"/><description>%5</description><artists>")
                    .arg(product.name, product.guid, product.store, product.token, cdata(product.description));
        for (const QString& artist : product.artists)
            text += QStringLiteral("<artist VALUE=\"%1\"/>").arg(artist);
        text += QStringLiteral("</artists><supportassets VALUE=\"%1\"/><metastamp VALUE=\"2024-05-06 07:08:09\"/>"
                               "<assets>\n")
                    .arg(product.supportFile);
        for (const Asset& asset : product.assets) {
            text += QStringLiteral("<Asset VALUE=\"%1/%2\"><contenttype VALUE=\"%3\"/><compatibilitybase VALUE=\"%4\"/>"
                                   "<compatibilities>")
                        .arg(asset.folder, asset.file, asset.type, asset.base);
            for (const QString& base : asset.compatibilities)
                text += QStringLiteral("<compatibility VALUE=\"%1\"/>").arg(base);
            text += QStringLiteral("</compatibilities><audience VALUE=\"%1\"/><tags>").arg(asset.audienceName);
            for (const QString& tag : asset.tags)
                text += QStringLiteral("<tag VALUE=\"%1\"/>").arg(tag);
            text += QStringLiteral("</tags><categories>");
            for (const QString& category : asset.categories)
                text += QStringLiteral("<category VALUE=\"%1\"/>").arg(category);
            text += QStringLiteral("</categories><description>%1</description></Asset>\n").arg(cdata(asset.description));
        }
        text += QStringLiteral("</assets><objectcompatibilities>");
        for (const SceneID& scene : product.sceneIDs)
            text += QStringLiteral("<objectcompatibility VALUE=\"%1\" REF=\"%2\"/>").arg(scene.uri, scene.base);
        text += QStringLiteral("</objectcompatibilities></Product>\n");
    }
    return (text + QStringLiteral("</Products></ContentDBInstall>\n")).toUtf8();
}

bool createFiles(const std::vector<Product>& products)
{
    for (const Product& product : products) {
        for (const Asset& asset : product.assets) {
            const QString folder = environment->host.directories.first() + QLatin1Char('/') + asset.folder;
            if (!QDir().mkpath(folder))
                return false;
            QFile file(folder + QLatin1Char('/') + asset.file);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

// The benchmarks' layouts, by their first argument (assets, or tags of the one asset).
Layout oneProduct(long assets)
{
    return Layout{1, int(assets), tagsPerAsset};
}
Layout hundredProducts(long assets)
{
    return Layout{100, int(assets / 100), tagsPerAsset};
}
Layout oneAssetWithTags(long tags)
{
    return Layout{1, 1, int(tags)};
}

QString setUp()
{
    if (!environment->content.isValid())
        return QStringLiteral("no temporary folder");
    environment->host.directories << QDir(environment->content.path()).canonicalPath();
    if (!environment->open())
        return QStringLiteral("the catalogue did not open: ") + environment->host.messages().join('\n');
    {
        pqxx::nontransaction session(*environment->plain);
        session.exec("SET search_path TO vkcontent, public;");
        // The plain sides plan as the import's list functions do. A session keeps the plans
        // of its foreign-key checks, and one made while the tables were small (the small
        // catalogue below) scans a whole table for every row a link statement writes once
        // they have grown, so the plain sides would measure when the server last analysed
        // the tables rather than the rows they write. Statements this short never repay
        // compiling, and a plan whose only way is a scan must not be compiled for its cost.
        session.exec("SET enable_seqscan = off;");
        session.exec("SET jit = off;");
    }
    prepareStatements(*environment->plain);
    const QString small = startSmall();
    if (!small.isEmpty())
        return small;
    return compareSides();
}

// A user's catalogue starts small, and the server's statistics describe it so until they
// are gathered again: a first document of 20 assets, analysed.
QString startSmall()
{
    const std::vector<Product> products = makeProducts(oneProduct(20));
    if (!createFiles(products) || !importDocument(documentOf(products), 1))
        return QStringLiteral("the first small import failed");
    pqxx::nontransaction analyse(*environment->plain);
    analyse.exec("ANALYZE;");
    return QString();
}

// Has the server log every statement (without its parameters) or stop logging them.
void logStatements(bool all)
{
    pqxx::nontransaction set(*environment->plain);
    set.exec(all ? "ALTER SYSTEM SET log_statement = 'all';" : "ALTER SYSTEM RESET log_statement;");
    set.exec(all ? "ALTER SYSTEM SET log_parameter_max_length = 0;" : "ALTER SYSTEM RESET log_parameter_max_length;");
    set.exec("SELECT pg_reload_conf();");
    // The sessions take the new settings before their next statement, once signalled.
    QThread::msleep(500);
}

// What the manager's session sent the server while some work ran.
struct SessionCounts
{
    // BEGIN and COMMIT included.
    long long statements = 0;
    // Each block from BEGIN to its COMMIT or ROLLBACK, and each statement outside one.
    long long transactions = 0;
};

// Counts what the manager's session sent while `work` ran, as its server logged it; false
// when the work failed or the log could not be read.
bool countSentBy(const std::function<bool()>& work, SessionCounts* counts)
{
    const int session = qobject_cast<VkPostgreSQLObjectDatabase*>(environment->manager->getObjectDatabase()->toQObject())
                            ->curDBConnection()
                            ->backendpid();
    QFile log(environment->folder.clusterDir() + QStringLiteral("/dblog.txt"));
    logStatements(true);
    const qint64 start = log.size();
    const bool done = work();
    logStatements(false);
    if (!done || !log.open(QIODevice::ReadOnly) || !log.seek(start))
        return false;
    const QRegularExpression sent(QStringLiteral("\\[%1\\] LOG:  (?:statement|execute [^:]*): (\\w*)").arg(session));
    bool inBlock = false;
    while (!log.atEnd()) {
        const QRegularExpressionMatch match = sent.match(QString::fromUtf8(log.readLine()));
        if (!match.hasMatch())
            continue;
        ++counts->statements;
        const QString command = match.captured(1).toUpper();
        if (command == QLatin1String("BEGIN") || command == QLatin1String("START")) {
            inBlock = true;
        } else if (command == QLatin1String("COMMIT") || command == QLatin1String("ROLLBACK")
                   || command == QLatin1String("END")) {
            inBlock = false;
            ++counts->transactions;
        } else if (!inBlock) {
            ++counts->transactions;
        }
    }
    return true;
}

void shutDownManager()
{
    if (environment->manager)
        environment->manager->shutdown();
}

bool importDocument(const QByteArray& document, int products)
{
    const QStringList ids = environment->manager->readMetaXml(document, true, true, false);
    return ids.size() == products;
}

// ---- The set-based side ------------------------------------------------------------------

// A text array literal for a parameter: every element quoted.
std::string arrayOf(const QStringList& values)
{
    std::string text = "{";
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        QString element = values.at(i);
        element.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        text += '"' + element.toStdString() + '"';
    }
    return text + "}";
}

std::string arrayOf(const std::vector<long long>& values)
{
    std::string text = "{";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(values[i]);
    return text + "}";
}

// Finds or creates the paths of a tree table below Root (row 1) a level a statement, and
// answers the id of each path's last row, by the path.
QHash<QString, long long> treeIDs(pqxx::work& work, const std::string& table, const std::string& nameColumn,
                                  const std::string& parentColumn, const std::string& extraColumns,
                                  const std::string& extraValues, const QStringList& paths, int* statements)
{
    QHash<QString, long long> ids;
    ids.insert(QString(), 1);
    int depth = 0;
    for (const QString& path : paths)
        depth = qMax(depth, path.split('/', Qt::SkipEmptyParts).size());
    for (int level = 1; level <= depth; ++level) {
        QStringList prefixes;
        for (const QString& path : paths) {
            const QStringList parts = path.split('/', Qt::SkipEmptyParts);
            if (parts.size() >= level) {
                const QString prefix = parts.mid(0, level).join('/');
                if (!prefixes.contains(prefix))
                    prefixes << prefix;
            }
        }
        QStringList names;
        std::vector<long long> parents;
        for (const QString& prefix : prefixes) {
            names << prefix.section('/', -1);
            parents.push_back(ids.value(prefix.section('/', 0, -2)));
        }
        const std::string q = "\"" + table + "\"";
        work.exec_params("INSERT INTO " + q + " (\"" + nameColumn + "\", \"" + parentColumn + "\"" + extraColumns
                             + ") SELECT n, p" + extraValues + " FROM unnest($1::text[], $2::bigint[]) AS u(n, p) "
                             "ON CONFLICT (COALESCE(\"" + parentColumn + "\", (0)::bigint), \"" + nameColumn
                             + "\") DO NOTHING;",
                         arrayOf(names), arrayOf(parents));
        const pqxx::result rows = work.exec_params(
            "SELECT t.\"RecID\", u.o FROM unnest($1::text[], $2::bigint[]) WITH ORDINALITY AS u(n, p, o) JOIN " + q
                + " t ON t.\"" + parentColumn + "\" = u.p AND t.\"" + nameColumn + "\" = u.n::citext;",
            arrayOf(names), arrayOf(parents));
        *statements += 2;
        for (const pqxx::row& row : rows)
            ids.insert(prefixes.at(row[1].as<int>() - 1), row[0].as<long long>());
    }
    return ids;
}

// Every type path and each of its prefixes, which the import creates as types of their own.
QStringList typePaths(const Product& product)
{
    QStringList paths;
    for (const Asset& asset : product.assets) {
        const QStringList parts = asset.type.split('/', Qt::SkipEmptyParts);
        for (int i = 1; i <= parts.size(); ++i) {
            const QString path = parts.mid(0, i).join('/');
            if (!paths.contains(path))
                paths << path;
        }
    }
    return paths;
}

// Every compatibility-base path the product names, without the leading "/".
QStringList basePaths(const Product& product)
{
    QStringList paths;
    const auto add = [&paths](const QString& path) {
        if (!paths.contains(path.mid(1)))
            paths << path.mid(1);
    };
    for (const Asset& asset : product.assets) {
        add(asset.base);
        for (const QString& base : asset.compatibilities)
            add(base);
    }
    for (const SceneID& scene : product.sceneIDs)
        add(scene.base);
    return paths;
}

// The keywords of an asset: its file name, tags, category parts, product and artist names.
QStringList wordsOf(const Product& product, const Asset& asset)
{
    QStringList words = asset.tags;
    words << asset.file;
    for (const QString& category : asset.categories)
        words += category.split('/', Qt::SkipEmptyParts);
    return words << product.name << product.artists;
}

// Finds or creates the types in one statement each way; answers their ids by the path.
QHash<QString, long long> typeIDs(pqxx::work& work, const QStringList& paths, int* statements)
{
    work.exec_params("INSERT INTO \"tblType\" (\"fldType\", \"fldDefaultLoad\") SELECT t, FALSE FROM "
                     "unnest($1::text[]) AS u(t) ON CONFLICT DO NOTHING;",
                     arrayOf(paths));
    const pqxx::result rows = work.exec_params(
        "SELECT u.t, y.\"RecID\" FROM unnest($1::text[]) AS u(t) JOIN \"tblType\" y ON y.\"fldType\" = u.t::citext;",
        arrayOf(paths));
    *statements += 2;
    QHash<QString, long long> ids;
    for (const pqxx::row& row : rows)
        ids.insert(QString::fromStdString(row[0].c_str()), row[1].as<long long>());
    return ids;
}

// The folders and categories a product's assets name, each once, in the order first named.
struct ProductPaths
{
    QStringList folders;
    QStringList categories;
};

ProductPaths pathsOf(const Product& product)
{
    ProductPaths paths;
    QSet<QString> folders;
    QSet<QString> categories;
    for (const Asset& asset : product.assets) {
        if (!folders.contains(asset.folder)) {
            folders.insert(asset.folder);
            paths.folders << asset.folder;
        }
        for (const QString& category : asset.categories) {
            if (!categories.contains(category)) {
                categories.insert(category);
                paths.categories << category;
            }
        }
    }
    return paths;
}

// Finds or creates the content folders of the product below the base path's own folder, a
// level a statement; answers their ids by the folder path. Content folders key on their
// base path too, so they do not go through treeIDs.
QHash<QString, long long> folderIDs(pqxx::work& work, long long basePathID, const QStringList& folders,
                                    int* statements)
{
    work.exec_params("INSERT INTO \"tblContentFolders\" (\"fldBasePathID\", \"fldNewCount\", "
                     "\"fldContentFolderName\", \"fldContentFolderParent\") VALUES ($1, 0, '<base_folder>', 1) "
                     "ON CONFLICT DO NOTHING;",
                     basePathID);
    const long long baseFolder = work.exec_params1("SELECT \"RecID\" FROM \"tblContentFolders\" WHERE "
                                                   "\"fldBasePathID\" = $1 AND \"fldContentFolderParent\" = 1;",
                                                   basePathID)[0]
                                     .as<long long>();
    *statements += 2;
    QHash<QString, long long> ids;
    ids.insert(QString(), baseFolder);
    int depth = 0;
    for (const QString& folder : folders)
        depth = qMax(depth, folder.count(QLatin1Char('/')) + 1);
    for (int level = 1; level <= depth; ++level) {
        QStringList prefixes;
        QSet<QString> seen;
        for (const QString& folder : folders) {
            const QString prefix = folder.section('/', 0, level - 1);
            if (folder.count(QLatin1Char('/')) + 1 >= level && !seen.contains(prefix)) {
                seen.insert(prefix);
                prefixes << prefix;
            }
        }
        QStringList names;
        std::vector<long long> parents;
        QHash<QPair<long long, QString>, QString> prefixOf;
        for (const QString& prefix : prefixes) {
            names << prefix.section('/', -1);
            parents.push_back(ids.value(level == 1 ? QString() : prefix.section('/', 0, -2)));
            prefixOf.insert(qMakePair(parents.back(), names.last().toLower()), prefix);
        }
        const pqxx::result rows = work.exec_params(
            "INSERT INTO \"tblContentFolders\" (\"fldNewCount\", \"fldContentFolderName\", "
            "\"fldContentFolderParent\") SELECT 0, n, p FROM unnest($1::text[], $2::bigint[]) AS u(n, p) "
            "RETURNING \"RecID\", \"fldContentFolderParent\", \"fldContentFolderName\";",
            arrayOf(names), arrayOf(parents));
        ++*statements;
        for (const pqxx::row& row : rows)
            ids.insert(prefixOf.value(qMakePair(row[1].as<long long>(), QString::fromStdString(row[2].c_str()).toLower())),
                       row[0].as<long long>());
    }
    return ids;
}

// The product row's values as $1 to $7: global id, name, store, token, support file,
// artists and description.
std::vector<std::string> productValues(const Product& product)
{
    return {product.guid.toStdString(),        product.name.toStdString(),
            product.store.toStdString(),       product.token.toStdString(),
            product.supportFile.toStdString(), product.artists.join(',').toStdString(),
            product.description.toStdString()};
}

// The product's keywords, categories, compatibility lists, product links and scene ids,
// written as the import writes them for the items (`contentIDs`, in asset order): the links
// one INSERT ... SELECT FROM unnest(...) ON CONFLICT DO NOTHING a table, nothing read back.
// A re-import finds the scene ids stored and gives them the base the document names.
void writeLinks(pqxx::work& work, const Product& product, const std::vector<long long>& contentIDs,
                const QHash<QString, long long>& baseIDs, const QStringList& categories, long long productID,
                bool reimport, int* statements)
{
    std::vector<long long> keywordContents;
    QStringList keywords;
    std::vector<long long> categoryContents;
    std::vector<long long> categoryIDs;
    std::vector<long long> baseContents;
    std::vector<long long> linkedBases;
    const QHash<QString, long long> categoryIDsByPath
        = treeIDs(work, "tblCategories", "fldCategoryName", "fldCategoryParent",
                  ", \"fldIsVendor\", \"fldIsUnassigned\", \"fldNewCount\"", ", TRUE, FALSE, 0", categories, statements);
    for (size_t i = 0; i < product.assets.size(); ++i) {
        const Asset& asset = product.assets[i];
        for (const QString& category : asset.categories) {
            categoryContents.push_back(contentIDs[i]);
            categoryIDs.push_back(categoryIDsByPath.value(category));
        }
        for (const QString& base : asset.compatibilities) {
            baseContents.push_back(contentIDs[i]);
            linkedBases.push_back(baseIDs.value(base.mid(1)));
        }
        for (const QString& word : wordsOf(product, asset)) {
            keywordContents.push_back(contentIDs[i]);
            keywords << word;
        }
    }
    work.exec_params("INSERT INTO \"tblKeyword\" (\"fldKeyword\") SELECT DISTINCT k FROM unnest($1::text[]) AS "
                     "u(k) ON CONFLICT DO NOTHING;",
                     arrayOf(keywords));
    work.exec_params("INSERT INTO \"tblContentKeyword\" (\"fldContent\", \"fldAssociation\", \"fldIsVendor\") "
                     "SELECT DISTINCT u.c, k.\"RecID\", TRUE FROM unnest($1::bigint[], $2::text[]) AS u(c, w) "
                     "JOIN \"tblKeyword\" k ON k.\"fldKeyword\" = u.w::citext ON CONFLICT DO NOTHING;",
                     arrayOf(keywordContents), arrayOf(keywords));
    work.exec_params("INSERT INTO \"tblCategoriesContent\" (\"fldContent\", \"fldCategory\", \"fldIsVendor\") "
                     "SELECT c, g, TRUE FROM unnest($1::bigint[], $2::bigint[]) AS u(c, g) ON CONFLICT DO NOTHING;",
                     arrayOf(categoryContents), arrayOf(categoryIDs));
    work.exec_params("INSERT INTO \"tblContentCompatibilityBase\" (\"fldContent\", \"fldCompatibilityBase\", "
                     "\"fldIsVendor\") SELECT c, b, TRUE FROM unnest($1::bigint[], $2::bigint[]) AS u(c, b) "
                     "ON CONFLICT DO NOTHING;",
                     arrayOf(baseContents), arrayOf(linkedBases));
    work.exec_params("INSERT INTO \"tblProductContent\" (\"fldContent\", \"fldProduct\", \"fldIsVendor\") "
                     "SELECT c, $2, TRUE FROM unnest($1::bigint[]) AS u(c) ON CONFLICT DO NOTHING;",
                     arrayOf(contentIDs), productID);
    QStringList uris;
    std::vector<long long> sceneBases;
    for (const SceneID& scene : product.sceneIDs) {
        uris << scene.uri;
        sceneBases.push_back(baseIDs.value(scene.base.mid(1)));
    }
    work.exec_params(std::string("INSERT INTO \"tblSceneID\" (\"fldAssetUri\", \"fldCompatibilityBase\", "
                                 "\"fldIsVendor\") SELECT u, b, TRUE FROM unnest($1::text[], $2::bigint[]) AS s(u, b)")
                         + (reimport ? " ON CONFLICT (\"fldAssetUri\") DO UPDATE SET \"fldCompatibilityBase\" = "
                                       "EXCLUDED.\"fldCompatibilityBase\", \"fldIsVendor\" = TRUE;"
                                     : ";"),
                     arrayOf(uris), arrayOf(sceneBases));
    *statements += 7;
}

// Writes what the import writes for a first import of the products, in one transaction a
// product; answers the statements sent.
int writeSetBased(const std::vector<Product>& products, long long basePathID)
{
    int statements = 0;
    for (const Product& product : products) {
        pqxx::work work(*environment->plain);
        const ProductPaths paths = pathsOf(product);
        const QHash<QString, long long> folders = folderIDs(work, basePathID, paths.folders, &statements);
        const QHash<QString, long long> baseIDs
            = treeIDs(work, "tblCompatibilityBase", "fldCompatibilityBase", "fldCompatibilityBaseParent",
                      ", \"fldIsFilter\", \"fldIsVendor\"", ", FALSE, FALSE", basePaths(product), &statements);
        const QHash<QString, long long> types = typeIDs(work, typePaths(product), &statements);

        QStringList descriptions;
        for (const Asset& asset : product.assets)
            descriptions << asset.description;
        const pqxx::result descriptionRows = work.exec_params(
            "INSERT INTO \"tblDescription\" (\"fldDescription\", \"fldIsVendor\") SELECT d, TRUE FROM "
            "unnest($1::text[]) WITH ORDINALITY AS u(d, o) ORDER BY o RETURNING \"RecID\";",
            arrayOf(descriptions));
        QStringList names;
        QStringList itemPaths;
        std::vector<long long> ownBases;
        std::vector<long long> contentTypes;
        std::vector<long long> audienceCodes;
        std::vector<long long> descriptionIDs;
        std::vector<long long> fileFolders;
        for (size_t i = 0; i < product.assets.size(); ++i) {
            const Asset& asset = product.assets[i];
            names << asset.file;
            itemPaths << asset.folder;
            ownBases.push_back(baseIDs.value(asset.base.mid(1)));
            contentTypes.push_back(types.value(asset.type));
            audienceCodes.push_back(asset.audience);
            descriptionIDs.push_back(descriptionRows[pqxx::result::size_type(i)][0].as<long long>());
            fileFolders.push_back(folders.value(asset.folder));
        }
        const pqxx::result contents = work.exec_params(
            "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", \"fldCompatibilityBase\", "
            "\"fldContentType\", \"fldAudience\", \"fldDescriptionPtr\", \"fldNewContent\", \"fldHide\", "
            "\"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") SELECT n, p, b, t, a, d, FALSE, FALSE, FALSE, 0, 2 "
            "FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[], $5::smallint[], $6::bigint[]) "
            "WITH ORDINALITY AS u(n, p, b, t, a, d, o) ORDER BY o RETURNING \"RecID\";",
            arrayOf(names), arrayOf(itemPaths), arrayOf(ownBases), arrayOf(contentTypes), arrayOf(audienceCodes),
            arrayOf(descriptionIDs));
        std::vector<long long> contentIDs;
        for (const pqxx::row& row : contents)
            contentIDs.push_back(row[0].as<long long>());
        work.exec_params("INSERT INTO \"tblContentInstance\" (\"fldFilename\", \"fldContent\", \"fldPriority\", "
                         "\"fldContentFolder\", \"fldNewContent\") SELECT n, c, TRUE, f, FALSE FROM "
                         "unnest($1::text[], $2::bigint[], $3::bigint[]) AS u(n, c, f);",
                         arrayOf(names), arrayOf(contentIDs), arrayOf(fileFolders));
        const long long productID
            = work.exec_params1("INSERT INTO \"tblProduct\" (\"fldGuid\", \"fldProductName\", \"fldSiteID\", "
                                "\"fldToken\", \"fldSupportFile\", \"fldArtists\", \"fldDescription\", "
                                "\"fldLastUpdate\", \"fldHide\", \"fldIsVendor\", \"fldIsMiniMeta\") VALUES ($1::uuid, "
                                "$2, $3, $4, $5, $6, $7, now(), FALSE, TRUE, FALSE) RETURNING \"RecID\";",
                                pqxx::prepare::make_dynamic_params(productValues(product)))[0]
                  .as<long long>();
        statements += 4;
        writeLinks(work, product, contentIDs, baseIDs, paths.categories, productID, false, &statements);
        work.commit();
    }
    return statements;
}

// Writes what the import writes for a vendor re-import of stored products, in one
// transaction a product: the product row, found by its global id, written; the vendor
// keywords, categories and compatibility lists of its items and its own vendor product
// links removed; every item's type, compatibility base and audience written (as the
// import writes its items whole); a description only where its text or flag changed; then
// the links and scene ids as a first import writes them. The product's folders and files
// are stored and no link names them, so they are neither read nor written; nor are any
// counts, as no item is new. Answers the statements sent.
int reimportSetBased(const std::vector<Product>& products)
{
    int statements = 0;
    for (const Product& product : products) {
        pqxx::work work(*environment->plain);
        const long long productID
            = work.exec_params1("UPDATE \"tblProduct\" SET (\"fldProductName\", \"fldSiteID\", \"fldToken\", "
                                "\"fldSupportFile\", \"fldArtists\", \"fldDescription\", \"fldLastUpdate\", "
                                "\"fldHide\", \"fldIsVendor\", \"fldIsMiniMeta\") = ($2, $3, $4, $5, $6, $7, now(), "
                                "FALSE, TRUE, FALSE) WHERE \"fldGuid\" = $1::uuid RETURNING \"RecID\";",
                                pqxx::prepare::make_dynamic_params(productValues(product)))[0]
                  .as<long long>();
        for (const char* link : {"tblContentKeyword", "tblCategoriesContent", "tblContentCompatibilityBase"})
            work.exec_params(std::string("DELETE FROM \"") + link + "\" WHERE \"fldIsVendor\" AND \"fldContent\" IN "
                                                                   "(SELECT \"fldContent\" FROM \"tblProductContent\" "
                                                                   "WHERE \"fldProduct\" = $1);",
                             productID);
        work.exec_params("DELETE FROM \"tblProductContent\" WHERE \"fldProduct\" = $1 AND \"fldIsVendor\";", productID);
        statements += 5;
        const QHash<QString, long long> baseIDs
            = treeIDs(work, "tblCompatibilityBase", "fldCompatibilityBase", "fldCompatibilityBaseParent",
                      ", \"fldIsFilter\", \"fldIsVendor\"", ", FALSE, FALSE", basePaths(product), &statements);
        const QHash<QString, long long> types = typeIDs(work, typePaths(product), &statements);

        QStringList names;
        QStringList itemPaths;
        std::vector<long long> ownBases;
        std::vector<long long> contentTypes;
        std::vector<long long> audienceCodes;
        for (const Asset& asset : product.assets) {
            names << asset.file;
            itemPaths << asset.folder;
            ownBases.push_back(baseIDs.value(asset.base.mid(1)));
            contentTypes.push_back(types.value(asset.type));
            audienceCodes.push_back(asset.audience);
        }
        const pqxx::result contents = work.exec_params(
            "UPDATE \"tblContent\" c SET (\"fldCompatibilityBase\", \"fldContentType\", \"fldAudience\") = "
            "(u.b, u.t, u.a) FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[], $5::smallint[]) "
            "WITH ORDINALITY AS u(n, p, b, t, a, o) WHERE c.\"fldOriginalFilename\" = u.n::citext AND "
            "c.\"fldOriginalPath\" = u.p::citext RETURNING u.o, c.\"RecID\", c.\"fldDescriptionPtr\";",
            arrayOf(names), arrayOf(itemPaths), arrayOf(ownBases), arrayOf(contentTypes), arrayOf(audienceCodes));
        if (contents.size() != product.assets.size())
            throw std::runtime_error("a re-imported product's items are not all stored");
        std::vector<long long> contentIDs(product.assets.size());
        std::vector<long long> descriptionIDs;
        QStringList descriptions;
        for (const pqxx::row& row : contents) {
            const size_t asset = row[0].as<size_t>() - 1;
            contentIDs[asset] = row[1].as<long long>();
            // Every item a first import stored has its description row.
            descriptionIDs.push_back(row[2].as<long long>());
            descriptions << product.assets[asset].description;
        }
        work.exec_params("UPDATE \"tblDescription\" d SET (\"fldDescription\", \"fldIsVendor\") = (u.t, TRUE) FROM "
                         "unnest($1::bigint[], $2::text[]) AS u(id, t) WHERE d.\"RecID\" = u.id AND "
                         "(d.\"fldDescription\"::text IS DISTINCT FROM u.t OR NOT d.\"fldIsVendor\");",
                         arrayOf(descriptionIDs), arrayOf(descriptions));
        statements += 2;
        writeLinks(work, product, contentIDs, baseIDs, pathsOf(product).categories, productID, true, &statements);
        work.commit();
    }
    return statements;
}

// ---- The prepared-statement side ------------------------------------------------------

// What a careful hand-written writer sends: a prepared statement a row, the whole document
// in one transaction, and every tree row and keyword it has met kept by the client.
void prepareStatements(pqxx::connection& connection)
{
    // A tree row found or created in one statement: the insert's own row, or the one that
    // was there already (a data-modifying CTE's row is not visible to the rest of the query).
    const auto treeNode = [&connection](const std::string& name, const std::string& table,
                                        const std::string& nameColumn, const std::string& parentColumn,
                                        const std::string& extraColumns, const std::string& extraValues) {
        const std::string q = "\"" + table + "\"";
        connection.prepare(name, "WITH created AS (INSERT INTO " + q + " (\"" + nameColumn + "\", \"" + parentColumn
                                     + "\"" + extraColumns + ") VALUES ($1, $2" + extraValues
                                     + ") ON CONFLICT (COALESCE(\"" + parentColumn + "\", (0)::bigint), \""
                                     + nameColumn + "\") DO NOTHING RETURNING \"RecID\") SELECT \"RecID\" FROM created "
                                     "UNION ALL SELECT \"RecID\" FROM " + q + " WHERE \"" + parentColumn
                                     + "\" = $2 AND \"" + nameColumn + "\" = $1::citext LIMIT 1;");
    };
    treeNode("bench_category", "tblCategories", "fldCategoryName", "fldCategoryParent",
             ", \"fldIsVendor\", \"fldIsUnassigned\", \"fldNewCount\"", ", TRUE, FALSE, 0");
    treeNode("bench_base", "tblCompatibilityBase", "fldCompatibilityBase", "fldCompatibilityBaseParent",
             ", \"fldIsFilter\", \"fldIsVendor\"", ", FALSE, FALSE");
    connection.prepare("bench_base_folder",
                       "WITH created AS (INSERT INTO \"tblContentFolders\" (\"fldBasePathID\", \"fldNewCount\", "
                       "\"fldContentFolderName\", \"fldContentFolderParent\") VALUES ($1, 0, '<base_folder>', 1) ON "
                       "CONFLICT DO NOTHING RETURNING \"RecID\") SELECT \"RecID\" FROM created UNION ALL SELECT "
                       "\"RecID\" FROM \"tblContentFolders\" WHERE \"fldBasePathID\" = $1 AND "
                       "\"fldContentFolderParent\" = 1 LIMIT 1;");
    connection.prepare("bench_folder", "INSERT INTO \"tblContentFolders\" (\"fldNewCount\", \"fldContentFolderName\", "
                                       "\"fldContentFolderParent\") VALUES (0, $1, $2) RETURNING \"RecID\";");
    connection.prepare("bench_content",
                       "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", "
                       "\"fldCompatibilityBase\", \"fldContentType\", \"fldAudience\", \"fldDescriptionPtr\", "
                       "\"fldNewContent\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") "
                       "VALUES ($1, $2, $3, $4, $5, $6, FALSE, FALSE, FALSE, 0, 2) RETURNING \"RecID\";");
    connection.prepare("bench_type",
                       "WITH created AS (INSERT INTO \"tblType\" (\"fldType\", \"fldDefaultLoad\") VALUES ($1, FALSE) "
                       "ON CONFLICT DO NOTHING RETURNING \"RecID\") SELECT \"RecID\" FROM created UNION ALL SELECT "
                       "\"RecID\" FROM \"tblType\" WHERE \"fldType\" = $1::citext LIMIT 1;");
    connection.prepare("bench_description", "INSERT INTO \"tblDescription\" (\"fldDescription\", \"fldIsVendor\") "
                                            "VALUES ($1, TRUE) RETURNING \"RecID\";");
    connection.prepare("bench_base_link", "INSERT INTO \"tblContentCompatibilityBase\" (\"fldContent\", "
                                          "\"fldCompatibilityBase\", \"fldIsVendor\") VALUES ($1, $2, TRUE) ON CONFLICT "
                                          "DO NOTHING;");
    connection.prepare("bench_scene_id", "INSERT INTO \"tblSceneID\" (\"fldAssetUri\", \"fldCompatibilityBase\", "
                                         "\"fldIsVendor\") VALUES ($1, $2, TRUE);");
    connection.prepare("bench_instance", "INSERT INTO \"tblContentInstance\" (\"fldFilename\", \"fldContent\", "
                                         "\"fldPriority\", \"fldContentFolder\", \"fldNewContent\") VALUES ($1, $2, "
                                         "TRUE, $3, FALSE);");
    connection.prepare("bench_keyword",
                       "WITH created AS (INSERT INTO \"tblKeyword\" (\"fldKeyword\") VALUES ($1) ON CONFLICT DO "
                       "NOTHING RETURNING \"RecID\") SELECT \"RecID\" FROM created UNION ALL SELECT \"RecID\" FROM "
                       "\"tblKeyword\" WHERE \"fldKeyword\" = $1::citext LIMIT 1;");
    connection.prepare("bench_keyword_link", "INSERT INTO \"tblContentKeyword\" (\"fldContent\", \"fldAssociation\", "
                                             "\"fldIsVendor\") VALUES ($1, $2, TRUE) ON CONFLICT DO NOTHING;");
    connection.prepare("bench_category_link", "INSERT INTO \"tblCategoriesContent\" (\"fldContent\", "
                                              "\"fldCategory\", \"fldIsVendor\") VALUES ($1, $2, TRUE) ON CONFLICT "
                                              "DO NOTHING;");
    connection.prepare("bench_product",
                       "INSERT INTO \"tblProduct\" (\"fldProductName\", \"fldSiteID\", \"fldToken\", "
                       "\"fldSupportFile\", \"fldArtists\", \"fldDescription\", \"fldGuid\", \"fldLastUpdate\", "
                       "\"fldHide\", \"fldIsVendor\", \"fldIsMiniMeta\") VALUES ($1, $2, $3, $4, $5, $6, $7::uuid, "
                       "now(), FALSE, TRUE, FALSE) RETURNING \"RecID\";");
    connection.prepare("bench_product_link", "INSERT INTO \"tblProductContent\" (\"fldContent\", \"fldProduct\", "
                                             "\"fldIsVendor\") VALUES ($1, $2, TRUE);");
}

// Writes one document's rows row by row; counts the statements it sends.
class PreparedWriter
{
public:
    PreparedWriter(pqxx::work& work, long long basePathID) : m_work(work)
    {
        m_folders.insert(QString(), idOf(m_work.exec_prepared("bench_base_folder", basePathID)));
        m_categories.insert(QString(), 1);
        m_bases.insert(QString(), 1);
    }

    void write(const Product& product)
    {
        const long long productID = idOf(m_work.exec_prepared(
            "bench_product", product.name.toStdString(), product.store.toStdString(), product.token.toStdString(),
            product.supportFile.toStdString(), product.artists.join(',').toStdString(),
            product.description.toStdString(), QUuid::createUuid().toString().mid(1, 36).toStdString()));
        for (const Asset& asset : product.assets) {
            const long long description = idOf(m_work.exec_prepared("bench_description", asset.description.toStdString()));
            const long long content = idOf(m_work.exec_prepared(
                "bench_content", asset.file.toStdString(), asset.folder.toStdString(),
                treeID("bench_base", &m_bases, asset.base.mid(1)), typeID(asset.type), asset.audience, description));
            send("bench_instance", asset.file.toStdString(), content, folderID(asset.folder));
            QSet<long long> linked;
            for (const QString& word : wordsOf(product, asset)) {
                const long long keyword = keywordID(word);
                if (!linked.contains(keyword)) {
                    linked.insert(keyword);
                    send("bench_keyword_link", content, keyword);
                }
            }
            for (const QString& category : asset.categories)
                send("bench_category_link", content, treeID("bench_category", &m_categories, category));
            for (const QString& base : asset.compatibilities)
                send("bench_base_link", content, treeID("bench_base", &m_bases, base.mid(1)));
            send("bench_product_link", content, productID);
        }
        for (const SceneID& scene : product.sceneIDs)
            send("bench_scene_id", scene.uri.toStdString(), treeID("bench_base", &m_bases, scene.base.mid(1)));
    }

    int statements() const { return m_statements; }

private:
    long long idOf(const pqxx::result& rows)
    {
        ++m_statements;
        return rows[0][0].as<long long>();
    }

    template <typename... Arguments>
    void send(const char* statement, Arguments&&... arguments)
    {
        m_work.exec_prepared(statement, std::forward<Arguments>(arguments)...);
        ++m_statements;
    }

    // Tree names compare without case, as the tables' keys do.
    long long treeID(const char* statement, QHash<QString, long long>* known, const QString& path)
    {
        const QString key = path.toLower();
        const auto found = known->constFind(key);
        if (found != known->constEnd())
            return found.value();
        const int cut = path.lastIndexOf(QLatin1Char('/'));
        const long long parent = treeID(statement, known, cut < 0 ? QString() : path.left(cut));
        const long long id = idOf(m_work.exec_prepared(statement, path.mid(cut + 1).toStdString(), parent));
        known->insert(key, id);
        return id;
    }

    long long folderID(const QString& folder)
    {
        const auto found = m_folders.constFind(folder);
        if (found != m_folders.constEnd())
            return found.value();
        const int cut = folder.lastIndexOf(QLatin1Char('/'));
        const long long parent = folderID(cut < 0 ? QString() : folder.left(cut));
        const long long id = idOf(m_work.exec_prepared("bench_folder", folder.mid(cut + 1).toStdString(), parent));
        m_folders.insert(folder, id);
        return id;
    }

    long long keywordID(const QString& word)
    {
        const QString key = word.toLower();
        const auto found = m_keywords.constFind(key);
        if (found != m_keywords.constEnd())
            return found.value();
        const long long id = idOf(m_work.exec_prepared("bench_keyword", word.toStdString()));
        m_keywords.insert(key, id);
        return id;
    }

    // Every prefix of a type path is a type of its own.
    long long typeID(const QString& path)
    {
        const auto found = m_types.constFind(path);
        if (found != m_types.constEnd())
            return found.value();
        const int cut = path.lastIndexOf(QLatin1Char('/'));
        if (cut > 0)
            typeID(path.left(cut));
        const long long id = idOf(m_work.exec_prepared("bench_type", path.toStdString()));
        m_types.insert(path, id);
        return id;
    }

    pqxx::work& m_work;
    int m_statements = 0;
    QHash<QString, long long> m_folders;
    QHash<QString, long long> m_categories;
    QHash<QString, long long> m_bases;
    QHash<QString, long long> m_keywords;
    QHash<QString, long long> m_types;
};

// Writes what the import writes for a first import of the products, all in one
// transaction; answers the statements sent.
int writePrepared(const std::vector<Product>& products, long long basePathID)
{
    pqxx::work work(*environment->plain);
    PreparedWriter writer(work, basePathID);
    for (const Product& product : products)
        writer.write(product);
    work.commit();
    return writer.statements();
}

// A compatibility base named with its parent, as two bases of one name are told apart.
const char* const baseName = "coalesce((SELECT p.\"fldCompatibilityBase\" || '/' FROM \"tblCompatibilityBase\" p "
                             "WHERE p.\"RecID\" = b.\"fldCompatibilityBaseParent\"), '') || b.\"fldCompatibilityBase\"";

// The rows the import leaves for the files below a base path, by file, without row ids.
QStringList catalogueOf(long long basePathID)
{
    pqxx::nontransaction read(*environment->plain);
    const pqxx::result rows = read.exec_params(
        std::string("WITH RECURSIVE folders(id, path) AS (SELECT \"RecID\", ''::text FROM \"tblContentFolders\" WHERE "
        "\"fldBasePathID\" = $1 UNION ALL SELECT f.\"RecID\", folders.path || '/' || f.\"fldContentFolderName\" FROM "
        "\"tblContentFolders\" f JOIN folders ON f.\"fldContentFolderParent\" = folders.id) "
        "SELECT folders.path || '/' || i.\"fldFilename\" || ' priority=' || i.\"fldPriority\" || ' new=' || "
        "i.\"fldNewContent\" || ' item=' || c.\"fldOriginalPath\" || '/' || c.\"fldOriginalFilename\" || ' base=' || "
        "coalesce((SELECT ") + baseName + " FROM \"tblCompatibilityBase\" b WHERE b.\"RecID\" = "
        "c.\"fldCompatibilityBase\"), '') || ' kinds=' || c.\"fldPoserType\" || '/' || c.\"fldVormaType\" || "
        "' type=' || coalesce((SELECT t.\"fldType\" FROM \"tblType\" t WHERE t.\"RecID\" = c.\"fldContentType\"), '') || "
        "' audience=' || c.\"fldAudience\" || ' description=' || coalesce((SELECT d.\"fldDescription\" || ':' || "
        "d.\"fldIsVendor\" FROM \"tblDescription\" d WHERE d.\"RecID\" = c.\"fldDescriptionPtr\"), '') || "
        "' vendor=' || c.\"fldIsVendor\" || ' keywords=' || coalesce((SELECT string_agg(k.\"fldKeyword\" || ':' || "
        "l.\"fldIsVendor\", ',' ORDER BY lower(k.\"fldKeyword\")) FROM \"tblContentKeyword\" l JOIN \"tblKeyword\" k "
        "ON k.\"RecID\" = l.\"fldAssociation\" WHERE l.\"fldContent\" = c.\"RecID\"), '') || ' categories=' || "
        "coalesce((SELECT string_agg(g.\"fldCategoryName\" || ':' || g.\"fldIsVendor\" || ':' || l.\"fldIsVendor\", "
        "',' ORDER BY g.\"RecID\") FROM \"tblCategoriesContent\" l JOIN \"tblCategories\" g ON g.\"RecID\" = "
        "l.\"fldCategory\" WHERE l.\"fldContent\" = c.\"RecID\"), '') || ' compatibilities=' || coalesce((SELECT "
        "string_agg(" + baseName + " || ':' || b.\"fldIsVendor\" || ':' || l.\"fldIsVendor\", ',' ORDER BY b.\"RecID\") "
        "FROM \"tblContentCompatibilityBase\" l JOIN \"tblCompatibilityBase\" b ON b.\"RecID\" = "
        "l.\"fldCompatibilityBase\" WHERE l.\"fldContent\" = c.\"RecID\"), '') || ' products=' || coalesce((SELECT "
        "string_agg(concat_ws(':', p.\"fldProductName\", p.\"fldSiteID\", p.\"fldToken\", p.\"fldArtists\", "
        "p.\"fldSupportFile\", p.\"fldDescription\", p.\"fldHide\", p.\"fldIsVendor\", p.\"fldIsMiniMeta\", "
        "l.\"fldIsVendor\"), ',') FROM \"tblProductContent\" l JOIN \"tblProduct\" p ON p.\"RecID\" = "
        "l.\"fldProduct\" WHERE l.\"fldContent\" = c.\"RecID\"), '') FROM folders JOIN \"tblContentInstance\" i ON "
        "i.\"fldContentFolder\" = folders.id JOIN \"tblContent\" c ON c.\"RecID\" = i.\"fldContent\" ORDER BY 1;",
        basePathID);
    QStringList lines;
    for (const pqxx::row& row : rows)
        lines << QString::fromStdString(row[0].c_str());
    return lines;
}

// The scene ids whose URI begins with the prefix, without it.
QStringList sceneIDsOf(const QString& prefix)
{
    pqxx::nontransaction read(*environment->plain);
    const pqxx::result rows = read.exec_params(
        std::string("SELECT substr(s.\"fldAssetUri\", length($1) + 1) || ' base=' || ") + baseName
            + " || ' vendor=' || s.\"fldIsVendor\" FROM \"tblSceneID\" s JOIN \"tblCompatibilityBase\" b ON "
              "b.\"RecID\" = s.\"fldCompatibilityBase\" WHERE starts_with(s.\"fldAssetUri\", $1) ORDER BY 1;",
        prefix.toStdString());
    QStringList lines;
    for (const pqxx::row& row : rows)
        lines << QString::fromStdString(row[0].c_str());
    return lines;
}

long long plainBasePathID(const char* path)
{
    pqxx::nontransaction write(*environment->plain);
    return write.exec_params1("INSERT INTO \"tblBasePath\" (\"fldBasePath\") VALUES ($1) RETURNING \"RecID\";", path)[0]
        .as<long long>();
}

long long setBasedBase = 0;
long long preparedBase = 0;

// The first line where two listings differ; empty when they are alike.
QString firstDifference(const QString& side, const QStringList& imported, const QStringList& plain)
{
    for (int i = 0; i < qMax(imported.size(), plain.size()); ++i) {
        if (imported.value(i) != plain.value(i))
            return QStringLiteral("the import and the %1 side differ:\n  import: %2\n  %1: %3")
                .arg(side, imported.value(i), plain.value(i));
    }
    return QString();
}

// What the import left for one document's products: its files' rows and its scene ids.
struct Listing
{
    QStringList files;
    QString sceneIDPrefix;
    QStringList sceneIDs;
};

// Only this document's files and scene ids: other documents were imported before it.
Listing importedListing(const std::vector<Product>& products)
{
    Listing listing;
    const QString ownFolder = QLatin1Char('/') + products.front().assets.front().folder.section('/', 0, 0) + '/';
    listing.files = catalogueOf(environment->manager->findBasePathID(environment->host.directories.first(), false))
                        .filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(ownFolder)));
    listing.sceneIDPrefix = products.front().sceneIDs.front().uri.section('/', 0, 1) + QLatin1Char('/');
    listing.sceneIDs = sceneIDsOf(listing.sceneIDPrefix);
    return listing;
}

// A plain side's copy of products the import stored, under its own global ids. An item is
// one per relative path whatever its base path, so the copy's items lie one folder further
// down, in `prefix`; a scene id is one per URI, so the copy's URIs begin with it too.
std::vector<Product> copiesOf(const std::vector<Product>& products, const QString& prefix)
{
    std::vector<Product> copies = products;
    for (Product& copy : copies) {
        copy.guid = QUuid::createUuid().toString().mid(1, 36);
        for (Asset& asset : copy.assets)
            asset.folder.prepend(prefix);
        for (SceneID& scene : copy.sceneIDs)
            scene.uri.prepend(prefix);
    }
    return copies;
}

// The rows a plain side wrote for its copies (`prefix` as copiesOf put it) must be the rows
// the import left for the products.
QString compareWith(const QString& side, const QString& prefix, long long basePathID, const Listing& imported)
{
    QStringList plain;
    for (const QString& line : catalogueOf(basePathID))
        plain << QString(line).remove(prefix);
    const QString difference = firstDifference(side, imported.files, plain);
    if (!difference.isEmpty())
        return difference;
    return firstDifference(side, imported.sceneIDs, sceneIDsOf(prefix + imported.sceneIDPrefix));
}

// The vendor's next version of a product: on some assets a tag, a category, a compatibility
// or the base, the type, audience or description changed, new words among them; an artist
// and the product's description changed, a scene id on another base. A copy of the product
// is revised alike.
Product revised(Product product)
{
    const QString words = product.name + QStringLiteral(" revised");
    product.description += QStringLiteral(", revised");
    product.artists.last() += QStringLiteral(" revised");
    product.sceneIDs.front().base = QStringLiteral("/Human/Body9");
    for (size_t i = 0; i < product.assets.size(); ++i) {
        Asset& asset = product.assets[i];
        if (i % 2 == 0)
            asset.tags.replace(0, QStringLiteral("%1 tag %2").arg(words).arg(i));
        else
            asset.description += QStringLiteral(" (revised)");
        if (i % 3 == 0)
            asset.categories.replace(1, QStringLiteral("%1 Shop/Section %2").arg(words).arg(i % 4));
        if (i % 4 == 0)
            asset.compatibilities.replace(0, QStringLiteral("/Animal/Pet9"));
        if (i % 5 == 0)
            asset.base = QStringLiteral("/Human/Body9");
        if (i % 6 == 0)
            asset.type = QString::fromLatin1(contentTypes[(i + 1) % 5]);
        if (i % 7 == 0) {
            asset.audienceName = QString::fromLatin1(audiences[(i + 1) % 3].name);
            asset.audience = audiences[(i + 1) % 3].code;
        }
    }
    return product;
}

std::vector<Product> revised(const std::vector<Product>& products)
{
    std::vector<Product> next;
    for (const Product& product : products)
        next.push_back(revised(product));
    return next;
}

// One document written every way must leave the same rows, and so must a vendor re-import
// of its revised version by the import and by the set-based side.
QString compareSides()
{
    const std::vector<Product> products = makeProducts(oneProduct(100));
    if (!createFiles(products) || !importDocument(documentOf(products), 1))
        return QStringLiteral("the import of the comparison document failed");
    const Listing first = importedListing(products);
    if (first.files.isEmpty() || first.sceneIDs.isEmpty())
        return QStringLiteral("the import wrote nothing");
    setBasedBase = plainBasePathID("/plain/set-based");
    preparedBase = plainBasePathID("/plain/prepared");
    const QString setBased = QStringLiteral("set-based/");
    const QString prepared = QStringLiteral("prepared/");
    const std::vector<Product> setBasedCopies = copiesOf(products, setBased);
    writeSetBased(setBasedCopies, setBasedBase);
    QString difference = compareWith(QStringLiteral("set-based"), setBased, setBasedBase, first);
    if (difference.isEmpty()) {
        writePrepared(copiesOf(products, prepared), preparedBase);
        difference = compareWith(QStringLiteral("prepared"), prepared, preparedBase, first);
    }
    if (!difference.isEmpty())
        return difference;

    const std::vector<Product> next = revised(products);
    if (!importDocument(documentOf(next), 1))
        return QStringLiteral("the vendor re-import of the revised comparison document failed");
    const Listing again = importedListing(next);
    if (again.files == first.files || again.sceneIDs == first.sceneIDs)
        return QStringLiteral("the vendor re-import of the revised document changed nothing");
    reimportSetBased(revised(setBasedCopies));
    difference = compareWith(QStringLiteral("set-based vendor re-import"), setBased, setBasedBase, again);
    if (difference.isEmpty())
        std::printf("all three sides leave the same %d files and %d scene ids with the same rows, and the import's "
                    "and the set-based vendor re-import of its revision too\n",
                    int(first.files.size()), int(first.sceneIDs.size()));
    return difference;
}

// ---- The runs ------------------------------------------------------------------------

// One size of document, measured by every side in alternating trials.
struct ImportCase
{
    const char* label;
    // What the case's benchmarks' names end with.
    const char* suffix;
    Layout (*layoutOf)(long);
    // Assets, or the tags of the one asset.
    long argument;
    // What the figures are given for: "an asset" or "a tag".
    const char* unit;
    bool reimport;
};

// First while the statistics still describe the small catalogue of the set-up.
const ImportCase manyTagsCase = {"1 asset x 20,000 tags", "ManyTags", oneAssetWithTags, 20000, "a tag", false};
const ImportCase defaultCases[] = {
    {"1 x 100", "", oneProduct, 100, "an asset", true},
    {"1 x 1,000", "", oneProduct, 1000, "an asset", true},
    {"1 x 10,000", "", oneProduct, 10000, "an asset", true},
    {"100 x 100", "HundredProducts", hundredProducts, 10000, "an asset", true},
};
// On demand only: VKCMS_BENCH_LARGE.
const ImportCase largeCase = {"1 x 100,000", "", oneProduct, 100000, "an asset", false};

enum Side
{
    Import,
    SetBased,
    Prepared
};

const char* const sideNames[] = {"", "SetBased", "Prepared"};
const char* const sideLabels[] = {"", ", set-based", ", prepared"};

// What one benchmark of a case measures: a side's first import or its vendor re-import.
struct SideRun
{
    Side side;
    bool reimport;
};

std::string benchName(const ImportCase& c, Side side, bool reimport)
{
    return std::string(reimport ? "BM_VendorReimport" : "BM_FirstImport") + sideNames[side] + c.suffix;
}

std::string keyOf(const ImportCase& c, Side side, bool reimport)
{
    return benchName(c, side, reimport) + '/' + std::to_string(c.argument);
}

// Writes the products as the side does, a first import or a vendor re-import, the import
// from their document; answers the statements a plain side sent (the import's are counted
// from the server's log).
int write(Side side, bool reimport, const std::vector<Product>& products, const QByteArray& document)
{
    switch (side) {
    case Import:
        if (!importDocument(document, int(products.size())))
            throw std::runtime_error(reimport ? "the vendor re-import failed" : "the import failed");
        return 0;
    case SetBased:
        return reimport ? reimportSetBased(products) : writeSetBased(products, setBasedBase);
    case Prepared:
        return writePrepared(products, preparedBase);
    }
    return 0;
}

// The products a side's re-import writes again: those of its last first import of the
// case, or, where none ran (a filter), a fresh document written untimed.
std::vector<Product> productsToReimport(const ImportCase& c, Side side)
{
    const auto found = environment->written.find(keyOf(c, side, false));
    if (found != environment->written.end()) {
        std::vector<Product> products = std::move(found->second);
        environment->written.erase(found);
        return products;
    }
    const std::vector<Product> products = makeProducts(c.layoutOf(c.argument));
    if (side == Import && !createFiles(products))
        throw std::runtime_error("the asset files could not be made");
    write(side, false, products, side == Import ? documentOf(products) : QByteArray());
    return products;
}

// One trial of a side: a fresh document's first import, or the re-import of the one its
// first import wrote last. The time is the write alone, not making the products, their
// document or their files.
void BM_Side(benchmark::State& state, const ImportCase& c, Side side, bool reimport)
{
    try {
        std::vector<Product> products;
        if (reimport)
            products = productsToReimport(c, side);
        for (auto _ : state) {
            if (!reimport) {
                products = makeProducts(c.layoutOf(c.argument));
                if (side == Import && !createFiles(products))
                    throw std::runtime_error("the asset files could not be made");
            }
            const QByteArray document = side == Import ? documentOf(products) : QByteArray();
            QElapsedTimer timer;
            timer.start();
            const int statements = write(side, reimport, products, document);
            const double seconds = timer.nsecsElapsed() / 1e9;
            state.SetIterationTime(seconds);
            environment->trials[keyOf(c, side, reimport)].push_back(seconds / argumentUnits(c.argument));
            if (side != Import)
                environment->statements[keyOf(c, side, reimport)] = statements / argumentUnits(c.argument);
        }
        if (!reimport)
            environment->written[keyOf(c, side, false)] = products;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Not a measurement: the statements and transactions the import sends the server an asset
// for a fresh document of the case, first and as a vendor re-import, counted from the
// server's log of every statement. Untimed, as logging every statement slows the server.
void BM_Statements(benchmark::State& state, const ImportCase& c)
{
    for (auto _ : state) {
        const std::vector<Product> products = makeProducts(c.layoutOf(c.argument));
        const QByteArray document = documentOf(products);
        if (!createFiles(products)) {
            state.SkipWithError("the asset files could not be made");
            return;
        }
        const auto import = [&] { return importDocument(document, int(products.size())); };
        const double units = argumentUnits(c.argument);
        for (const bool reimport : {false, true}) {
            if (reimport && !c.reimport)
                break;
            SessionCounts counts;
            if (!countSentBy(import, &counts)) {
                state.SkipWithError("the import failed");
                return;
            }
            environment->statements[keyOf(c, Import, reimport)] = counts.statements / units;
            environment->transactions[keyOf(c, Import, reimport)] = counts.transactions / units;
            std::printf("%s, %s: %.4f statements and %.5f transactions %s\n", c.label,
                        reimport ? "vendor re-import" : "first import", counts.statements / units,
                        counts.transactions / units, c.unit);
        }
    }
}

// Not a measurement: the cases after it start from statistics of what the catalogue holds,
// however long the cases before it took and whatever the server gathered meanwhile.
void BM_AnalyseCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        pqxx::nontransaction analyse(*environment->plain);
        analyse.exec("ANALYZE;");
    }
}

// A whole number from the environment, or `fallback` where it sets none.
int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool withPrepared()
{
    return qEnvironmentVariableIsSet("VKCMS_BENCH_PREPARED");
}

// The cases in the order they run, with the large one or without.
std::vector<const ImportCase*> casesWith(bool large)
{
    std::vector<const ImportCase*> cases{&manyTagsCase};
    for (const ImportCase& c : defaultCases)
        cases.push_back(&c);
    if (large)
        cases.push_back(&largeCase);
    return cases;
}

std::vector<const ImportCase*> casesToRun()
{
    return casesWith(qEnvironmentVariableIsSet("VKCMS_BENCH_LARGE"));
}

// The sides of a case in the order each trial runs them: each re-import right after the
// first imports, of the document its own side's first import wrote.
std::vector<SideRun> sidesOf(const ImportCase& c)
{
    std::vector<SideRun> sides{{Import, false}, {SetBased, false}};
    if (withPrepared())
        sides.push_back({Prepared, false});
    if (c.reimport) {
        sides.push_back({Import, true});
        sides.push_back({SetBased, true});
    }
    return sides;
}

void registerCase(const ImportCase& c, int trials)
{
    benchmark::RegisterBenchmark((std::string("BM_Statements") + c.suffix).c_str(),
                                 [&c](benchmark::State& state) { BM_Statements(state, c); })
        ->Arg(c.argument)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    std::vector<BenchRoundSide> sides;
    for (const SideRun& run : sidesOf(c)) {
        sides.push_back({benchName(c, run.side, run.reimport),
                         [&c, run](benchmark::State& state) { BM_Side(state, c, run.side, run.reimport); }});
    }
    registerInterleavedRounds(sides, c.argument, trials, 1, true);
}

void registerBenchmarks()
{
    const int trials = environmentNumber("VKCMS_BENCH_TRIALS", 3);
    const std::vector<const ImportCase*> cases = casesToRun();
    registerCase(*cases.front(), trials);
    benchmark::RegisterBenchmark("BM_AnalyseCatalogue", BM_AnalyseCatalogue)->Iterations(1);
    for (size_t i = 1; i < cases.size(); ++i)
        registerCase(*cases[i], trials);
}

// ---- The summary ---------------------------------------------------------------------

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0 : sum / double(values.size());
}

std::string sideLabel(Side side, bool reimport)
{
    return std::string(reimport ? "vendor re-import" : "first import") + sideLabels[side];
}

// One line of a case's table: its label, then the figures in columns of 11.
void printRow(int labelWidth, const std::string& label, const std::vector<std::string>& columns)
{
    std::printf("%-*s", labelWidth, label.c_str());
    for (const std::string& column : columns)
        std::printf(" %10s", column.c_str());
    std::printf("\n");
}

std::string number(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A case's trials one by one, in us an asset, with the statements and transactions each
// side sends an asset, and the ratios trial by trial: how far the trials of one run agree.
void printCaseTrials(const ImportCase& c, int trials)
{
    const std::map<std::string, std::vector<double>>& samples = environment->trials;
    const std::string heading = std::string(c.label) + " (us " + c.unit + ")";
    const int width = std::max(32, int(heading.size()));
    std::vector<std::string> columns;
    for (int trial = 1; trial <= trials; ++trial)
        columns.push_back("trial " + std::to_string(trial));
    columns.insert(columns.end(), {"mean", "statements", "transacts"});
    std::printf("\n");
    printRow(width, heading, columns);
    // Figure k of a side's row: its trial k, or "-" where it has none.
    const auto trialColumns = [trials](const std::function<bool(size_t, double*)>& figure, int decimals) {
        std::vector<std::string> row;
        for (int trial = 0; trial < trials; ++trial) {
            double value = 0;
            row.push_back(figure(size_t(trial), &value) ? number(value, decimals) : "-");
        }
        return row;
    };
    for (const SideRun& run : sidesOf(c)) {
        const std::string key = keyOf(c, run.side, run.reimport);
        const auto found = samples.find(key);
        if (found == samples.end())
            continue;
        const std::vector<double>& times = found->second;
        std::vector<std::string> row = trialColumns(
            [&times](size_t at, double* value) {
                *value = at < times.size() ? times[at] * 1e6 : 0;
                return at < times.size();
            },
            1);
        row.push_back(number(mean(times) * 1e6, 1));
        row.push_back(environment->statements.count(key) ? number(environment->statements.at(key), 4) : "");
        row.push_back(environment->transactions.count(key) ? number(environment->transactions.at(key), 5) : "");
        printRow(width, "  " + sideLabel(run.side, run.reimport), row);
    }
    const SideRun ratios[][2] = {{{Import, false}, {SetBased, false}},
                                 {{Import, true}, {SetBased, true}},
                                 {{Import, false}, {Prepared, false}}};
    for (const auto& ratio : ratios) {
        const auto object = samples.find(keyOf(c, ratio[0].side, ratio[0].reimport));
        const auto plain = samples.find(keyOf(c, ratio[1].side, ratio[1].reimport));
        if (object == samples.end() || plain == samples.end())
            continue;
        const std::vector<double>& over = object->second;
        const std::vector<double>& under = plain->second;
        std::vector<std::string> row = trialColumns(
            [&over, &under](size_t at, double* value) {
                if (at >= over.size() || at >= under.size() || under[at] <= 0)
                    return false;
                *value = over[at] / under[at];
                return true;
            },
            3);
        row.push_back(mean(under) > 0 ? number(mean(over) / mean(under), 3) : "-");
        printRow(width,
                 "  " + sideLabel(ratio[0].side, ratio[0].reimport) + " / "
                     + (ratio[1].side == SetBased ? "set-based" : "prepared"),
                 row);
    }
}

void printTrials()
{
    const int trials = environmentNumber("VKCMS_BENCH_TRIALS", 3);
    for (const ImportCase* c : casesToRun()) {
        if (environment->trials.count(keyOf(*c, Import, false)) || environment->trials.count(keyOf(*c, SetBased, false)))
            printCaseTrials(*c, trials);
    }
}

void finish()
{
    printTrials();
    shutDownManager();
}

BenchTable ratioTable()
{
    BenchTable table;
    table.heading = "import (1 asset x 20,000 tags: per tag)";
    table.argumentHeading = "assets";
    table.unit = "us/asset";
    const struct
    {
        const char* label;
        SideRun object;
        SideRun plain;
    } pairs[] = {
        {"first import / set-based", {Import, false}, {SetBased, false}},
        {"vendor re-import / set-based", {Import, true}, {SetBased, true}},
        {"first import / prepared", {Import, false}, {Prepared, false}},
        {"prepared / set-based", {Prepared, false}, {SetBased, false}},
        {"vendor re-import / first import", {Import, true}, {Import, false}},
    };
    // A line whose sides did not run is left out.
    for (const auto& pair : pairs) {
        for (const ImportCase* c : casesWith(true)) {
            table.pairs.push_back({std::string(c->label) + ": " + pair.label,
                                   {benchName(*c, pair.object.side, pair.object.reimport), c->argument},
                                   {benchName(*c, pair.plain.side, pair.plain.reimport), c->argument}});
        }
    }
    return table;
}
} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp, finish);
    program.registerBenchmarks = registerBenchmarks;
    program.units = argumentUnits;
    program.table = ratioTable();
    return runBenchProgram(argc, argv, program);
}
