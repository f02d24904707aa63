/*
 * Opens WAD archives from disk or from memory, links their tables into a tree of folders and
 * entries, and reads entry data. Both ways of opening lead through ReadLayout, which checks where
 * each table lies, to TakeTables, which links the tree over the bytes in place. Entry handles then
 * point back to their archive and, for compressed data, take turns on one inflate stream with
 * static buffers. That stream, the file callbacks, the current archive and the public key are
 * module state shared by all archives. Signature checks and a separate loader for versions 0x0100
 * and 0x0101 stand beside this path.
 */
#include "engine/files/wad/qv_WADFile.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADState.h"
#include "engine/files/crypto/qv_BigNumber.h"
#include "engine/files/crypto/qv_SHA256File.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/files/wad/qv_WADValidate.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;

// A folder's record holds its name offset, its entry count and its subfolder count; an entry's
// holds its name offset, its stored size and its location word. The readers here take the words at
// 0, 4 and 8 and leave the one at 12 alone.
constexpr std::uint32_t kRecordBytes = 16;
// A stamp is its entry's location word, used as a key, and then two 16-bit values.
constexpr std::uint32_t kStampBytes = 8;
// zlib's allocations for the shared stream and whole-entry reads: the two static buffers, by size.
voidpf StaticAlloc(voidpf opaque, uInt items, uInt size) {
    auto* zlib = static_cast<qvWADStaticZlib*>(opaque);
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    // The smaller buffer is offered first, and a request that finds it taken falls through to the
    // window. inflateInit2 asks for the decoder's state and inflate may ask for a window later, so
    // the pair serves one stream at a time; a further request gets Z_NULL, which zlib reports as
    // Z_MEM_ERROR.
    if (bytes <= kQvWADStateBytes && !zlib->stateUsed) {
        zlib->stateUsed = true;
        return zlib->state;
    }
    if (bytes <= kQvWADWindowBytes && !zlib->windowUsed) {
        zlib->windowUsed = true;
        return zlib->window;
    }
    return Z_NULL;
}

// Only the marks are cleared, since the buffers themselves are static. Without this a finished
// stream would keep them and the next inflateInit2 would fail.
void StaticFree(voidpf opaque, voidpf block) {
    auto* zlib = static_cast<qvWADStaticZlib*>(opaque);
    if (block == zlib->state) zlib->stateUsed = false;
    if (block == zlib->window) zlib->windowUsed = false;
}

// Returns the callbacks that entry reads go through, fetching the file layer's own on first use
// unless qv_WAD_OpenEntry has installed others. Its callers hold m.lock, which also guards that
// first fetch.
const qvFileCallbacks& Io() {
    qvWADModule& m = qv_Files_WADState().module;
    if (!m.ioSet) {
        qv_File_GetCallbacks(&m.io);
        m.ioSet = true;
    }
    return m.io;
}

// ---- Reading the archive file ----------------------------------------------------------------------

// Reads exactly size bytes at offset of the archive file.
bool ReadAt(qvFileHandle* file, std::uint64_t offset, void* out, std::size_t size) {
    if (size == 0) return true;
    // Comparing size with what is left after offset, and not a sum with the file size, leaves
    // nothing that could wrap.
    if (offset > file->size || size > file->size - offset) return false;
    if (qv_FSeek(file, static_cast<std::int32_t>(offset), SEEK_SET) != 0) return false;
    return qv_FRead(file, out, size, false) == size;
}

// ---- The tree -------------------------------------------------------------------------------------

// Links the node records (16 bytes each, depth first from the root) into folder and entry nodes.
class TreeBuilder {
public:
    TreeBuilder(qvWADArchive* archive, const unsigned char* records) : m_archive(archive), m_records(records) {}

    // One call of Folder walks the whole tree, so afterwards m_next must equal the record count; a
    // smaller value means records that no folder claims. An archive with neither folders nor
    // entries is accepted and keeps a null root, which EnsureFlat allows for.
    bool Build() {
        const std::uint32_t total = m_archive->entry_count + m_archive->folder_count;
        if (m_archive->folder_count == 0) return total == 0 || Fail("entries without a root folder");
        m_archive->root = Folder(0);
        if (!m_archive->root) return false;
        if (m_next != total) return Fail("records left after the walk of the tree");
        // Every record was taken once, as a folder or as an entry, and neither kind ran past its count.
        QV_ASSERT_MSG(m_folders == m_archive->folder_count && m_entries == m_archive->entry_count,
                      "the tree holds every folder and entry the archive counts");
        return true;
    }

private:
    bool Fail(const char* why) {
        qv_Log("WAD \"%s\": %s", m_archive->path, why);
        return false;
    }

    // The terminator is searched for inside the block, so every name handed out can later be read
    // as a C string without a length. Null for an offset outside the block or for a name that runs
    // to the block's end unterminated.
    const char* Name(std::uint32_t offset) {
        const std::uint32_t size = m_archive->names_size;
        if (offset >= size) return nullptr;
        if (!std::memchr(m_archive->names + offset, 0, size - offset)) return nullptr;
        return m_archive->names + offset;
    }

    // The walk is bounded: every record is taken once, and a folder's path (its parents' names and its
    // own, each with a separator) must fit a path of the file layer, which also bounds the nesting depth.
    qvWADDir* Folder(std::size_t parent_path) {
        const std::uint32_t total = m_archive->entry_count + m_archive->folder_count;
        // Nested subfolders draw on the same counters, so the check made when the parent was read
        // need not hold any more for a later sibling. It is therefore repeated at each folder, and
        // the entry loop below does the same.
        if (m_next >= total || m_folders >= m_archive->folder_count) {
            Fail("the folder walk runs past the records");
            return nullptr;
        }
        const unsigned char* record = m_records + static_cast<std::size_t>(m_next++) * kRecordBytes;
        qvWADDir* folder = &m_archive->folders[m_folders++];
        folder->name = Name(ReadU32(record));
        if (!folder->name) {
            Fail("a folder name lies outside the names block");
            return nullptr;
        }
        // The separator counts even for an empty name, so each level adds at least 1 and a chain
        // of nameless folders cannot recurse without end. ROOT and DATA below it give 5 and then
        // 10.
        const std::size_t path = parent_path + std::strlen(folder->name) + 1;
        if (path >= kQvWADPathChars) {
            Fail("folders nest deeper than a path holds");
            return nullptr;
        }
        const std::uint32_t entries = ReadU32(record + 4);
        const std::uint32_t subfolders = ReadU32(record + 8);
        // The counters do not pass their totals, so the subtractions cannot wrap. With 10 folders
        // of which 4 are taken, this one included, it may announce at most 6 more.
        if (subfolders > m_archive->folder_count - m_folders || entries > m_archive->entry_count - m_entries) {
            Fail("a folder counts more nodes than the archive holds");
            return nullptr;
        }
        // Subfolders come before entries in the records, and a subfolder's whole subtree comes
        // before its next sibling. The recursion therefore leaves m_next exactly at the record the
        // next step needs, and the two loops must stay in this order.
        for (std::uint32_t i = 0; i < subfolders; ++i) {
            qvWADDir* sub = Folder(path);
            if (!sub) return nullptr;
            // Adding at the front reverses the record order: subfolders A, B, C end up listed as
            // C, B, A, and entries likewise. The flat index is numbered from these lists, so
            // adding at the back would give entries other numbers.
            sub->next = folder->first_subfolder;
            folder->first_subfolder = sub;
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            if (m_next >= total || m_entries >= m_archive->entry_count) {
                Fail("the entry walk runs past the records");
                return nullptr;
            }
            const unsigned char* rec = m_records + static_cast<std::size_t>(m_next++) * kRecordBytes;
            qvWADEntry* entry = &m_archive->entries[m_entries++];
            entry->name = Name(ReadU32(rec));
            if (!entry->name) {
                Fail("an entry name lies outside the names block");
                return nullptr;
            }
            const std::uint32_t stored = ReadU32(rec + 4);
            entry->location = ReadU32(rec + 8);
            if ((m_archive->flags & kQvWADFlagCompressed) && stored < 4) {
                Fail("a compressed-capable entry is shorter than its prefix");
                return nullptr;
            }
            // The size leaves out the 4-byte prefix, while the range check below still covers it.
            // A stored length of 104 gives size 100, and a stored length of 4 gives an entry of
            // size 0.
            entry->size = (m_archive->flags & kQvWADFlagCompressed) ? stored - 4 : stored;
            if (!LocationFits(*entry, stored)) return nullptr;
            entry->next = folder->first_entry;
            folder->first_entry = entry;
        }
        return folder;
    }

