// The path macro table and the first-occurrence replacement.
#include "engine/content/context/qv_PathMacroTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string.h>

namespace QV {

// The bounded copy terminates both arrays whatever the input length, which the strcmp calls on
// names depend on.
PathMacroTable::Entry::Entry(const char* n, const char* v) {
    qv_CopyPathString(name, n);
    qv_CopyPathString(value, v);
}

namespace {

// Only the first byte of each text is cleared; older bytes may remain behind it, but readers stop
// at the terminator.
void Empty(PathMacroTable::Entry& entry) { entry.name[0] = entry.value[0] = '\0'; }

// The pair's texts with their terminators, the rest of the slot left as it is.
void CopyPair(PathMacroTable::Entry& to, const PathMacroTable::Entry& from) {
    // The + 1 takes the terminator along: "car" copies 4 bytes, and a text of 259 characters
    // copies all 260.
    std::memcpy(to.name, from.name, ::strnlen(from.name, PathMacroTable::kTextChars - 1) + 1);
    std::memcpy(to.value, from.value, ::strnlen(from.value, PathMacroTable::kTextChars - 1) + 1);
}

}  // namespace

// Emptying all the slots, not just resetting the count, keeps the rule that slots past the count
// hold empty pairs.
void PathMacroTable::Clear() {
    m_count = 0;
    for (Entry& entry : m_entries) Empty(entry);
}

void PathMacroTable::CopyWhole(const PathMacroTable& other) {
    // memcpy must not be given overlapping ranges, so copying a table onto itself stops here.
    if (this == &other) return;
    std::memcpy(m_entries, other.m_entries, sizeof m_entries);
    m_count = other.m_count;
}

// Assigning a table of 2 pairs over one of 5 copies slots 0 and 1 and empties slots 2 to 31. The
// old m_count must not be read here: the copy constructor calls this operator before that field
// has a value.
PathMacroTable& PathMacroTable::operator=(const PathMacroTable& other) {
    if (this == &other) return *this;
    for (std::uint32_t i = 0; i < other.m_count; ++i) CopyPair(m_entries[i], other.m_entries[i]);
    for (std::uint32_t i = other.m_count; i < static_cast<std::uint32_t>(kCapacity); ++i) Empty(m_entries[i]);
    m_count = other.m_count;
    return *this;
}

bool PathMacroTable::Set(const char* name, const char* value) {
    if (!name) name = "";
    if (!value) value = "";
    // Both lengths are checked before anything is written, so a refusal changes nothing and the
    // strcpy below fits its array.
    if (std::strlen(name) >= kTextChars || std::strlen(value) >= kTextChars) return false;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (std::strcmp(m_entries[i].name, name) == 0) {
            // The name stays as it was, so the order is kept and no pair has to move.
            std::strcpy(m_entries[i].value, value);
            return true;
        }
    }
    // Checked only after the search for an existing name, so a full table still accepts new values
    // for the names it holds.
    if (m_count >= kCapacity) return false;
    // A new name goes in at its place in the order (the names are unique and sorted): the pairs after it
    // move up one slot.
    const Entry pair(name, value);
    std::uint32_t at = m_count;
    // Adding "B" to "A", "C", "D" starts at slot 3, moves "D" to 3 and "C" to 2, then stops at "A"
    // with at = 1. pair is a separate copy, so the moves cannot disturb it even if name or value
    // pointed into the table.
    while (at > 0 && qv_PathMacro_NameLess(pair, m_entries[at - 1])) {
        CopyPair(m_entries[at], m_entries[at - 1]);
        --at;
    }
    CopyPair(m_entries[at], pair);
    ++m_count;
    return true;
}

// Only the held pairs are sorted; including the empty slots would bring their empty names to the
// front.
void PathMacroTable::Sort() { std::stable_sort(m_entries, m_entries + m_count, qv_PathMacro_NameLess); }

