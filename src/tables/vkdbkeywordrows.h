#ifndef VKDBKEYWORDROWS_H
#define VKDBKEYWORDROWS_H

#include "vkdbobjectbase.h"

#include <QStringList>

class IVkObjectDatabase;

// One entry per word, in the order given: the keyword row the server answered for it, or null
// for a word that is blank, one the server cannot hold (refused alone, so that it costs the
// other words of its call nothing), or one whose call failed. A caller matches each word to
// its row by position: the server decides which words are one keyword, not a client's case
// folding. VkDBKeywordTable::findOrCreateKeywords answers the rows without the nulls.
VkDBObjectList keywordRowsOfWords(IVkObjectDatabase* db, const QStringList& words);

#endif // VKDBKEYWORDROWS_H