    // The entry's data lie inside the source, at every copy.
    bool LocationFits(const qvWADEntry& entry, std::uint32_t stored) {
        const std::uint64_t size = m_archive->source_size;
        auto fits = [&](std::uint32_t offset) { return offset <= size && stored <= size - offset; };
        // Before version 2 the location word is simply the offset of the data in the archive.
        if ((m_archive->version >> 8) < 2) {
            if (!fits(entry.location)) return Fail("an entry's data lie beyond the end of the archive");
            return true;
        }
        // From version 2 on, the low 24 bits are an index into the offset table and the high 8
        // bits the number of copies. 0x03000010 means three copies, whose offsets stand in slots
        // 16, 17 and 18.
        const std::uint32_t index = entry.location & 0xFFFFFF;
        const std::uint32_t copies = entry.location >> 24;
        if (index >= m_archive->offset_count || copies > m_archive->offset_count - index)
            return Fail("an entry's copies lie beyond the offset table");
        // An entry with a copy count of 0 still has its first slot checked, because
        // qv_WAD_EntryDataOffset falls back to that slot.
        for (std::uint32_t c = 0; c < std::max<std::uint32_t>(copies, 1); ++c)
            if (!fits(ReadU32(m_archive->offsets + 4u * (index + c))))
                return Fail("an entry's data lie beyond the end of the archive");
        return true;
    }

    qvWADArchive* m_archive;
    const unsigned char* m_records;
    // The next record to take. Folders and entries both draw on it, so it equals the sum of the
    // two counters below throughout the walk.
    std::uint32_t m_next = 0;
    std::uint32_t m_folders = 0;
    std::uint32_t m_entries = 0;
};

// The block is zeroed because FreeArchive works from its pointers and may run before they are set.
// A path too long for the field is cut, and a null one becomes empty, which ArchiveFile and
// qv_WAD_MakeCurrent take as having nothing to open.
qvWADArchive* NewArchive(const char* path) {
    auto* archive = static_cast<qvWADArchive*>(qv_Mem_Alloc(sizeof(qvWADArchive), QV_MEM_ZERO));
    if (!archive) return nullptr;
    std::snprintf(archive->path, sizeof archive->path, "%s", path ? path : "");
    return archive;
}

// Allocates the nodes and links the tree from the records; false (logged) when they do not form one.
bool LinkTree(qvWADArchive* archive, const unsigned char* records) {
    const std::size_t folders = archive->folder_count;
    const std::size_t entries = archive->entry_count;
    // The nodes must start zeroed: a null list head is an empty list, and the first node added to
    // a list takes that null as its next pointer. At least one node is asked for even when the
    // count is 0. When one allocation fails, the other stays with the archive until FreeArchive.
    archive->folders = static_cast<qvWADDir*>(qv_Mem_Alloc(std::max<std::size_t>(folders, 1) * sizeof(qvWADDir), QV_MEM_ZERO));
    archive->entries = static_cast<qvWADEntry*>(qv_Mem_Alloc(std::max<std::size_t>(entries, 1) * sizeof(qvWADEntry), QV_MEM_ZERO));
    if (!archive->folders || !archive->entries) {
        qv_Log("WAD \"%s\": out of memory for %zu nodes", archive->path, folders + entries);
        return false;
    }
    return TreeBuilder(archive, records).Build();
}

// Also ends an archive whose opening failed halfway. The names, stamps and offsets of an opened
// archive are not freed by themselves because they point into owned_tables or into a caller's
// block, and the block is left to whoever supplied it.
void FreeArchive(qvWADArchive* archive) {
    if (!archive) return;
    qv_Mem_Free(archive->folders);
    qv_Mem_Free(archive->entries);
    qv_Mem_Free(archive->flat);
    qv_Mem_Free(archive->extra);
    qv_Mem_Free(archive->owned_tables);
    if (archive->writer) qv_WAD_FreeWriter(archive);
    if (archive->file) qv_FClose(archive->file);
    qv_Mem_Free(archive);
}

// ---- The tables ------------------------------------------------------------------------------------

// Where an archive's tables lie, as its first bytes say (offsets from the start). Layouts:
//   0x0100  u16 magic, u16 version, u32 names size, u32 entries, u32 folders, names, records
//   0x0101  u16 magic, u16 version, u32 flags, u32 unused, u32 names size, u32 entries, u32 folders,
//           names, records
//   0x0200, 0x0201  u16 magic, u16 version, u32 flags, u32 names size, names, [u32 stamp count, stamps
//           when flag 0x200], u32 entries, u32 folders, u32 offset count, offsets, records
//   0x0202  as 0x0200 with u32 extra size and the extra header after the flags
struct TableLayout {
    std::uint16_t version = 0;
    std::uint32_t flags = 0;
    std::uint64_t extraAt = 0;
    std::uint32_t extraSize = 0;
    std::uint64_t namesAt = 0;
    std::uint32_t namesSize = 0;
    std::uint64_t stampsAt = 0;
    std::uint32_t stampCount = 0;
    std::uint64_t offsetsAt = 0;
    std::uint32_t offsetCount = 0;
    // Stays 0 until every size and count before the records is known. ReadDiskTables tells by it
    // whether End() means anything yet.
    std::uint64_t recordsAt = 0;
    std::uint32_t entries = 0;
    std::uint32_t folders = 0;

    // Widened before the addition, so two counts near 2^32 give their true sum and fail the range
    // check, where a wrapped sum might look small enough to pass.
    std::uint64_t Nodes() const { return std::uint64_t{entries} + folders; }
    // Where the tables end: everything an archive's reader keeps in memory lies before it.
    std::uint64_t End() const { return recordsAt + Nodes() * kRecordBytes; }
};

// Only ReadDiskTables can meet kMore, because it starts with a part of the file. The callers that
// pass held equal to total get kDone or kBad, and with kBad a reason.
enum class LayoutRead { kDone, kMore, kBad };

// Reads the layout from the first `held` bytes of an archive of `total` bytes (where is "file" or
// "block" in the reasons). kMore when a field lies past the bytes held but inside the archive; kBad,
// with the reason, when a field or a table does not fit the archive or the version has no layout.
LayoutRead ReadLayout(const unsigned char* front, std::size_t held, std::uint64_t total, TableLayout& layout,
                      std::string& why, const char* where) {
    QV::ByteCursor in(front, held);
    // The field of four (two) bytes at the offset: false when the archive ends first (why set).
    LayoutRead result = LayoutRead::kDone;
    // The test against total comes before the one against held, so kMore is answered only when
    // reading on can help. With 4,096 bytes held of 10,000, a 4-byte field at 4,094 asks for more,
    // while one at 9,998 is bad at once.
    auto field = [&](std::uint64_t at, std::size_t bytes, std::uint32_t& value, const char* reason) {
        if (at > total || bytes > total - at) {
            why = reason;
            result = LayoutRead::kBad;
            return false;
        }
        if (at > held || bytes > held - at) {
            result = LayoutRead::kMore;
            return false;
        }
        value = bytes == 2 ? in.U16At(static_cast<std::size_t>(at)) : in.U32At(static_cast<std::size_t>(at));
        return true;
    };
    // A table of count records of size bytes at the offset fits the archive.
    auto fits = [&](std::uint64_t at, std::uint64_t count, std::uint64_t size, const char* table) {
        // Dividing the room that is left, in place of multiplying count by size, leaves nothing to
        // overflow. With 100 bytes left, 12 stamps of 8 bytes fit and 13 do not.
        if (at <= total && count <= (total - at) / size) return true;
        why = std::string(table) + " does not fit the " + where;
        result = LayoutRead::kBad;
        return false;
    };
    std::uint32_t version = 0;
    if (!field(2, 2, version, "cannot read the version")) return result;
    layout.version = static_cast<std::uint16_t>(version);
    if (version == 0x0100 || version == 0x0101) {
        // Version 0x0101 puts the flags and an unused word before the names size, which moves it
        // from 4 to 12, so the names start at 16 or at 24. For 0x0100 the flags stay 0, and its
        // entries are therefore read as having no prefix.
        const std::uint64_t base = version == 0x0100 ? 4 : 12;
        if (version == 0x0101 && !field(4, 4, layout.flags, "header cut short")) return result;
        if (!field(base, 4, layout.namesSize, "header cut short") || !field(base + 4, 4, layout.entries, "header cut short") ||
            !field(base + 8, 4, layout.folders, "header cut short"))
            return result;
        layout.namesAt = base + 12;
        if (!fits(layout.namesAt, layout.namesSize, 1, "the names block")) return result;
        layout.recordsAt = layout.namesAt + layout.namesSize;
    } else if (version >= 0x0200 && version <= kQvWADVersionLatest) {
        std::uint64_t at = 8;
        if (!field(4, 4, layout.flags, "header cut short")) return result;
        // With an extra header of 20 bytes the names size is read at 32 and the names start at 36.
        // In 0x0200 and 0x0201 these two places are 8 and 12.
        if (version == 0x0202) {
            const std::string extra_why = std::string("the extra header does not fit the ") + where;
            if (!field(8, 4, layout.extraSize, extra_why.c_str())) return result;
            layout.extraAt = 12;
            if (!fits(layout.extraAt, layout.extraSize, 1, "the extra header")) return result;
            at = layout.extraAt + layout.extraSize;
        }
        const std::string names_why = std::string("the names block does not fit the ") + where;
        if (!field(at, 4, layout.namesSize, names_why.c_str())) return result;
        layout.namesAt = at + 4;
        if (!fits(layout.namesAt, layout.namesSize, 1, "the names block")) return result;
        at = layout.namesAt + layout.namesSize;
        // Without the flag the entry count follows the names directly. Reading a stamp count there
        // all the same would shift the place of every table after it.
        if (layout.flags & kQvWADFlagStamps) {
            const std::string stamps_why = std::string("the stamp table does not fit the ") + where;
            if (!field(at, 4, layout.stampCount, stamps_why.c_str())) return result;
            layout.stampsAt = at + 4;
            if (!fits(layout.stampsAt, layout.stampCount, kStampBytes, "the stamp table")) return result;
            at = layout.stampsAt + std::uint64_t{layout.stampCount} * kStampBytes;
        }
        const std::string offsets_why = std::string("the offset table does not fit the ") + where;
        if (!field(at, 4, layout.entries, offsets_why.c_str()) || !field(at + 4, 4, layout.folders, offsets_why.c_str()) ||
            !field(at + 8, 4, layout.offsetCount, offsets_why.c_str()))
            return result;
        layout.offsetsAt = at + 12;
        if (!fits(layout.offsetsAt, layout.offsetCount, 4, "the offset table")) return result;
        layout.recordsAt = layout.offsetsAt + std::uint64_t{layout.offsetCount} * 4;
    } else {
        // Versions between 0x0101 and 0x0200 pass the header check but have no layout.
        why = "a version without a known layout";
        return LayoutRead::kBad;
    }
    // Only the low 24 bits are taken from the file. The builder flag 0x4000000 lies above them and
    // describes an archive made for writing, so a file's header must not be able to set it.
    layout.flags &= 0xFFFFFF;
    if (!fits(layout.recordsAt, layout.Nodes(), kRecordBytes, "the node record table")) return result;
    // The check above has shown that End() lies inside the archive, so kMore here means just that
    // the last of the tables is still to be read.
    return layout.End() <= held ? LayoutRead::kDone : LayoutRead::kMore;
}

