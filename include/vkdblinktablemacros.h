#ifndef VKDBLINKTABLEMACROS_H
#define VKDBLINKTABLEMACROS_H

#include "vkdbcontenttable.h"
#include "vkdbtablemacros.h"

// ---------------------------------------------------------------------------------
// The link tables (a content item, one target row, a vendor flag) differ only in their
// class, type code and second link, so one macro layer writes all five. A header writes
//
//     class VK_CMS_EXPORT VkDBCategoriesContentTable : public VkDBObjectBase
//     {
//         VK_DB_LINK_TABLE(VkDBCategoriesContentTable, 11, fldCategory, VkDBCategoriesTable, Category)
//         VK_DB_LINK_ASSOCIATION_ALIAS(VkDBCategoriesTable)   // unless Name is Association
//     };
//     VK_DB_TABLE_METATYPE(VkDBCategoriesContentTable)
//
// and its source
//
//     VK_DB_LINK_TABLE_IMPLEMENTATION(VkDBCategoriesContentTable, fldCategory, Category)
//     VK_DB_LINK_ASSOCIATION_ALIAS_IMPLEMENTATION(VkDBCategoriesContentTable, Category)
//
// VK_DB_LINK_TABLE(...) expands to VK_DB_TABLE(VkDBCategoriesContentTable, 11) and
//
//     public:
//         typedef VkDBCategoriesTable AssociationTable;   // what the link rules are typed on
//         VK_OBJECT_LINK_COLUMN(VkDBCategoriesContentTable, fldContent, VkDBContentTable, OnDeleteCascade);
//         VK_OBJECT_LINK_COLUMN(VkDBCategoriesContentTable, fldCategory, VkDBCategoriesTable, OnDeleteCascade);
//         VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
//         VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,
//                            "(fldContent<<32) + fldCategory");
//         VkDBContentTable* getContent() const;
//         void setContent(VkDBContentTable* content);
//         VkDBCategoriesTable* getCategory() const;
//         void setCategory(VkDBCategoriesTable* target);
//         bool getIsVendor() const;
//         void setIsVendor(const bool& isVendor);
//         VkTableField* getAssocLookUp() const;          // holds assocLookUpKey(content, target)
//         VkTableField* listVariantField() const override; // the second link
//         void setModifyCreated() override;             // a find-or-create wrote the row
//         bool createdByFind() const;
//
// VK_DB_LINK_ASSOCIATION_ALIAS(VkDBCategoriesTable) declares
//
//         void setAssociation(VkDBCategoriesTable* target);  // the same as setCategory
//
// so that every link class answers setAssociation, as the link rules call it.
//
// VK_DB_LINK_TABLE_IMPLEMENTATION defines the record (the four columns in column order),
// VK_DB_TABLE_IMPLEMENTATION(Class, false), the UNIQUE group and find keys (fldContent,
// second link) and the accessors above.
// ---------------------------------------------------------------------------------

#define VK_DB_LINK_TABLE(Class, Code, Second, Target, Name)                          \
    VK_DB_TABLE(Class, Code)                                                         \
public:                                                                              \
    typedef Target AssociationTable;                                                 \
    VK_OBJECT_LINK_COLUMN(Class, fldContent, VkDBContentTable, OnDeleteCascade);     \
    VK_OBJECT_LINK_COLUMN(Class, Second, Target, OnDeleteCascade);                   \
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);                     \
    VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,   \
                       "(fldContent<<32) + " #Second);                               \
    VkDBContentTable* getContent() const;                                            \
    void setContent(VkDBContentTable* content);                                      \
    Target* get##Name() const;                                                       \
    void set##Name(Target* target);                                                  \
    bool getIsVendor() const;                                                        \
    void setIsVendor(const bool& isVendor);                                          \
    VkTableField* getAssocLookUp() const;                                            \
    VkTableField* listVariantField() const override;                                 \
    void setModifyCreated() override;                                                \
    bool createdByFind() const;

#define VK_DB_LINK_ASSOCIATION_ALIAS(Target) void setAssociation(Target* target);

// Only for the table sources.
#define VK_DB_LINK_TABLE_IMPLEMENTATION(Class, Second, Name)                                                \
    struct Class::Data : public VkDBObjectBaseData                                                          \
    {                                                                                                       \
        Data() : VkDBObjectBaseData(4), content(this), association(this), isVendor(this), assocLookUp(this) \
        {                                                                                                   \
        }                                                                                                   \
                                                                                                            \
        Class::fldContent content;                                                                          \
        Class::Second association;                                                                          \
        Class::fldIsVendor isVendor;                                                                        \
        Class::fldAssocLookUp assocLookUp;                                                                  \
        bool createdByFind = false;                                                                         \
    };                                                                                                      \
                                                                                                            \
    VK_DB_TABLE_IMPLEMENTATION(Class, false)                                                                \
                                                                                                            \
    QVector<VkTableField*> Class::getMultiColumnUniques() { return {&d->content, &d->association}; }        \
    QVector<VkTableField*> Class::findOrFetchKeys() { return {&d->content, &d->association}; }              \
    VkTableField* Class::listVariantField() const { return &d->association; }                               \
    VkDBContentTable* Class::getContent() const { return d->content.value.data(); }                         \
    void Class::setContent(VkDBContentTable* content)                                                       \
    {                                                                                                       \
        VkTableAccess::setLink(this, d->content, content);                                                  \
    }                                                                                                       \
    Class::AssociationTable* Class::get##Name() const { return d->association.value.data(); }               \
    void Class::set##Name(AssociationTable* target)                                                         \
    {                                                                                                       \
        VkTableAccess::setLink(this, d->association, target);                                               \
    }                                                                                                       \
    bool Class::getIsVendor() const { return d->isVendor.value; }                                           \
    void Class::setIsVendor(const bool& isVendor)                                                           \
    {                                                                                                       \
        VkTableAccess::setValue(this, d->isVendor, isVendor);                                               \
    }                                                                                                       \
    VkTableField* Class::getAssocLookUp() const { return &d->assocLookUp; }                                 \
    void Class::setModifyCreated() { d->createdByFind = true; }                                             \
    bool Class::createdByFind() const { return d->createdByFind; }

#define VK_DB_LINK_ASSOCIATION_ALIAS_IMPLEMENTATION(Class, Name)                     \
    void Class::setAssociation(AssociationTable* target) { set##Name(target); }

#endif // VKDBLINKTABLEMACROS_H
