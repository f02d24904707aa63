// Content paths: a folder key and a name made into a content path, and the macro expansion applied to
// every content path before it is looked up.
//
// A content path either begins with a bracketed section name ("[SCRIPTS]\AutoPools.xml", "[#MODEL]\car")
// or is a plain path from the content root. Expansion replaces, in this order and each at its first
// occurrence: the locale tokens "$LOCALE$", "$LANGUAGE$", "$COUNTRY$"; then the request context's macro
// table; then the default context's table; then the content source's table. So a macro set on a request
// hides the same macro of the default and source tables, and a value may itself hold a macro of a later
// table.
#pragma once

#include <string>

namespace QV {
class ContentContext;
class PathMacroTable;
}  // namespace QV

inline constexpr std::size_t kQvContentPathChars = 260;  // with the terminator

// "[" + key + "]" + "\" (unless name begins with a separator) + name, every "/" turned into "\"; a name
// that begins with "[" is used unchanged (its slashes turned too).
void qv_Content_BuildPath(const char* key, const char* name, std::string& out);

// Expands name into buffer (kQvContentPathChars). Returns name itself when nothing was replaced, buffer
// when something was, and null when the expanded path would be longer than 259 characters: a path cut
// short could name a different file, so such a path resolves to nothing. The context and the source
// table may be null.
const char* qv_Path_ExpandMacros(const QV::PathMacroTable* sourceTable, char* buffer, const char* name,
                                 const QV::ContentContext* context);
