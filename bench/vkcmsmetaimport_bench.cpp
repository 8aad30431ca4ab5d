// The first import of a large library is what a user waits for. Product metadata
// documents of one product with 100, 1,000 and 10,000 assets, and of 100 products of 100
// assets, carrying what a vendor's document carries: a product with its store, token,
// artists, description, support file and scene ids, each asset with its content type,
// audience, compatibility base and list, 10 tags from a pool of 2,000, 2 three-level
// categories and a description; 20 assets a folder. Every document's words (tags, file
// names, category parts, product and artist names) are its own, so each measured import
// starts from a catalogue holding none of its keywords. They are imported through
// VkCMSConnectorMgr::readMetaXml for the first time and again as a vendor re-import, and a
// product of one asset with 20,000 tags for the first time. Beside it, in the same run
// on the same server, the same final rows written over a second connection by hand-written
// prepared statements in one transaction, and by set-based SQL (a few INSERT ... SELECT FROM
// unnest(...) ON CONFLICT statements a product). Before the runs, one document is written
// all three ways and the catalogues compared row by row. The catalogue starts as a small
// one, analysed, as a user's does. The statements the import sends per asset are counted
// from the server's log of every statement, its transactions from the server's transaction
// counter; the plain sides count what they send.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkcmsmetaimport_bench

#include "benchharness.h"
#include "contentdirectoryhost.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <pqxx/nontransaction>
#include <pqxx/result>
#include <pqxx/transaction>

#include <cstdio>
#include <functional>
#include <memory>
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
};

std::unique_ptr<Environment> environment;

bool importDocument(const QByteArray& document, int products);
void countStatements();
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
        pqxx::nontransaction path(*environment->plain);
        path.exec("SET search_path TO vkcontent, public;");
    }
    prepareStatements(*environment->plain);
    const QString small = startSmall();
    if (!small.isEmpty())
        return small;
    countStatements();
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

// The transactions the server has counted for the catalogue's database. Each backend hands
// its counts on at the end of a transaction at least a second after its last report, so the
// manager's session is made to end one (a registry select) after such a pause first.
long long committedTransactions()
{
    QThread::msleep(1100);
    environment->manager->getCompatibilityBase(1);
    QThread::msleep(100);
    pqxx::nontransaction read(*environment->plain);
    return read.exec1("SELECT xact_commit + xact_rollback FROM pg_stat_database WHERE datname = current_database();")[0]
        .as<long long>();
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

// The statements the manager's session sent while `work` ran, as its server logged them
// (BEGIN and COMMIT included); -1 when the work failed.
long long statementsSentBy(const std::function<bool()>& work)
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
        return -1;
    const QRegularExpression sent(QStringLiteral("\\[%1\\] LOG:  (statement|execute [^:]*): ").arg(session));
    long long statements = 0;
    while (!log.atEnd()) {
        if (sent.match(QString::fromUtf8(log.readLine())).hasMatch())
            ++statements;
    }
    return statements;
}