// Points the archive's tables into the front bytes (which hold the layout's End() bytes) and links the
// tree; false (logged) when the records do not form one.
bool TakeTables(qvWADArchive* archive, const TableLayout& layout, const unsigned char* front) {
    // The tables are used where they lie, so front must live as long as the archive. It is either
    // the archive's owned_tables or the block given to qv_WAD_OpenFromMemory.
    archive->version = layout.version;
    archive->names = reinterpret_cast<const char*>(front + layout.namesAt);
    archive->names_size = layout.namesSize;
    archive->stamps = layout.stampCount ? front + layout.stampsAt : nullptr;
    archive->stamp_count = layout.stampCount;
    archive->offsets = layout.offsetCount ? front + layout.offsetsAt : nullptr;
    archive->offset_count = layout.offsetCount;
    archive->entry_count = layout.entries;
    archive->folder_count = layout.folders;
    // Linking depends on what is set before it: the version and offsets above, and the flags and
    // source_size, which the caller must have filled in. With the flags missing, entry sizes would
    // wrongly include the prefix.
    if (!LinkTree(archive, front + layout.recordsAt)) return false;
    // Every check above refused what would break the tree: checking builds walk what was linked.
    qv_WAD_ValidateArchive(archive);
    return true;
}

// How much of a disk archive's front is read first; more is read, doubling, until the tables are held.
constexpr std::size_t kFirstFrontBytes = 4096;

// Reads the tables of a disk archive whose header check passed: its front is read (in growing pieces,
// never past the file, sized by what the fields say only once they are checked against the file) and
// kept as the archive's own block, which the names, stamps and offsets point into.
bool ReadDiskTables(qvWADArchive* archive) {
    auto fail = [&](const std::string& why) {
        qv_Log("WAD \"%s\": %s", archive->path, why.c_str());
        return false;
    };
    const std::uint64_t total = archive->source_size;
    std::size_t held = 0;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(total, kFirstFrontBytes));
    TableLayout layout;
    // Each round reads only the bytes not yet held and then interprets the front from its start
    // again. For tables that end at 6,600 the first round holds 4,096 bytes; if these reach past
    // the counts, the second reads the other 2,504 and the loop is done.
    for (;;) {
        if (want > held) {
            auto* grown = static_cast<unsigned char*>(qv_Mem_Realloc(archive->owned_tables, std::max<std::size_t>(want, 1), 0));
            if (!grown) return fail("out of memory for the tables");
            // Growing may move the block, so the new address is stored at once for FreeArchive to
            // find, and no pointer into the tables is taken before the loop has ended.
            archive->owned_tables = grown;
            if (!ReadAt(archive->file, held, grown + held, want - held)) return fail("cannot read the tables");
            held = want;
        }
        layout = TableLayout{};
        std::string why;
        const LayoutRead read = ReadLayout(archive->owned_tables, held, total, layout, why, "file");
        if (read == LayoutRead::kBad) return fail(why);
        if (read == LayoutRead::kDone) break;
        // More is needed, and the fields read so far fit the file: at least the tables' end when it is
        // known, else twice as much.
        const std::uint64_t needed = layout.recordsAt ? layout.End() : std::uint64_t{held} * 2;
        want = static_cast<std::size_t>(std::min<std::uint64_t>(total, needed));
        // A round that could not add a byte would repeat itself for ever, so it ends in a refusal.
        if (want <= held) return fail("header cut short");
    }
    archive->flags = layout.flags;
    if (layout.extraSize) {
        // The extra header gets a block of its own because FreeArchive releases extra and
        // owned_tables separately; a pointer into the middle of the tables could not be freed.
        archive->extra = static_cast<unsigned char*>(qv_Mem_Alloc(layout.extraSize, QV_MEM_COPY, archive->owned_tables + layout.extraAt));
        if (!archive->extra) return fail("cannot read the extra header");
        archive->extra_size = layout.extraSize;
    }
    return TakeTables(archive, layout, archive->owned_tables);
}

// ---- Entry data ------------------------------------------------------------------------------------

bool IsWadEntry(const qvFileHandle* handle) {
    // A handle counts as a WAD entry only while it has a source. qv_WAD_CloseEntry clears that
    // field, so a closed handle no longer passes.
    return handle && handle->in_use && handle->kind == kQvFileKind_WadEntry && handle->source;
}

// Where an entry handle's data start (kept in the handle's reserved word at open).
std::uint32_t DataOffsetOf(const qvFileHandle* handle) { return handle->reserved0; }

// The module's own opens of archive files reach the disk, never a mounted archive.
qvFileHandle* OpenSuspended(const char* path) {
    qv_WAD_Suspend();
    qvFileHandle* file = qv_FOpen(path, "rb");
    qv_WAD_Resume();
    return file;
}

// The open file of a disk archive, opened again when making another archive current closed it.
qvFileHandle* ArchiveFile(qvWADArchive* archive) {
    // Opening again on demand is what lets entry handles live through a change of the current
    // archive: they keep the archive and a position of their own, and do not rely on where the
    // archive's file stands.
    if (!archive->file && !archive->block && archive->path[0]) archive->file = OpenSuspended(archive->path);
    return archive->file;
}

// Reads size bytes at offset of the archive's source; false when they are not all there.
bool SourceRead(qvWADArchive* archive, std::uint64_t offset, void* out, std::size_t size) {
    // Callers hold m.lock, because the file's position, the callbacks and a possible reopening of
    // the file are shared between threads.
    if (offset > archive->source_size || size > archive->source_size - offset) return false;
    if (archive->block) {
        std::memcpy(out, archive->block + offset, size);
        return true;
    }
    qvFileHandle* file = ArchiveFile(archive);
    if (!file) return false;
    const qvFileCallbacks& io = Io();
    // The seek is left out when the file already stands at the offset, as it does in a run of
    // consecutive pieces.
    if (file->position != offset) {
        if (!io.seek || io.seek(file, static_cast<std::int32_t>(offset), SEEK_SET) != 0) return false;
    }
    // With an element size of 1 the result counts bytes, so a read that comes up short shows as a
    // smaller number and fails.
    return io.read && io.read(out, 1, size, file) == size;
}

// Ending the stream gives both static buffers back through StaticFree. zlib is left alone when
// nothing is bound, so callers need not ask first. The next compressed read then starts at its
// entry's first byte.
void EndStreamLocked(qvWADSharedStream& stream) {
    if (stream.bound) inflateEnd(&stream.z);
    stream.bound = false;
    stream.handle = nullptr;
    stream.fed = 0;
}

