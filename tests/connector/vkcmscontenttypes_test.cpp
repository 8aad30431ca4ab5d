// The content-type classifiers, static and as slots, and the type of the item a content
// file belongs to.

#include "vkcmsconnectormgr.h"

#include "managercluster.h"
#include "qtprinters.h"
#include "testserver.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <string>

namespace
{
// One letter per classifier, in the order of the table below; the letter stands where the
// classifier accepts the type and "-" where it refuses it.
struct Classifier
{
    char letter;
    bool (*test)(const QString&);
    // Bare method name without parentheses or arguments, the form QMetaObject::invokeMethod looks
    // up.
    const char* slot;
};
// The position of an entry is the column its letter takes in the accepted strings, so adding or
// moving a classifier means changing each row of typeCases the same way.
const Classifier classifiers[] = {
    {'F', VkCMSConnectorMgr::typeIsFigure, "isFigureType"},
    {'C', VkCMSConnectorMgr::typeIsClothing, "isClothingType"},
    {'H', VkCMSConnectorMgr::typeIsHair, "isHairType"},
    {'P', VkCMSConnectorMgr::typeIsPreset, "isPresetType"},
    {'A', VkCMSConnectorMgr::typeIsPresetForFigure, "isPresetForFigureType"},
    {'R', VkCMSConnectorMgr::typeIsProp, "isPropType"},
    {'W', VkCMSConnectorMgr::typeIsFollower, "isFollowingType"},
    {'X', VkCMSConnectorMgr::typeIsReplaceable, "isReplaceableType"},
    {'B', VkCMSConnectorMgr::typeNeedsBaseFigure, "isNeedsBaseFigureType"},
};

struct TypeCase
{
    const char* type;
    // One character per classifier: "------WXB" means typeIsFollower, typeIsReplaceable and
    // typeNeedsBaseFigure accept the type and the other six refuse it.
    const char* accepted; // FCHPARWXB
};
// Many rows sit just beside a boundary. Follower/Wardrob lacks one letter of Wardrobe and so loses
// C and X, while Preset/Poses keeps A although it runs on past Pose, and Presets/Pose loses A
// because its extra letter comes before the slash.
const TypeCase typeCases[] = {
    {"", "---------"},
    {"Actor", "F--------"},
    {"actor/Female", "F--------"},
    {"Actor/Character", "F--------"}, // a figure, not a preset for one
    {"Actors", "F--------"},
    {"Follower", "------W-B"},
    {"Followers", "------W-B"}, // no separator is needed after a prefix
    {"Follower/Attachment/Tail", "------WXB"},
    {"Follower/Hair", "--H---WXB"},
    {"FOLLOWER/HAIR/Long", "--H---WXB"},
    {"Follower/Wardrobe/Shoes", "-C----WXB"},
    {"Follower/Wardrob", "------W-B"},
    {"Preset", "---P-----"},
    {"Preset/Material", "---P-----"},
    {"Preset/Animation", "---PA---B"},
    {"Preset/Character/Elf", "---PA---B"},
    {"preset/face", "---PA---B"},
    {"Preset/Hand", "---PA---B"},
    {"Preset/Poses", "---PA---B"},
    {"Presets/Pose", "---P-----"},
    {"Prop", "-----R---"},
    {"Props", "-----R---"},
    {"Proportion", "-----R---"},
    {"prop/HAIR/long", "--H--R---"},
    {"Prop/Hairpin", "--H--R---"},
    {"Pro", "---------"},
    {" Prop", "---------"}, // the text is not trimmed
    {"\\Prop", "---------"},
    {"/Prop", "---------"},
    {"Hair", "---------"},
    {"Figure/Actor", "---------"},
    {"Scene", "---------"},
};

// The letters of the classifiers that accept the type.
template <class Accepts>
std::string acceptedBy(Accepts accepts)
{
    std::string letters;
    // Each classifier adds exactly one character, so a mismatch in the printed strings points at
    // the classifier by its position.
    for (const Classifier& classifier : classifiers)
        letters += accepts(classifier) ? classifier.letter : '-';
    return letters;
}
} // namespace

TEST(ContentTypes, EachClassifierIsAPrefixTestIgnoringCase)
{
    for (const TypeCase& c : typeCases) {
        const QString type = QString::fromUtf8(c.type);
        // The left side is a std::string, so the comparison with the char pointer is by content,
        // not by address.
        EXPECT_EQ(acceptedBy([&](const Classifier& classifier) { return classifier.test(type); }), c.accepted)
            << "[" << c.type << "]";
    }
}

