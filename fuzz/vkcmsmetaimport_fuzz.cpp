// The product metadata import on a private cluster: whatever document a host hands over,
// the catalogue it leaves is consistent. No row points nowhere, every content item keeps a
// file, and every category's and folder's new count is the number of new items (files)
// linked in and below it. Each input starts from an empty catalogue, so that a minimised
// input shows its fault alone.
//
// An input's first byte chooses the import's flags (bit 0: vendor data, bit 1: new content,
// bit 2: quiet); the rest is the document.

#include "cataloguechecks.h"
#include "contentdirectoryhost.h"
#include "fuzzinput.h"
#include "testserver.h"
#include "core/vksqlquoting.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pqxx/nontransaction>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace
{
// The files the seed documents name (and a few more), so that imports find what they link.
const char* const assetFiles[] = {
    "Props/Cottage/chair.vuf",
    "Props/Cottage/table.vuf",
    "Props/Cottage/Caf\u00e9 Tisch gr\u00f6\u00dfe.voka",
    "Props/Harbour/Wow! Lamp.vxf",
    "Props/Harbour/lantern brass.vuf",
    "Props/Harbour/lantern tin.voka",
    "Props/Harbour/Materials/brass polish.vxa",
    "Figures/Quill/quill.vuf",
    "Figures/Quill/Hair/ruff fur.hr2",
    "Figures/Quill/Clothing/winter coat.vuf",
    "Figures/Quill/Textures/coat wool.vuf",
    "Poses/Sundial/stand01.pz2",
    "Poses/Sundial/sit01.pz2",
    "Poses/Sundial/Hands/point.hd2",
    "Scenes/Cottage/cottage evening.pz3",
    "Scripts/Sundial/apply all.vxe",
    "a.vx",
};

// The manager on a private cluster for the whole run; the server stops when the process ends.
struct ImportWorld
{
    TestClusterFolder cluster;
    QTemporaryDir content;
    std::unique_ptr<ContentDirectoryHost> host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
    // One statement per link column of the catalogue, naming the rows whose target is gone.
    QStringList danglingLinks;

    pqxx::connection& connection() const
    {
        return *qobject_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase()->toQObject())
                    ->curDBConnection();
    }
};

ImportWorld* world = nullptr;

QStringList rowsOf(const QString& sql)
{
    pqxx::nontransaction query(world->connection());
    return firstColumn(query.exec(sql.toUtf8().toStdString()));
}

// Every foreign key the server knows, whatever table family made it.
QStringList danglingLinkStatements()
{
    QStringList statements;
    const QStringList links = rowsOf(QStringLiteral(
        "SELECT src.relname || '|' || a.attname || '|' || dst.relname || '|' || b.attname"
        " FROM pg_constraint c JOIN pg_class src ON src.oid = c.conrelid JOIN pg_class dst ON dst.oid = c.confrelid"
        " JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1]"
        " JOIN pg_attribute b ON b.attrelid = c.confrelid AND b.attnum = c.confkey[1]"
        " WHERE c.contype = 'f' ORDER BY 1;"));
    for (const QString& link : links) {
        const QStringList parts = link.split(QLatin1Char('|'));
        const QString table = vkQuotedIdentifier(parts.at(0));
        const QString column = vkQuotedIdentifier(parts.at(1));
        statements << QStringLiteral("SELECT '%1 ' || l.%2 || ' points nowhere' FROM %3 l WHERE l.%2 IS NOT NULL"
                                     " AND NOT EXISTS (SELECT 1 FROM %4 t WHERE t.%5 = l.%2);")
                          .arg(link, column, table, vkQuotedIdentifier(parts.at(2)), vkQuotedIdentifier(parts.at(3)));
    }
    return statements;
}

// Back to an empty catalogue: the items (with their files and links, which cascade) and the
// products go; folders, categories and keywords stay, with nothing new below them.
const char* const emptyCatalogue = "DELETE FROM \"tblContent\"; DELETE FROM \"tblProduct\";"
                                   " UPDATE \"tblCategories\" SET \"fldNewCount\" = 0;"
                                   " UPDATE \"tblContentFolders\" SET \"fldNewCount\" = 0;";

void setUpWorld()
{
    if (::geteuid() == 0)
        fuzzFailure("PostgreSQL refuses to run as root: run the fuzzer as an unprivileged user");
    world = new ImportWorld;
    const QString folder = QDir(world->content.path()).canonicalPath();
    for (const char* file : assetFiles) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(file);
        QDir().mkpath(QFileInfo(path).path());
        QFile asset(path);
        if (!asset.open(QIODevice::WriteOnly) || asset.write("x") != 1)
            fuzzFailure("the content folder could not be made: " + path.toStdString());
    }
    world->host.reset(new ContentDirectoryHost({folder}, ContentDirectoryHost::Resolve::ExistingFile));
    world->manager.reset(new VkCMSConnectorMgr(world->host.get(), world->cluster.options(), false));
    auto* db = qobject_cast<VkPostgreSQLObjectDatabase*>(world->manager->getObjectDatabase()->toQObject());
    if (!db || !db->curDBConnection())
        fuzzFailure("the private cluster did not open");
    world->danglingLinks = danglingLinkStatements();
    if (world->danglingLinks.isEmpty())
        fuzzFailure("the catalogue has no link columns to check");
    // libFuzzer ends a run with exit(): the manager then stops the private server. Registered
    // last, after the connection made the TLS library register its own clean-up, so that this
    // one runs first.
    std::atexit([] {
        delete world;
        world = nullptr;
    });
}

void check(const QString& sql, const QByteArray& document, int flags)
{
    QStringList found;
    try {
        found = rowsOf(sql);
    } catch (const std::exception& refused) {
        fuzzFailure("a consistency check failed to run: " + std::string(refused.what()));
    }
    if (!found.isEmpty())
        fuzzFailure("the import left the catalogue inconsistent:\n  " + found.join("\n  ").toStdString()
                    + "\n  flags: " + std::to_string(flags)
                    + "\n  document: " + shownText(QString::fromUtf8(document)));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    setUpWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int flags = data[0];
    const QByteArray document(reinterpret_cast<const char*>(data + 1), int(size - 1));
    try {
        rowsOf(QString::fromLatin1(emptyCatalogue));
        // Nothing reads what the import says, so it does not pile up over a long run.
        world->host->clear();
        world->manager->readMetaXml(document, flags & 4, flags & 1, flags & 2);
    } catch (const std::exception& thrown) {
        fuzzFailure("the import threw: " + std::string(thrown.what())
                    + "\n  document: " + shownText(QString::fromUtf8(document)));
    }
    for (const QString& statement : world->danglingLinks)
        check(statement, document, flags);
    for (const char* statement : {CatalogueChecks::itemsWithoutFile, CatalogueChecks::miscountedFolders,
                                  CatalogueChecks::miscountedCategories})
        check(QString::fromLatin1(statement), document, flags);
    return 0;
}
