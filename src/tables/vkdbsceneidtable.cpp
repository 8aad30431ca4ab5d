/*
 * Keeps the link from an asset URI to its compatibility base, one row per URI, with a flag for
 * vendor links. Lookups by URI go through findExisting, which loads the row into a clone of a
 * prototype. Both the read of a base and the write of a link start from that lookup, so both throw
 * std::invalid_argument on a database without the find-or-create extension. The reverse lookup
 * selects on the link column instead and needs no URI.
 */
#include "vkdbsceneidtable.h"

#include "tables/vkdblinkrows.h"
#include "tables/vkdbtreetablesupport.h"

struct VkDBSceneIDTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(4), compatibilityBase(this), isVendor(this), assetUri(this), uriLookUp(this)
    {
    }

    fldCompatibilityBase compatibilityBase;
    fldIsVendor isVendor;
    fldAssetUri assetUri;
    fldUriLookUp uriLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBSceneIDTable, false)

// fldAssetUri is UNIQUE on its own, so the table needs no group.
QVector<VkTableField*> VkDBSceneIDTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBSceneIDTable::findOrFetchKeys()
{
    return {&d->assetUri};
}

// The pointer is borrowed from the link field and can be null or a row with only its id. A caller
// that needs it longer than this row takes its own reference, as findCompatibilityBase does.
VkDBCompatibilityBaseTable* VkDBSceneIDTable::getCompatibilityBase() const
{
    return d->compatibilityBase.value.data();
}

void VkDBSceneIDTable::setCompatibilityBase(VkDBCompatibilityBaseTable* base)
{
    VkTableAccess::setLink(this, d->compatibilityBase, base);
}

bool VkDBSceneIDTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBSceneIDTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

QString VkDBSceneIDTable::getAssetUri()
{
    return d->assetUri.value;
}

void VkDBSceneIDTable::setAssetUri(const QString& assetUri)
{
    VkTableAccess::setValue(this, d->assetUri, assetUri);
}

VkDBObjectList VkDBSceneIDTable::findExisting(VkDBSceneIDTable* prototype, IVkObjectDatabase* db,
                                              const QString& assetUri)
{
    if (!prototype || !db)
        return VkDBObjectList();
    // Throws instead of answering an empty list, and dereferences db, so the null test has to come
    // first.
    VkTreeTableSupport::requireFindOrCreate(db);
    // The URI is set on a clone, which leaves the caller's prototype unchanged.
    VkCMSSharedPointer<VkDBSceneIDTable> sceneID(static_cast<VkDBSceneIDTable*>(prototype->clone()));
    sceneID->setAssetUri(assetUri);
    if (!db->fetchByFindFields(sceneID.data()))
        return VkDBObjectList();
    return VkDBObjectList{VkDBObjectBasePtr(sceneID.data())};
}

namespace
{
VkCMSSharedPointer<VkDBSceneIDTable> newSceneID(IVkObjectDatabase* db)
{
    // insert() and update() take no database argument, so the row has to carry one from the start.
    VkCMSSharedPointer<VkDBSceneIDTable> row(new VkDBSceneIDTable);
    row->setDB(db);
    return row;
}
} // namespace

VkCMSSharedPointer<VkDBCompatibilityBaseTable> VkDBSceneIDTable::findCompatibilityBase(IVkObjectDatabase* db,
                                                                                     const QString& assetUri)
{
    const VkDBObjectList found = findExisting(newSceneID(db).data(), db, assetUri);
    VkDBSceneIDTable* sceneID = VkTreeTableSupport::firstOf<VkDBSceneIDTable>(found);
    // Takes its own reference on the base, which therefore outlives the scene id that found
    // releases on return.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(sceneID ? sceneID->getCompatibilityBase() : nullptr);
    if (base.isNull() || base->getRowID() == 0)
        return VkCMSSharedPointer<VkDBCompatibilityBaseTable>();
    // The scene id holds only the base's row id; a base that cannot be read is no answer.
    base->setDB(db);
    if (!base->fetch())
        return VkCMSSharedPointer<VkDBCompatibilityBaseTable>();
    return base;
}

VkDBObjectList VkDBSceneIDTable::findSceneIDsForCompatibilityBase(VkDBCompatibilityBaseTable* base)
{
    if (!base || !base->getDB() || base->getRowID() == 0)
        return VkDBObjectList();
    IVkObjectDatabase* db = base->getDB();
    VkCMSSharedPointer<VkDBSceneIDTable> prototype = newSceneID(db);
    return db->select(prototype.data(), &prototype->d->compatibilityBase, QVariant(qlonglong(base->getRowID())));
}

// With a base, the URI's row is inserted or updated; without one, it is removed and isVendor is
// ignored. For example, base 7 on a new URI inserts a row, base 9 on the same URI then updates it,
// and null deletes it.
bool VkDBSceneIDTable::setSceneIDCompatibilityBase(IVkObjectDatabase* db, const QString& assetUri,
                                                   VkDBCompatibilityBaseTable* base, bool isVendor)
{
    // A base without row id would be stored as no base at all.
    if (!db || (base && base->getRowID() == 0))
        return false;
    const VkDBObjectList found = findExisting(newSceneID(db).data(), db, assetUri);
    // The scene id links a copy that knows only the base's id: it holds a reference on what
    // it links and drops it when it goes, which would delete the caller's own row.
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> linked(base ? VkLinkRows::idOnlyCopy(base) : nullptr);
    if (found.isEmpty()) {
        // Nothing is linked, so clearing the link has already succeeded.
        if (!base)
            return true;
        VkCMSSharedPointer<VkDBSceneIDTable> sceneID = newSceneID(db);
        sceneID->setAssetUri(assetUri);
        sceneID->setCompatibilityBase(linked.data());
        sceneID->setIsVendor(isVendor);
        return sceneID->insert();
    }
    VkDBSceneIDTable* sceneID = tableCast<VkDBSceneIDTable>(found.first());
    if (!sceneID)
        return false;
    if (!base)
        return sceneID->removeObj();
    // The URI is unique, so an existing row is changed in place, and its vendor flag is
    // overwritten along with the base.
    sceneID->setCompatibilityBase(linked.data());
    sceneID->setIsVendor(isVendor);
    return sceneID->update();
}
