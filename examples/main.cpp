// The example host: starts the connector the way a host application does, on a
// private PostgreSQL cluster under the user's data folder (or on a server named with
// --uri), reports what it opened, and on exit stops the private cluster's server; a
// server named with --uri belongs to someone else and keeps running.

#include "examplehost.h"

#include "vkcmsconnectormgr.h"
#include "vkdbselect.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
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
    static const QRegularExpression portLine(QStringLiteral("^port\\s*=\\s*(\\d+)"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = portLine.match(QString::fromUtf8(config.readAll()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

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
    int port = configuredPort(dataFolder + QLatin1Char('/') + clusterName);
    if (port < 0)
        port = freeLoopbackPort();
    QMap<QString, QVariant> options;
    options[QStringLiteral("DatabaseClusterPath")] = dataFolder;
    options[QStringLiteral("ClusterName")] = clusterName;
    options[QStringLiteral("PgBin")] = pgBin;
    options[QStringLiteral("Port")] = port;
    options[QStringLiteral("StopDBOnClose")] = true;
    return options;
}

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
    for (IVkDBObject* prototype : db->getRegisteredObjects())
        out() << QStringLiteral("  %1 %2 rows").arg(prototype->getTableName(), -30).arg(rowCount(db, prototype))
              << Qt::endl;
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
    parser.addOptions({uriOption, dataOption, contentOption});
    parser.process(app);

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

    ExampleHost host(parser.values(contentOption));
    VkCMSConnectorMgr manager(&host, options, true);
    if (!manager.getObjectDatabase()->getQuery()) {
        err() << "The catalogue could not be opened; the messages above say why." << Qt::endl;
        return 1;
    }
    out() << "The catalogue is open." << Qt::endl;
    reportCatalogue(manager);
    manager.shutdown();
    if (parser.isSet(uriOption))
        out() << "Closed the catalogue; the server at the given URL keeps running." << Qt::endl;
    else
        out() << "Closed the catalogue and stopped its server." << Qt::endl;
    return 0;
}
