/*
 * The macro supplies the whole implementation, with fldAssociation as the association.
 */
#include "vkdbcontentcontenttable.h"

VK_DB_LINK_TABLE_IMPLEMENTATION(VkDBContentContentTable, fldAssociation, Association)
