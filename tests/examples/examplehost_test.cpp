/*
 * Runs the example host as a separate process and judges it by its exit code, its printed text and
 * what the database holds afterwards. Tests use either a database on the shared test server or a
 * private cluster in a temporary folder. Starting and waiting are separate steps, so that two
 * hosts can run at once. To compare imports, a whole catalogue is flattened to sorted text lines.
 * The script that rewrites the user's paths is run on its own, and its answer is compared directly
 * or passed on to the host.
 */
#include "testinputs.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// What is left of a host once it has ended.
struct HostRun
{
    // -1 stays in place for a host that timed out, crashed or did not start, so it matches neither
    // the 0 nor the 1 the tests expect.
    int exitCode = -1;
    QString output;
};

// Built from the test program's own folder, so the working directory does not matter; the host
// must lie in the sibling folder "examples".
QString exampleHostPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../examples/vkcms-example-host");
}

// Returns without waiting, and does not report a failed start; that comes out in finishedRun. The
// caller owns the process and must keep it alive until it has finished.
std::unique_ptr<QProcess> startExampleHost(const QStringList& arguments)
{
    std::unique_ptr<QProcess> host(new QProcess);
    // One channel for both streams lets the tests search errors and normal output together and
    // check which line came last.
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(exampleHostPath(), arguments);
    return host;
}