// The shared stream's read: the entry's zlib stream starts 6 bytes after its data offset (the prefix and
// the zlib header); at most data size - 2 bytes of it are fed.
std::size_t ReadCompressed(qvWADModule& m, qvFileHandle* handle, unsigned char* out, std::size_t element_size,
                           std::size_t count) {
    qvWADSharedStream& stream = m.stream;
    auto* archive = static_cast<qvWADArchive*>(handle->source);
    // Inflating only runs forward. A stream that belongs to another handle, or is already past the
    // wanted position, is dropped and started over; one that is behind is kept and skipped
    // forward. Two compressed handles read in turn therefore decode from their beginnings at each
    // switch.
    if (stream.bound && (stream.handle != handle || handle->position < stream.z.total_out)) EndStreamLocked(stream);
    if (!stream.bound) {
        stream.z = z_stream{};
        stream.z.zalloc = StaticAlloc;
        stream.z.zfree = StaticFree;
        stream.z.opaque = &m.zlib;
        // Negative window bits select raw deflate data, which matches a start beyond the two-byte
        // zlib header. The two must change together, or the first inflate is given bytes of the
        // wrong form.
        if (inflateInit2(&stream.z, -MAX_WBITS) != Z_OK) {
            qv_Log("WAD \"%s\": the inflate stream cannot start", archive->path);
            return 0;
        }
        stream.bound = true;
        stream.handle = handle;
        stream.fed = 0;
        ++stream.starts;
    }
    const std::uint64_t left = handle->size > handle->position ? handle->size - handle->position : 0;
    // Only whole elements are read, as with fread: when 10 bytes are left and an element is 4, two
    // elements are read and 2 bytes stay.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left / element_size));
    if (count == 0) return 0;
    const std::uint32_t data_size = handle->data_word;
    // An entry at 1,000 with data size 100 has its prefix at 1,000, the zlib header at 1,004 and
    // deflate data from 1,006. The 98 bytes that may be fed end at 1,104, where the entry ends.
    // They include zlib's closing checksum, which a raw inflate does not look at.
    const std::uint32_t stream_bytes = data_size >= 2 ? data_size - 2 : 0;
    const std::uint64_t stream_start = static_cast<std::uint64_t>(DataOffsetOf(handle)) + 6;
    QV_ASSERT_MSG(stream.fed <= stream_bytes, "the shared stream feeds no more than its entry's bytes");
    // A new piece is loaded only when zlib has used up the last one, since stream.input is
    // overwritten. Once the entry's bytes have all been fed the answer is false, so a stream that
    // wants more does not read on into whatever follows the entry.
    auto refill = [&]() -> bool {
        if (stream.z.avail_in != 0) return true;
        const std::uint32_t piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kQvWADInputBytes, stream_bytes - stream.fed));
        if (piece == 0 || !SourceRead(archive, stream_start + stream.fed, stream.input, piece)) return false;
        stream.z.next_in = stream.input;
        stream.z.avail_in = piece;
        stream.fed += piece;
        return true;
    };
    // The position stays where it was and 0 is returned even when part of the output has been
    // decoded. Ending the stream makes the next read begin anew and not go on with a decoder that
    // has failed.
    auto fail = [&](const char* why) -> std::size_t {
        qv_Log("WAD \"%s\": entry at %u: %s", archive->path, DataOffsetOf(handle), why);
        EndStreamLocked(stream);
        qv_Error_Set(QV_ERR_SHORT_READ);
        return 0;
    };
    // Skip forward to the position through the discard buffer.
    while (stream.z.total_out < handle->position) {
        if (!refill()) return fail("the compressed data end early");
        stream.z.next_out = stream.discard;
        // The last piece is cut to the exact distance, so total_out meets the position and does
        // not run past it; bytes decoded too far could not be given back.
        stream.z.avail_out =
            static_cast<uInt>(std::min<std::uint64_t>(kQvWADDiscardBytes, handle->position - stream.z.total_out));
        const uLong before = stream.z.total_out;
        const int result = inflate(&stream.z, Z_NO_FLUSH);
        // Z_BUF_ERROR is not treated as fatal here, since it only says that this step could make
        // no progress, which more input may cure. When input remains and still nothing comes out,
        // the test at the end of the loop stops it.
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
            return fail("the compressed data do not decode");
        if (result == Z_STREAM_END && stream.z.total_out < handle->position) return fail("the compressed data end early");
        if (stream.z.total_out == before && stream.z.avail_in != 0) return fail("WadZip Infinite Loop");
    }
    const std::uint64_t want = static_cast<std::uint64_t>(count) * element_size;
    stream.z.next_out = out;
    stream.z.avail_out = static_cast<uInt>(want);
    // total_out counts from the start of the stream, so after the skip it equals the handle's
    // position and can be compared with a position in the uncompressed data.
    const std::uint64_t target = handle->position + want;
    while (stream.z.total_out < target) {
        if (!refill()) return fail("the compressed data end early");
        const uLong before = stream.z.total_out;
        const int result = inflate(&stream.z, Z_NO_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
            return fail("the compressed data do not decode");
        if (result == Z_STREAM_END && stream.z.total_out < target) return fail("the compressed data end early");
        // A step that produces nothing while input remains cannot finish the request: a failed read, where
        // the format's reader would stop the program.
        if (stream.z.total_out == before && stream.z.avail_in != 0) return fail("WadZip Infinite Loop");
    }
    handle->position += static_cast<std::uint32_t>(want);
    return count;
}

qvWADArchive* OpenDisk(const char* path, bool suspended) {
    if (!path) return nullptr;
    qvFileHandle* file = suspended ? OpenSuspended(path) : qv_FOpen(path, "rb");
    if (!file) return nullptr;
    // ReadLayout begins at the version and does not look at the magic number, so the header check
    // has to come first.
    if (!qv_WAD_CheckHeader(file)) {
        qv_FClose(file);
        return nullptr;
    }
    qvWADArchive* archive = NewArchive(path);
    if (!archive) {
        qv_FClose(file);
        return nullptr;
    }
    // From here on the archive owns the file and FreeArchive closes it. Until this line each
    // failure has to close it by hand.
    archive->file = file;
    archive->source_size = file->size;
    if (!ReadDiskTables(archive)) {
        FreeArchive(archive);
        return nullptr;
    }
    return archive;
}

// Builds the flat index: for a folder, its subfolders in list order (recursively), then its entries.
void Flatten(const qvWADDir* folder, qvWADEntry** flat, std::uint32_t& n, std::uint32_t limit) {
    // What lies deepest comes first. For a root whose records list subfolders A and B and then
    // entries x and y, the index holds everything in B, everything in A, then y and x, because the
    // lists run against the record order.
    for (const qvWADDir* sub = folder->first_subfolder; sub; sub = sub->next) Flatten(sub, flat, n, limit);
    for (qvWADEntry* entry = folder->first_entry; entry && n < limit; entry = entry->next) flat[n++] = entry;
}

bool EnsureFlat(qvWADArchive* archive) {
    // Built on first need and kept until FreeArchive. Callers' index values are places in this
    // array, so its order must not change while the archive is open.
    if (archive->flat) return true;
    if (!archive->root) return archive->entry_count == 0;
    archive->flat = static_cast<qvWADEntry**>(qv_Mem_Alloc(std::max<std::size_t>(archive->entry_count, 1) * sizeof(qvWADEntry*), QV_MEM_ZERO));
    if (!archive->flat) return false;
    std::uint32_t n = 0;
    Flatten(archive->root, archive->flat, n, archive->entry_count);
    QV_ASSERT_MSG(n == archive->entry_count, "the flat index holds every entry the archive counts");
    return true;
}

// The path of the flat index's entry: "ROOT/", each folder and "/", the name.
bool PathOf(const qvWADDir* folder, const qvWADEntry* target, std::string& path) {
    // A depth-first search by address. Each folder adds its name on the way down, and cutting back
    // to the mark removes it again when the target is not below, so a hit leaves exactly one path,
    // such as ROOT/DATA/FILE.
    const std::size_t mark = path.size();
    path += folder->name;
    path += '/';
    for (const qvWADEntry* entry = folder->first_entry; entry; entry = entry->next)
        if (entry == target) {
            path += entry->name;
            return true;
        }
    for (const qvWADDir* sub = folder->first_subfolder; sub; sub = sub->next)
        if (PathOf(sub, target, path)) return true;
    path.resize(mark);
    return false;
}

// Reads the prefix of the copy that qv_WAD_EntryDataOffset picks at this moment. qv_WAD_ReadEntry
// holds m.lock across this and its own reads, so current_position cannot change between them and
// lead to two different copies.
bool EntryPrefix(qvWADArchive* archive, const qvWADEntry* entry, std::uint32_t& prefix) {
    unsigned char bytes[4];
    if (!SourceRead(archive, qv_WAD_EntryDataOffset(archive, entry), bytes, 4)) return false;
    prefix = ReadU32(bytes);
    return true;
}

// A compressed entry's prefix is a claim that readers size their buffers from: it must be one its packed
// bytes can inflate to at all (qv_Zlib_ClaimPossible). How far an entry packs is not asked: the shared
// stream inflates on the fly into its reader's buffers and a whole-entry read into the caller's, so
// nothing here allocates the claim. Logged (with the entry's name when known) and last error 21 when not.
bool PrefixPossible(const qvWADArchive* archive, std::uint32_t data_offset, const char* name, std::uint32_t packed,
                    std::uint32_t prefix) {
    // The marker for stored data has to be let through first. Taken as a size, 0xFFFFFFFF would be
    // a claim of almost 4 GiB.
    if (prefix == kQvWADStoredPrefix || qv_Zlib_ClaimPossible(packed, prefix)) return true;
    qv_Log("WAD \"%s\": entry \"%s\" at %u refused: %u bytes cannot come from %u compressed bytes", archive->path,
           name ? name : "?", data_offset, prefix, packed);
    qv_Error_Set(QV_ERR_RANGE);
    return false;
}

}  // namespace


// ---- Opening and closing ------------------------------------------------------------------------------

