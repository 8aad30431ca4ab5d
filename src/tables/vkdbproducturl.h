#ifndef VKDBPRODUCTURL_H
#define VKDBPRODUCTURL_H

#include "vkcmsexport.h"

#include <QString>

// A product's item-page URL from its store's template: every occurrence of the
// placeholder (case-sensitive) becomes the product token, percent-encoded so that a
// token with blanks, "&", "#" or non-ASCII letters cannot break the URL; an empty token
// removes the placeholder. Empty when the template or the placeholder is empty.
// Exported for the tests only: the stores that getProductURL asks come from the
// connector manager's registry.
VK_CMS_EXPORT QString buildProductUrl(const QString& urlTemplate, const QString& placeholder,
                                      const QString& productToken);

#endif // VKDBPRODUCTURL_H
