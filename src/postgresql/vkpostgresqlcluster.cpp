#include "vkpostgresqlobjectdatabase_p.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <vector>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
extern char** environ;
}
#else
#include <QProcess>
#endif

using namespace VkPostgreSQLDetail;

namespace
{
// ---- Files ---------------------------------------------------------------------------

bool readLines(const QString& path, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines << in.readLine();
    return true;
}

// ---- Locks that child processes inherit ------------------------------------------------

#if defined(Q_OS_UNIX)
// A lock on an open file (flock) belongs to the open file, which a child process keeps open
// after this process has gone: it is released when the last process holding the file ends.
bool lockExclusively(const QFile& file, int waitMilliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || waited.elapsed() >= waitMilliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// posix_spawn's file actions and attributes, destroyed with the scope.
struct SpawnFileActions
{
    SpawnFileActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    posix_spawn_file_actions_t actions;
};

struct SpawnAttributes
{
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t attributes;
};

// Runs a program and waits for it, its output discarded; the descriptor (-1 for none) is
// inherited by the program, with any lock held on its file. The answer is the program's exit
// code, -1 when a signal ended it and -2 when it could not be run or waited for.
//
// Started with posix_spawn, whose child goes straight to exec. A child that waits for
// anything before exec (as a QProcess's waits for its parent) would, should this process be
// killed meanwhile, wait for ever and keep every descriptor it inherited, the cluster
// folder's lock among them.
int runProgramKeepingFile(const QString& program, const QStringList& arguments, int keptDescriptor)
{
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        texts.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnFileActions actions;
    // The file is opened close-on-exec, a flag that a dup2 onto the file's own number clears
    // only on recent systems: the program gets a copy under another number, made before the
    // standard descriptors are replaced (the file's own number may be one of them).
    if (keptDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions.actions, keptDescriptor, keptDescriptor == 3 ? 4 : 3);
    for (int standard = 0; standard <= 2; ++standard)
        posix_spawn_file_actions_addopen(&actions.actions, standard, "/dev/null", standard == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    SpawnAttributes attributes;
    // SIGPIPE as a program expects it, whatever this process made of it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    if (posix_spawn(&child, texts.front().constData(), &actions.actions, &attributes.attributes, argv.data(),
                    environ)
        != 0)
        return -2;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#else
bool lockExclusively(const QFile&, int)
{
    return true;
}

// Where there is no posix_spawn no descriptor is inherited either.
int runProgramKeepingFile(const QString& program, const QStringList& arguments, int)
{
    QProcess control;
    control.setStandardOutputFile(QProcess::nullDevice());
    control.setStandardErrorFile(QProcess::nullDevice());
    control.start(program, arguments);
    if (!control.waitForFinished(-1))
        return -2;
    return control.exitStatus() == QProcess::NormalExit ? control.exitCode() : -1;
}
#endif

// ---- The role's password -------------------------------------------------------------

// Kept inside the cluster folder, which initdb makes readable by its owner only.
const QString& rolePasswordFileName()
{
    static const QString name = QStringLiteral("vkcms_role_password");
    return name;
}

QString newRolePassword()
{
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), int(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool writeOwnerOnlyFile(QFile& file, const QByteArray& content)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Restricted before the secret is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(content) == content.size() && file.flush();
}

// Written under another name and renamed, so that the file is either absent or whole.
bool writeOwnerOnlyFileAtomically(const QString& path, const QByteArray& content)
{
    const QString partial = path + QStringLiteral(".partial");
    QFile file(partial);
    const bool written = writeOwnerOnlyFile(file, content);
    file.close();
    if (!written || (QFile::exists(path) && !QFile::remove(path)) || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

// initdb reads the role's password from a file beside the cluster folder: this suffix and
// six random characters.
const QString& passwordFileSuffix()
{
    static const QString suffix = QStringLiteral(".pw-");
    return suffix;
}

// A host killed while initdb ran leaves its password file behind; only the holder of the
// folder's lock writes one, so every such file found under the lock is a dead open's.
void removeStalePasswordFiles(const QString& clusterDir)
{
    const QFileInfo prefix(besideClusterFolder(clusterDir, passwordFileSuffix()));
    QDir folder(prefix.absolutePath());
    const int nameLength = prefix.fileName().size() + 6;
    // Matched by prefix, not by a wildcard pattern, which a cluster name could extend.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.size() == nameLength && name.startsWith(prefix.fileName()))
            folder.remove(name);
    }
}

// ---- A cluster that was never finished ------------------------------------------------

// Present from before initdb until the cluster is configured and its role password kept;
// found by a later open, it says the folder holds a half-made cluster of ours. It is held
// locked while initdb runs, and initdb's processes inherit the lock.
const QString& incompleteMarkerSuffix()
{
    static const QString suffix = QStringLiteral(".incomplete");
    return suffix;
}

// initdb outlives a host killed while it runs and goes on writing into the cluster folder;
// emptied and initialised again meanwhile, the folder would end up with neither cluster.
// False when its processes still run after the wait.
bool waitForCreationProcesses(const QString& marker, int waitMilliseconds)
{
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return lockExclusively(file, waitMilliseconds);
}

// What initdb and the server put at the top of a cluster folder.
bool isClusterEntryName(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("PG_VERSION"),      QStringLiteral("base"),           QStringLiteral("global"),
        QStringLiteral("postgresql.conf"), QStringLiteral("postgresql.auto.conf"),
        QStringLiteral("postmaster.pid"),  QStringLiteral("postmaster.opts"), QStringLiteral("current_logfiles"),
        QStringLiteral("dblog.txt"),
    };
    return names.contains(name) || name.startsWith(QLatin1String("pg_"));
}

// A folder left by an earlier build killed during or right after initdb: only a cluster's
// entries, and neither the role password nor the port edit of the configuration, which a
// finished cluster always has. Nothing else is ever taken for one.
bool isUnfinishedClusterWithoutMarker(const QString& clusterDir)
{
    if (QFileInfo::exists(clusterDir + QLatin1Char('/') + rolePasswordFileName()))
        return false;
    const QStringList entries = QDir(clusterDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                           | QDir::System);
    if (entries.isEmpty())
        return false;
    for (const QString& entry : entries) {
        if (!isClusterEntryName(entry))
            return false;
    }
    QStringList config;
    if (!readLines(clusterDir + QStringLiteral("/postgresql.conf"), config))
        return true;
    for (const QString& line : config) {
        if (line.startsWith(QLatin1String("port = ")))
            return false;
    }
    return true;
}

// ---- A lock that no wait frees ------------------------------------------------------------

#if defined(Q_OS_UNIX)
// How long a lock may look kept by a copy of an ended host before an open gives up: a copy
// forked to run a program drops the lock (opened close-on-exec) as it starts the program.
const int keptLockGrace = 3000;

#if defined(Q_OS_LINUX)
QString procPath(qint64 pid, const char* entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// The state letter of /proc/<pid>/stat, after the parenthesised program name.
char processState(qint64 pid)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.read(512);
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 ? stat.at(end + 2) : 0;
}

// Whether one of the process's descriptors holds an flock on the file (its fdinfo lists
// the locks of that open file).
bool processHoldsFlock(const QString& fdDir, const QString& fdInfoDir, const struct stat& target)
{
    const QStringList descriptors = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& descriptor : descriptors) {
        struct stat held;
        if (::stat(QFile::encodeName(fdDir + QLatin1Char('/') + descriptor).constData(), &held) != 0
            || held.st_dev != target.st_dev || held.st_ino != target.st_ino)
            continue;
        QFile info(fdInfoDir + QLatin1Char('/') + descriptor);
        if (info.open(QIODevice::ReadOnly) && info.readAll().contains("FLOCK"))
            return true;
    }
    return false;
}

// The process id that the process has in its own namespace (the last of its NSpid), which
// is the one it wrote into a lock file.
qint64 innermostPid(qint64 pid)
{
    QFile file(procPath(pid, "status"));
    if (!file.open(QIODevice::ReadOnly))
        return pid;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("NSpid:"))
            return line.mid(6).simplified().split(' ').last().toLongLong();
    }
    return pid;
}

