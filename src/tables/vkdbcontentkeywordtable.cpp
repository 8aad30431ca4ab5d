/*
 * Generates the shared link table code for content to keyword links.
 */
#include "vkdbcontentkeywordtable.h"

VK_DB_LINK_TABLE_IMPLEMENTATION(VkDBContentKeywordTable, fldAssociation, Association)
