#ifndef VKSTORABLETEXT_H
#define VKSTORABLETEXT_H

#include <QString>

#include <vector>

// What the catalogue can store: the one rule that the writes, the list and path calls, the
// conditions, the searches and the metadata import all ask.

// ---- Text a row can hold ---------------------------------------------------------------

// Why the server cannot hold the text, or null when it can: libpq takes every text
// NUL-terminated, so a NUL would cut it short, and Qt writes an unpaired UTF-16 surrogate
// as "?". No stored row holds such a text, so nothing looked up by one can be found.
const char* vkUnstorableTextReason(const QString& text);

inline bool vkIsStorableText(const QString& text)
{
    return !vkUnstorableTextReason(text);
}

inline bool vkHoldsNul(const QString& text)
{
    return text.contains(QChar(0));
}

// ---- How long a key of an index may be --------------------------------------------------

// A text in a unique or indexed column must fit one btree index row together with the other
// keys of its index, or the server refuses the row, and with it every row of a list call.
// PostgreSQL's btree takes index rows of up to 2704 bytes (8 kB pages): an 8-byte header, then
// each key at its alignment (an id: 8 bytes on 8; a text of up to 126 bytes: a 1-byte length
// and its UTF-8 bytes; a longer one: a 4-byte length on 4 and its bytes), the whole padded to
// 8. A long text is compressed first only where that shortens it, which varied letters never
// do, so the size as written is what counts. Case-insensitive (citext) keys are stored as
// written; the trigram indexes of keywords and file names hold trigrams, not the text, and
// limit nothing.
namespace VkIndexRow
{
enum class Key { Id, Text };
typedef std::vector<Key> Keys;

// One text alone: a keyword, a product name (and the normalised name made from it, never
// longer), a type, a scene id's asset URI.
const Keys& textAlone();
// A category, compatibility-base or file name, unique below its parent.
const Keys& nameBelowParent();
// A folder name, unique below its parent within its base path.
const Keys& folderName();
// A content item: its file name and its folder path.
const Keys& itemPath();

// Whether an index row whose text keys hold texts of these UTF-8 sizes, in key order, fits.
bool fits(const Keys& keys, const std::vector<int>& textBytes);
// The longest text an index row takes as the index's last text, the others empty: the limit
// a refusal names.
int longestText(const Keys& keys);
int utf8Bytes(const QString& text);
} // namespace VkIndexRow

// ---- For the calls that refuse a text alone ---------------------------------------------

// Whether a row can hold the text (as the one text key of an index of that shape, when one
// is given). A text it cannot is logged as the database logs a look-up it refuses, and must
// not go into a statement: written as a literal, a NUL would cut the statement short, an
// unpaired surrogate would arrive as "?", and a text too long for its index fails the whole
// statement, with every other value of a list call.
bool vkStorableOrLogged(const QString& text);
bool vkStorableOrLogged(const QString& text, const VkIndexRow::Keys& keys);

#endif // VKSTORABLETEXT_H