// Statements and server transactions the import sends per asset, first and as a vendor
// re-import, for 1,000 assets.
void countStatements()
{
    const std::vector<Product> products = makeProducts(oneProduct(1000));
    const QByteArray document = documentOf(products);
    if (!createFiles(products))
        return;
    const auto import = [&document] { return importDocument(document, 1); };
    const long long before = committedTransactions();
    const long long first = statementsSentBy(import);
    const long long afterFirst = committedTransactions();
    const long long again = statementsSentBy(import);
    const long long afterAgain = committedTransactions();
    if (first < 0 || again < 0)
        return;
    // Each count of transactions adds its own select.
    std::printf("per asset (1,000 assets, one product): statements: first import %.2f, vendor re-import %.2f; "
                "server transactions: first import %.3f, vendor re-import %.3f\n",
                first / 1000.0, again / 1000.0, (afterFirst - before - 1) / 1000.0,
                (afterAgain - afterFirst - 1) / 1000.0);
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

void runImport(benchmark::State& state, Layout (*layoutOf)(long), bool reimport)
{
    const Layout layout = layoutOf(state.range(0));
    std::vector<Product> products;
    QByteArray document;
    if (reimport) {
        products = makeProducts(layout);
        document = documentOf(products);
        if (!createFiles(products) || !importDocument(document, int(products.size()))) {
            state.SkipWithError("the first import failed");
            return;
        }
    }
    for (auto _ : state) {
        if (!reimport) {
            state.PauseTiming();
            products = makeProducts(layout);
            document = documentOf(products);
            const bool made = createFiles(products);
            state.ResumeTiming();
            if (!made) {
                state.SkipWithError("the asset files could not be made");
                return;
            }
        }
        if (!importDocument(document, int(products.size()))) {
            state.SkipWithError("the import failed");
            return;
        }
    }
}

void BM_FirstImport(benchmark::State& state)
{
    runImport(state, oneProduct, false);
}
void BM_VendorReimport(benchmark::State& state)
{
    runImport(state, oneProduct, true);
}
void BM_FirstImportHundredProducts(benchmark::State& state)
{
    runImport(state, hundredProducts, false);
}
void BM_VendorReimportHundredProducts(benchmark::State& state)
{
    runImport(state, hundredProducts, true);
}
void BM_FirstImportManyTags(benchmark::State& state)
{
    runImport(state, oneAssetWithTags, false);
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

// Writes what the import writes for a first import of the products, in one transaction a
// product; answers the statements sent.
int writeSetBased(const std::vector<Product>& products, long long basePathID)
{
    int statements = 0;
    for (const Product& product : products) {
        pqxx::work work(*environment->plain);
        QStringList folders;
        QStringList categories;
        for (const Asset& asset : product.assets) {
            if (!folders.contains(asset.folder))
                folders << asset.folder;
            for (const QString& category : asset.categories) {
                if (!categories.contains(category))
                    categories << category;
            }
        }
        // The folders hang below the base path's own folder.
        work.exec_params("INSERT INTO \"tblContentFolders\" (\"fldBasePathID\", \"fldNewCount\", "
                         "\"fldContentFolderName\", \"fldContentFolderParent\") VALUES ($1, 0, '<base_folder>', 1) "
                         "ON CONFLICT DO NOTHING;",
                         basePathID);
        const long long baseFolder
            = work.exec_params1("SELECT \"RecID\" FROM \"tblContentFolders\" WHERE \"fldBasePathID\" = $1 AND "
                                "\"fldContentFolderParent\" = 1;",
                                basePathID)[0]
                  .as<long long>();
        statements += 2;
        QHash<QString, long long> folderIDs;
        {
            // Content folders key on their base path too, so they get their own statements.
            QHash<QString, long long> ids;
            ids.insert(QString(), baseFolder);
            int depth = 0;
            for (const QString& folder : folders)
                depth = qMax(depth, folder.count(QLatin1Char('/')) + 1);
            for (int level = 1; level <= depth; ++level) {
                QStringList prefixes;
                for (const QString& folder : folders) {
                    const QString prefix = folder.section('/', 0, level - 1);
                    if (folder.count(QLatin1Char('/')) + 1 >= level && !prefixes.contains(prefix))
                        prefixes << prefix;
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
                ++statements;
                for (const pqxx::row& row : rows)
                    ids.insert(prefixOf.value(qMakePair(row[1].as<long long>(),
                                                        QString::fromStdString(row[2].c_str()).toLower())),
                               row[0].as<long long>());
            }
            folderIDs = ids;
        }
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
        QStringList paths;
        std::vector<long long> ownBases;
        std::vector<long long> contentTypes;
        std::vector<long long> audienceCodes;
        std::vector<long long> descriptionIDs;
        std::vector<long long> fileFolders;
        for (size_t i = 0; i < product.assets.size(); ++i) {
            const Asset& asset = product.assets[i];
            names << asset.file;
            paths << asset.folder;
            ownBases.push_back(baseIDs.value(asset.base.mid(1)));
            contentTypes.push_back(types.value(asset.type));
            audienceCodes.push_back(asset.audience);
            descriptionIDs.push_back(descriptionRows[pqxx::result::size_type(i)][0].as<long long>());
            fileFolders.push_back(folderIDs.value(asset.folder));
        }
        const pqxx::result contents = work.exec_params(
            "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", \"fldCompatibilityBase\", "
            "\"fldContentType\", \"fldAudience\", \"fldDescriptionPtr\", \"fldNewContent\", \"fldHide\", "
            "\"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") SELECT n, p, b, t, a, d, FALSE, FALSE, FALSE, 0, 2 "
            "FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[], $5::smallint[], $6::bigint[]) "
            "WITH ORDINALITY AS u(n, p, b, t, a, d, o) ORDER BY o RETURNING \"RecID\";",
            arrayOf(names), arrayOf(paths), arrayOf(ownBases), arrayOf(contentTypes), arrayOf(audienceCodes),
            arrayOf(descriptionIDs));
        std::vector<long long> contentIDs;
        for (const pqxx::row& row : contents)
            contentIDs.push_back(row[0].as<long long>());
        work.exec_params("INSERT INTO \"tblContentInstance\" (\"fldFilename\", \"fldContent\", \"fldPriority\", "
                         "\"fldContentFolder\", \"fldNewContent\") SELECT n, c, TRUE, f, FALSE FROM "
                         "unnest($1::text[], $2::bigint[], $3::bigint[]) AS u(n, c, f);",
                         arrayOf(names), arrayOf(contentIDs), arrayOf(fileFolders));
        statements += 3;

        // Keywords, categories and compatibility lists.
        std::vector<long long> keywordContents;
        QStringList keywords;
        std::vector<long long> categoryContents;
        std::vector<long long> categoryIDs;
        std::vector<long long> baseContents;
        std::vector<long long> linkedBases;
        const QHash<QString, long long> categoryIDsByPath
            = treeIDs(work, "tblCategories", "fldCategoryName", "fldCategoryParent",
                      ", \"fldIsVendor\", \"fldIsUnassigned\", \"fldNewCount\"", ", TRUE, FALSE, 0", categories,
                      &statements);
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
        const long long productID
            = work.exec_params1(
                      "INSERT INTO \"tblProduct\" (\"fldProductName\", \"fldSiteID\", \"fldToken\", \"fldSupportFile\", "
                      "\"fldArtists\", \"fldDescription\", \"fldGuid\", \"fldLastUpdate\", \"fldHide\", \"fldIsVendor\", "
                      "\"fldIsMiniMeta\") VALUES ($1, $2, $3, $4, $5, $6, $7::uuid, now(), FALSE, TRUE, FALSE) "
                      "RETURNING \"RecID\";",
                      product.name.toStdString(), product.store.toStdString(), product.token.toStdString(),
                      product.supportFile.toStdString(), product.artists.join(',').toStdString(),
                      product.description.toStdString(), QUuid::createUuid().toString().mid(1, 36).toStdString())[0]
                  .as<long long>();
        work.exec_params("INSERT INTO \"tblProductContent\" (\"fldContent\", \"fldProduct\", \"fldIsVendor\") "
                         "SELECT c, $2, TRUE FROM unnest($1::bigint[]) AS u(c);",
                         arrayOf(contentIDs), productID);
        QStringList uris;
        std::vector<long long> sceneBases;
        for (const SceneID& scene : product.sceneIDs) {
            uris << scene.uri;
            sceneBases.push_back(baseIDs.value(scene.base.mid(1)));
        }
        work.exec_params("INSERT INTO \"tblSceneID\" (\"fldAssetUri\", \"fldCompatibilityBase\", \"fldIsVendor\") "
                         "SELECT u, b, TRUE FROM unnest($1::text[], $2::bigint[]) AS s(u, b);",
                         arrayOf(uris), arrayOf(sceneBases));
        statements += 8;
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

using Writer = std::function<int(const std::vector<Product>&, long long)>;

// The first line where two listings differ; empty when they are alike.
QString firstDifference(const char* side, const QStringList& imported, const QStringList& plain)
{
    for (int i = 0; i < qMax(imported.size(), plain.size()); ++i) {
        if (imported.value(i) != plain.value(i))
            return QStringLiteral("the import and the %1 side differ:\n  import: %2\n  %1: %3")
                .arg(QLatin1String(side), imported.value(i), plain.value(i));
    }
    return QString();
}

// The products written by one plain side must leave the rows the import left for them.
QString compareSide(const char* side, const Writer& write, long long basePathID, const std::vector<Product>& products,
                    const QStringList& imported, const QString& sceneIDPrefix)
{
    // An item is one per relative path whatever its base path, so the plain side's copy
    // lives one folder further down; a scene id is one per URI, so its copy gets a prefix.
    const QString prefix = QString::fromLatin1(side) + QLatin1Char('/');
    std::vector<Product> copies = products;
    for (Asset& asset : copies.front().assets)
        asset.folder.prepend(prefix);
    for (SceneID& scene : copies.front().sceneIDs)
        scene.uri.prepend(prefix);
    write(copies, basePathID);
    QStringList plain;
    for (const QString& line : catalogueOf(basePathID))
        plain << QString(line).remove(prefix);
    const QString difference = firstDifference(side, imported, plain);
    if (!difference.isEmpty())
        return difference;
    return firstDifference(side, sceneIDsOf(sceneIDPrefix), sceneIDsOf(prefix + sceneIDPrefix));
}

// One document written every way must leave the same rows.
QString compareSides()
{
    const std::vector<Product> products = makeProducts(oneProduct(100));
    if (!createFiles(products) || !importDocument(documentOf(products), 1))
        return QStringLiteral("the import of the comparison document failed");
    // Only this product's files and scene ids: other documents were imported before it.
    const QString ownFolder = QLatin1Char('/') + products.front().assets.front().folder.section('/', 0, 0) + '/';
    const QStringList imported
        = catalogueOf(environment->manager->findBasePathID(environment->host.directories.first(), false))
              .filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(ownFolder)));
    const QString sceneIDPrefix = products.front().sceneIDs.front().uri.section('/', 0, 1) + QLatin1Char('/');
    if (imported.isEmpty() || sceneIDsOf(sceneIDPrefix).isEmpty())
        return QStringLiteral("the import wrote nothing");
    setBasedBase = plainBasePathID("/plain/set-based");
    preparedBase = plainBasePathID("/plain/prepared");
    QString difference = compareSide("set-based", writeSetBased, setBasedBase, products, imported, sceneIDPrefix);
    if (difference.isEmpty())
        difference = compareSide("prepared", writePrepared, preparedBase, products, imported, sceneIDPrefix);
    if (difference.isEmpty())
        std::printf("all three sides leave the same %d files and %d scene ids with the same rows\n",
                    int(imported.size()), int(sceneIDsOf(sceneIDPrefix).size()));
    return difference;
}

// Either plain side, a fresh document an iteration, with the statements it sent per asset.
void runPlain(benchmark::State& state, Layout (*layoutOf)(long), const Writer& write, long long basePathID)
{
    const Layout layout = layoutOf(state.range(0));
    int statements = 0;
    long assets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Product> products = makeProducts(layout);
        state.ResumeTiming();
        try {
            statements += write(products, basePathID);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        assets += layout.products * layout.assetsPerProduct;
    }
    state.counters["statements/asset"] = assets > 0 ? double(statements) / assets : 0;
}

void BM_FirstImportSetBased(benchmark::State& state)
{
    runPlain(state, oneProduct, writeSetBased, setBasedBase);
}
void BM_FirstImportSetBasedHundredProducts(benchmark::State& state)
{
    runPlain(state, hundredProducts, writeSetBased, setBasedBase);
}
void BM_FirstImportSetBasedManyTags(benchmark::State& state)
{
    runPlain(state, oneAssetWithTags, writeSetBased, setBasedBase);
}
void BM_FirstImportPrepared(benchmark::State& state)
{
    runPlain(state, oneProduct, writePrepared, preparedBase);
}
void BM_FirstImportPreparedHundredProducts(benchmark::State& state)
{
    runPlain(state, hundredProducts, writePrepared, preparedBase);
}
void BM_FirstImportPreparedManyTags(benchmark::State& state)
{
    runPlain(state, oneAssetWithTags, writePrepared, preparedBase);
}

const long manyTags = 20000;

// Not a measurement: the cases after it start from statistics of what the catalogue holds,
// however long the cases before it took and whatever the server gathered meanwhile.
void BM_AnalyseCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        pqxx::nontransaction analyse(*environment->plain);
        analyse.exec("ANALYZE;");
    }
}