// A file that is no WAD, or one too new, is reported with the format's own messages but does not end
// the program: a bad data file is refused like any other, and the caller goes on without it.
bool qv_WAD_CheckHeader(qvFileHandle* handle) {
    if (!handle) return false;
    qvWADModule& m = qv_Files_WADState().module;
    // The digest and the header read both move the file, so its position is kept here and put back
    // at the end, whatever the outcome.
    const std::int32_t remembered = static_cast<std::int32_t>(handle->position);
    bool check = false;
    const unsigned char* key = nullptr;
    {
        qvLockGuard guard(m.lock);
        check = m.signatureCheck;
        key = m.hasKey ? m.key : nullptr;
    }
    // When the check is on and no key is set, key is null and the verification answers false, so
    // files are refused until a key is given. After a failed signature the tests below are
    // skipped, and with them their messages.
    bool ok = !check || qv_WAD_VerifySignature(handle, key);
    unsigned char header[4];
    if (ok) ok = ReadAt(handle, 0, header, sizeof header);
    if (ok && QV::LittleEndian::ReadU16(header) != kQvWADMagic) {
        qv_Log("Wad file failure. The opened file is not a wad file.\nFatal, can not function.");
        ok = false;
    } else if (ok && QV::LittleEndian::ReadU16(header + 2) > kQvWADVersionLatest) {
        qv_Log("Wad file failure. Opened wad file is wrong version\nFatal, can not function.");
        ok = false;
    }
    qv_FSeek(handle, remembered, SEEK_SET);
    return ok;
}

qvWADArchive* qv_WAD_Open(const char* path) { return OpenDisk(path, false); }

qvWADArchive* qv_WAD_OpenSuspended(const char* path) { return OpenDisk(path, true); }

bool qv_WAD_IsWADFile(const char* path) {
    if (!path) return false;
    qvFileHandle* file = OpenSuspended(path);
    if (!file) return false;
    // Asking the question reports nothing: the magic and version are looked at here, the signature
    // (when checked) by the header check.
    unsigned char header[4];
    // A file of fewer than four bytes fails in ReadAt and is answered with false, like any other
    // that is no WAD.
    bool ok = ReadAt(file, 0, header, sizeof header) && QV::LittleEndian::ReadU16(header) == kQvWADMagic &&
              QV::LittleEndian::ReadU16(header + 2) <= kQvWADVersionLatest;
    if (ok) ok = qv_WAD_CheckHeader(file);
    qv_FClose(file);
    return ok;
}

qvWADArchive* qv_WAD_OpenFromMemory(const char* name, const void* block, std::size_t size) {
    using QV::LittleEndian::ReadU16;
    using QV::LittleEndian::ReadU32;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // From memory only version 0x0202 is accepted, while a file may have any version ReadLayout
    // knows. The size is tested before the two reads so that they stay inside the block.
    if (!bytes || size < 16 || ReadU16(bytes) != kQvWADMagic || ReadU16(bytes + 2) != 0x0202) return nullptr;
    qvWADArchive* archive = NewArchive(name);
    if (!archive) return nullptr;
    // The block is borrowed. Names, stamps, offsets and entry data are read from it in place, so
    // it must stay allocated and unchanged until qv_WAD_Close, which does not free it.
    archive->block = bytes;
    archive->source_size = size;
    auto fail = [&](const std::string& why) -> qvWADArchive* {
        qv_Log("WAD \"%s\" in memory: %s", archive->path, why.c_str());
        FreeArchive(archive);
        return nullptr;
    };
    TableLayout layout;
    std::string why;
    if (ReadLayout(bytes, size, size, layout, why, "block") != LayoutRead::kDone) return fail(why);
    archive->flags = layout.flags | kQvWADFlagInMemory;
    if (!TakeTables(archive, layout, bytes)) return fail("the node records do not form a tree");
    return archive;
}

// Entry handles point at their archive, so they must be closed with qv_WAD_CloseEntry before this.
// The current mark is removed before the memory goes; otherwise the next qv_WAD_MakeCurrent would
// look into a freed archive.
void qv_WAD_Close(qvWADArchive* archive) {
    if (!archive) return;
    qvWADModule& m = qv_Files_WADState().module;
    {
        qvLockGuard guard(m.lock);
        if (m.current == archive) m.current = nullptr;
    }
    FreeArchive(archive);
}

// ---- Reading --------------------------------------------------------------------------------------------

std::uint32_t qv_WAD_EntryDataOffset(qvWADArchive* archive, const qvWADEntry* entry) {
    if (!archive || !entry) return 0;
    QV_ASSERT_MSG(entry >= archive->entries && entry < archive->entries + archive->entry_count,
                  "an entry is one of its archive's");
    if ((archive->version >> 8) < 2) return entry->location;
    const std::uint32_t index = entry->location & 0xFFFFFF;
    const std::uint32_t copies = entry->location >> 24;
    QV_ASSERT_MSG(index < archive->offset_count && copies <= archive->offset_count - index,
                  "an entry's copies lie inside the offset table (checked when the tree was linked)");
    if (index >= archive->offset_count) return 0;  // refused when the tree was linked
    // Takes the first copy, in table order, that lies at or beyond current_position, the place
    // where an earlier read ended. With copies at 100, 5,000 and 9,000 and a position of 4,200 the
    // answer is 5,000. From 9,500 no copy lies ahead, and the first one, 100, is used.
    for (std::uint32_t c = 0; c < copies && index + c < archive->offset_count; ++c) {
        const std::uint32_t offset = QV::LittleEndian::ReadU32(archive->offsets + 4u * (index + c));
        if (offset >= archive->current_position) return offset;
    }
    return QV::LittleEndian::ReadU32(archive->offsets + 4u * index);
}

qvFileHandle* qv_WAD_MakeCurrent(qvWADArchive* archive) {
    // Closes the file of the archive that was current and opens this one's. An archive in memory
    // has no file, so null comes back even when it becomes current, which is why qv_WAD_ReadEntry
    // does not call this for one.
    if (!archive || !archive->path[0]) return nullptr;
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    if (m.current == archive) return archive->file;
    if (m.current && !m.current->block && m.current->file) {
        qv_FClose(m.current->file);
        m.current->file = nullptr;
    }
    // Cleared before the open, so a failure leaves no archive current and not one whose file has
    // just been closed.
    m.current = nullptr;
    if (!archive->block && !archive->file) {
        archive->file = OpenSuspended(archive->path);
        if (!archive->file) return nullptr;
    }
    m.current = archive;
    return archive->file;
}

// The archive keeps its tree and stays usable; ArchiveFile opens its file again at the next read.
void qv_WAD_CloseCurrent() {
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    if (m.current && !m.current->block && m.current->file) {
        qv_FClose(m.current->file);
        m.current->file = nullptr;
    }
    m.current = nullptr;
}

qvFileHandle* qv_WAD_OpenEntry(qvWADArchive* archive, std::uint32_t data_offset, std::uint32_t data_size,
                               const qvFileCallbacks* callbacks) {
    if (!archive) return nullptr;
    qvWADModule& m = qv_Files_WADState().module;
    // The callbacks replace those of the whole module, not just those of this handle, and stay
    // until others are given. Null keeps the ones in use.
    if (callbacks) {
        qvLockGuard guard(m.lock);
        m.io = *callbacks;
        m.ioSet = true;
    }
    const bool compressed_capable = (archive->flags & kQvWADFlagCompressed) != 0;
    // data_size does not count the prefix, hence the extra 4. The sum is made in 64 bits: offset
    // 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and pass.
    if (static_cast<std::uint64_t>(data_offset) + data_size + (compressed_capable ? 4 : 0) > archive->source_size) {
        qv_Log("WAD \"%s\": entry at %u (%u bytes) runs past the end of the archive", archive->path, data_offset, data_size);
        return nullptr;
    }
    std::uint64_t size = data_size;
    std::uint32_t flags = (archive->flags & kQvWADFlagCarried) | (archive->block ? kQvFileFlag_MemoryArchive : 0);
    if (compressed_capable) {
        std::uint32_t prefix = 0;
        unsigned char bytes[4];
        bool read = false;
        {
            qvLockGuard guard(m.lock);
            read = SourceRead(archive, data_offset, bytes, 4);
        }
        if (!read) {
            qv_Log("WAD \"%s\": cannot read the prefix of the entry at %u", archive->path, data_offset);
            return nullptr;
        }
        prefix = QV::LittleEndian::ReadU32(bytes);
        if (!PrefixPossible(archive, data_offset, nullptr, data_size, prefix)) return nullptr;
        // A compressed handle reports the inflated length as its size, while data_word keeps the
        // packed one. For 100 packed bytes with a prefix of 300, size becomes 300 and data_word
        // stays 100.
        if (prefix != kQvWADStoredPrefix) {
            flags |= kQvFileFlag_Compressed;
            size = prefix;
        }
    }
    qvFileHandle* handle = qv_File_AllocHandle();
    if (!handle) {
        qv_Log("WAD \"%s\": no free file handle for an entry", archive->path);
        return nullptr;
    }
    handle->source = archive;
    handle->position = 0;
    handle->size = size;
    handle->data_word = data_size;
    // This fixes the copy for the life of the handle. Its reads use this offset even when
    // current_position would later favour another copy.
    handle->reserved0 = data_offset;
    handle->kind = kQvFileKind_WadEntry;
    handle->entry_flags = flags;
    return handle;
}

