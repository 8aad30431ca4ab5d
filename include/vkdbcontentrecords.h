#ifndef VKDBCONTENTRECORDS_H
#define VKDBCONTENTRECORDS_H

#include "vkcmsexport.h"

#include <QString>

#include <stdexcept>

// Part of the exported interface for hosts that report a property of the wrong type;
// the connector itself never throws it.
class VK_CMS_EXPORT VkDBPropertyTypeException : public std::logic_error
{
public:
    explicit VkDBPropertyTypeException(const char* message) : std::logic_error(message) {}
    VkDBPropertyTypeException(const VkDBPropertyTypeException& other) = default;
    VkDBPropertyTypeException& operator=(const VkDBPropertyTypeException& other) = default;
    ~VkDBPropertyTypeException() override = default;
};

// Plain row records offered to hosts; the connector neither creates nor reads them.
// Their integers start at 0 so that a copy never reads an unset value.
struct VK_CMS_EXPORT VkCategoriesTableStruct
{
    VkCategoriesTableStruct() = default;
    VkCategoriesTableStruct(const VkCategoriesTableStruct& other) = default;
    VkCategoriesTableStruct& operator=(const VkCategoriesTableStruct& other) = default;
    ~VkCategoriesTableStruct() = default;

    qint32 rowID = 0;
    qint32 parentID = 0;
    qint32 isVendor = 0;
    qint32 newCount = 0;
    QString categoryName;
    qint32 isUnassigned = 0;
    QString categoryPath;
};

struct VK_CMS_EXPORT VkContentTableStruct
{
    VkContentTableStruct() = default;
    VkContentTableStruct(const VkContentTableStruct& other) = default;
    VkContentTableStruct& operator=(const VkContentTableStruct& other) = default;
    ~VkContentTableStruct() = default;

    qint32 rowID = 0;
    QString originalFilename;
    QString originalPath;
    QString description;
    QString notes;
    QString contentType;
    QString compatibilityBase;
    QString audience;
};

struct VK_CMS_EXPORT VkCategoriesContentTableStruct
{
    qint32 rowID = 0;
    qint32 contentID = 0;
    qint32 categoryID = 0;
};

#endif // VKDBCONTENTRECORDS_H