void registerBenchmarks()
{
    // First, while the statistics still describe the small catalogue of the set-up.
    for (auto* benchmark : {benchmark::RegisterBenchmark("BM_FirstImportManyTags", BM_FirstImportManyTags),
                            benchmark::RegisterBenchmark("BM_FirstImportPreparedManyTags", BM_FirstImportPreparedManyTags),
                            benchmark::RegisterBenchmark("BM_FirstImportSetBasedManyTags", BM_FirstImportSetBasedManyTags)}) {
        benchmark->Arg(manyTags)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    }
    benchmark::RegisterBenchmark("BM_AnalyseCatalogue", BM_AnalyseCatalogue)->Iterations(1);
    for (auto* benchmark : {benchmark::RegisterBenchmark("BM_FirstImport", BM_FirstImport),
                            benchmark::RegisterBenchmark("BM_VendorReimport", BM_VendorReimport)}) {
        benchmark->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
    }
    for (auto* benchmark :
         {benchmark::RegisterBenchmark("BM_FirstImportHundredProducts", BM_FirstImportHundredProducts),
          benchmark::RegisterBenchmark("BM_VendorReimportHundredProducts", BM_VendorReimportHundredProducts)}) {
        benchmark->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
    }
    for (auto* benchmark : {benchmark::RegisterBenchmark("BM_FirstImportPrepared", BM_FirstImportPrepared),
                            benchmark::RegisterBenchmark("BM_FirstImportSetBased", BM_FirstImportSetBased)}) {
        benchmark->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
    }
    for (auto* benchmark :
         {benchmark::RegisterBenchmark("BM_FirstImportPreparedHundredProducts", BM_FirstImportPreparedHundredProducts),
          benchmark::RegisterBenchmark("BM_FirstImportSetBasedHundredProducts", BM_FirstImportSetBasedHundredProducts)}) {
        benchmark->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
    }
}
} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp, shutDownManager);
    program.registerBenchmarks = registerBenchmarks;
    program.units = argumentUnits;
    program.table.heading = "import (1 asset x 20,000 tags: per tag)";
    program.table.argumentHeading = "assets";
    program.table.unit = "us/asset";
    program.table.pairs = {
        {"first import / prepared", {"BM_FirstImport", 100}, {"BM_FirstImportPrepared", 100}},
        {"first import / prepared", {"BM_FirstImport", 1000}, {"BM_FirstImportPrepared", 1000}},
        {"first import / prepared", {"BM_FirstImport", 10000}, {"BM_FirstImportPrepared", 10000}},
        {"100 products / prepared", {"BM_FirstImportHundredProducts", 10000},
         {"BM_FirstImportPreparedHundredProducts", 10000}},
        {"1 asset x 20,000 tags / prepared", {"BM_FirstImportManyTags", manyTags},
         {"BM_FirstImportPreparedManyTags", manyTags}},
        {"prepared / set-based", {"BM_FirstImportPrepared", 100}, {"BM_FirstImportSetBased", 100}},
        {"prepared / set-based", {"BM_FirstImportPrepared", 1000}, {"BM_FirstImportSetBased", 1000}},
        {"prepared / set-based", {"BM_FirstImportPrepared", 10000}, {"BM_FirstImportSetBased", 10000}},
        {"100 products / prepared / set-based", {"BM_FirstImportPreparedHundredProducts", 10000},
         {"BM_FirstImportSetBasedHundredProducts", 10000}},
        {"first import / set-based", {"BM_FirstImport", 100}, {"BM_FirstImportSetBased", 100}},
        {"first import / set-based", {"BM_FirstImport", 1000}, {"BM_FirstImportSetBased", 1000}},
        {"first import / set-based", {"BM_FirstImport", 10000}, {"BM_FirstImportSetBased", 10000}},
        {"100 products / set-based", {"BM_FirstImportHundredProducts", 10000},
         {"BM_FirstImportSetBasedHundredProducts", 10000}},
        {"1 asset x 20,000 tags / set-based", {"BM_FirstImportManyTags", manyTags},
         {"BM_FirstImportSetBasedManyTags", manyTags}},
        {"vendor re-import / first", {"BM_VendorReimport", 100}, {"BM_FirstImport", 100}},
        {"vendor re-import / first", {"BM_VendorReimport", 1000}, {"BM_FirstImport", 1000}},
        {"vendor re-import / first", {"BM_VendorReimport", 10000}, {"BM_FirstImport", 10000}},
        {"100 products: vendor re-import / first", {"BM_VendorReimportHundredProducts", 10000},
         {"BM_FirstImportHundredProducts", 10000}},
    };
    return runBenchProgram(argc, argv, program);
}