std::size_t qv_WAD_ReadEntryData(qvFileHandle* handle, void* buffer, std::size_t element_size, std::size_t count) {
    if (!IsWadEntry(handle) || !buffer || element_size == 0 || count == 0) return 0;
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    auto* archive = static_cast<qvWADArchive*>(handle->source);
    if (handle->entry_flags & kQvFileFlag_Compressed)
        return ReadCompressed(m, handle, static_cast<unsigned char*>(buffer), element_size, count);
    // Stored: past the prefix when the archive has one.
    const std::uint64_t skip = (archive->flags & kQvWADFlagCompressed) ? 4 : 0;
    // A position beyond the end counts as nothing left; a plain difference would wrap to a huge
    // number.
    const std::uint64_t left = handle->size > handle->position ? handle->size - handle->position : 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left / element_size));
    if (count == 0) return 0;
    const std::size_t bytes = count * element_size;
    // For an entry at 1,000 with a prefix and a handle at position 50, the read starts at 1,054.
    const std::uint64_t at = DataOffsetOf(handle) + skip + handle->position;
    if (archive->block) {
        if (at > archive->source_size || bytes > archive->source_size - at) return 0;
        std::memcpy(buffer, archive->block + at, bytes);
        handle->position += static_cast<std::uint32_t>(bytes);
        return count;
    }
    qvFileHandle* file = ArchiveFile(archive);
    const qvFileCallbacks& io = Io();
    if (!file || !io.read) return 0;
    if (file->position != at && (!io.seek || io.seek(file, static_cast<std::int32_t>(at), SEEK_SET) != 0)) return 0;
    // An element cut off by a short read is not counted in the result, so the position moves by
    // whole elements.
    const std::size_t got = io.read(buffer, element_size, count, file);
    handle->position += static_cast<std::uint32_t>(got * element_size);
    // Tells qv_WAD_EntryDataOffset where the file was left. This function's reads from a memory
    // block and through the shared stream leave the value as it was.
    archive->current_position = static_cast<std::uint32_t>(at + got * element_size);
    return got;
}

int qv_WAD_CloseEntry(qvFileHandle* handle) {
    if (!IsWadEntry(handle)) return -1;
    qvWADModule& m = qv_Files_WADState().module;
    {
        qvLockGuard guard(m.lock);
        // The stream recognises its owner by the handle's address. Left bound, it could be taken
        // for the stream of a later entry whose handle has the same address, and would go on with
        // the old entry's data.
        if (m.stream.handle == handle) EndStreamLocked(m.stream);
    }
    handle->source = nullptr;
    qv_File_ReleaseHandle(handle);
    return 0;
}

// Gives raw bytes from anywhere in the archive, tables included, without regard to prefixes or
// entries. current_position does not move.
bool qv_WAD_ReadSource(qvWADArchive* archive, std::uint64_t offset, void* buffer, std::size_t size) {
    if (!archive || (!buffer && size)) return false;
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    return SourceRead(archive, offset, buffer, size);
}

void qv_WAD_EndStream() {
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    // A handle that was using the stream stays open. Its next read starts the stream again and
    // skips forward to where it was.
    EndStreamLocked(m.stream);
}

std::uint32_t qv_WAD_StreamStarts() {
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    // Grows by one each time ReadCompressed binds the stream, so the difference between two calls
    // shows how often reads went back or changed handles.
    return m.stream.starts;
}

bool qv_WAD_InflateRaw(void* dest, void* scratch, int mode, const void* src, std::size_t src_size, std::size_t dest_size) {
    // scratch must hold kQvWADInflateScratch bytes, because the input is copied through it piece
    // by piece.
    if ((!dest && dest_size) || !scratch || (!src && src_size)) return false;
    // Mode 1 is for data that begin with the two-byte zlib header, which is stepped over. Any
    // other mode takes the data as raw deflate from the first byte.
    const std::size_t skip = mode == 1 ? 2 : 0;
    if (src_size < skip) return false;
    z_stream z{};
    // With allocations of its own this decoder keeps off the static buffers, so it needs no m.lock
    // and does not disturb the shared stream.
    z.zalloc = [](voidpf, uInt items, uInt size) -> voidpf { return qv_Mem_Alloc(static_cast<std::size_t>(items) * size, 0); };
    z.zfree = [](voidpf, voidpf block) { qv_Mem_Free(block); };
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    const auto* in = static_cast<const unsigned char*>(src) + skip;
    const std::size_t in_size = src_size - skip;
    std::size_t taken = 0;
    z.next_out = static_cast<Bytef*>(dest);
    z.avail_out = static_cast<uInt>(dest_size);
    bool ok = true;
    // The loop ends as soon as dest is full, and input after that point is not decoded. A
    // dest_size of 0 thus succeeds without reading any input.
    while (z.total_out < dest_size) {
        if (z.avail_in == 0) {
            const std::size_t piece = std::min(kQvWADInflateScratch, in_size - taken);
            // An empty piece means the input is used up while output is still missing, so the data
            // were cut short.
            if (piece == 0) {
                ok = false;
                break;
            }
            std::memcpy(scratch, in + taken, piece);
            taken += piece;
            z.next_in = static_cast<Bytef*>(scratch);
            z.avail_in = static_cast<uInt>(piece);
        }
        const uLong before = z.total_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT) {
            ok = false;
            break;
        }
        if (result == Z_STREAM_END) break;  // done, or short of dest_size (checked below)
        if (z.total_out == before && z.avail_in != 0) {
            qv_Log("WadZip Infinite Loop");  // a failed inflate, not the end of the program
            ok = false;
            break;
        }
    }
    inflateEnd(&z);
    return ok && z.total_out == dest_size;
}

void* qv_WAD_InflateRawAlloc(int mode, const void* src, std::size_t src_size, std::size_t dest_size, bool terminate) {
    void* scratch = qv_Mem_Alloc(kQvWADInflateScratch, 0);
    // With terminate, one zeroed byte is added that the inflate call is not told of: for 10 bytes
    // of text 11 are allocated, and the last stays 0. The caller owns the result and frees it with
    // qv_Mem_Free.
    void* dest = qv_Mem_Alloc(std::max<std::size_t>(dest_size + (terminate ? 1 : 0), 1), terminate ? QV_MEM_ZERO : 0);
    const bool ok = scratch && dest && qv_WAD_InflateRaw(dest, scratch, mode, src, src_size, dest_size);
    qv_Mem_Free(scratch);
    if (ok) return dest;
    qv_Mem_Free(dest);
    return nullptr;
}

bool qv_WAD_InflateRawInto(void* dest, int mode, const void* src, std::size_t src_size, std::size_t dest_size) {
    // For callers that bring their own room, which must hold dest_size bytes. It may be partly
    // written when the answer is false.
    void* scratch = qv_Mem_Alloc(kQvWADInflateScratch, 0);
    const bool ok = scratch && qv_WAD_InflateRaw(dest, scratch, mode, src, src_size, dest_size);
    qv_Mem_Free(scratch);
    return ok;
}

std::uint32_t qv_WAD_EntryCount(qvWADArchive* archive) { return archive ? archive->entry_count : 0; }

qvWADEntry* qv_WAD_FlatEntry(qvWADArchive* archive, std::uint32_t index) {
    // The index is a place in the flat order, not a record number. The first call for an archive
    // builds that order and can therefore fail for lack of memory.
    if (!archive || index >= archive->entry_count || !EnsureFlat(archive)) return nullptr;
    return archive->flat[index];
}

std::uint32_t qv_WAD_EntryUncompressedSize(qvWADArchive* archive, std::uint32_t index) {
    const qvWADEntry* entry = qv_WAD_FlatEntry(archive, index);
    if (!entry) return 0;
    // Without the compression flag the record already tells the size and the archive is not read.
    // Otherwise the prefix has to be fetched. A result of 0 can mean an empty entry as well as a
    // failure.
    if (!(archive->flags & kQvWADFlagCompressed)) return entry->size;
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    std::uint32_t prefix = 0;
    if (!EntryPrefix(archive, entry, prefix)) return 0;
    if (!PrefixPossible(archive, qv_WAD_EntryDataOffset(archive, entry), entry->name, entry->size, prefix)) return 0;
    return prefix == kQvWADStoredPrefix ? entry->size : prefix;
}