TEST(ContentTypes, EachSlotAnswersAsItsStaticThroughTheMetaObject)
{
    // The cast picks the constructor that takes a database rather than connection options. With a
    // null host and a null database the slots are tested without a server.
    VkCMSConnectorMgr manager(nullptr, static_cast<IVkObjectDatabase*>(nullptr), false);
    for (const TypeCase& c : typeCases) {
        const QString type = QString::fromUtf8(c.type);
        const auto slotAccepts = [&](const Classifier& classifier) {
            // Starts as a refusal, so a slot that could not be invoked also shows as "-" in the
            // string compared below.
            bool accepted = false;
            // A direct connection runs the slot before invokeMethod returns, which the return
            // argument needs. The call yields false if no method matches the name and argument.
            EXPECT_TRUE(QMetaObject::invokeMethod(&manager, classifier.slot, Qt::DirectConnection,
                                                  Q_RETURN_ARG(bool, accepted), Q_ARG(QString, type)))
                << classifier.slot;
            return accepted;
        };
        EXPECT_EQ(acceptedBy(slotAccepts), c.accepted) << "[" << c.type << "]";
    }
}

TEST(ContentTypes, NoFileHasATypeWithoutAManager)
{
    // What follows only holds while the global manager pointer is null, so a manager left over
    // from elsewhere ends the test here.
    ASSERT_EQ(vkCMSConnectorMgr, nullptr);
    // A marker value that shows whether a failed lookup writes to its output argument.
    QString type = QStringLiteral("kept");
    EXPECT_FALSE(VkCMSConnectorMgr::getTypeForContentFile(QStringLiteral("/Library/Props/Chair.vx"), type));
    EXPECT_EQ(type, QStringLiteral("kept"));
}

// A failed ASSERT in registerFile leaves only that helper; the calling test goes on, with the
// failure recorded.
class ContentFileTypes : public ManagerOnCluster
{
protected:
    // Registers the file, with its content item, as an import does; the item gets the type
    // unless it is empty.
    void registerFile(const QString& relativePath, const QString& typeName)
    {
        VkDBContentInstanceTable prototype;
        prototype.setDB(db());
        const VkCMSSharedPointer<VkDBContentInstanceTable> file
            = prototype.createFromPath(inLibrary(relativePath), true, false);
        ASSERT_FALSE(file.isNull()) << relativePath.toStdString() << "\n" << hostLog();
        VkDBContentTable* content = file->getContent();
        ASSERT_NE(content, nullptr) << relativePath.toStdString();
        // The item stays without a type, which the Props/Chair.vx case relies on.
        if (typeName.isEmpty())
            return;
        const qint64 typeID = manager->createType(typeName, false);
        ASSERT_NE(typeID, 0) << hostLog();
        content->setContentType(typeID);
        ASSERT_TRUE(content->update()) << hostLog();
    }
};

TEST_F(ContentFileTypes, AFileUnderAContentDirectoryHasItsItemsType)
{
    registerFile(QStringLiteral("People/Anna/Hair/Bob.vx"), QStringLiteral("Follower/Hair"));
    registerFile(QStringLiteral("Props/Chair.vx"), QString());
    const struct
    {
        QString path;
        // Whether the file is found, not whether it has a type: Props/Chair.vx is known and its
        // type is empty.
        bool known;
        QString type;
    } cases[] = {
        {inLibrary(QStringLiteral("People/Anna/Hair/Bob.vx")), true, QStringLiteral("Follower/Hair")},
        {inLibrary(QStringLiteral("Props/Chair.vx")), true, QString()}, // an item without a type
        {inLibrary(QStringLiteral("People/Anna/Hair/Curls.vx")), false, QString()},
        {folder.path() + QStringLiteral("/Elsewhere/Props/Chair.vx"), false, QString()},
        {QStringLiteral("Props/Chair.vx"), false, QString()}, // relative: under no directory
        {QString(), false, QString()},
    };
    const QString kept = QStringLiteral("kept");
    for (const auto& c : cases) {
        QString type = kept;
        EXPECT_EQ(VkCMSConnectorMgr::getTypeForContentFile(c.path, type), c.known) << c.path.toStdString();
        // A known file overwrites the marker, even with an empty type; an unknown one leaves it as
        // it was.
        EXPECT_EQ(type, c.known ? c.type : kept) << c.path.toStdString();
        // This overload has no found flag, so an unknown file and an item without a type both give
        // an empty string.
        EXPECT_EQ(manager->getTypeForContentFile(c.path), c.type) << c.path.toStdString();
    }
    // Unknown, relative and empty paths are ordinary answers and must not produce a message to the
    // host.
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}