// The processes other than this one that hold an flock on the lock file, as far as /proc
// lets this process see them; none when one of them is the process the lock file names,
// seen from another namespace under another id: that is the lock's owner itself.
QStringList copiesHoldingLock(const QString& path, qint64 owner)
{
    struct stat target;
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return QStringList();
    QStringList holders;
    const qint64 self = ::getpid();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        if (!isNumber || pid == self || !processHoldsFlock(procPath(pid, "fd"), procPath(pid, "fdinfo"), target))
            continue;
        if (innermostPid(pid) == owner)
            return QStringList();
        holders << name;
    }
    return holders;
}
#endif

// Whether the process named in a lock file has ended, by QLockFile's own judgement: gone,
// or (where /proc tells) a zombie or a process id reused by another program.
bool lockOwnerEnded(qint64 pid, const QString& programName)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
#if defined(Q_OS_LINUX)
    const char state = processState(pid);
    if (state == 'Z' || state == 'X')
        return true;
    QString program = QFileInfo(QFile::symLinkTarget(procPath(pid, "exe"))).fileName();
    program.remove(QLatin1String(" (deleted)"));
    if (!program.isEmpty() && !programName.isEmpty() && program != QFileInfo(programName).fileName())
        return true;
#endif
    return false;
}

// Whether some process holds an flock on the file.
bool flockHeld(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// The process of this machine named in the lock file when it has ended and yet its lock is
// held; 0 otherwise. The lock file is open close-on-exec, so only a copy of that process
// forked before it ended and still short of exec can hold it (or the owner itself, alive in
// another process namespace): a copy that a wait never frees, and that keeps QLockFile from
// removing the stale lock.
qint64 endedOwnerOfKeptLock(const QLockFile& file, const QString& path)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!file.getLockInfo(&pid, &host, &program) || pid <= 0)
        return 0;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return 0;
    return lockOwnerEnded(pid, program) && flockHeld(path) ? pid : 0;
}

