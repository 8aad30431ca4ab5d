#include "core/vkstorabletext.h"

#include "vkdbobjectbase.h"

#include <algorithm>

namespace
{
const int btreeRowLimit = 2704;

int alignedTo(int size, int alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}

int indexRowBytes(const VkIndexRow::Keys& keys, const std::vector<int>& textBytes)
{
    int size = 8;
    std::size_t text = 0;
    for (const VkIndexRow::Key key : keys) {
        if (key == VkIndexRow::Key::Id) {
            size = alignedTo(size, 8) + 8;
            continue;
        }
        const int bytes = textBytes.at(text++);
        size = bytes <= 126 ? size + 1 + bytes : alignedTo(size, 4) + 4 + bytes;
    }
    return alignedTo(size, 8);
}

// The prefix the database logs a failed select with, which a refused look-up reads like.
void logRefusal(const QString& reason)
{
    VkDBObjectBase::log(QStringLiteral("DB Select error: ") + reason);
}

// Why no row can hold the text as the one text key of an index of that shape: the reason of
// vkUnstorableTextReason, or its length; empty when a row can.
QString keyRefusal(const QString& text, const VkIndexRow::Keys& keys)
{
    if (const char* reason = vkUnstorableTextReason(text))
        return QString::fromLatin1(reason);
    // The text as the index's last text key, any other empty.
    std::vector<int> sizes(std::count(keys.cbegin(), keys.cend(), VkIndexRow::Key::Text), 0);
    if (sizes.empty())
        return QString();
    sizes.back() = VkIndexRow::utf8Bytes(text);
    if (VkIndexRow::fits(keys, sizes))
        return QString();
    return QStringLiteral("Text is longer than %1 bytes, which its index cannot hold")
        .arg(VkIndexRow::longestText(keys));
}
} // namespace

const char* vkUnstorableTextReason(const QString& text)
{
    // Every statement's literals pass through here, so it reads the code units directly.
    const ushort* units = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort unit = units[i];
        if (unit == 0)
            return "Text holds a NUL character, which cannot be stored";
        if (!QChar::isSurrogate(unit))
            continue;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            ++i;
            continue;
        }
        return "Text holds an unpaired UTF-16 surrogate, which cannot be stored";
    }
    return nullptr;
}

namespace VkIndexRow
{
const Keys& textAlone()
{
    static const Keys keys{Key::Text};
    return keys;
}

const Keys& nameBelowParent()
{
    static const Keys keys{Key::Id, Key::Text};
    return keys;
}

const Keys& folderName()
{
    static const Keys keys{Key::Id, Key::Text, Key::Id};
    return keys;
}

const Keys& itemPath()
{
    static const Keys keys{Key::Text, Key::Text};
    return keys;
}

bool fits(const Keys& keys, const std::vector<int>& textBytes)
{
    return indexRowBytes(keys, textBytes) <= btreeRowLimit;
}

int longestText(const Keys& keys)
{
    std::vector<int> sizes(std::count(keys.cbegin(), keys.cend(), Key::Text), 0);
    for (sizes.back() = btreeRowLimit; sizes.back() > 0; --sizes.back()) {
        if (fits(keys, sizes))
            break;
    }
    return sizes.back();
}

int utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}
} // namespace VkIndexRow

bool vkStorableOrLogged(const QString& text)
{
    const char* reason = vkUnstorableTextReason(text);
    if (reason)
        logRefusal(QString::fromLatin1(reason));
    return !reason;
}

bool vkStorableOrLogged(const QString& text, const VkIndexRow::Keys& keys)
{
    const QString reason = keyRefusal(text, keys);
    if (!reason.isEmpty())
        logRefusal(reason);
    return reason.isEmpty();
}
