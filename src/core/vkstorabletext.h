#ifndef VKSTORABLETEXT_H
#define VKSTORABLETEXT_H

#include <QString>

// Why the server cannot hold the text, or null when it can: libpq takes every text
// NUL-terminated, so a NUL would cut it short, and Qt writes an unpaired UTF-16 surrogate
// as "?". No stored row holds such a text, so nothing looked up by one can be found.
const char* vkUnstorableTextReason(const QString& text);

#endif // VKSTORABLETEXT_H