// Why the lock cannot be had; empty when that is not certain after all. Where /proc shows
// the holders, a holder must be seen, and none may be the owner itself.
QString keptLockReason(const QString& path, qint64 owner)
{
    const QString ownerText = QString::number(owner);
#if defined(Q_OS_LINUX)
    const QStringList holders = copiesHoldingLock(path, owner);
    if (holders.isEmpty())
        return QString();
    const QString list = holders.join(QStringLiteral(", "));
    if (holders.size() == 1)
        return QStringLiteral("process %1, a copy of the ended host process %2 that never started a program, keeps "
                              "its lock; end process %1 to open it")
            .arg(list, ownerText);
    return QStringLiteral("processes %1, copies of the ended host process %2 that never started a program, keep "
                          "its lock; end them to open it")
        .arg(list, ownerText);
#else
    Q_UNUSED(path);
    return QStringLiteral("a copy of the ended host process %1 that never started a program keeps its lock; "
                          "end that copy to open it")
        .arg(ownerText);
#endif
}
#endif

// Waits for the lock as QLockFile does, but gives up early on a lock that a copy of an
// ended host keeps, saying so in the reason.
bool takeLock(QLockFile& file, const QString& path, int waitMilliseconds, QString& reason)
{
    QElapsedTimer waited;
    waited.start();
#if defined(Q_OS_UNIX)
    QElapsedTimer keptFor;
#endif
    for (;;) {
        const qint64 left = qMax<qint64>(0, waitMilliseconds - waited.elapsed());
        if (file.tryLock(int(qMin<qint64>(left, 250))))
            return true;
        if (file.error() != QLockFile::LockFailedError || waited.elapsed() >= waitMilliseconds)
            return false;
#if defined(Q_OS_UNIX)
        const qint64 owner = endedOwnerOfKeptLock(file, path);
        if (!owner) {
            keptFor.invalidate();
        } else if (!keptFor.isValid()) {
            keptFor.start();
        } else if (keptFor.elapsed() >= keptLockGrace) {
            reason = keptLockReason(path, owner);
            if (!reason.isEmpty())
                return false;
            keptFor.start();
        }
#else
        Q_UNUSED(path);
        Q_UNUSED(reason);
#endif
    }
}

const qint64 serverLogSizeLimit = 10485760;
} // namespace

