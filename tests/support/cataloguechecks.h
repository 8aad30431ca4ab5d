#ifndef CATALOGUECHECKS_H
#define CATALOGUECHECKS_H

// Checks that hold for every catalogue the connector leaves, whatever wrote it and however
// many hosts at once: each a select of one text per row at fault, so that no row means the
// check holds and a failure message names what is wrong. Shared by the tests and the fuzzers.

namespace CatalogueChecks
{
// Every content item keeps a file.
inline const char* const itemsWithoutFile
    = "SELECT 'content item ' || c.\"RecID\" || ' has no file' FROM \"tblContent\" c"
      " WHERE NOT EXISTS (SELECT 1 FROM \"tblContentInstance\" i WHERE i.\"fldContent\" = c.\"RecID\");";

// Every folder's new count is the number of new files in and below it.
inline const char* const miscountedFolders
    = "WITH RECURSIVE sub(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblContentFolders\""
      " UNION ALL SELECT s.top, f.\"RecID\" FROM sub s JOIN \"tblContentFolders\" f ON f.\"fldContentFolderParent\" = s.id)"
      " SELECT 'folder ' || f.\"RecID\" || ' counts ' || coalesce(f.\"fldNewCount\", 0) || ', holds '"
      " || count(i.\"RecID\") || ' new files'"
      " FROM \"tblContentFolders\" f JOIN sub s ON s.top = f.\"RecID\""
      " LEFT JOIN \"tblContentInstance\" i ON i.\"fldContentFolder\" = s.id AND i.\"fldNewContent\""
      " GROUP BY f.\"RecID\", f.\"fldNewCount\" HAVING coalesce(f.\"fldNewCount\", 0) <> count(i.\"RecID\");";

// Every category's new count is the number of links of new items in and below it.
inline const char* const miscountedCategories
    = "WITH RECURSIVE sub(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblCategories\""
      " UNION ALL SELECT s.top, g.\"RecID\" FROM sub s JOIN \"tblCategories\" g ON g.\"fldCategoryParent\" = s.id)"
      " SELECT 'category ' || g.\"RecID\" || ' counts ' || coalesce(g.\"fldNewCount\", 0) || ', links '"
      " || count(c.\"RecID\") || ' new items'"
      " FROM \"tblCategories\" g JOIN sub s ON s.top = g.\"RecID\""
      " LEFT JOIN \"tblCategoriesContent\" l ON l.\"fldCategory\" = s.id"
      " LEFT JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\" AND c.\"fldNewContent\""
      " GROUP BY g.\"RecID\", g.\"fldNewCount\" HAVING coalesce(g.\"fldNewCount\", 0) <> count(c.\"RecID\");";
} // namespace CatalogueChecks

#endif // CATALOGUECHECKS_H
