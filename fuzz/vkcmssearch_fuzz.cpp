// The host's search inputs on a private cluster: whatever text, category, compatibility-base
// and type names a host hands over, every statement the search builders give back
// (buildInternalSelect, buildSearchCriteria) is one the server accepts, which EXPLAIN plans
// without running, and keyword completion runs its own without a failure. The files a search
// finds and the keywords a completion proposes are those of the plain form of the same
// search (plainsearch.h). Nothing in a search is reported to the host, so any message the
// host gets is a finding too.
//
// An input is one text of fields separated by U+001E: the search text, the category paths,
// the compatibility-base paths, the type names, the completion terms (the lists' items
// separated by U+001F), the typed text and the completion limit.

#include "fuzzinput.h"
#include "contentschema.h"
#include "plainsearch.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbkeywordtable.h"
#include "vkdbselect.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCoreApplication>

#include <pqxx/nontransaction>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace
{
class SilentHost : public IVkCMSAppHelper
{
public:
    void emitCategoryChanged(QVariantList) override {}
    QStringList getRelativePaths(const QString&, bool) override { return QStringList(); }
    QString getAbsolutePath(const QString&, bool, const QString&) override { return QString(); }
    void log(const QString& message) override { messages << message; }
    void connectorMgrDestroyed() override {}

    QStringList messages;
};

// The manager on a private cluster with a small catalogue, for the whole run; the server
// stops when the process ends.
struct SearchWorld
{
    TestClusterFolder folder;
    SilentHost host;
    std::unique_ptr<VkCMSConnectorMgr> manager;

    VkPostgreSQLObjectDatabase* db() const
    {
        return qobject_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase()->toQObject());
    }
};

SearchWorld* world = nullptr;

struct Item
{
    const char* name;
    QStringList keywords;
    const char* category;
    const char* base;
    const char* type;
};

bool store(IVkObjectDatabase* db, const Item& item)
{
    VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
    content->setDB(db);
    content->setOriginalFilename(QString::fromUtf8(item.name) + QStringLiteral(".vx"));
    content->setContentType(vkCMSConnectorMgr->findTypeID(QString::fromUtf8(item.type), true, false));
    if (!content->insert())
        return false;
    VkCMSSharedPointer<VkDBContentFoldersTable> root(new VkDBContentFoldersTable);
    root->setRowID(1);
    VkCMSSharedPointer<VkDBContentFoldersTable> folder(new VkDBContentFoldersTable);
    folder->setDB(db);
    folder->setContentFolderName(QString::fromUtf8(item.name));
    folder->setContentFolderParent(root.data());
    VkCMSSharedPointer<VkDBContentInstanceTable> file(new VkDBContentInstanceTable);
    file->setDB(db);
    file->setFilename(content->getOriginalFilename());
    file->setContent(content.data());
    file->setContentFolder(folder.data());
    if (!folder->insert() || !file->insert())
        return false;
    VkDBKeywordTable keywords;
    keywords.setDB(db);
    for (const QString& word : item.keywords) {
        const VkCMSSharedPointer<VkDBKeywordTable> keyword = keywords.find(word, true);
        if (keyword.isNull() || !keyword->addContent(content.data(), false))
            return false;
    }
    const auto category = VkDBCategoriesTable::findCategory(db, QString::fromUtf8(item.category), false, true);
    const auto base = VkDBCompatibilityBaseTable::findCompatibilityBase(db, QString::fromUtf8(item.base), true);
    return !category.isNull() && category->addContent(content.data(), false) && !base.isNull()
           && base->addContent(content.data(), false);
}

void setUpWorld()
{
    if (::geteuid() == 0)
        fuzzFailure("PostgreSQL refuses to run as root: run the fuzzer as an unprivileged user");
    world = new SearchWorld;
    world->manager.reset(new VkCMSConnectorMgr(&world->host, world->folder.options(), false));
    if (!world->db() || !world->db()->curDBConnection())
        fuzzFailure("the private cluster did not open: " + world->host.messages.join('\n').toStdString());
    for (const char* type : {"Follower", "Follower/Hair", "Prop"})
        vkCMSConnectorMgr->findTypeID(QString::fromUtf8(type), true, false);
    const Item items[] = {
        {"RedChair", {"red", "chair", "wing back"}, "Furniture/Chairs", "Human/Female", "Follower/Hair"},
        {"Table50", {"50%", "table", "tan"}, "Furniture", "Human", "Prop"},
        {"Hat_01", {"hat", "tall"}, "Props/Hats", "Animal/Dog", "Follower"},
        {"Kaese", {QStringLiteral("K\u00e4se"), "it's"}, "Props", "Human/Female#Slim", "Follower/Hair"},
    };
    IVkObjectDatabase* db = world->manager->getObjectDatabase();
    for (const Item& item : items) {
        if (!store(db, item))
            fuzzFailure(std::string("the catalogue item ") + item.name + " was not stored: "
                        + world->host.messages.join('\n').toStdString());
    }
    // A file without content, which only its name finds, and a keyword without items, which
    // no completion proposes.
    VkDBKeywordTable keywords;
    keywords.setDB(db);
    if (storeFileInOwnFolder(db, nullptr, QStringLiteral("Loose"), QStringLiteral("LooseEnd.vx")).isNull()
        || keywords.find(QStringLiteral("tangle"), true).isNull())
        fuzzFailure("the file without content or the keyword without items was not stored: "
                    + world->host.messages.join('\n').toStdString());
    world->host.messages.clear();
    // libFuzzer ends a run with exit(): the manager then stops the private server. Registered
    // last, after the connection made the TLS library register its own clean-up, so that this
    // one runs first.
    std::atexit([] {
        delete world;
        world = nullptr;
    });
}

