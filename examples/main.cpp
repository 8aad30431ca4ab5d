// The example host: starts the connector the way a host application does, on a
// private PostgreSQL cluster under the user's data folder (or on a server named with
// --uri), runs one command, reports what the catalogue holds, and on exit stops the private
// cluster's server (a server named with --uri belongs to someone else and keeps running).
// Commands:
//   (none)            open the catalogue and report its tables
//   import PATH...    import product metadata files, or every *.xml file of a folder:
//                     oldest metadata first, by the documents' metastamps (undated ones
//                     first), else in the order given, a folder's files by name
//   search TEXT       list the files that match, with their products (--category, --base,
//                     --type narrow the search)
//   complete TEXT     list the keywords that complete the text

#include "examplehost.h"

#include "vkcmsconnectormgr.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbproducttable.h"
#include "vkdbselect.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QUuid>
#include <QVector>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace
{
// The stream is built at first use and shared by later calls. Writers end their lines with
// Qt::endl, which flushes, so lines from here and from err() reach a terminal in the order they
// were written.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// A loopback port nobody listens on right now.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    // The port field is still zero from the initialisation, which asks the kernel to choose a free
    // port; getsockname then reads back which one it chose. If either call fails, -1 is returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// An existing cluster keeps the port it was created with.
int configuredPort(const QString& clusterFolder)
{
    QFile config(clusterFolder + QStringLiteral("/postgresql.conf"));
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // MultilineOption lets ^ match at the start of each line, so a commented line such as "#port =
    // 5432" is passed over, while "port = 5433" gives 5433. An unreadable file and a file without
    // such a line both give -1, which makes the caller pick a new port.
    static const QRegularExpression portLine(QStringLiteral("^port\\s*=\\s*(\\d+)"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = portLine.match(QString::fromUtf8(config.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int storedPort(const QString& portFile)
{
    QFile file(portFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const int port = QString::fromLatin1(file.readAll()).trimmed().toInt();
    return port >= 1 && port <= 65535 ? port : -1;
}

// One port per data folder, chosen once and then reused: hosts started at once on a new
// folder must agree on it before any of them has made the cluster.
int portOfDataFolder(const QString& dataFolder, const QString& clusterFolder)
{
    const QString portFile = dataFolder + QStringLiteral("/vkcms-example-host.port");
    int port = storedPort(portFile);
    if (port > 0)
        return port;
    port = configuredPort(clusterFolder);
    if (port < 0)
        port = freeLoopbackPort();
    // Written aside and linked into place, which fails where the name exists, so the first
    // host's choice stays. (QFile::rename would not do: where the name appears meanwhile it
    // copies the file over it.)
    QDir().mkpath(dataFolder);
    QFile chosen(portFile + QStringLiteral(".%1").arg(QCoreApplication::applicationPid()));
    if (chosen.open(QIODevice::WriteOnly | QIODevice::Truncate) && chosen.write(QByteArray::number(port)) > 0) {
        chosen.close();
        ::link(QFile::encodeName(chosen.fileName()).constData(), QFile::encodeName(portFile).constData());
    }
    QFile::remove(chosen.fileName());
    const int agreed = storedPort(portFile);
    return agreed > 0 ? agreed : port;
}

// Asks pg_config where the server programs are. The result is empty when the program cannot be
// started, takes longer than ten seconds or exits with an error; main treats that as fatal.
// Trimming removes the newline that ends the output.
QString serverProgramFolder()
{
    QProcess pgConfig;
    pgConfig.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (!pgConfig.waitForFinished(10000) || pgConfig.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(pgConfig.readAllStandardOutput()).trimmed();
}

QMap<QString, QVariant> privateClusterOptions(const QString& dataFolder, const QString& pgBin)
{
    const QString clusterName = QStringLiteral("ContentCluster");
    const int port = portOfDataFolder(dataFolder, dataFolder + QLatin1Char('/') + clusterName);
    QMap<QString, QVariant> options;
    options[QStringLiteral("DatabaseClusterPath")] = dataFolder;
    options[QStringLiteral("ClusterName")] = clusterName;
    options[QStringLiteral("PgBin")] = pgBin;
    options[QStringLiteral("Port")] = port;
    options[QStringLiteral("StopDBOnClose")] = true;
    return options;
}

// Counts on the server with count(*) instead of loading the rows. An answer without a row gives
// -1, so it can be told from an empty table, which gives 0.
qlonglong rowCount(IVkObjectDatabase* db, IVkDBObject* prototype)
{
    VkDBSelect count;
    count.resultOnlyCol(QStringLiteral("count(*)"), true);
    count.getSource().table(prototype);
    const QList<QVariant> answer = db->selectSingleColumn(count);
    return answer.isEmpty() ? -1 : answer.first().toLongLong();
}

void reportCatalogue(VkCMSConnectorMgr& manager)
{
    auto* db = qobject_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase()->toQObject());
    out() << "The catalogue holds these tables:" << Qt::endl;
    for (IVkDBObject* prototype : db->getRegisteredObjects()) {
        const qlonglong rows = rowCount(db, prototype);
        out() << QStringLiteral("  %1 %2 %3")
                     .arg(prototype->getTableName(), -30)
                     .arg(rows)
                     .arg(rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
              << Qt::endl;
    }
}

// An asset path as the import reads it, compared without case as the catalogue stores names:
// "/" between the names, leading separators and "." names left out.
QString assetKey(const QString& path)
{
    QStringList names;
    for (const QString& segment : QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment.trimmed() != QLatin1String("."))
            names << segment.trimmed();
    }
    return names.join(QLatin1Char('/')).toLower();
}

// What a metadata document says it holds: its products, each once by its global id (36
// characters without braces) however often the document gives it, with the asset files
// they name.
struct DocumentProduct
{
    QString name;
    QString globalId;
    QSet<QString> assets;
};

QList<DocumentProduct> productsOf(const QByteArray& document)
{
    QList<DocumentProduct> products;
    DocumentProduct current;
    const auto finish = [&products, &current] {
        if (current.globalId.isEmpty())
            return;
        for (DocumentProduct& product : products) {
            if (product.globalId == current.globalId) {
                product.assets.unite(current.assets);
                return;
            }
        }
        products << current;
    };
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString tag = reader.name().toString().toLower();
        const QString value = reader.attributes().value(QStringLiteral("VALUE")).toString().trimmed();
        if (tag == QLatin1String("product")) {
            finish();
            current = DocumentProduct();
            current.name = value;
        } else if (tag == QLatin1String("globalid") && current.globalId.isEmpty()) {
            const QUuid id(value);
            if (!id.isNull())
                current.globalId = id.toString(QUuid::WithoutBraces);
        } else if (tag == QLatin1String("asset")) {
            current.assets.insert(assetKey(value));
        }
    }
    finish();
    return products;
}

// The stored product of the global id, null when none is stored.
VkCMSSharedPointer<VkDBProductTable> storedProduct(IVkObjectDatabase* db, const QString& globalId)
{
    VkDBProductTable prototype;
    prototype.setDB(db);
    const VkDBObjectList found = prototype.fetchByGuid(globalId);
    return VkCMSSharedPointer<VkDBProductTable>(found.isEmpty() ? nullptr : tableCast<VkDBProductTable>(found.first()));
}

// The asset paths of the content items the product links, as assetKey gives them.
QSet<QString> storedAssets(VkDBProductTable& product)
{
    QSet<QString> assets;
    for (const VkDBObjectBasePtr& row : product.getContent()) {
        if (VkDBContentTable* content = tableCast<VkDBContentTable>(row))
            assets.insert(assetKey(content->getOriginalPath() + QLatin1Char('/') + content->getOriginalFilename()));
    }
    return assets;
}

// 0 when this process may read the path (and, for a folder, list and enter it); otherwise
// why not: ENOENT when it is missing, EACCES when it or a folder above it is closed to us.
int accessError(const QString& path, bool folder)
{
    return ::access(QFile::encodeName(path).constData(), folder ? R_OK | X_OK : R_OK) == 0 ? 0 : errno;
}

QString cannotRead(const QString& path, int error)
{
    return QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The metadata documents of a path given to import: the file, or a folder's *.xml files by
// name. Empty, with the reason, when there are none or one cannot be read.
QStringList metadataFiles(const QString& path, QString& problem)
{
    const QString noDocuments = QStringLiteral("No metadata documents at ") + path;
    const QFileInfo info(path);
    const int error = accessError(path, info.isDir());
    if (error != 0) {
        problem = error == ENOENT || error == ENOTDIR ? noDocuments : cannotRead(path, error);
        return {};
    }
    QStringList files;
    if (info.isDir()) {
        const QDir folder(info.absoluteFilePath());
        for (const QString& name : folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
            files << folder.filePath(name);
    } else {
        files << info.absoluteFilePath();
    }
    for (const QString& file : files) {
        if (const int fileError = accessError(file, false)) {
            problem = cannotRead(file, fileError);
            return {};
        }
    }
    if (files.isEmpty())
        problem = noDocuments;
    return files;
}

// When the vendor wrote a document's metadata: the newest metastamp of its products. Invalid
// when it has none, or cannot be read as a document (the import then says why); a document
// that declares entities is not read on, since the import refuses it before expanding any.
QDateTime metadataStamp(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return QDateTime();
    QXmlStreamReader reader(&input);
    QDateTime newest;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty())
            return QDateTime();
        if (token != QXmlStreamReader::StartElement
            || reader.name().compare(QLatin1String("metastamp"), Qt::CaseInsensitive) != 0)
            continue;
        const QDateTime stamp
            = QDateTime::fromString(reader.attributes().value(QStringLiteral("VALUE")).toString().trimmed(),
                                    QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (stamp.isValid() && (!newest.isValid() || stamp > newest))
            newest = stamp;
    }
    return reader.hasError() ? QDateTime() : newest;
}

// The documents in the order they are imported: oldest metadata first, so that a vendor's
// update wins over the document it updates however the files are named or listed. Undated
// documents come before every dated one; documents alike keep the order they were given in.
QStringList inImportOrder(const QStringList& files)
{
    QVector<std::pair<QDateTime, QString>> documents;
    for (const QString& file : files)
        documents.append({metadataStamp(file), file});
    std::stable_sort(documents.begin(), documents.end(), [](const auto& a, const auto& b) {
        return b.first.isValid() && (!a.first.isValid() || a.first < b.first);
    });
    QStringList ordered;
    for (const auto& document : documents)
        ordered << document.second;
    return ordered;
}

// Every document of the paths in import order; empty, with the reason, when any path gives
// none.
QStringList metadataFiles(const QStringList& paths, QString& problem)
{
    QStringList files;
    for (const QString& path : paths) {
        const QStringList found = metadataFiles(path, problem);
        if (found.isEmpty())
            return {};
        files += found;
    }
    return inImportOrder(files);
}

// A content folder the host cannot enter would make every asset "could not be located".
QString unreadableContentFolder(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const int error = accessError(folder, true);
        if (error != 0 && error != ENOENT)
            return cannotRead(folder, error);
    }
    return QString();
}

// "1 product", "2 products".
QString counted(int count, const QString& noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

// What one import run stored: each product, file and missing file once, however many of the
// documents name it.
struct ImportTally
{
    QStringList productIds; // in the order first stored
    QHash<QString, QString> productNames;
    QHash<QString, QStringList> documentsOfProduct;
    QSet<QString> found;
    QSet<QString> missing;
};

// The line of a stored product; a product stored before in this run says what happened to it.
QString productLine(ImportTally& tally, const QString& globalId, const QString& name, const QSet<QString>& found,
                    const QSet<QString>& missing, const QString& document)
{
    QString line = QStringLiteral("  %1: %2 found, %3 missing")
                       .arg(name, counted(found.size(), QStringLiteral("asset")))
                       .arg(missing.size());
    QStringList& documents = tally.documentsOfProduct[globalId];
    if (documents.isEmpty())
        tally.productIds << globalId;
    else
        line += QStringLiteral(" (this replaces what %1 gave the product)").arg(documents.last());
    documents << document;
    tally.productNames[globalId] = name;
    tally.found.unite(found);
    tally.missing.unite(missing);
    return line;
}

void printSummary(ImportTally& tally, const QStringList& contentFolders, qint64 milliseconds)
{
    tally.missing.subtract(tally.found);
    out() << QStringLiteral("Imported %1 with %2; %3 not found; %4 s")
                 .arg(counted(tally.productIds.size(), QStringLiteral("product")),
                      counted(tally.found.size(), QStringLiteral("asset")),
                      counted(tally.missing.size(), QStringLiteral("file")))
                 .arg(milliseconds / 1000.0, 0, 'f', 2)
          << Qt::endl;
    for (const QString& id : tally.productIds) {
        const QStringList& documents = tally.documentsOfProduct.value(id);
        if (documents.size() > 1)
            out() << QStringLiteral("%1 came in %2: the catalogue holds what the last, %3, says of it.")
                         .arg(tally.productNames.value(id), counted(documents.size(), QStringLiteral("document")),
                              documents.last())
                  << Qt::endl;
    }
    if (tally.missing.isEmpty())
        return;
    if (contentFolders.isEmpty()) {
        out() << "No content folder was given (--content FOLDER) and there is no content/ beside the metadata, "
                 "so no asset could be found."
              << Qt::endl;
        return;
    }
    QStringList folders;
    for (const QString& folder : contentFolders)
        folders << QDir::cleanPath(QDir(folder).absolutePath());
    out() << QStringLiteral("Not found means that a document names the file but it is not in the content folder%1 %2: "
                            "the import warns that it \"could not be located\" and goes on without it.")
                 .arg(folders.size() == 1 ? QString() : QStringLiteral("s"), folders.join(QStringLiteral(", ")))
          << Qt::endl;
}

// Imports the documents in the order given, with a line per product and a summary.
int importMetadata(VkCMSConnectorMgr& manager, const QStringList& files, const QStringList& contentFolders)
{
    QElapsedTimer clock;
    clock.start();
    ImportTally tally;
    int status = 0;
    for (const QString& file : files) {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) {
            err() << "Cannot read " << file << ": " << input.errorString() << Qt::endl;
            status = 1;
            continue;
        }
        const QByteArray document = input.readAll();
        const QString documentName = QFileInfo(file).fileName();
        out() << "Importing " << documentName << Qt::endl;
        const QStringList ids = manager.readMetaXml(document, false, true, true);
        // What was stored: each product of the document once, with the files it links.
        for (const DocumentProduct& product : productsOf(document)) {
            if (!ids.contains(product.globalId, Qt::CaseInsensitive))
                continue;
            const VkCMSSharedPointer<VkDBProductTable> stored
                = storedProduct(manager.getObjectDatabase(), product.globalId);
            if (stored.isNull()) {
                out() << QStringLiteral("  %1: not stored").arg(product.name) << Qt::endl;
                continue;
            }
            const QSet<QString> found = storedAssets(*stored.data());
            const QSet<QString> missing = QSet<QString>(product.assets).subtract(found);
            const QString name = stored->getProductName().isEmpty() ? product.globalId : stored->getProductName();
            out() << productLine(tally, product.globalId, name, found, missing, documentName) << Qt::endl;
        }
    }
    printSummary(tally, contentFolders, clock.elapsed());
    return status;
}

QString productNames(VkDBContentTable* content)
{
    QStringList names;
    if (content) {
        for (const VkDBObjectBasePtr& row : content->getProducts()) {
            if (VkDBProductTable* product = tableCast<VkDBProductTable>(row))
                names << product->getProductName();
        }
    }
    // A null content, a content without products and rows that are not product rows all end in the
    // same text.
    return names.isEmpty() ? QStringLiteral("no product") : names.join(QStringLiteral(", "));
}

int search(VkCMSConnectorMgr& manager, const QString& text, const QStringList& categories, const QStringList& bases,
           const QStringList& types)
{
    VkDBCriteria criteria;
    VkCMSConnectorMgr::buildSearchCriteria(text, criteria, categories, bases, types);
    IVkObjectDatabase* db = manager.getObjectDatabase();
    VkDBContentInstanceTable prototype;
    prototype.setDB(db);
    const VkDBObjectList files = db->select(&prototype, criteria, VkDBIndex(), -1, 0);
    out() << "Files matching \"" << text << "\": " << files.size() << Qt::endl;
    for (const VkDBObjectBasePtr& row : files) {
        VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row);
        if (!file)
            continue;
        // The content is declared inside the loop so that each file starts with an empty one. It
        // takes the row id of the file's link and is fetched before productNames asks it for
        // products; a file without content passes null instead.
        VkDBContentTable content;
        content.setDB(db);
        if (file->getContent()) {
            content.setRowID(file->getContent()->getRowID());
            content.fetch();
        }
        out() << "  " << file->getFullPath() << "  (" << productNames(file->getContent() ? &content : nullptr)
              << ")" << Qt::endl;
    }
    return 0;
}

// Finding no keyword is not a failure: the line then ends after the colon and the status is still
// 0.
int complete(const QString& text)
{
    const QStringList proposals = VkCMSConnectorMgr::searchAutoComplete({}, text, {}, {}, {}, 20);
    out() << "Keywords completing \"" << text << "\": " << proposals.join(QStringLiteral(", ")) << Qt::endl;
    return 0;
}

// The server is told to stop without waiting for it; the next run must not meet it halfway.
bool waitUntilStopped(const QString& clusterFolder)
{
    // PostgreSQL keeps postmaster.pid in the cluster folder while it runs and removes it when it
    // has shut down, so the missing file is the sign that the folder is free. The loop looks every
    // 100 ms and gives up after about 30 seconds.
    const QString pidFile = clusterFolder + QStringLiteral("/postmaster.pid");
    for (int waited = 0; waited < 30000; waited += 100) {
        if (!QFile::exists(pidFile))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// The folder "content" beside a metadata file's folder (or beside a metadata folder), as the
// sample library lays them out.
QString neighbouringContentFolder(const QString& metadataPath)
{
    const QFileInfo info(metadataPath);
    QDir folder = info.isDir() ? QDir(info.absoluteFilePath()) : info.absoluteDir();
    // cdUp has to run first because it moves folder itself, and the later calls work on the
    // parent. Both /lib/metadata/a.xml and /lib/metadata lead to /lib/content, if that exists.
    return folder.cdUp() && folder.exists(QStringLiteral("content")) ? folder.filePath(QStringLiteral("content"))
                                                                      : QString();
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ExampleHost"));
    QCoreApplication::setApplicationName(QStringLiteral("vkcms-example-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Opens the content catalogue through the connector."));
    parser.addHelpOption();
    const QCommandLineOption uriOption(QStringLiteral("uri"),
                                       QStringLiteral("Use the PostgreSQL server at this URL instead of a private cluster."),
                                       QStringLiteral("url"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder of the private cluster."),
                                        QStringLiteral("folder"));
    const QCommandLineOption contentOption(QStringLiteral("content"), QStringLiteral("A content folder of the host."),
                                           QStringLiteral("folder"));
    const QCommandLineOption categoryOption(QStringLiteral("category"),
                                            QStringLiteral("search: only content in this category path."),
                                            QStringLiteral("path"));
    const QCommandLineOption baseOption(QStringLiteral("base"),
                                        QStringLiteral("search: only content of this compatibility-base path."),
                                        QStringLiteral("path"));
    const QCommandLineOption typeOption(QStringLiteral("type"), QStringLiteral("search: only content of this type."),
                                        QStringLiteral("type"));
    parser.addOptions({uriOption, dataOption, contentOption, categoryOption, baseOption, typeOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("import PATH, search TEXT or complete TEXT; none opens and reports."),
                                 QStringLiteral("[command argument]"));
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    const bool isImport = command == QLatin1String("import");
    if (!command.isEmpty()
        && (arguments.size() < 2 || (!isImport && arguments.size() != 2)
            || !QStringList({"import", "search", "complete"}).contains(command))) {
        err() << "Usage: import PATH... | search TEXT [--category PATH] [--base PATH] [--type TYPE] | complete TEXT"
              << Qt::endl;
        return 2;
    }
    QStringList contentFolders = parser.values(contentOption);
    if (isImport && contentFolders.isEmpty()) {
        const QString beside = neighbouringContentFolder(arguments.at(1));
        if (!beside.isEmpty())
            contentFolders << beside;
    }
    // What the host cannot read is said before the catalogue is opened for it.
    QString problem = unreadableContentFolder(contentFolders);
    const QStringList documents = isImport && problem.isEmpty() ? metadataFiles(arguments.mid(1), problem)
                                                                : QStringList();
    if (!problem.isEmpty()) {
        err() << problem << Qt::endl;
        return 1;
    }

    QMap<QString, QVariant> options;
    if (parser.isSet(uriOption)) {
        options[QStringLiteral("ConnectionURI")] = parser.value(uriOption);
    } else {
        if (::geteuid() == 0) {
            err() << "PostgreSQL refuses to run as root, so the private cluster cannot start." << Qt::endl
                  << "Run this program as an ordinary user (for example: runuser -u postgres -- "
                  << QCoreApplication::applicationFilePath() << "), or pass --uri with a server to use." << Qt::endl;
            return 2;
        }
        const QString pgBin = serverProgramFolder();
        if (pgBin.isEmpty()) {
            err() << "Cannot find the PostgreSQL server programs: pg_config --bindir gave nothing." << Qt::endl;
            return 2;
        }
        const QString dataFolder = parser.isSet(dataOption)
                                       ? QDir(parser.value(dataOption)).absolutePath()
                                       : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        options = privateClusterOptions(dataFolder, pgBin);
        out() << "Private cluster: " << dataFolder << "/ContentCluster on port "
              << options.value(QStringLiteral("Port")).toInt() << Qt::endl;
    }

    int status = 0;
    {
        // The connector is gone at the end of this block, so that the closing line is the last.
        ExampleHost host(contentFolders);
        VkCMSConnectorMgr manager(&host, options, true);
        if (!manager.getObjectDatabase()->getQuery()) {
            err() << "The catalogue could not be opened; the messages above say why." << Qt::endl;
            return 1;
        }
        out() << "The catalogue is open." << Qt::endl;
        if (isImport)
            status = importMetadata(manager, documents, contentFolders);
        else if (command == QLatin1String("search"))
            status = search(manager, arguments.at(1), parser.values(categoryOption), parser.values(baseOption),
                            parser.values(typeOption));
        else if (command == QLatin1String("complete"))
            status = complete(arguments.at(1));
        if (command.isEmpty() || isImport)
            reportCatalogue(manager);
        manager.shutdown();
    }
    if (parser.isSet(uriOption)) {
        out() << "Closed the catalogue; the server at the given URL keeps running." << Qt::endl;
        return status;
    }
    if (!waitUntilStopped(options.value(QStringLiteral("DatabaseClusterPath")).toString()
                          + QStringLiteral("/ContentCluster"))) {
        err() << "The private server has not stopped yet." << Qt::endl;
        return 1;
    }
    out() << "Closed the catalogue and stopped its server." << Qt::endl;
    return status;
}
