// Content sections: the hash, the sorted table and its entries.
#include "engine/content/context/qv_SectionList.h"

#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/context/qv_ContentContextState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Takes a sequence number even though the slot is still unused. Relaxed order is enough, as only
// the distinct, growing numbers matter and no other data is published through the counter.
void InitialiseSlot(QV::SectionList::Entry& entry) {
    entry.path[0] = '\0';
    entry.name[0] = '\0';
    entry.order = 1;
    entry.sequence = qv_Content_ContextState().sectionSequence.fetch_add(1, std::memory_order_relaxed);
}

void InitialiseSection(QV::SectionList::Section& section) {
    section.hash = 0;
    section.name[0] = '\0';
    section.count = 0;
    for (QV::SectionList::Entry& entry : section.entries) InitialiseSlot(entry);
}

// A null text fits because it is stored as an empty one.
bool Fits(const char* text) { return !text || std::strlen(text) < QV::SectionList::kTextChars; }

}  // namespace

// "scripts", "SCRIPTS" and "[SCRIPTS]\a.xml" give the same hash; for the last, end points at
// "\a.xml".
std::uint32_t qv_HashSectionName(const char* text, const char** end) {
    std::uint32_t hash = qvHash_FNV32Basis;
    if (!text) {
        if (end) *end = nullptr;
        return hash;
    }
    const char* c = text;
    for (; *c && *c != ']'; ++c) {
        if (*c == '[') continue;
        char ch = *c;
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        // The signed step makes byte 0x80 enter the hash as 0xFFFFFF80, on platforms with signed
        // and unsigned char alike. Without it, names with bytes above 0x7F would hash differently.
        hash = (hash ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(ch)))) * qvHash_FNV32Prime;
    }
    // Without a "]" the loop ends at the terminator, so the rest is an empty text, not null.
    if (end) *end = *c == ']' ? c + 1 : c;
    return hash;
}