bool qv_WAD_ReadEntry(qvWADArchive* archive, std::uint32_t index, void* buffer) {
    const qvWADEntry* entry = qv_WAD_FlatEntry(archive, index);
    if (!entry || !buffer) return false;
    // qv_WAD_MakeCurrent takes and releases the lock itself, so it comes before the guard. The
    // buffer must have room for the entry's uncompressed size, since the function is not told how
    // large it is.
    if (!archive->block && !qv_WAD_MakeCurrent(archive)) return false;
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    const std::uint32_t offset = qv_WAD_EntryDataOffset(archive, entry);
    if (!(archive->flags & kQvWADFlagCompressed)) {
        if (!SourceRead(archive, offset, buffer, entry->size)) return false;
        archive->current_position = offset + entry->size;
        return true;
    }
    std::uint32_t prefix = 0;
    if (!EntryPrefix(archive, entry, prefix)) return false;
    if (!PrefixPossible(archive, offset, entry->name, entry->size, prefix)) return false;
    if (prefix == kQvWADStoredPrefix) {
        if (!SourceRead(archive, offset + 4ull, buffer, entry->size)) return false;
        archive->current_position = offset + 4 + entry->size;
        return true;
    }
    if (prefix == 0) {  // an empty entry: the prefix alone
        archive->current_position = offset + 4;
        return true;
    }
    // A zlib stream (with its header) inflated in one call; the shared stream gives the static buffers
    // up first (its handle starts again on its next read).
    unsigned char* packed = static_cast<unsigned char*>(qv_Mem_Alloc(std::max<std::uint32_t>(entry->size, 1), 0));
    if (!packed) return false;
    bool ok = SourceRead(archive, offset + 4ull, packed, entry->size);
    if (ok) {
        EndStreamLocked(m.stream);
        z_stream z{};
        z.zalloc = StaticAlloc;
        z.zfree = StaticFree;
        z.opaque = &m.zlib;
        // Positive window bits let zlib read its own header and test the closing checksum, which
        // the shared stream with its raw data does not do.
        ok = inflateInit2(&z, MAX_WBITS) == Z_OK;
        if (ok) {
            z.next_in = packed;
            z.avail_in = entry->size;
            z.next_out = static_cast<Bytef*>(buffer);
            // The prefix is also the room given to zlib, so output cannot run past it. A stream
            // that is longer or shorter than its prefix claims fails the test below.
            z.avail_out = prefix;
            ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == prefix;
            inflateEnd(&z);
        }
        if (!ok) qv_Log("WAD \"%s\": entry %u does not inflate to its %u bytes", archive->path, index, prefix);
        // The packed bytes were read whether or not they inflated, so the position moves behind
        // them in both cases.
        archive->current_position = offset + 4 + entry->size;
    }
    qv_Mem_Free(packed);
    return ok;
}

namespace {

qvWADFindRecord* FillRecord(qvWADArchive* archive, qvWADFindRecord* record) {
    // The cursor belongs to the archive, so two walks over it at once would take each other's
    // entries. EnsureFlat accepts a null root only when there are no entries, and then the cursor
    // test stops here before PathOf would need one.
    if (!archive || !record || !EnsureFlat(archive) || archive->cursor >= archive->entry_count) return nullptr;
    const std::uint32_t index = archive->cursor++;
    const qvWADEntry* entry = archive->flat[index];
    *record = qvWADFindRecord{};
    std::string path;
    PathOf(archive->root, entry, path);
    std::snprintf(record->path, sizeof record->path, "%s", path.c_str());
    record->data_size = entry->size;
    // An entry whose prefix cannot be read or is not possible still gets its record, with 0 here,
    // and does not end the walk.
    record->uncompressed_size = qv_WAD_EntryUncompressedSize(archive, index);
    record->index = index;
    if (archive->flags & kQvWADFlagStamps) {
        // The last stamp whose key is the entry's location word.
        for (std::uint32_t s = 0; s < archive->stamp_count; ++s) {
            const unsigned char* stamp = archive->stamps + static_cast<std::size_t>(s) * kStampBytes;
            // The key is the whole location word, copy count included: for two copies from slot 5
            // it is 0x02000005. The scan goes on after a match, so a later stamp with the same key
            // replaces an earlier one.
            if (QV::LittleEndian::ReadU32(stamp) != entry->location) continue;
            record->first_stamp = QV::LittleEndian::ReadU16(stamp + 4);
            record->second_stamp = QV::LittleEndian::ReadU16(stamp + 6);
        }
        // A second stamp of 0 is taken as missing. That only gives a debug message, and the record
        // is returned all the same.
        if (record->second_stamp == 0) qv_DebugPrintf("date not found at index %d", static_cast<int>(index));
    }
    return record;
}

}  // namespace

qvWADFindRecord* qv_WAD_FindFirstEntry(qvWADArchive* archive, qvWADFindRecord* record) {
    if (!archive) return nullptr;
    // Starting again moves the archive's single cursor, so a walk already under way on the same
    // archive begins anew too.
    archive->cursor = 0;
    return FillRecord(archive, record);
}

qvWADFindRecord* qv_WAD_FindNextEntry(qvWADArchive* archive, qvWADFindRecord* record) { return FillRecord(archive, record); }

// ---- Signatures ------------------------------------------------------------------------------------------

void qv_WAD_SetSignatureCheck(bool on) {
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    // Takes effect at the next header check. Archives that are already open are not looked at
    // again.
    m.signatureCheck = on;
}

bool qv_WAD_GetSignatureCheck() {
    qvWADModule& m = qv_Files_WADState().module;
    qvLockGuard guard(m.lock);
    return m.signatureCheck;
}

namespace {

// The key's modulus and exponent.
struct PublicKeyParts {
    QV::BigNumber n;
    QV::BigNumber e;
};

// The key's parts, or false for a key that is refused (see qv_WAD_SetPublicKey) and when memory runs out.
bool KeyParts(const void* key, PublicKeyParts& parts) {
    if (!key) return false;
    const auto* bytes = static_cast<const unsigned char*>(key);
    // The key is two little-endian numbers of 512 bytes each, the modulus first and the exponent
    // after it.
    parts.n = qv_BigNumber_FromLittleEndian(bytes, kQvWADSignatureBytes);
    parts.e = qv_BigNumber_FromLittleEndian(bytes + kQvWADSignatureBytes, kQvWADSignatureBytes);
    if (!parts.n || !parts.e) return false;
    // Small exponents weaken what a signature shows; with an exponent of 1 the power would leave
    // the signature as it is, and it would prove nothing.
    constexpr unsigned long kMinExponent = 65537;
    constexpr int kMinModulusBits = 2048;
    // BN_get_word answers all bits set for an exponent wider than a word, which passes as it should.
    return BN_get_word(parts.e.get()) >= kMinExponent && BN_num_bits(parts.n.get()) >= kMinModulusBits;
}

}  // namespace

bool qv_WAD_CheckSignatureDigest(const unsigned char* digest, const unsigned char* signature, const void* key) {
    PublicKeyParts parts;
    if (!KeyParts(key, parts)) return false;
    const QV::BigNumber s = qv_BigNumber_FromLittleEndian(signature, kQvWADSignatureBytes);
    QV::BigNumber message = qv_BigNumber_New();
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    // Raising the signature to the public exponent gives back the signed message. It is smaller
    // than the modulus, which came from 512 bytes, so it fits the buffer below. Only its low bytes
    // are compared with the digest, for the signer fills the rest with random padding.
    if (!s || !message || !context || !BN_mod_exp(message.get(), s.get(), parts.e.get(), parts.n.get(), context.get()))
        return false;
    // The digest sits in the message's low bytes; a message shorter than the digest reads as zeros above.
    unsigned char low[kQvWADSignatureBytes] = {};
    if (!qv_BigNumber_ToLittleEndian(message.get(), low, sizeof low)) return false;
    return std::memcmp(low, digest, qvSHA256_DigestSize) == 0;
}

bool qv_WAD_SetPublicKey(const void* key) {
    qvWADModule& m = qv_Files_WADState().module;
    PublicKeyParts parts;
    // The key is checked before anything changes, so a refused one leaves the former key in force.
    // Null is accepted and takes the key away.
    if (key && !KeyParts(key, parts)) {
        qv_Log("WAD public key refused: its exponent is below 65537 or its modulus under 2048 bits");
        return false;
    }
    qvLockGuard guard(m.lock);
    m.hasKey = key != nullptr;
    if (key) std::memcpy(m.key, key, sizeof m.key);
    return true;
}

bool qv_WAD_LoadPublicKeyFile(const char* path) {
    std::size_t size = 0;
    void* data = path ? qv_LoadFile(path, &size, false) : nullptr;
    // The length is tested before the data are handed on, because qv_WAD_SetPublicKey reads 1,024
    // bytes without being told a size.
    const bool ok = data && size == kQvWADPublicKeyBytes && qv_WAD_SetPublicKey(data);
    if (data && size != kQvWADPublicKeyBytes) qv_Log("WAD public key \"%s\": %zu bytes instead of 1024", path, size);
    qv_Mem_Free(data);
    return ok;
}

bool qv_WAD_VerifySignature(qvFileHandle* handle, const void* public_key) {
    if (!handle || handle->size < kQvWADSignatureBytes || !public_key) return false;
    // The signature is the last 512 bytes, and the digest covers all that comes before. In a file
    // of 10,512 bytes the first 10,000 are hashed and the signature is read at 10,000.
    const std::int64_t signed_end = static_cast<std::int64_t>(handle->size - kQvWADSignatureBytes);
    unsigned char digest[qvSHA256_DigestSize];
    // In a file that is nothing but a signature the digest is that of empty input. It is made here
    // directly, without asking for a range of no bytes.
    if (signed_end == 0) {
        qvSHA256Context ctx;
        qv_SHA256_Start(&ctx);
        qv_SHA256_Finish(&ctx, digest);
    } else if (!qv_SHA256_FileRange(handle, digest, nullptr, 0, signed_end)) {
        return false;
    }
    unsigned char signature[kQvWADSignatureBytes];
    if (!ReadAt(handle, static_cast<std::uint64_t>(signed_end), signature, sizeof signature)) return false;
    return qv_WAD_CheckSignatureDigest(digest, signature, public_key);
}

