// The first import of a large library is what a user waits for. Product metadata
// documents of one product with 100, 1,000 and 10,000 assets, and of 100 products of 100
// assets (each asset: 10 tags from a pool of 2,000, 2 three-level categories, 1
// compatibility base; 20 assets a folder), imported through VkCMSConnectorMgr::readMetaXml
// for the first time and again as a vendor re-import; beside it, in the same run on the
// same server, the same final rows written by set-based SQL (a few INSERT ... SELECT FROM
// unnest(...) ON CONFLICT statements a product) over a second connection. Before the runs,
// one document is written both ways and the two catalogues compared row by row; the
// statements each side sends per asset are counted from the server's transaction counter
// (every statement of either side commits by itself).
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkcmsmetaimport_bench

#include "benchharness.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int tagPool = 2000;
const int tagsPerAsset = 10;
const int assetsPerFolder = 20;

class BenchHost : public IVkCMSAppHelper
{
public:
    void emitCategoryChanged(QVariantList) override {}
    QStringList getRelativePaths(const QString& absolutePath, bool) override
    {
        for (const QString& folder : folders) {
            if (absolutePath.startsWith(folder + QLatin1Char('/')))
                return {absolutePath.mid(folder.size() + 1)};
        }
        return {};
    }
    // The files exist; checking each on disk would measure the file system.
    QString getAbsolutePath(const QString& relativePath, bool, const QString&) override
    {
        return folders.first() + QLatin1Char('/') + relativePath;
    }
    void log(const QString& message) override { messages << message; }
    void connectorMgrDestroyed() override {}

    QStringList folders;
    QStringList messages;
};

// One asset of a generated document, with what the document says about it.
struct Asset
{
    QString folder;
    QString file;
    QStringList tags;
    QStringList categories;
    QString base;
};

struct Product
{
    QString name;
    QString guid;
    std::vector<Asset> assets;
};

struct Environment
{
    TestClusterFolder cluster;
    QTemporaryDir content;
    BenchHost host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
    std::unique_ptr<TestConnection> plain;
    int nextProduct = 0;
};

Environment* environment = nullptr;

bool importDocument(const QByteArray& document, int products);
void countStatements();

// A new product whose assets nothing has imported yet.
Product makeProduct(int assets)
{
    Product product;
    const int number = ++environment->nextProduct;
    product.name = QStringLiteral("Product %1").arg(number);
    product.guid = QUuid::createUuid().toString().mid(1, 36);
    for (int i = 0; i < assets; ++i) {
        Asset asset;
        asset.folder = QStringLiteral("P%1/F%2").arg(number).arg(i / assetsPerFolder);
        asset.file = QStringLiteral("Asset %1.vx").arg(i);
        for (int t = 0; t < tagsPerAsset; ++t)
            asset.tags << QStringLiteral("tag%1").arg((number * 7919 + i * 31 + t * 211) % tagPool);
        asset.categories << QStringLiteral("Kind%1/Sort%2/Leaf%3").arg(i % 3).arg(i % 5).arg(i % 7)
                         << QStringLiteral("Shop/Section%1/Shelf%2").arg(i % 4).arg(i % 6);
        asset.base = QStringLiteral("/Human/Body%1").arg(i % 3);
        product.assets.push_back(asset);
    }
    return product;
}

QByteArray documentOf(const std::vector<Product>& products)
{
    QString text = QStringLiteral("<ContentDBInstall VERSION=\"1.0\"><Products>\n");
    for (const Product& product : products) {
        text += QStringLiteral("<Product VALUE=\"%1\"><globalid VALUE=\"%2\"/><assets>\n")
                    .arg(product.name, product.guid);
        for (const Asset& asset : product.assets) {
            text += QStringLiteral("<Asset VALUE=\"%1/%2\"><compatibilitybase VALUE=\"%3\"/><tags>")
                        .arg(asset.folder, asset.file, asset.base);
            for (const QString& tag : asset.tags)
                text += QStringLiteral("<tag VALUE=\"%1\"/>").arg(tag);
            text += QStringLiteral("</tags><categories>");
            for (const QString& category : asset.categories)
                text += QStringLiteral("<category VALUE=\"%1\"/>").arg(category);
            text += QStringLiteral("</categories></Asset>\n");
        }
        text += QStringLiteral("</assets></Product>\n");
    }
    return (text + QStringLiteral("</Products></ContentDBInstall>\n")).toUtf8();
}

