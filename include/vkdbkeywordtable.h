#ifndef VKDBKEYWORDTABLE_H
#define VKDBKEYWORDTABLE_H

#include "vkdbtablemacros.h"

#include <QStringList>

class VkDBContentTable;

// A keyword that content items are tagged with; unique without regard to case, so a
// look-up answers the stored spelling.
class VK_CMS_EXPORT VkDBKeywordTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBKeywordTable, 9)
public:
    VK_VALUE_COLUMN(fldKeyword, VkCiTextColumn, FieldIndexed | FieldUnique);

    QString getKeyword();
    void setKeyword(const QString& keyword);

    VkTableField* listVariantField() const override;

    // The stored keyword of the trimmed text on this row's database, inserted first when
    // create is set; null when there is none, the text is blank or the database failed.
    VkCMSSharedPointer<VkDBKeywordTable> find(const QString& keyword, bool create) const;
    // find on the connector manager's database.
    static VkCMSSharedPointer<VkDBKeywordTable> findKeyword(const QString& keyword, bool create);
    // Links the keyword to the item; an existing link of the pair stays as it is stored.
    bool addContent(VkDBContentTable* content, bool isVendor);
    // The keyword rows of the list, found or created 50 to a database call, one row per
    // non-blank keyword in list order (a keyword given twice comes back twice). Keywords
    // are trimmed and blank ones dropped first.
    static VkDBObjectList findOrCreateKeywords(IVkObjectDatabase* db, const QStringList& keywords);
};
VK_DB_TABLE_METATYPE(VkDBKeywordTable)
VK_DB_LINK_TARGET(VkDBKeywordTable)

#endif // VKDBKEYWORDTABLE_H