QStringList listOf(const QString& field)
{
    return field.isEmpty() ? QStringList() : field.split(QChar(0x1f));
}

std::string shownInput(const QStringList& fields)
{
    std::string shown;
    for (const QString& field : fields)
        shown += "\n  field: " + shownText(field);
    return shown;
}

QStringList textsOf(const QList<QVariant>& values)
{
    QStringList texts;
    for (const QVariant& value : values)
        texts << value.toString();
    return texts;
}

// The names of the files the condition admits, sorted.
QStringList fileNames(const VkDBCriteria& condition)
{
    VkDBSelect files;
    files.resultOnlyCol(VkDBContentInstanceTable::fldFilename::staticColumnName())
        .getSource()
        .table(VkDBContentInstanceTable().getTableName());
    files.whereStmt(condition);
    QStringList names = textsOf(world->manager->getObjectDatabase()->selectSingleColumn(files));
    names.sort();
    return names;
}

void explain(const QString& statement, const QStringList& fields)
{
    try {
        pqxx::nontransaction plan(*world->db()->curDBConnection());
        plan.exec(("EXPLAIN " + statement).toUtf8().toStdString());
    } catch (const std::exception& refused) {
        fuzzFailure("the server refused a built statement: " + std::string(refused.what())
                    + "\n  statement: " + shownText(statement) + shownInput(fields));
    }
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
    QStringList fields = fuzzText(data, size).split(QChar(0x1e));
    while (fields.size() < 7)
        fields << QString();
    const QString& text = fields.at(0);
    const QStringList categories = listOf(fields.at(1));
    const QStringList bases = listOf(fields.at(2));
    const QStringList types = listOf(fields.at(3));
    bool isNumber = false;
    const int limit = fields.at(6).toInt(&isNumber);
    try {
        for (const bool includeFileNames : {true, false}) {
            VkDBSelect content;
            VkDBObjectBase::buildInternalSelect(text, content, categories, bases, types, includeFileNames);
            explain(content.create(), fields);
        }
        VkDBSelect files;
        files.resultOnlyCol(VkDBContentInstanceTable::fldFilename::staticColumnName())
            .getSource()
            .table(VkDBContentInstanceTable().getTableName());
        VkDBCriteria condition;
        VkCMSConnectorMgr::buildSearchCriteria(text, condition, categories, bases, types);
        files.whereStmt(condition);
        explain(files.create(), fields);

        const QStringList terms = listOf(fields.at(4));
        const int limitAsked = isNumber ? limit : 5;
        const QStringList proposals =
            VkCMSConnectorMgr::searchAutoComplete(terms, fields.at(5), categories, bases, types, limitAsked);
        if (isNumber && limit > 0 && proposals.size() > limit)
            fuzzFailure("completion proposed more keywords than its limit" + shownInput(fields));

        // The plain forms plan one group per term, which takes long for hundreds of them.
        QStringList textTerms;
        VkDBObjectBase::breakSearchTermIntoList(text, textTerms);
        if (textTerms.size() <= 50 && terms.size() <= 50) {
            if (fileNames(condition) != fileNames(PlainSearch::fileCriteria(text, categories, bases, types)))
                fuzzFailure("the search found other files than its plain form" + shownInput(fields));
            const VkDBSelect plain =
                PlainSearch::completion(terms, fields.at(5), categories, bases, types, limitAsked);
            if (proposals != textsOf(world->manager->getObjectDatabase()->selectSingleColumn(plain)))
                fuzzFailure("completion proposed other keywords than its plain form" + shownInput(fields));
        }
    } catch (const std::exception& thrown) {
        fuzzFailure("a search builder threw: " + std::string(thrown.what()) + shownInput(fields));
    }
    if (!world->host.messages.isEmpty())
        fuzzFailure("the search reported to the host:\n  " + world->host.messages.join("\n  ").toStdString()
                    + shownInput(fields));
    return 0;
}