HostRun finishedRun(QProcess& host)
{
    HostRun run;
    // Allows two minutes. The wait also fails when the program could not be started, which is why
    // the error string goes into the output.
    if (!host.waitForFinished(120000)) {
        host.kill();
        // Waits for the killed process to end, so the QProcess is not destroyed while it still
        // runs.
        host.waitForFinished();
        run.output = QStringLiteral("the example host did not finish: ") + host.errorString();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.output = QString::fromUtf8(host.readAll());
    return run;
}

HostRun runExampleHost(const QStringList& arguments)
{
    // The temporary pointer lives until the end of the full expression, so the process outlasts
    // the wait, and the result is returned by value.
    return finishedRun(*startExampleHost(arguments));
}

// Stops what a failed run left running in the data folder's cluster.
bool privateServerStopped(const QString& dataFolder)
{
    const QString clusterDir = dataFolder + QStringLiteral("/ContentCluster");
    if (waitUntilServerStopped(clusterDir))
        return true;
    // Immediate mode skips the orderly shutdown, which is acceptable because the cluster lies in a
    // temporary folder that is about to be deleted.
    runPgCtl({QStringLiteral("stop"), QStringLiteral("-D"), clusterDir, QStringLiteral("-m"),
              QStringLiteral("immediate")});
    // Still false after the forced stop: the answer is whether the host had stopped the server,
    // not whether it is stopped now.
    return false;
}

// Replaces an existing file. A short write counts as failure, and empty content succeeds because
// zero bytes are written and expected.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Creates empty files, stopping at the first failure.
bool writeFiles(const QDir& root, const QStringList& paths)
{
    for (const QString& path : paths) {
        // Opening a file does not create its folder, so the parent is made first:
        // "content/Props/Chair.vx" needs "content/Props". mkpath also succeeds when the folder is
        // already there.
        if (!root.mkpath(QFileInfo(root.filePath(path)).path()) || !writeFile(root.filePath(path), QByteArray()))
            return false;
    }
    return true;
}

// What the catalogue behind the URL holds, in an order that does not depend on the order its
// rows were written in: every content item with everything the import gives it, every product,
// keyword and category.
QStringList catalogueOf(const QByteArray& url)
{
    // Gives each category a path of names, because record ids depend on the order of insertion. A
    // category without a parent starts with an empty path, so its own name does not appear:
    // "Lighting" below "Props" below such a root becomes "/Props/Lighting". The text ends after
    // the WITH clause, ready for a SELECT to be appended.
    static const QString categories = QStringLiteral(R"(WITH RECURSIVE category(id, path) AS (
    SELECT "RecID", ''::text FROM vkcontent."tblCategories" WHERE "fldCategoryParent" IS NULL
    UNION ALL SELECT c."RecID", category.path || '/' || c."fldCategoryName"
    FROM vkcontent."tblCategories" c JOIN category ON c."fldCategoryParent" = category.id) )");
    // One line of text per content item. Joining text with NULL gives NULL in SQL, so each part
    // that may have no rows goes through coalesce; without it, an item lacking keywords would lose
    // its whole line. The lists are sorted inside string_agg, and links not made by the vendor are
    // marked "(user)", so a changed flag changes the line.
    static const QString items = categories + QStringLiteral(R"(
SELECT i."fldOriginalPath" || '/' || i."fldOriginalFilename" || ' audience=' || i."fldAudience"
    || ' vendor=' || i."fldIsVendor" || ' keywords=' || coalesce((SELECT string_agg(k."fldKeyword"
        || CASE WHEN l."fldIsVendor" THEN '' ELSE ' (user)' END, ', ' ORDER BY k."fldKeyword"::text, l."fldIsVendor")
        FROM vkcontent."tblContentKeyword" l JOIN vkcontent."tblKeyword" k ON k."RecID" = l."fldAssociation"
        WHERE l."fldContent" = i."RecID"), '')
    || ' categories=' || coalesce((SELECT string_agg(category.path
        || CASE WHEN l."fldIsVendor" THEN '' ELSE ' (user)' END, ', ' ORDER BY category.path)
        FROM vkcontent."tblCategoriesContent" l JOIN category ON category.id = l."fldCategory"
        WHERE l."fldContent" = i."RecID"), '')
    || ' products=' || coalesce((SELECT string_agg(p."fldProductName", ', ' ORDER BY p."fldProductName"::text)
        FROM vkcontent."tblProductContent" l JOIN vkcontent."tblProduct" p ON p."RecID" = l."fldProduct"
        WHERE l."fldContent" = i."RecID"), '')
    || ' description=' || coalesce((SELECT d."fldDescription" FROM vkcontent."tblDescription" d
        WHERE d."RecID" = i."fldDescriptionPtr"), '')
FROM vkcontent."tblContent" i ORDER BY 1;)");
    // concat_ws passes over NULL columns, so a product with unset fields still gives a line.
    static const QString products = QStringLiteral(
        R"(SELECT concat_ws('|', "fldGuid", "fldProductName", "fldSiteID", "fldToken", "fldSupportFile", "fldArtists",
    "fldDescription", "fldIsVendor", "fldIsMiniMeta") FROM vkcontent."tblProduct" ORDER BY 1;)");
    static const QString keywords
        = QStringLiteral(R"(SELECT "fldKeyword" FROM vkcontent."tblKeyword" ORDER BY "fldKeyword"::text;)");
    // Lists the categories themselves, so one without any content is compared as well.
    static const QString categoryRows = categories + QStringLiteral(R"(
SELECT category.path || ' new=' || c."fldNewCount" || ' vendor=' || c."fldIsVendor"
    || ' unassigned=' || c."fldIsUnassigned"
FROM category JOIN vkcontent."tblCategories" c ON c."RecID" = category.id ORDER BY 1;)");
    QStringList catalogue;
    // The fixed sequence of queries, each with its own sorting, lets two catalogues be compared
    // element by element.
    for (const QString& query : {items, products, keywords, categoryRows})
        catalogue << queryColumn(url, query);
    return catalogue;
}

// Runs the copy of scripts/example-arguments.sh in the build folder; empty when it fails.
QStringList handedOnArguments(const QString& from, const QString& checkout, const QString& buildDir,
                              const QStringList& arguments)
{
    QProcess script;
    // The script's error messages go to the test's own error stream, so only standard output is
    // captured and parsed.
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script takes the user's folder, the checkout and the build folder first, in this order,
    // and then the arguments to rewrite.
    script.start(QStringLiteral("bash"), QStringList{testInputPath(QStringLiteral("scripts/example-arguments.sh")),
                                                     from, checkout, buildDir}
                                             + arguments);
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return {};
    // Whole: the QByteArray overload would end the text at the first NUL.
    const QByteArray output = script.readAllStandardOutput();
    // Each argument is ended by a NUL, so arguments may contain spaces and newlines. "import",
    // NUL, "a.xml", NUL splits into "import", "a.xml" and an empty last piece.
    QStringList handedOn = QString::fromUtf8(output.constData(), output.size()).split(QChar(0));
    // takeLast removes that empty piece as part of the check. If it is not empty, the output did
    // not end with a NUL and its last argument may be cut off, so the whole answer is refused.
    if (handedOn.isEmpty() || !handedOn.takeLast().isEmpty())
        return {};
    return handedOn;
}

class ExampleHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        // Skipping in SetUp also skips the test body, so a build without the examples does not
        // fail.
        if (!QFileInfo(exampleHostPath()).isExecutable())
            GTEST_SKIP() << "the example host is not built";
    }

    // A database of its own on the shared test server; null, with the reason, when there is
    // no server.
    static std::unique_ptr<TestServerDatabase> newDatabase()
    {
        SharedTestServer* server = SharedTestServer::instance();
        if (!server) {
            // ASSERT macros return nothing and cannot be used in a function with a return value,
            // so the failure is recorded here and callers check for null.
            ADD_FAILURE() << SharedTestServer::unavailableReason().toStdString();
            return nullptr;
        }
        return server->createDatabase();
    }
};
} // namespace

TEST_F(ExampleHost, LeavesAServerGivenByURLRunningAndSaysSo)
{
    const std::unique_ptr<TestServerDatabase> base = newDatabase();
    ASSERT_NE(base, nullptr);

    const HostRun run = runExampleHost({QStringLiteral("--uri"), QString::fromUtf8(base->url())});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("The catalogue is open."))) << run.output.toStdString();
    // Because both streams are merged, a warning printed after the closing line fails this check
    // too.
    EXPECT_TRUE(
        run.output.endsWith(QLatin1String("\nClosed the catalogue; the server at the given URL keeps running.\n")))
        << "expected the closing line last, got:\n" << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String("stopped its server"))) << run.output.toStdString();
    // Asked after the host has ended, so an answer shows that the server outlived it.
    EXPECT_EQ(queryColumn(base->url(), QStringLiteral("SELECT 1;")), QStringList{QStringLiteral("1")})
        << "the server given by URL no longer answers";
}

TEST_F(ExampleHost, StopsThePrivateClustersServerAndSaysSo)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const HostRun run = runExampleHost({QStringLiteral("--data"), data.path()});
    // Taken before the expectations and while the data folder still exists, since a server left
    // running has to be stopped before QTemporaryDir deletes its files.
    const bool stopped = privateServerStopped(data.path());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.endsWith(QLatin1String("\nClosed the catalogue and stopped its server.\n")))
        << "expected the closing line last, got:\n" << run.output.toStdString();
    EXPECT_TRUE(stopped) << "the private cluster's server still runs after the host ended";
}

TEST_F(ExampleHost, TwoHostsStartedAtOnceOnANewDataFolderAgreeOnItsPortAndBothOpen)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    std::unique_ptr<QProcess> hosts[2];
    // Both hosts are started before either is waited for; using runExampleHost here would run them
    // one after the other.
    for (auto& host : hosts)
        host = startExampleHost({QStringLiteral("--data"), data.path()});
    HostRun runs[2];
    for (int i = 0; i < 2; ++i)
        runs[i] = finishedRun(*hosts[i]);
    const bool stopped = privateServerStopped(data.path());

    // From "/ContentCluster on port 5433" and a newline this captures "5433". Without a match the
    // capture is an empty string.
    static const QRegularExpression portLine(QStringLiteral("/ContentCluster on port (\\d+)\n"));
    QString ports[2];
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[i].exitCode, 0) << "host " << i << ":\n" << runs[i].output.toStdString();
        EXPECT_TRUE(runs[i].output.contains(QLatin1String("The catalogue is open.")))
            << "host " << i << ":\n" << runs[i].output.toStdString();
        ports[i] = portLine.match(runs[i].output).captured(1);
    }
    // Two hosts that printed no port would compare as equal, so emptiness is checked as well.
    EXPECT_FALSE(ports[0].isEmpty()) << runs[0].output.toStdString();
    EXPECT_EQ(ports[0], ports[1]) << "the hosts chose different ports for one data folder";
    EXPECT_TRUE(stopped) << "the private cluster's server still runs after both hosts ended";
}

