// The content-type vocabulary: what kind of thing a "/"-separated type path denotes, and
// the type of the item a content file belongs to.

#include "vkcmsconnectormgr.h"

#include "tables/vkdbtreetablesupport.h"
#include "vkdbcontenttable.h"

#include <initializer_list>

namespace
{
// These texts are compared as prefixes of stored type paths, so changing one changes how existing
// content is classed. The groups overlap by design of the paths: "Follower/Hair" also falls under
// "Follower".
const QString actorType = QStringLiteral("Actor");
const QString followerType = QStringLiteral("Follower");
const QString attachmentType = QStringLiteral("Follower/Attachment");
const QString followerHairType = QStringLiteral("Follower/Hair");
const QString wardrobeType = QStringLiteral("Follower/Wardrobe");
const QString presetType = QStringLiteral("Preset");
const QString animationPresetType = QStringLiteral("Preset/Animation");
const QString characterPresetType = QStringLiteral("Preset/Character");
const QString facePresetType = QStringLiteral("Preset/Face");
const QString handPresetType = QStringLiteral("Preset/Hand");
const QString posePresetType = QStringLiteral("Preset/Pose");
const QString propType = QStringLiteral("Prop");
const QString propHairType = QStringLiteral("Prop/Hair");

// Plain prefixes on purpose: no separator is required after one, so "Props" is a prop and
// "Followers" a follower, and stored types rely on that.
bool beginsWithAny(const QString& type, std::initializer_list<const QString*> prefixes)
{
    // One match is enough and letter case is ignored. An empty type matches nothing, as no prefix
    // here is empty.
    for (const QString* prefix : prefixes) {
        if (type.startsWith(*prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace

bool VkCMSConnectorMgr::typeIsFigure(const QString& type)
{
    return beginsWithAny(type, {&actorType});
}

bool VkCMSConnectorMgr::typeIsClothing(const QString& type)
{
    return beginsWithAny(type, {&wardrobeType});
}

// Hair sits in two branches, so this answer can be true together with either typeIsFollower or
// typeIsProp: "Prop/Hair/Long" is both hair and a prop.
bool VkCMSConnectorMgr::typeIsHair(const QString& type)
{
    return beginsWithAny(type, {&followerHairType, &propHairType});
}

bool VkCMSConnectorMgr::typeIsPreset(const QString& type)
{
    return beginsWithAny(type, {&presetType});
}

// Narrower than typeIsPreset: "Preset/Pose/Standing" passes both tests, while "Preset/Light" is a
// preset but not one for a figure.
bool VkCMSConnectorMgr::typeIsPresetForFigure(const QString& type)
{
    return beginsWithAny(
        type, {&animationPresetType, &characterPresetType, &facePresetType, &handPresetType, &posePresetType});
}

bool VkCMSConnectorMgr::typeIsProp(const QString& type)
{
    return beginsWithAny(type, {&propType});
}

bool VkCMSConnectorMgr::typeIsFollower(const QString& type)
{
    return beginsWithAny(type, {&followerType});
}

// Hair counts only in its follower form: "Follower/Hair" is replaceable, "Prop/Hair" is not. A
// bare "Follower" is not either.
bool VkCMSConnectorMgr::typeIsReplaceable(const QString& type)
{
    return beginsWithAny(type, {&wardrobeType, &followerHairType, &attachmentType});
}

// "Follower/Hair" and "Preset/Pose" need a figure to act on; "Actor", "Prop/Hair" and a bare
// "Preset" do not.
bool VkCMSConnectorMgr::typeNeedsBaseFigure(const QString& type)
{
    return typeIsFollower(type) || typeIsPresetForFigure(type);
}

// This and the methods below forward to the typeIs and typeNeeds functions, so a rule has to be
// changed only there.
bool VkCMSConnectorMgr::isClothingType(QString type) const
{
    return typeIsClothing(type);
}

bool VkCMSConnectorMgr::isFigureType(QString type) const
{
    return typeIsFigure(type);
}

bool VkCMSConnectorMgr::isHairType(QString type) const
{
    return typeIsHair(type);
}

bool VkCMSConnectorMgr::isPresetType(QString type) const
{
    return typeIsPreset(type);
}

bool VkCMSConnectorMgr::isPresetForFigureType(QString type) const
{
    return typeIsPresetForFigure(type);
}

bool VkCMSConnectorMgr::isPropType(QString type) const
{
    return typeIsProp(type);
}

bool VkCMSConnectorMgr::isFollowingType(QString type) const
{
    return typeIsFollower(type);
}

bool VkCMSConnectorMgr::isReplaceableType(QString type) const
{
    return typeIsReplaceable(type);
}

bool VkCMSConnectorMgr::isNeedsBaseFigureType(QString type) const
{
    return typeNeedsBaseFigure(type);
}

// On false the caller's type is left untouched. True says that an item with a content type was
// found; the text can still be empty if the manager knows no name for that id.
bool VkCMSConnectorMgr::getTypeForContentFile(QString fullPath, QString& type)
{
    VkCMSConnectorMgr* manager = vkCMSConnectorMgr;
    if (!manager)
        return false;
    const QString relativePath = VkDBObjectBase::getRelativePath(fullPath, true);
    // A file under none of the host's content directories belongs to no item; looking the
    // empty text up could only find an item stored without a name.
    if (relativePath.isEmpty())
        return false;
    VkDBContentTable prototype;
    prototype.setDB(manager->getObjectDatabase());
    const VkDBObjectList rows = prototype.fetchByPath(relativePath);
    // The pointer refers to a row held by the list, so the list must stay alive until the content
    // type has been read.
    const VkDBContentTable* content = VkTreeTableSupport::firstOf<VkDBContentTable>(rows);
    // An item whose content type is -1 is handled like a file with no item.
    if (!content || content->getContentType() == -1)
        return false;
    type = manager->getType(content->getContentType());
    return true;
}

QString VkCMSConnectorMgr::getTypeForContentFile(QString fullPath)
{
    // Starts out empty and stays so when the look-up fails, so failure and a type without a known
    // name look the same here. Callers that need to tell them apart use the two-argument form.
    QString type;
    getTypeForContentFile(fullPath, type);
    return type;
}