bool qv_WAD_VerifySignatureMemory(const void* block, std::size_t size, const void* public_key) {
    if (!block || size < kQvWADSignatureBytes || !public_key) return false;
    const auto* bytes = static_cast<const unsigned char*>(block);
    unsigned char digest[qvSHA256_DigestSize];
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    // The same split as for a file: everything but the last 512 bytes is hashed, so a signed
    // archive gives the same answer loaded as it does on disk.
    qv_SHA256_Add(&ctx, bytes, size - kQvWADSignatureBytes);
    qv_SHA256_Finish(&ctx, digest);
    return qv_WAD_CheckSignatureDigest(digest, bytes + size - kQvWADSignatureBytes, public_key);
}

// ---- The whole-file form ----------------------------------------------------------------------------------

int qv_WAD_LoadWhole(const char* path, qvWADWhole* whole) {
    using QV::LittleEndian::ReadU16;
    using QV::LittleEndian::ReadU32;
    // The result is 0 or an error number: the file layer's own when loading failed and it set one,
    // otherwise 20.
    if (!whole) return 20;
    *whole = qvWADWhole{};
    std::size_t size = 0;
    qv_WAD_Suspend();
    auto* data = static_cast<unsigned char*>(path ? qv_LoadFile(path, &size, false) : nullptr);
    qv_WAD_Resume();
    if (!data) {
        const int error = qv_LastError();
        return error ? error : 20;
    }
    // This frees the file's bytes and clears whole, but does not know of the two arrays. Once they
    // are allocated, each failure must release them first, while whole still points to them.
    auto refuse = [&](const char* why) {
        if (why) qv_Log("WAD \"%s\": %s", path, why);
        qv_Mem_Free(data);
        *whole = qvWADWhole{};
        return 20;
    };
    if (size < 16 || ReadU16(data) != kQvWADMagic) return refuse(nullptr);
    const std::uint16_t version = ReadU16(data + 2);
    // Only 0x0100 and 0x0101 get through. Versions from 0x0102 to 0x0201 are refused without a
    // message and higher ones with it, while anything below 0x0100 fails in ReadLayout.
    if (version > 0x0201) return refuse("Unsupported Version");
    if (version >= 0x0102) return refuse(nullptr);
    TableLayout layout;
    std::string why;
    if (ReadLayout(data, size, size, layout, why, "file") != LayoutRead::kDone) return refuse(why.c_str());
    const std::uint32_t header = static_cast<std::uint32_t>(layout.namesAt);
    const std::uint32_t names = layout.namesSize;
    const std::uint32_t folders = layout.folders;
    const std::uint64_t nodes = layout.Nodes();
    whole->data = data;
    whole->size = size;
    whole->header = header;
    whole->names_size = names;
    whole->node_count = static_cast<std::uint32_t>(nodes);
    whole->parents = static_cast<std::uint32_t*>(qv_Mem_Alloc(std::max<std::size_t>(nodes, 1) * sizeof(std::uint32_t), 0));
    whole->is_folder = static_cast<bool*>(qv_Mem_Alloc(std::max<std::size_t>(nodes, 1), QV_MEM_ZERO));
    if (!whole->parents || !whole->is_folder) {
        qv_Mem_Free(whole->parents);
        qv_Mem_Free(whole->is_folder);
        return refuse("out of memory");
    }
    // Mark folders and parents by walking the records depth first, with an explicit stack.
    const unsigned char* records = data + header + names;
    // Per open folder: its record, the children still to come and the length of its path ("ROOT\A\").
    struct OpenFolder {
        std::uint32_t record;
        std::uint32_t left;
        std::size_t path;
    };
    std::vector<OpenFolder> stack;
    std::uint32_t folders_seen = 0;
    for (std::uint32_t i = 0; i < nodes; ++i) {
        while (!stack.empty() && stack.back().left == 0) stack.pop_back();
        const unsigned char* record = records + static_cast<std::size_t>(i) * kRecordBytes;
        // Once the folders without children left are popped, the top of the stack is this record's
        // parent. UINT32_MAX marks the root and ends the climb in qv_WAD_NextNode.
        whole->parents[i] = stack.empty() ? UINT32_MAX : stack.back().record;
        if (i != 0 && stack.empty()) {
            qv_Mem_Free(whole->parents);
            qv_Mem_Free(whole->is_folder);
            return refuse("records after the root folder's subtree");
        }
        // Counted off before this record can be pushed as a folder, while the top of the stack is
        // still its parent.
        if (!stack.empty()) --stack.back().left;
        // A record is a folder while subfolders are expected before the entries of its parent: the
        // root, and the first "subfolders" children of each folder.
        bool folder = i == 0;
        if (!stack.empty()) {
            const std::uint32_t parent = stack.back().record;
            const unsigned char* parent_record = records + static_cast<std::size_t>(parent) * kRecordBytes;
            const std::uint32_t parent_subfolders = ReadU32(parent_record + 8);
            const std::uint32_t parent_entries = ReadU32(parent_record + 4);
            // For a parent with 2 subfolders and 3 entries, remaining runs 5, 4, 3, 2, 1. The
            // first two are above 3 and so are folders; the other three are entries.
            const std::uint32_t remaining = stack.back().left + 1;  // this child included
            folder = remaining > parent_entries && parent_subfolders > 0;
        }
        whole->is_folder[i] = folder;
        const std::uint32_t name = ReadU32(record);
        if (name >= names || !std::memchr(data + header + name, 0, names - name)) {
            qv_Mem_Free(whole->parents);
            qv_Mem_Free(whole->is_folder);
            return refuse("a name lies outside the names block");
        }
        if (folder) {
            if (++folders_seen > folders) {
                qv_Mem_Free(whole->parents);
                qv_Mem_Free(whole->is_folder);
                return refuse("more folders than the header counts");
            }
            // Added in 64 bits, so two large counts cannot wrap to a small number and pass the
            // test below.
            const std::uint64_t children = static_cast<std::uint64_t>(ReadU32(record + 4)) + ReadU32(record + 8);
            if (children > nodes) {
                qv_Mem_Free(whole->parents);
                qv_Mem_Free(whole->is_folder);
                return refuse("a folder counts more nodes than the file holds");
            }
            // Each folder adds its name and one separator to its parent's length: ROOT gives 5,
            // and A below it gives 7.
            const std::size_t path = (stack.empty() ? 0 : stack.back().path) + std::strlen(
                                         reinterpret_cast<const char*>(data + header + name)) + 1;
            if (path >= kQvWADPathChars) {
                qv_Mem_Free(whole->parents);
                qv_Mem_Free(whole->is_folder);
                return refuse("folders nest deeper than a path holds");
            }
            stack.push_back({i, static_cast<std::uint32_t>(children), path});
        } else {
            // In these versions the third word is the offset of the data in the file itself, with
            // no offset table in between.
            const std::uint32_t at = ReadU32(record + 8);
            const std::uint32_t stored = ReadU32(record + 4);
            if (at > size || stored > size - at) {
                qv_Mem_Free(whole->parents);
                qv_Mem_Free(whole->is_folder);
                return refuse("an entry's data lie beyond the end of the file");
            }
        }
    }
    return 0;
}

bool qv_WAD_NextNode(qvWADWhole* whole, qvWADWholeNode* node) {
    using QV::LittleEndian::ReadU32;
    // Each call hands out one node in record order, so a folder comes before anything it holds.
    // The only state between calls is whole->next.
    if (!whole || !node || !whole->data || whole->next >= whole->node_count) return false;
    const std::uint32_t i = whole->next++;
    const unsigned char* records = whole->data + whole->header + whole->names_size;
    const char* names = reinterpret_cast<const char*>(whole->data + whole->header);
    const unsigned char* record = records + static_cast<std::size_t>(i) * kRecordBytes;
    *node = qvWADWholeNode{};
    // The path: the parents' names, each followed by "\", from the root down.
    std::vector<std::uint32_t> chain;
    // A parent's record number is smaller than its child's, so the climb reaches the root. The
    // chain is gathered from the bottom up and written in reverse below.
    for (std::uint32_t p = whole->parents[i]; p != UINT32_MAX && chain.size() <= whole->node_count; p = whole->parents[p])
        chain.push_back(p);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += names + ReadU32(records + static_cast<std::size_t>(*it) * kRecordBytes);
        path += '\\';
    }
    path += names + ReadU32(record);
    // Folder paths end in a separator, as in ROOT\A\, and entry paths do not, as in ROOT\A\FILE.
    // The separator here is "\", while the records from qv_WAD_FindFirstEntry use "/".
    node->folder = whole->is_folder[i];
    if (node->folder) {
        path += '\\';
        node->entries = ReadU32(record + 4);
        node->subfolders = ReadU32(record + 8);
    } else {
        node->size = ReadU32(record + 4);
        // Points into the loaded file and is not a copy, so it is valid only until
        // qv_WAD_FreeWhole.
        node->data = whole->data + ReadU32(record + 8);
    }
    std::snprintf(node->path, sizeof node->path, "%s", path.c_str());
    return true;
}

void qv_WAD_FreeWhole(qvWADWhole* whole) {
    if (!whole) return;
    // This ends every data pointer that qv_WAD_NextNode has given out. Clearing the structure
    // afterwards leaves no freed address in it, and further calls for nodes answer false.
    qv_Mem_Free(whole->data);
    qv_Mem_Free(whole->parents);
    qv_Mem_Free(whole->is_folder);
    *whole = qvWADWhole{};
}