TEST_F(ExampleHost, APathItCannotReadIsReportedAsUnreadableNotAsMissing)
{
    const std::unique_ptr<TestServerDatabase> base = newDatabase();
    ASSERT_NE(base, nullptr);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.path();
    const QByteArray document = "<ContentDBInstall><Products/></ContentDBInstall>";
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/closed")) && QDir().mkpath(root + QStringLiteral("/shelf")));
    // The files are written before any permissions are taken away, because nothing can be created
    // in the closed folder afterwards.
    for (const char* name : {"/closed/doc.xml", "/locked.xml", "/shelf/locked.xml", "/good.xml"})
        ASSERT_TRUE(writeFile(root + QLatin1String(name), document)) << name;
    const QStringList closed = {"/closed", "/locked.xml", "/shelf/locked.xml"};
    // Empty permissions take reading, writing and entering from everyone, the owner included.
    // "/closed/doc.xml" keeps its own permissions and is out of reach only through its folder.
    for (const QString& name : closed)
        ASSERT_TRUE(QFile::setPermissions(root + name, QFileDevice::Permissions()));

    struct Case
    {
        QStringList arguments;
        // A fragment of the output. The "Cannot read" texts end with a colon and a space, leaving
        // room for a reason that is not pinned down here.
        QString expected;
    };
    // The first case is the contrast: a path that really is missing gets the other message. The
    // "shelf" folder can be listed, so the message must name the locked file in it, and the last
    // case has a readable document but an unreadable content folder.
    const Case cases[] = {
        {{"import", root + "/missing.xml"}, "No metadata documents at " + root + "/missing.xml"},
        {{"import", root + "/closed/doc.xml"}, "Cannot read " + root + "/closed/doc.xml: "},
        {{"import", root + "/closed"}, "Cannot read " + root + "/closed: "},
        {{"import", root + "/locked.xml"}, "Cannot read " + root + "/locked.xml: "},
        {{"import", root + "/shelf"}, "Cannot read " + root + "/shelf/locked.xml: "},
        {{"import", root + "/good.xml", "--content", root + "/closed"}, "Cannot read " + root + "/closed: "},
    };
    for (const Case& c : cases) {
        // The arguments are copied because the case is const and the URL is appended to the list.
        const HostRun run = runExampleHost(QStringList(c.arguments) << QStringLiteral("--uri")
                                                                    << QString::fromUtf8(base->url()));
        const std::string name = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 1) << name << ":\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(c.expected)) << name << ": expected \"" << c.expected.toStdString()
                                                     << "\" in:\n" << run.output.toStdString();
        EXPECT_FALSE(run.output.contains(QLatin1String("The catalogue is open.")))
            << name << ": the catalogue was opened before the paths were checked";
    }
    // Gives the owner access again so that QTemporaryDir can delete the tree; the folder needs the
    // execute bit to be entered. The loop above uses only non-fatal checks, so this is reached
    // even when a case fails.
    for (const QString& name : closed)
        QFile::setPermissions(root + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The summary said what the document held: a global id given twice counted two products, one
// written with braces got no line, repeated Asset elements of one file counted as missing,
// and an asset naming a folder was answered with the folder.
TEST_F(ExampleHost, ImportReportsWhatWasStored)
{
    const std::unique_ptr<TestServerDatabase> base = newDatabase();
    ASSERT_NE(base, nullptr);
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    const QDir folder(library.path());
    // "Props/Gone.vx" is left out on purpose, and "Props/Odd" exists only as a folder.
    ASSERT_TRUE(writeFiles(folder, {"content/Props/Chair.vx", "content/Props/Odd/plain.vx", "content/Props/Lamp.vx"}));
    QFile document(folder.filePath(QStringLiteral("twice.xml")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    // Both products carry the same id, once with braces and once without, so they are one product.
    // Chair.vx is named three times, once with a backslash, and counts once; with Odd/./plain.vx
    // and Lamp.vx that makes 3 found. The folder Props/Odd and the absent Props/Gone.vx make 2
    // missing.
    document.write(R"(<ContentDBInstall><Products>
<Product VALUE="Twice"><globalid VALUE="{6fa459ea-ee8a-3ca4-894e-db77e160355e}"/><assets>
<Asset VALUE="Props/Chair.vx"/><Asset VALUE="Props/Chair.vx"/><Asset VALUE="Props\Chair.vx"/>
<Asset VALUE="Props/Odd"/><Asset VALUE="Props/Odd/./plain.vx"/></assets></Product>
<Product VALUE="Twice"><globalid VALUE="6fa459ea-ee8a-3ca4-894e-db77e160355e"/><assets>
<Asset VALUE="Props/Lamp.vx"/><Asset VALUE="Props/Gone.vx"/></assets></Product>
</Products></ContentDBInstall>)");
    // Closing flushes the buffered text to disk before the host reads it.
    document.close();

    const HostRun run = runExampleHost({QStringLiteral("import"), document.fileName(), QStringLiteral("--content"),
                                        folder.filePath(QStringLiteral("content")), QStringLiteral("--uri"),
                                        QString::fromUtf8(base->url())});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\n  Twice: 3 assets found, 2 missing\n"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\nImported 1 product with 3 assets; 2 files not found;")))
        << run.output.toStdString();
    // Sorting in the query makes the expected list independent of the order of storage. "Odd" must
    // not appear among the names.
    EXPECT_EQ(queryColumn(base->url(), QStringLiteral("SELECT \"fldFilename\" FROM vkcontent.\"tblContentInstance\" "
                                                      "ORDER BY 1;")),
              QStringList({"Chair.vx", "Lamp.vx", "plain.vx"}))
        << "a folder was stored as a content file";
}