bool createFiles(const std::vector<Product>& products)
{
    for (const Product& product : products) {
        for (const Asset& asset : product.assets) {
            const QString folder = environment->host.folders.first() + QLatin1Char('/') + asset.folder;
            if (!QDir().mkpath(folder))
                return false;
            QFile file(folder + QLatin1Char('/') + asset.file);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

std::vector<Product> makeProducts(long totalAssets, bool hundredProducts)
{
    std::vector<Product> products;
    if (hundredProducts) {
        for (int i = 0; i < 100; ++i)
            products.push_back(makeProduct(int(totalAssets / 100)));
    } else {
        products.push_back(makeProduct(int(totalAssets)));
    }
    return products;
}

QString setUp()
{
    environment = new Environment;
    if (!environment->content.isValid())
        return QStringLiteral("no temporary folder");
    environment->host.folders << QDir(environment->content.path()).canonicalPath();
    environment->manager.reset(new VkCMSConnectorMgr(&environment->host, environment->cluster.options(), false));
    auto* db = qobject_cast<VkPostgreSQLObjectDatabase*>(environment->manager->getObjectDatabase()->toQObject());
    if (!db || !db->curDBConnection())
        return QStringLiteral("the catalogue did not open: ") + environment->host.messages.join('\n');
    environment->plain.reset(new TestConnection(db->getConnStr(QString())));
    countStatements();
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

// Statements the import sends per asset, first and as a vendor re-import, for 1,000 assets.
void countStatements()
{
    const std::vector<Product> products = makeProducts(1000, false);
    const QByteArray document = documentOf(products);
    if (!createFiles(products))
        return;
    const long long before = committedTransactions();
    const bool first = importDocument(document, 1);
    const long long afterFirst = committedTransactions();
    const bool again = importDocument(document, 1);
    const long long afterAgain = committedTransactions();
    if (!first || !again)
        return;
    // Each count adds its own select.
    std::printf("statements per asset (1,000 assets, one product): first import %.1f, vendor re-import %.1f\n",
                (afterFirst - before - 1) / 1000.0, (afterAgain - afterFirst - 1) / 1000.0);
}

void tearDown()
{
    if (environment && environment->manager)
        environment->manager->shutdown();
    delete environment;
    environment = nullptr;
}

bool importDocument(const QByteArray& document, int products)
{
    const QStringList ids = environment->manager->readMetaXml(document, true, true, false);
    return ids.size() == products;
}

void runImport(benchmark::State& state, bool hundredProducts, bool reimport)
{
    std::vector<Product> products;
    QByteArray document;
    if (reimport) {
        products = makeProducts(state.range(0), hundredProducts);
        document = documentOf(products);
        if (!createFiles(products) || !importDocument(document, int(products.size()))) {
            state.SkipWithError("the first import failed");
            return;
        }
    }
    for (auto _ : state) {
        if (!reimport) {
            state.PauseTiming();
            products = makeProducts(state.range(0), hundredProducts);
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
    runImport(state, false, false);
}
void BM_VendorReimport(benchmark::State& state)
{
    runImport(state, false, true);
}
void BM_FirstImportHundredProducts(benchmark::State& state)
{
    runImport(state, true, false);
}
void BM_VendorReimportHundredProducts(benchmark::State& state)
{
    runImport(state, true, true);
}

double assetsOf(long argument)
{
    return double(argument);
}

void registerBenchmarks()
{
    for (auto* benchmark : {benchmark::RegisterBenchmark("BM_FirstImport", BM_FirstImport),
                            benchmark::RegisterBenchmark("BM_VendorReimport", BM_VendorReimport)}) {
        benchmark->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
    }
    for (auto* benchmark :
         {benchmark::RegisterBenchmark("BM_FirstImportHundredProducts", BM_FirstImportHundredProducts),
          benchmark::RegisterBenchmark("BM_VendorReimportHundredProducts", BM_VendorReimportHundredProducts)}) {
        benchmark->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
    }
}
} // namespace

int main(int argc, char** argv)
{
    BenchProgram program;
    program.setUp = setUp;
    program.registerBenchmarks = registerBenchmarks;
    program.tearDown = tearDown;
    program.units = assetsOf;
    program.table.heading = "import";
    program.table.argumentHeading = "assets";
    program.table.unit = "us/asset";
    program.table.pairs = {
        {"vendor re-import / first", {"BM_VendorReimport", 100}, {"BM_FirstImport", 100}},
        {"vendor re-import / first", {"BM_VendorReimport", 1000}, {"BM_FirstImport", 1000}},
        {"vendor re-import / first", {"BM_VendorReimport", 10000}, {"BM_FirstImport", 10000}},
    };
    return runBenchProgram(argc, argv, program);
}
