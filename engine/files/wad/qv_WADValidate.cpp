// The WAD archive validation walk.
#include "engine/files/wad/qv_WADValidate.h"

#include "engine/files/wad/qv_WADFile.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstring>
#include <vector>

namespace {

std::string Described(const char* rule, const char* name) {
    return std::string(rule) + " (\"" + (name ? name : "") + "\")";
}

// True when name starts inside the names block and its terminating zero lies there too.
bool NameInBlock(const qvWADArchive* archive, const char* name) {
    if (!name || !archive->names || name < archive->names) return false;
    const std::size_t offset = static_cast<std::size_t>(name - archive->names);
    // The offset test comes first, since it keeps the remaining length from wrapping. With
    // names_size 10 and offset 7, only bytes 7 to 9 are searched for the zero.
    return offset < archive->names_size && std::memchr(name, 0, archive->names_size - offset) != nullptr;
}

// The fault of one entry node met in the walk, or empty.
std::string EntryFault(const qvWADArchive* archive, const qvWADEntry* entry, std::vector<bool>& seen) {
    // Must precede the subtraction below, which gives a usable index into seen only for a node of
    // this array.
    if (entry < archive->entries || entry >= archive->entries + archive->entry_count)
        return "an entry link leads outside the archive's entries";
    const std::size_t at = static_cast<std::size_t>(entry - archive->entries);
    // The mark also ends a looping sibling list, as its first repeated node is reported here.
    if (seen[at]) return "an entry is reached twice";
    seen[at] = true;
    if (!NameInBlock(archive, entry->name)) return "an entry's name lies outside the names block";
    if ((archive->version >> 8) >= 2) {
        // The low 24 bits are the first slot in the offset table, the high 8 the number of copies:
        // 0x02000005 means slots 5 and 6, so offset_count must be at least 7.
        const std::uint32_t index = entry->location & 0xFFFFFF;
        const std::uint32_t copies = entry->location >> 24;
        // Comparing with what is left after index avoids a sum that could overflow, and the first
        // test keeps the subtraction from wrapping.
        if (index >= archive->offset_count || copies > archive->offset_count - index)
            return Described("an entry's copies lie beyond the offset table", entry->name);
    }
    return {};
}

}  // namespace

// Walks from the root with an explicit stack, so deep nesting costs no call stack, and stops at
// the first fault. Some of the texts state the rule that was broken rather than the fault.
std::string qv_WAD_FindArchiveFault(const qvWADArchive* archive) {
    if (!archive || archive->writer) return {};
    if ((archive->folder_count == 0) != (archive->root == nullptr)) return "the archive has a root exactly when it counts folders";
    if (!archive->root) return archive->entry_count == 0 ? std::string() : "the archive counts entries but has no root";
    if (archive->root != archive->folders) return "the root is the first folder node";
    std::vector<bool> folders_seen(archive->folder_count, false);
    std::vector<bool> entries_seen(archive->entry_count, false);
    std::uint32_t folders = 0;
    std::uint32_t entries = 0;
    std::vector<const qvWADDir*> pending{archive->root};
    while (!pending.empty()) {
        const qvWADDir* folder = pending.back();
        pending.pop_back();
        if (folder < archive->folders || folder >= archive->folders + archive->folder_count)
            return "a folder link leads outside the archive's folders";
        const std::size_t at = static_cast<std::size_t>(folder - archive->folders);
        if (folders_seen[at]) return "a folder is reached twice";
        folders_seen[at] = true;
        ++folders;
        if (!NameInBlock(archive, folder->name)) return "a folder's name lies outside the names block";
        for (const qvWADEntry* entry = folder->first_entry; entry; entry = entry->next) {
            std::string fault = EntryFault(archive, entry, entries_seen);
            if (!fault.empty()) return fault;
            ++entries;
        }
        // With folder_count 3, the root on its own (folders 1, pending empty) may push two
        // subfolders; a third meets 2 + 1 >= 3 and is refused.
        for (const qvWADDir* sub = folder->first_subfolder; sub; sub = sub->next) {
            // A sibling list that loops would grow the walk for ever.
            if (pending.size() + folders >= archive->folder_count) return "the folder lists hold more folders than the archive counts";
            pending.push_back(sub);
        }
    }
    // Repeated nodes have already ended the walk, so a difference here can only mean nodes that no
    // list reaches.
    if (folders != archive->folder_count) return "the walk meets fewer folders than the archive counts";
    if (entries != archive->entry_count) return "the walk meets fewer entries than the archive counts";
    // A null flat index is no fault; in one that exists, only null slots are looked for.
    if (archive->flat) {
        for (std::uint32_t i = 0; i < archive->entry_count; ++i) {
            if (!archive->flat[i]) return "the flat index misses an entry";
        }
    }
    return {};
}

void qv_WAD_ValidateArchive(const qvWADArchive* archive) {
#if QV_ASSERTS_ENABLED
    const std::string fault = qv_WAD_FindArchiveFault(archive);
    QV_ASSERT_TEXT(fault.empty(), fault.c_str());
#else
    static_cast<void>(archive);
#endif
}