// A folder was read by name, which put the vendor's update of the lanterns before the lanterns
// and so undid it; the shell's metadata/*.xml gives that order too.
TEST_F(ExampleHost, TheSampleLibraryImportsToOneCatalogueByFolderOrByItsFilesInAnyOrder)
{
    // Checked first, so an unreadable sample library fails here and not as a puzzling import
    // error.
    ASSERT_TRUE(testInputFolderIsReadable(QStringLiteral("examples/samplelibrary/metadata")));
    const QString metadata = testInputPath(QStringLiteral("examples/samplelibrary/metadata"));
    const auto documents = [&metadata](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths << metadata + QLatin1Char('/') + name;
        return paths;
    };
    // One way of naming the same four documents to the import; the text identifies it in failure
    // messages.
    struct Way
    {
        const char* what;
        QStringList paths;
    };
    // The first entry supplies the catalogue that the others are measured against. It lists the
    // update after the lanterns, while the last entry lists the update before them.
    const Way ways[] = {
        {"the documents in the order of the sample library's manifest",
         documents({"harbour-lanterns.xml", "cottage-and-fox.xml", "sundial-poses.xml",
                    "harbour-lanterns-update.xml"})},
        {"the folder", {metadata}},
        {"the documents by name",
         documents({"cottage-and-fox.xml", "harbour-lanterns-update.xml", "harbour-lanterns.xml",
                    "sundial-poses.xml"})},
    };
    QStringList expected;
    for (const Way& way : ways) {
        // A new database for each way, so that no import builds on the rows of the one before.
        const std::unique_ptr<TestServerDatabase> base = newDatabase();
        ASSERT_NE(base, nullptr);
        const HostRun run = runExampleHost(QStringList{QStringLiteral("import")} + way.paths
                                           + QStringList{QStringLiteral("--uri"), QString::fromUtf8(base->url())});
        ASSERT_EQ(run.exitCode, 0) << way.what << ":\n" << run.output.toStdString();
        const QStringList catalogue = catalogueOf(base->url());
        // In a catalogue line the file name is followed by " audience=", so the trailing space in
        // the filter marks the end of the name.
        const QStringList brass = catalogue.filter(QStringLiteral("Props/Harbour/lantern brass.vuf "));
        EXPECT_EQ(brass.size(), 1) << way.what << ": " << catalogue.join(QLatin1Char('\n')).toStdString();
        // Comparing the catalogues alone would pass if every way lost the update, so its effect is
        // looked for directly. value(0) gives an empty string when nothing matched, so this fails
        // without reading past the end.
        EXPECT_TRUE(brass.value(0).contains(QLatin1String("polished")))
            << way.what << ": expected the vendor's update on the brass lantern, got: " << brass.value(0).toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String("\nImported 4 products with 17 assets; 2 files not found;")))
            << way.what << ":\n" << run.output.toStdString();
        // Still empty only on the first pass, whose catalogue holds at least the brass lantern if
        // the check above passed.
        if (expected.isEmpty())
            expected = catalogue;
        else
            EXPECT_EQ(catalogue, expected) << way.what << " gave another catalogue than " << ways[0].what;
    }
}