namespace QV {

// Initialising 64 sections of 32 slots draws 2048 numbers from the shared sequence counter.
SectionList::SectionList() : m_count(0) {
    for (Section& section : m_sections) InitialiseSection(section);
}

// Gives the first index whose hash is not below the one sought. For hashes 10, 20, 30, seeking 20
// gives 1 and seeking 40 gives 3, which equals m_count and is no valid section.
int SectionList::LowerBound(std::uint32_t hash) const {
    int lo = 0;
    int hi = m_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (m_sections[mid].hash < hash) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

SectionList::Section* SectionList::FindSectionByHash(std::uint32_t hash) {
    const int at = LowerBound(hash);
    // The range test must come first: with all 64 sections in use, at can be 64, one past the
    // array.
    return at < m_count && m_sections[at].hash == hash ? &m_sections[at] : nullptr;
}

const SectionList::Section* SectionList::FindSectionByHash(std::uint32_t hash) const {
    // Dropping const is sound here because the other overload only reads.
    return const_cast<SectionList*>(this)->FindSectionByHash(hash);
}

// A section is identified by its hash alone; the stored name is not compared. Spellings that
// differ only in letter case or the enclosing brackets therefore reach the same section.
SectionList::Section* SectionList::FindSection(const char* name) { return FindSectionByHash(qv_HashSectionName(name)); }

const SectionList::Section* SectionList::FindSection(const char* name) const {
    return FindSectionByHash(qv_HashSectionName(name));
}

const SectionList::Section* SectionList::FindByToken(const char* path, const char** rest) const {
    if (!path || path[0] != '[') return nullptr;
    const char* after = nullptr;
    const std::uint32_t hash = qv_HashSectionName(path, &after);
    // rest is filled in even when no such section exists, but stays untouched when the path does
    // not begin with "[".
    if (rest) *rest = after;
    return FindSectionByHash(hash);
}

SectionList::Section* SectionList::GetOrAddSection(const char* name) {
    // An existing section is returned before the capacity check, so a full list still serves the
    // names it has.
    if (Section* found = FindSection(name)) return found;
    if (!name || !Fits(name)) return nullptr;
    if (m_count >= kMaxSections) {
        qv_Log("Content sections: no room for section \"%s\" (%d sections in use)", name, kMaxSections);
        return nullptr;
    }
    Section& slot = m_sections[m_count++];
    InitialiseSection(slot);
    std::strcpy(slot.name, name);
    slot.hash = qv_HashSectionName(name);
    SortSections();
    // Sorting may have moved the new section away from slot, so it is looked up again. Section
    // pointers obtained before this call may likewise refer to a different section now.
    return FindSection(name);
}

void SectionList::SortSections() {
    // Whole sections are moved, entries included, at about 17 KB each. This happens when a section
    // is added, not during a search.
    std::stable_sort(m_sections, m_sections + m_count, [](const Section& a, const Section& b) { return a.hash < b.hash; });
}

bool SectionList::AddEntry(const char* section, const char* path, const char* name, std::uint32_t order) {
    // The texts are checked before a section is made, so a refused text leaves no new empty
    // section behind.
    if (!Fits(path) || !Fits(name)) return false;
    Section* target = FindSection(section);
    if (target && target->count >= static_cast<std::uint32_t>(kMaxEntries)) {
        qv_Log("Content sections: section \"%s\" holds %d entries already; \"%s\" refused", target->name, kMaxEntries,
               name ? name : "");
        return false;
    }
    if (!target) target = GetOrAddSection(section);
    if (!target) return false;
    Entry& entry = target->entries[target->count++];
    std::strcpy(entry.path, path ? path : "");
    std::strcpy(entry.name, name ? name : "");
    entry.order = order;
    // This fresh number replaces the one from the slot's initialisation and places the entry after
    // those of equal order already present.
    entry.sequence = qv_Content_ContextState().sectionSequence.fetch_add(1, std::memory_order_relaxed);
    // Entries with (order, sequence) of (5, 10), (1, 11) and (5, 12) end as (1, 11), (5, 10), (5,
    // 12). The distinct sequence numbers settle ties, so a stable sort is not needed. After the
    // sort, entry may refer to another entry.
    std::sort(target->entries, target->entries + target->count, [](const Entry& a, const Entry& b) {
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
    });
    return true;
}

void SectionList::RemoveEntry(const char* section, const char* name) {
    Section* target = FindSection(section);
    if (!target || !name) return;
    for (std::uint32_t i = 0; i < target->count; ++i) {
        if (std::strcmp(target->entries[i].name, name) == 0) {
            // Moving the later entries down one slot keeps their order, so no sort is needed.
            for (std::uint32_t k = i + 1; k < target->count; ++k) target->entries[k - 1] = target->entries[k];
            --target->count;
            // After the move the last slot still holds a duplicate of its neighbour, which is
            // cleared here.
            InitialiseSlot(target->entries[target->count]);
            return;
        }
    }
}

void SectionList::RemoveSection(const char* name) {
    Section* target = FindSection(name);
    if (!target) return;
    const int at = static_cast<int>(target - m_sections);
    // The sections after the gap are copied down in turn, which keeps the hash order that
    // LowerBound needs. Pointers to the removed section or a later one no longer refer to the same
    // section.
    for (int k = at + 1; k < m_count; ++k) m_sections[k - 1] = m_sections[k];
    --m_count;
    InitialiseSection(m_sections[m_count]);
}

bool SectionList::SetSingleEntry(const char* section, const char* path, const char* name, std::uint32_t order) {
    // Tested before the removal, so a path or name that is too long leaves the existing section as
    // it was.
    if (!Fits(path) || !Fits(name)) return false;
    RemoveSection(section);
    return AddEntry(section, path, name, order);
}

void SectionList::ExpandEntries(const PathMacroTable* sourceTable, const ContentContext* context) {
    char buffer[kTextChars];
    for (int s = 0; s < m_count; ++s) {
        Section& section = m_sections[s];
        for (std::uint32_t e = 0; e < section.count; ++e) {
            Entry& entry = section.entries[e];
            const char* expanded = qv_Path_ExpandMacros(sourceTable, buffer, entry.path, context);
            // Three results are possible: null leaves the path alone, entry.path itself means
            // nothing was replaced, and buffer holds a new text to copy back. Skipping the second
            // case avoids a strcpy onto itself. Sorting does not use the path, so the order of
            // entries still holds.
            if (expanded && expanded != entry.path) std::strcpy(entry.path, expanded);
        }
    }
}

}  // namespace QV
