// QV::PathMacroTable: named text replacements applied to content paths before they are looked up.
//
// Up to 32 (name, value) pairs of at most 259 characters each, kept sorted by name (ascending bytes). The
// slots past the count hold empty pairs; clearing, copying and setting touch only the pairs held (a table
// is 16 KB, most hold a handful).
// Names carry their own delimiters ("[CURRENT_MDL_FOLDER]", "$LEVEL$"). Three tables serve a request,
// applied in this order: the request context's, the default context's, the content source's
// (qv_Path_ExpandMacros, qv_ContentPath.h). Applying a table replaces, for each pair in table order, the
// first occurrence of its name in the text produced so far; a pair is applied at most once per pass.
//
// Threads: a table has no lock; its owner guards it (a request owns its context, the content lock guards
// the source's table, the default table is set up before loads run).
#pragma once

#include <cstddef>
#include <cstdint>

namespace QV {

class PathMacroTable {
public:
    static constexpr int kCapacity = 32;
    static constexpr std::size_t kTextChars = 260;  // with the terminator

    // One pair; each text is cut to 259 characters, a null text is an empty one.
    struct Entry {
        Entry() { name[0] = value[0] = '\0'; }
        Entry(const char* n, const char* v);
        char name[kTextChars];
        char value[kTextChars];
    };

    PathMacroTable() { Clear(); }
    // Contexts are copied with every request: a copy costs the pairs held, not the 32 slots.
    PathMacroTable(const PathMacroTable& other) { *this = other; }
    PathMacroTable& operator=(const PathMacroTable& other);
    // Every slot's bytes as they lie, and the count (qv_PathMacroTable_Copy).
    void CopyWhole(const PathMacroTable& other);

    // Every pair emptied, count 0.
    void Clear();
    // Restores the order by name of pairs 0..count-1 (Set relies on it).
    void Sort();
    // Replaces the value of an existing name, or appends the pair and re-sorts. Null texts are stored as
    // empty ones. Refused (false, table unchanged) for a 33rd name or a name or value of 260 characters
    // or more.
    bool Set(const char* name, const char* value);
    // The value of the pair named name exactly (a binary search of the sorted pairs), or null.
    const char* Get(const char* name) const;
    std::uint32_t GetCount() const { return m_count; }
    const Entry& GetEntry(std::uint32_t index) const { return m_entries[index]; }

private:
    std::uint32_t m_count;
    Entry m_entries[kCapacity];
};

}  // namespace QV

using qvPathMacroTable = QV::PathMacroTable;
using qvPathMacro = QV::PathMacroTable::Entry;

// Names order byte by byte as unsigned values.
bool qv_PathMacro_NameLess(const qvPathMacro& a, const qvPathMacro& b);
bool qv_PathMacro_NameEquals(const qvPathMacro& a, const qvPathMacro& b);
void qv_PathMacroTable_Sort(qvPathMacroTable* table);
// All 32 pairs and the count.
void qv_PathMacroTable_Copy(qvPathMacroTable* destination, const qvPathMacroTable& source);
void qv_PathMacroTable_Clear(qvPathMacroTable* table);
const char* qv_PathMacroTable_Find(const qvPathMacroTable& table, const char* name);
// out = path cut to 259 characters; empty for a null path.
void qv_CopyPathString(char (&out)[QV::PathMacroTable::kTextChars], const char* path);

namespace QV {

// Replaces the first occurrence of token in text (case-sensitive) by replacement into out (260
// characters). Returns 1 when replaced, 0 when token does not occur (out untouched), -1 when the result
// would not fit in 259 characters (out untouched).
int qv_Path_ReplaceFirst(char* out, const char* text, const char* token, const char* replacement);

// Applies every pair of the table in turn to text. Returns text when nothing was replaced, buffer (260
// characters) holding the result otherwise, or null when a replacement would not fit. text may be buffer.
const char* qv_Path_ApplyMacroTable(char* buffer, const char* text, const PathMacroTable& table);

}  // namespace QV