// A product stored again was counted again, and "not found" was explained nowhere the user reads.
TEST_F(ExampleHost, ImportCountsAProductOfSeveralDocumentsOnceAndSaysWhatNotFoundMeans)
{
    const std::unique_ptr<TestServerDatabase> base = newDatabase();
    ASSERT_NE(base, nullptr);
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    const QDir folder(library.path());
    ASSERT_TRUE(writeFiles(folder, {"content/Props/Lamp.vx", "content/Props/Shade.vx"}));
    // A template for both documents: %1 takes the metastamp and %2 the assets. The id is the same
    // in both, which makes them two versions of one product.
    const QString product = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Lamp">
<globalid VALUE="5b0e3c4e-8f6a-4d8e-9a39-2f1f7d3c6a11"/><metastamp VALUE="%1"/><assets>%2</assets></Product>
</Products></ContentDBInstall>)");
    ASSERT_TRUE(folder.mkpath(QStringLiteral("metadata")));
    // First by name, but the newer by its metastamp.
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("metadata/lamp-update.xml")),
                          product.arg("2024-05-01 09:00:00", R"(<Asset VALUE="Props/Lamp.vx"/>)").toUtf8()));
    // The older document names three files, of which Gone.vx was not created: 2 found, 1 missing.
    const QString assets = QStringLiteral(R"(<Asset VALUE="Props/Lamp.vx"/><Asset VALUE="Props/Shade.vx"/>)"
                                          R"(<Asset VALUE="Props/Gone.vx"/>)");
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("metadata/lamp.xml")),
                          product.arg(QStringLiteral("2024-01-01 09:00:00"), assets).toUtf8()));

    // No content folder is given, so the host has to work out the one beside "metadata" by itself.
    const HostRun run = runExampleHost({QStringLiteral("import"), folder.filePath(QStringLiteral("metadata")),
                                        QStringLiteral("--uri"), QString::fromUtf8(base->url())});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The path is cleaned so that it can match the printed one character for character.
    const QString content = QDir::cleanPath(folder.filePath(QStringLiteral("content")));
    // The totals count different files over both documents: Lamp.vx appears in each but counts
    // once, which with Shade.vx makes 2 assets, and Gone.vx is the 1 not found. The line breaks
    // around the texts make them match whole lines or line starts.
    for (const QString& line : {
             QStringLiteral("\nImporting lamp.xml\n"),
             QStringLiteral("\n  Lamp: 2 assets found, 1 missing\n"),
             QStringLiteral("\nImporting lamp-update.xml\n"),
             QStringLiteral("\n  Lamp: 1 asset found, 0 missing (this replaces what lamp.xml gave the product)\n"),
             QStringLiteral("\nImported 1 product with 2 assets; 1 file not found;"),
             QStringLiteral("\nLamp came in 2 documents: the catalogue holds what the last, lamp-update.xml, says of "
                            "it.\n"),
             QStringLiteral("\nNot found means that a document names the file but it is not in the content folder ")
                 + content
                 + QStringLiteral(": the import warns that it \"could not be located\" and goes on without it.\n"),
         })
        EXPECT_TRUE(run.output.contains(line)) << "expected \"" << line.trimmed().toStdString() << "\" in:\n"
                                               << run.output.toStdString();
    // indexOf gives -1 for text that is absent, which would pass as "earlier"; the loop above has
    // already required both lines.
    EXPECT_LT(run.output.indexOf(QLatin1String("Importing lamp.xml")),
              run.output.indexOf(QLatin1String("Importing lamp-update.xml")))
        << "the older document must come first:\n" << run.output.toStdString();
}

