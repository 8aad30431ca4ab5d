/*
 * Turns words into stored keyword rows, one at a time through find or many per call through
 * keywordRowsOfWords. Both trim the text and give a blank word no row. Each asks the database what
 * it supports: find lets the server find or create the row, or else selects and then inserts, and
 * the batch goes word by word through find when the list function is absent. findOrCreateKeywords
 * drops the nulls from the batch result. Without a database the answer is null or an empty list.
 */
#include "vkdbkeywordtable.h"

#include "core/vksqlquoting.h"
#include "core/vkstorabletext.h"
#include "tables/vkdbkeywordrows.h"
#include "tables/vkdbcontentrelations.h"
#include "tables/vkdbtreetablesupport.h"
#include "vksqlitegenerator.h"

struct VkDBKeywordTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(1), keyword(this) {}

    fldKeyword keyword;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBKeywordTable, true)

namespace
{
// The keywords of one list function call: the function takes them as one array, and a
// statement of that size stays well inside what the server parses quickly.
const int keywordsPerCall = 50;

// "tblKeywordFindOrCreateList"( ARRAY['Chair','Kid''s Hat']::citext[]) for one slice.
QString listCallText(const VkDBKeywordTable& prototype, const QStringList& keywords, int first, int count)
{
    QString text = vkQuotedIdentifier(prototype.getTableName() + QStringLiteral("FindOrCreateList"))
                   + QStringLiteral("( ARRAY[");
    for (int i = first; i < first + count; ++i) {
        if (i > first)
            text += QLatin1Char(',');
        text += VkSqliteGenerator::getEscapedString(keywords.at(i));
    }
    return text + QStringLiteral("]::") + prototype.listVariantField()->sqlTypeName() + QStringLiteral("[])");
}
} // namespace

VkDBObjectList keywordRowsOfWords(IVkObjectDatabase* db, const QStringList& words)
{
    VkDBObjectList rows;
    if (!db)
        return rows;
    // `sent` and `positions` run in parallel: for the words Chair, blank, Hat they hold {Chair,
    // Hat} and {0, 2}, so the second answer lands in rows[2].
    QStringList sent;
    QList<int> positions;
    for (const QString& word : words) {
        const QString keyword = word.trimmed();
        if (!keyword.isEmpty() && vkStorableOrLogged(keyword, VkIndexRow::textAlone())) {
            // Taken before the null below is appended, so rows.size() is still this word's own
            // index.
            positions << rows.size();
            sent << keyword;
        }
        rows << VkDBObjectBasePtr();
    }
    if (sent.isEmpty())
        return rows;

    VkCMSSharedPointer<VkDBKeywordTable> prototype(new VkDBKeywordTable);
    prototype->setDB(db);
    if (!db->hasExtenstion(IVkObjectDatabase::FindOrCreateListExtension)) {
        for (int i = 0; i < sent.size(); ++i) {
            VkCMSSharedPointer<VkDBKeywordTable> row = prototype->find(sent.at(i), true);
            if (!row.isNull())
                rows[positions.at(i)] = VkDBObjectBasePtr(row.data());
        }
        return rows;
    }

    // The function answers one row per element in list order, or the call fails whole; a
    // failed slice leaves its words without rows, and the later slices are still sent.
    for (int first = 0; first < sent.size(); first += keywordsPerCall) {
        // 120 words go out as slices of 50, 50 and 20; the cap at what remains keeps the last
        // slice inside the list.
        const int count = qMin(keywordsPerCall, sent.size() - first);
        VkDBSelect call;
        call.getSource().selectExpression(listCallText(*prototype.data(), sent, first, count));
        const VkDBObjectList answered = db->modifyingSelect(prototype.data(), call, false);
        // With a different number of rows, position no longer tells which word a row belongs to,
        // so nothing of this slice is used.
        if (answered.size() != count)
            continue;
        for (int i = 0; i < count; ++i)
            rows[positions.at(first + i)] = answered.at(i);
    }
    return rows;
}

QVector<VkTableField*> VkDBKeywordTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBKeywordTable::findOrFetchKeys()
{
    return {&d->keyword};
}

VkTableField* VkDBKeywordTable::listVariantField() const
{
    // listCallText casts its array to the SQL type of this field.
    return &d->keyword;
}

QString VkDBKeywordTable::getKeyword()
{
    return d->keyword.value;
}

void VkDBKeywordTable::setKeyword(const QString& keyword)
{
    VkTableAccess::setValue(this, d->keyword, keyword);
}

// Works on a fresh row and takes only the database from this object. Null means no database, a
// blank word, no match with `create` off, or a failed write.
VkCMSSharedPointer<VkDBKeywordTable> VkDBKeywordTable::find(const QString& keyword, bool create) const
{
    IVkObjectDatabase* db = getDB();
    const QString text = keyword.trimmed();
    // A blank keyword names nothing; creating one would only store an empty tag.
    if (!db || text.isEmpty())
        return VkCMSSharedPointer<VkDBKeywordTable>();

    VkCMSSharedPointer<VkDBKeywordTable> row(new VkDBKeywordTable);
    row->setDB(db);
    row->setKeyword(text);
    if (db->hasExtenstion(IVkObjectDatabase::FindOrCreateExtension)) {
        const bool found
            = create ? db->fetchOrCreateByFindFields(row.data(), nullptr) : db->fetchByFindFields(row.data());
        return found ? row : VkCMSSharedPointer<VkDBKeywordTable>();
    }

    // The new row is the pattern for the select and, when nothing matches, the row to insert.
    const VkDBObjectList stored = db->select(row.data(), &row->d->keyword, QVariant(text));
    if (!stored.isEmpty())
        return VkCMSSharedPointer<VkDBKeywordTable>(tableCast<VkDBKeywordTable>(stored.first()));
    if (create && row->insert())
        return row;
    return VkCMSSharedPointer<VkDBKeywordTable>();
}

VkCMSSharedPointer<VkDBKeywordTable> VkDBKeywordTable::findKeyword(const QString& keyword, bool create)
{
    return VkDBKeywordTable().find(keyword, create);
}

bool VkDBKeywordTable::addContent(VkDBContentTable* content, bool isVendor)
{
    return VkContentRelations::addKeywordLink(content, this, isVendor);
}

// Positions are lost here: Chair, blank, Hat give at most two rows. Two words the server takes as
// one keyword still give two entries, since nothing removes repeats.
VkDBObjectList VkDBKeywordTable::findOrCreateKeywords(IVkObjectDatabase* db, const QStringList& keywords)
{
    VkDBObjectList rows;
    for (const VkDBObjectBasePtr& row : keywordRowsOfWords(db, keywords)) {
        if (!row.isNull())
            rows << row;
    }
    return rows;
}