namespace VkPostgreSQLDetail
{
QString readRolePassword(const QString& clusterDir)
{
    QFile file(clusterDir + QLatin1Char('/') + rolePasswordFileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

int listeningPortOnceReady(const QString& clusterDir, int waitMilliseconds)
{
    // postmaster.pid: process id, folder, start time, port, socket folder, listen address,
    // shared memory key and, once written, the state ("starting", "ready", "stopping").
    const QString path = clusterDir + QStringLiteral("/postmaster.pid");
    QElapsedTimer waited;
    waited.start();
    int port = -1;
    for (;;) {
        QStringList lines;
        if (!readLines(path, lines))
            return port;
        port = lines.value(3).trimmed().toInt();
        const QString state = lines.value(7).trimmed();
        const bool starting = state.isEmpty() || state == QLatin1String("starting");
        if (!starting || waited.elapsed() >= waitMilliseconds)
            return port > 0 ? port : -1;
        QThread::msleep(20);
    }
}

bool folderHasEntries(const QString& folder, QDir::Filters kinds)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | kinds).isEmpty();
}

QString besideClusterFolder(const QString& clusterDir, const QString& suffix)
{
    const QFileInfo cluster(clusterDir);
    const QString parent = cluster.absolutePath();
    if (QFileInfo(parent).isWritable())
        return parent + QStringLiteral("/.") + cluster.fileName() + suffix;
    const QByteArray key = QCryptographicHash::hash(clusterDir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir::tempPath() + QStringLiteral("/.vkcms-") + QString::fromLatin1(key) + suffix;
}

bool isShellSafeInDoubleQuotes(const QString& text)
{
    static const QString interpreted = QStringLiteral("\"$`\\\n\r");
    const QString portable = QDir::fromNativeSeparators(text);
    for (const QChar c : portable) {
        if (interpreted.contains(c))
            return false;
    }
    return true;
}

} // namespace VkPostgreSQLDetail

bool ClusterLockScope::lock(const QString& clusterDir, int waitMilliseconds)
{
    if (m_d.clusterLock)
        return true;
    const QString path = besideClusterFolder(clusterDir, QStringLiteral(".lock"));
    std::unique_ptr<QLockFile> file(new QLockFile(path));
    // Only a lock whose process has gone is taken over, however long a creation runs.
    file->setStaleLockTime(0);
    QString reason;
    if (!takeLock(*file, path, waitMilliseconds, reason)) {
        writeLogLine(__LINE__, QStringLiteral("Could not lock the cluster folder: \"") + clusterDir + QLatin1Char('"')
                                   + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return false;
    }
    m_d.clusterLock = std::move(file);
    return true;
}

// ---- Private cluster control ---------------------------------------------------------------

// Runs the control program and waits for it. Its own output is discarded: a host's
// terminal is not the place for it, and the server writes its log to "dblog.txt".
int VkPostgreSQLObjectDatabase::runControlProgram(const QStringList& arguments)
{
    return runProgramKeepingFile(d->pgCtlPath, arguments, d->creationMarker ? d->creationMarker->handle() : -1);
}

bool VkPostgreSQLObjectDatabase::serverRunsIn(const QString& folder)
{
    if (!d->connectionUri.isEmpty() || d->pgCtlPath.isEmpty())
        return false;
    return runControlProgram({QStringLiteral("status"), QStringLiteral("-D"), folder}) == 0;
}

bool VkPostgreSQLObjectDatabase::dbRunning()
{
    return serverRunsIn(d->clusterDir);
}

bool VkPostgreSQLObjectDatabase::startDB()
{
    if (!d->connectionUri.isEmpty())
        return false;
    if (dbRunning())
        return true;
    if (d->pgCtlPath.isEmpty())
        return false;
    const QString logPath = QStringLiteral("%1/dblog.txt").arg(d->clusterDir);
    const QFileInfo log(logPath);
    if (log.exists() && log.size() > serverLogSizeLimit)
        QFile::remove(logPath);
    runControlProgram({QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                       QStringLiteral("-D"), d->clusterDir, QStringLiteral("-l"), logPath});
    d->serverStopped = false;
    d->startedServer = true;
    return dbRunning();
}

bool VkPostgreSQLObjectDatabase::waitUntilStopped(int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (dbRunning()) {
        if (waited.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An open that fails after starting the server must not leave it running for nobody;
// a server that ran before is someone else's.
void VkPostgreSQLObjectDatabase::stopServerStartedHere()
{
    if (!d->startedServer)
        return;
    d->startedServer = false;
    if (!dbRunning())
        return;
    stopService(StopFast, true, d->clusterDir, 0);
    d->serverStopped = true;
}

// Runs under the cluster folder's lock: no other process creates or starts it meanwhile.
bool VkPostgreSQLObjectDatabase::prepareClusterFolder()
{
    const QString marker = besideClusterFolder(d->clusterDir, incompleteMarkerSuffix());
    if (!waitForCreationProcesses(marker, clusterLockWait)) {
        writeLogLine(__LINE__, QStringLiteral("Could not lock the cluster folder: \"") + d->clusterDir
                                   + QLatin1Char('"'));
        return false;
    }
    removeStalePasswordFiles(d->clusterDir);
    // A host that must not create or start a server leaves a half-made cluster alone.
    if (d->neverStartCMS)
        return folderHasEntries(d->clusterDir, QDir::Filters()) || initDBCluster();
    if (QFileInfo::exists(marker) || isUnfinishedClusterWithoutMarker(d->clusterDir)) {
        // A half-made cluster is made again; a server that an earlier build started in
        // it goes first.
        if (serverRunsIn(d->clusterDir)) {
            stopService(StopImmediate, true, d->clusterDir, 0);
            if (serverRunsIn(d->clusterDir))
                return false;
        }
        clearDir(QDir(d->clusterDir), true);
    }
    // Hidden entries do not count here.
    if (folderHasEntries(d->clusterDir, QDir::Filters())) {
        QFile::remove(marker);
        return true;
    }
    const bool wasEmpty = !folderHasEntries(d->clusterDir, QDir::Hidden | QDir::System);
    d->creationMarker.reset(new QFile(marker));
    if (!d->creationMarker->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        d->creationMarker.reset();
        writeLogLine(__LINE__, QStringLiteral("Could not create file: \"") + marker + QLatin1Char('"'));
        return false;
    }
    // Free: whatever held it has ended (waited for above).
    lockExclusively(*d->creationMarker, 0);
    const bool created = initDBCluster();
    d->creationMarker.reset();
    // What a failed initialisation left behind would keep every later open from
    // initialising the folder again. Only a folder that held nothing is emptied.
    if (!created && wasEmpty)
        clearDir(QDir(d->clusterDir), true);
    if (created || wasEmpty)
        QFile::remove(marker);
    return created;
}

bool VkPostgreSQLObjectDatabase::initDBCluster()
{
    if (d->neverStartCMS)
        return false;
    const QString password = newRolePassword();
    // initdb reads the password from a file, so that it appears on no command line. The
    // file lies outside the folder initdb fills (which must be empty), beside it or in the
    // temporary folder, and is removed when this function ends, whatever initdb answered.
    const QString passwordTemplate =
        besideClusterFolder(d->clusterDir, passwordFileSuffix() + QStringLiteral("XXXXXX"));
    QTemporaryFile passwordFile(passwordTemplate);
    if (!isShellSafeInDoubleQuotes(passwordTemplate) || !passwordFile.open()) {
        writeLogLine(__LINE__, QStringLiteral("Could not create file: \"") + passwordTemplate + QLatin1Char('"'));
        return false;
    }
    passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (passwordFile.write(password.toUtf8()) < 0 || !passwordFile.flush())
        return false;
    passwordFile.close();

    // Case folding follows Unicode (so a case-insensitive column treats every script's
    // letters alike), while sorting stays the plain code-point order.
    const QString initdbOptions = QStringLiteral("--auth-host=md5 --auth-local=reject -E UTF8 --locale=C "
                                                 "--lc-ctype=C.UTF-8 -U \"%1\" --pwfile=\"%2\"")
                                      .arg(d->user, passwordFile.fileName());
    if (runControlProgram({QStringLiteral("initdb"), QStringLiteral("-D"), d->clusterDir, QStringLiteral("-o"),
                           initdbOptions})
        != 0)
        return false;

    // The kept password comes last: a cluster folder with it is a finished one.
    if (!proccessConfig(d->clusterDir + QStringLiteral("/postgresql.conf")))
        return false;
    return writeOwnerOnlyFileAtomically(d->clusterDir + QLatin1Char('/') + rolePasswordFileName(),
                                        password.toUtf8());
}

bool VkPostgreSQLObjectDatabase::stopService(StopMode mode, bool wait, QString folder, int timeout)
{
    if (!d->connectionUri.isEmpty())
        return false;
    QStringList arguments{QStringLiteral("stop"), wait ? QStringLiteral("-w") : QStringLiteral("-W")};
    if (timeout > 0)
        arguments << QStringLiteral("-t") << QString::number(timeout);
    arguments << QStringLiteral("-D") << folder << QStringLiteral("-s") << QStringLiteral("-m");
    switch (mode) {
    case StopFast:
        arguments << QStringLiteral("fast");
        break;
    case StopImmediate:
        arguments << QStringLiteral("immediate");
        break;
    case StopSmart:
    default:
        arguments << QStringLiteral("smart");
        break;
    }
    return runControlProgram(arguments) == 0;
}

bool VkPostgreSQLObjectDatabase::proccessConfig(const QString& path)
{
    // The socket is turned off: the cluster rejects local connections anyway, and the
    // compiled-in socket folder may be writable only by the server's system user.
    static const QList<QPair<QString, QString>> settings = {
        {QStringLiteral("#synchronous_commit"), QStringLiteral("synchronous_commit = off")},
        {QStringLiteral("#checkpoint_segments"), QStringLiteral("checkpoint_segments = 10")},
        {QStringLiteral("#checkpoint_completion_target"), QStringLiteral("checkpoint_completion_target = 0.8")},
        {QStringLiteral("#work_mem"), QStringLiteral("work_mem = 32MB")},
        {QStringLiteral("#effective_cache_size"), QStringLiteral("effective_cache_size = 512MB")},
        {QStringLiteral("#listen_addresses"), QStringLiteral("listen_addresses = 'localhost'")},
        {QStringLiteral("#unix_socket_directories"), QStringLiteral("unix_socket_directories = ''")},
    };
    QStringList lines;
    if (!readLines(path, lines))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    bool portFound = false;
    for (const QString& line : lines) {
        out << line << '\n';
        if (line.startsWith(QLatin1String("#port"))) {
            out << "port = " << d->port << '\n';
            portFound = true;
            continue;
        }
        for (const auto& setting : settings) {
            if (line.startsWith(setting.first)) {
                out << setting.second << '\n';
                break;
            }
        }
    }
    out.flush();
    return portFound;
}

void VkPostgreSQLObjectDatabase::setPort(int port)
{
    QMutexLocker lock(&d->mutex);
    if (port == d->port || d->neverStartCMS)
        return;
    d->port = port;
    if (d->clusterPath.isEmpty())
        return;
    const QString folder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    const QString configPath = folder + QStringLiteral("/postgresql.conf");
    if (!QFile::exists(configPath))
        return;
    QStringList lines;
    if (!readLines(configPath, lines))
        return;
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;

    const bool wasOpen = d->isOpen;
    if (wasOpen)
        close();
    if (serverRunsIn(folder)) {
        stopService(StopFast, true, folder, 0);
        d->serverStopped = true;
    }

    const QString portLine = QStringLiteral("port = %1").arg(port);
    QTextStream out(&file);
    out.setCodec("UTF-8");
    bool portSeen = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("port"))) {
            out << portLine << '\n';
            portSeen = true;
        } else {
            out << line << '\n';
        }
    }
    if (!portSeen)
        out << portLine << '\n';
    out.flush();
    file.close();

    if (wasOpen) {
        initInternal();
        refreshCaches();
    }
}

void VkPostgreSQLObjectDatabase::changeCluster(QString cluster, int port)
{
    QMutexLocker lock(&d->mutex);
    if (cluster.isEmpty() || cluster.compare(d->clusterPath, Qt::CaseInsensitive) == 0 || d->neverStartCMS
        || d->port < 0)
        return;
    const bool wasOpen = d->isOpen;
    if (wasOpen)
        close();
    const QString oldFolder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    if (serverRunsIn(oldFolder)) {
        stopService(StopFast, false, oldFolder, 0);
        d->serverStopped = true;
    }
    d->clusterPath = cluster;
    if (port > 0) {
        d->port = -1;
        setPort(port);
    }
    if (wasOpen) {
        initInternal();
        refreshCaches();
    }
}

bool VkPostgreSQLObjectDatabase::rebuildDBCluster(bool reinit)
{
    QMutexLocker lock(&d->mutex);
    if (!d->connectionUri.isEmpty() || d->clusterPath.isEmpty() || d->clusterName.isEmpty()
        || d->pgCtlPath.isEmpty() || d->neverStartCMS)
        return false;
    close();
    // A cluster folder that is a link is rebuilt where it points: the link stays.
    QString folder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    const QString target = QFileInfo(folder).canonicalFilePath();
    if (!target.isEmpty())
        folder = target;
    // No other host may start or create the cluster while it is wiped and made again.
    ClusterLockScope scope(*d);
    if (!scope.lock(folder, clusterLockWait))
        return false;
    stopService(StopImmediate, true, folder, 0);
    d->serverStopped = true;
    // Wiped only when it is safe: never under a running server, and never a folder
    // that holds something other than a cluster.
    if (serverRunsIn(folder))
        return false;
    if (folderHasEntries(folder, QDir::Hidden | QDir::System)
        && !QFileInfo::exists(folder + QStringLiteral("/PG_VERSION")))
        return false;
    clearDir(QDir(folder), true);
    const bool removed = QDir().rmdir(folder);
    QDir().mkpath(folder);
    if (reinit)
        return initInternal();
    return removed;
}

void VkPostgreSQLObjectDatabase::clearDir(QDir folder, bool recursive)
{
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            if (recursive) {
                clearDir(QDir(entry.filePath()), true);
                folder.rmdir(entry.fileName());
            }
        } else {
            folder.remove(entry.fileName());
        }
    }
}