// scripts/run-example.sh read relative paths from the checkout's root, not from where the user
// typed them, and took the checkout's sample library for another content folder than the build
// folder's copy it imports itself, so the catalogue held it twice.
TEST(RunExampleArguments, PathsAreReadFromTheUsersFolderAndTheSampleLibraryFromTheBuildsCopy)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Symbolic links in the temporary path are resolved, so the expected paths do not differ from
    // resolved ones merely because the temporary folder is reached through a link.
    const QString root = QDir(scratch.path()).canonicalPath();
    const QString checkout = root + QStringLiteral("/checkout");
    const QString build = root + QStringLiteral("/build");
    // Neither the build folder nor this copy is created; the expected paths are plain text and do
    // not depend on the copy being present.
    const QString copy = build + QStringLiteral("/examples/samplelibrary");
    ASSERT_TRUE(QDir().mkpath(checkout + QStringLiteral("/examples/samplelibrary/metadata")));
    // The first argument is the existing folder and the second the link to create, so "linked" is
    // another name for the checkout's sample library.
    ASSERT_TRUE(QFile::link(checkout + QStringLiteral("/examples/samplelibrary"), root + QStringLiteral("/linked")));
    const QString examples = checkout + QStringLiteral("/examples");

    // The folder the user types in, what is typed, and what the host should be given.
    struct Case
    {
        QString from;
        QStringList arguments;
        QStringList expected;
    };
    // Paths into the sample library move to the build's copy, whether typed relative, with a
    // trailing slash, through the link or after "--content=". Other relative paths become absolute
    // from the user's folder: "../notes/b.xml" typed in "examples" becomes "notes/b.xml" in the
    // checkout. After "--" even "-odd.xml" is a path. Search words, categories, URLs and text to
    // complete stay as typed, even when they look like a path.
    const Case cases[] = {
        {examples, {"import", "samplelibrary/metadata/a.xml", "samplelibrary/metadata"},
         {"import", copy + "/metadata/a.xml", copy + "/metadata"}},
        {checkout, {"import", "examples/samplelibrary/metadata/", "--content", "examples/samplelibrary/content"},
         {"import", copy + "/metadata", "--content", copy + "/content"}},
        {root, {"import", "linked/metadata", "--content=./linked/content"},
         {"import", copy + "/metadata", "--content=" + copy + "/content"}},
        {examples, {"--data", "catalogue", "import", "../notes/b.xml", "/elsewhere/c.xml"},
         {"--data", examples + "/catalogue", "import", checkout + "/notes/b.xml", "/elsewhere/c.xml"}},
        {examples, {"import", "--", "-odd.xml"}, {"import", "--", examples + "/-odd.xml"}},
        {examples, {"search", "samplelibrary/metadata", "--category", "Props/Lighting", "--uri", "postgresql://h/d"},
         {"search", "samplelibrary/metadata", "--category", "Props/Lighting", "--uri", "postgresql://h/d"}},
        {examples, {"complete", "ch"}, {"complete", "ch"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handedOnArguments(c.from, checkout, build, c.arguments), c.expected)
            << "from " << c.from.toStdString() << ": " << c.arguments.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ExampleHost, TheSampleLibraryNamedInTheCheckoutIsRegisteredOnceBesideTheRunsOwnImport)
{
    const std::unique_ptr<TestServerDatabase> base = newDatabase();
    ASSERT_NE(base, nullptr);
    QTemporaryDir checkout;
    ASSERT_TRUE(checkout.isValid());
    // An empty folder is enough: the rewritten path leads to the build's copy, and the documents
    // are read there.
    ASSERT_TRUE(QDir().mkpath(checkout.path() + QStringLiteral("/examples/samplelibrary/metadata")));
    const QString uri = QString::fromUtf8(base->url());
    // The build folder whose examples/samplelibrary is the copy the tests read.
    const QString build = QDir::cleanPath(testInputPath(QString()));
    // The first import names the build's copy directly, the second names the checkout's library
    // and goes through the script. Both go into the same database, so a path left unrewritten
    // could register a second content folder.
    const QStringList imports[] = {
        {"import", build + "/examples/samplelibrary/metadata"},
        handedOnArguments(checkout.path(), checkout.path(), build, {"import", "examples/samplelibrary/metadata"}),
    };
    for (const QStringList& import : imports) {
        // handedOnArguments answers a failed script with an empty list; without this check the
        // host would be started with only the URL.
        ASSERT_FALSE(import.isEmpty()) << "scripts/example-arguments.sh failed";
        const HostRun run = runExampleHost(import + QStringList{QStringLiteral("--uri"), uri});
        ASSERT_EQ(run.exitCode, 0) << import.join(QLatin1Char(' ')).toStdString() << ":\n" << run.output.toStdString();
    }
    EXPECT_EQ(queryColumn(base->url(), QStringLiteral("SELECT count(*) FROM vkcontent.\"tblBasePath\";")),
              QStringList{QStringLiteral("1")})
        << "the sample library was mapped as a second content folder";
    // The library has been imported twice by now, so a file stored twice would raise the number of
    // matches above 1.
    const HostRun search
        = runExampleHost({QStringLiteral("search"), QStringLiteral("chair"), QStringLiteral("--uri"), uri});
    EXPECT_TRUE(search.output.contains(QLatin1String("\nFiles matching \"chair\": 1\n")))
        << "expected one chair, got:\n" << search.output.toStdString();
}