const char* PathMacroTable::Get(const char* name) const {
    if (!name) return nullptr;
    const Entry key(name, nullptr);
    const Entry* end = m_entries + m_count;
    // The search gives the first pair whose name is not less than the key. Looking for "B" among
    // "A" and "C" lands on "C", hence the equality test below. The pointer returned leads into the
    // table, so a later change to the table can alter its text.
    const Entry* at = std::lower_bound(m_entries, end, key, qv_PathMacro_NameLess);
    return at != end && qv_PathMacro_NameEquals(*at, key) ? at->value : nullptr;
}

int qv_Path_ReplaceFirst(char* out, const char* text, const char* token, const char* replacement) {
    // An empty token must be refused, since strstr finds it at the start of every text and the
    // replacement would be put in front.
    if (!text || !token || !*token) return 0;
    const char* at = std::strstr(text, token);
    if (!at) return 0;
    if (!replacement) replacement = "";
    const std::size_t before = static_cast<std::size_t>(at - text);
    const std::size_t tokenLength = std::strlen(token);
    const std::size_t middle = std::strlen(replacement);
    const std::size_t after = std::strlen(at + tokenLength);
    // With 250 characters of text and a token of 8, 242 remain: a replacement of 17 makes 259 and
    // fits, while one of 18 makes 260 and is refused.
    if (before + middle + after >= PathMacroTable::kTextChars) return -1;
    // Built in a scratch copy, so that out may be text itself.
    char result[PathMacroTable::kTextChars];
    std::memcpy(result, text, before);
    std::memcpy(result + before, replacement, middle);
    std::memcpy(result + before + middle, at + tokenLength, after + 1);
    std::memcpy(out, result, before + middle + after + 1);
    return 1;
}

// Pairs run in name order, each on the result of those before. If "[A]" stands for "[B]\x" and
// "[B]" for "cars", "[A]" ends as "cars\x"; a value of "[B]" that holds "[A]" keeps it, as that
// pair has had its turn.
const char* qv_Path_ApplyMacroTable(char* buffer, const char* text, const PathMacroTable& table) {
    const char* current = text;
    for (std::uint32_t i = 0; i < table.GetCount(); ++i) {
        const PathMacroTable::Entry& entry = table.GetEntry(i);
        const int replaced = qv_Path_ReplaceFirst(buffer, current, entry.name, entry.value);
        // buffer may already hold the replacements of earlier pairs, so only the returned pointer
        // tells whether there is a result.
        if (replaced < 0) return nullptr;
        if (replaced > 0) current = buffer;
    }
    return current;
}

}  // namespace QV

// strcmp compares as unsigned char, which is the order the table is kept in.
bool qv_PathMacro_NameLess(const qvPathMacro& a, const qvPathMacro& b) { return std::strcmp(a.name, b.name) < 0; }

// Compares the same bytes as qv_PathMacro_NameLess; Get needs the two to agree.
bool qv_PathMacro_NameEquals(const qvPathMacro& a, const qvPathMacro& b) { return std::strcmp(a.name, b.name) == 0; }

void qv_PathMacroTable_Sort(qvPathMacroTable* table) {
    if (table) table->Sort();
}

void qv_PathMacroTable_Copy(qvPathMacroTable* destination, const qvPathMacroTable& source) {
    if (destination) destination->CopyWhole(source);
}

void qv_PathMacroTable_Clear(qvPathMacroTable* table) {
    if (table) table->Clear();
}

const char* qv_PathMacroTable_Find(const qvPathMacroTable& table, const char* name) { return table.Get(name); }

// The array reference fixes the size of out at compile time, so a smaller buffer does not compile.
void qv_CopyPathString(char (&out)[QV::PathMacroTable::kTextChars], const char* path) {
    const std::size_t n = path ? ::strnlen(path, QV::PathMacroTable::kTextChars - 1) : 0;
    // A null path gives n = 0, and the test keeps the null pointer away from memcpy.
    if (n) std::memcpy(out, path, n);
    out[n] = '\0';
}
