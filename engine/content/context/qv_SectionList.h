// QV::SectionList: content sections, named ordered lists of folders in which one kind of content is
// looked for.
//
// A content path [NAME]rest is resolved by trying each folder of section NAME in order, each followed by
// rest; the first folder where the file exists wins. Sections are named after the folder keys ("#MODEL",
// "#MATERIAL", "#TEXTURE", "#DATA", "#LUMP", "#LUASCRIPT", "#TDXCACHE", "#TEXWORKING") and after the
// bracketed folder names of data paths ("[SCRIPTS]", "[VEHICLES]", ...).
//
// Layout: at most 64 sections, kept sorted by the hash of their name (qv_HashSectionName), found by a
// halving search; at most 32 entries per section, kept sorted by (order, sequence): lower orders are
// searched first and, among equal orders, the entry added first. Sequence stamps come from one
// process-wide counter that only grows: every entry made, and every entry slot initialised, takes the
// next number. Texts are at most 259 characters.
//
// Threads: no lock of its own; the content lock guards every change (exclusive) and search (shared).
#pragma once

#include <cstddef>
#include <cstdint>

// FNV-1a (start 0x811C9DC5) over the name up to its end or its first "]", "[" skipped, a-z folded to
// A-Z, bytes sign-extended. When end is given it receives the position after the "]" (or the end of the
// text). A null text hashes to the start value.
std::uint32_t qv_HashSectionName(const char* text, const char** end = nullptr);

namespace QV {

class ContentContext;
class PathMacroTable;

class SectionList {
public:
    static constexpr int kMaxSections = 64;
    static constexpr int kMaxEntries = 32;
    static constexpr std::size_t kTextChars = 260;

    struct Entry {
        char path[kTextChars];  // a folder, possibly holding macros; empty is the content root
        char name[kTextChars];  // "Default", "CommonMaterial", ...: used to replace or remove it
        std::uint32_t order;
        std::uint32_t sequence;
    };
    struct Section {
        std::uint32_t hash;
        char name[kTextChars];
        Entry entries[kMaxEntries];
        std::uint32_t count;
    };

    SectionList();
    SectionList(const SectionList&) = default;
    SectionList& operator=(const SectionList&) = default;

    Section* FindSection(const char* name);
    const Section* FindSection(const char* name) const;
    Section* FindSectionByHash(std::uint32_t hash);
    const Section* FindSectionByHash(std::uint32_t hash) const;
    // The section of a path that begins with "[": null otherwise; rest receives the text after "]".
    const Section* FindByToken(const char* path, const char** rest) const;
    // Finds or makes the section; null when the name is too long or all 64 sections are in use.
    Section* GetOrAddSection(const char* name);
    // Appends an entry (null texts empty) and re-sorts the section. False when refused: the section
    // cannot be made, it holds 32 entries already, or a text is too long; nothing changes then.
    bool AddEntry(const char* section, const char* path, const char* name, std::uint32_t order);
    // Removes the first entry of that name (byte comparison); nothing when none.
    void RemoveEntry(const char* section, const char* name);
    // Removes the section; later sections move down.
    void RemoveSection(const char* name);
    // RemoveSection, then AddEntry: the section then holds this one entry.
    bool SetSingleEntry(const char* section, const char* path, const char* name, std::uint32_t order);
    void SortSections();
    // Expands the macros of every entry's path in place (request context, default and source tables);
    // used on a private copy by look-ups that cannot use the content index. A path whose expansion would
    // not fit is left as it was.
    void ExpandEntries(const PathMacroTable* sourceTable, const ContentContext* context);

    int GetSectionCount() const { return m_count; }
    const Section& GetSection(int index) const { return m_sections[index]; }

private:
    int LowerBound(std::uint32_t hash) const;

    Section m_sections[kMaxSections];
    int m_count;
};

}  // namespace QV
