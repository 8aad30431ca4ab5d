#include "vkdbkeywordtable.h"

struct VkDBKeywordTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(1), keyword(this) {}

    fldKeyword keyword;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBKeywordTable, true)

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
