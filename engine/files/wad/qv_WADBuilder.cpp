/*
 * Builds a WAD archive file through one open handle: paths are declared first, then the bytes of
 * each copy are appended, and the tables in front of them are filled in last. The first data call
 * fixes the layout, writes the header and names, and leaves zeroed room for stamps, offsets and
 * node records; after it no path can be declared. Finishing seeks back into that room. The
 * qvWADArchive holds the handle, flags and counts, its qvWADWriter the folder tree, names and file
 * positions. A short write or failed seek marks the writer broken, and later data and finish calls
 * refuse.
 */
#include "engine/files/wad/qv_WADBuilder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"

// The builder's state. Folders and entries refer to each other and to their names by index, so the
// names block and the node arrays may grow freely while entries are declared.
struct qvWADWriter {
    // Marks a missing index and ends the sibling lists that are chained through next.
    static constexpr std::uint32_t kNone = UINT32_MAX;
    // A node of the folder tree. The name is an offset into names; subfolders and entries hang off
    // it as singly linked lists of indexes, with the newest declaration at the head.
    struct Folder {
        std::uint32_t name;
        std::uint32_t firstSubfolder = kNone;
        std::uint32_t next = kNone;
        std::uint32_t firstEntry = kNone;
        std::uint32_t entries = 0;
        std::uint32_t subfolders = 0;
    };
    // One distinct path. Declaring the path again raises copies instead of adding a node, and each
    // copy gets its own slot in offsets, starting at firstIndex.
    struct Entry {
        std::uint32_t name;
        std::uint32_t next = kNone;
        std::uint32_t copies = 1;    // declared
        std::uint32_t written = 0;   // copies written so far
        std::uint32_t firstIndex = 0;
        // Counts the 4-byte prefix where there is one, but not the padding after the data.
        std::uint32_t storedSize = 0;
        // Packs the copy count into the top 8 bits and the first offset slot into the low 24: 2
        // copies from slot 5 give 0x02000005. It is final only once the header is written, because
        // that assigns firstIndex and stops copies from growing.
        std::uint32_t Location() const { return copies << 24 | firstIndex; }
    };
    struct Stamp {
        // The entry's Location(), which is unique because each entry owns at least one slot of its
        // own.
        std::uint32_t key;
        std::uint16_t first;
        std::uint16_t second;
    };

    std::uint64_t position = 0;  // bytes written so far (the end of the file)
    bool headerWritten = false;
    bool broken = false;         // a write or seek failed: the file's layout is no longer known
    float ratio = 0.97f;
    std::string names;
    bool namesRenamed = false;
    std::unordered_map<std::string, std::uint32_t> nameOffsets;  // interned name -> its offset
    std::vector<std::uint32_t> nameUses;                          // by offset: nodes using the name
    std::vector<Folder> folders;
    std::vector<Entry> entries;
    std::uint32_t root = kNone;
    // (parent folder << 32 | name offset) -> subfolder or entry index
    std::unordered_map<std::uint64_t, std::uint32_t> subfolderOf;
    std::unordered_map<std::uint64_t, std::uint32_t> entryOf;
    // File offset of each copy's data, sized when the header is written and filled as the copies
    // arrive.
    std::vector<std::uint32_t> offsets;
    std::vector<Stamp> stamps;
    std::unordered_set<std::uint32_t> stamped;
    // Where the names, stamps and offsets begin in the file, recorded by WriteHeader so that
    // finishing can seek back to them.
    std::uint64_t namesAt = 0;
    std::uint64_t stampsAt = 0;
    std::uint64_t offsetsAt = 0;
};

namespace {

using Writer = qvWADWriter;
constexpr std::size_t kMaxComponent = 256;
// The copy count has to fit the top 8 bits of Location().
constexpr std::uint32_t kMaxCopies = 255;
// With at most 2^24 copies in total, the highest slot is 2^24 - 1, which still fits the low 24
// bits of Location().
constexpr std::uint32_t kMaxOffsets = 1u << 24;

// Gives null for a null archive, for one without the built flag and for one whose writer was
// freed, so the public calls need only this one check.
Writer* Of(qvWADArchive* builder) {
    return builder && (builder->flags & kQvWADFlagBuilt) ? builder->writer : nullptr;
}

// Splits at "/" and "\" (empty components are skipped) and upper-cases; false for a component that is
// too long.
bool SplitUpper(const char* path, std::vector<std::string>& parts) {
    // On failure parts may hold the components read so far, so callers must look at the result
    // first. As an example, "a//b\c.txt" gives "A", "B" and "C.TXT".
    parts.clear();
    if (!path) return false;
    std::string part;
    for (const char* c = path;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (!part.empty()) parts.push_back(std::move(part));
            // The string was moved from in the line above; clearing it brings it back to a known
            // empty state.
            part.clear();
            if (*c == '\0') break;
            continue;
        }
        if (part.size() == kMaxComponent) return false;
        part += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    return true;
}

// Returns the offset of the name in the block, appending it with its terminating zero if it is
// new. With "DATA" at 0, the next new name lands at 5. It must not add names after the header is
// written, since the block's length in the file is fixed by then.
std::uint32_t Intern(Writer& w, const std::string& name) {
    const auto found = w.nameOffsets.find(name);
    if (found != w.nameOffsets.end()) return found->second;
    const auto offset = static_cast<std::uint32_t>(w.names.size());
    w.names += name;
    w.names += '\0';
    w.nameUses.resize(w.names.size(), 0);
    w.nameOffsets.emplace(name, offset);
    return offset;
}

// The folder index goes in the high half and the name offset in the low half, so equal names in
// different folders get different keys.
std::uint64_t Key(std::uint32_t folder, std::uint32_t name) { return static_cast<std::uint64_t>(folder) << 32 | name; }

// The folder of the path's folder components, created when create is set; kNone when it is missing
// (or, when creating, when the root differs).
std::uint32_t FolderOf(Writer& w, const std::vector<std::string>& parts, bool create) {
    // The last component is the entry's own name and is left out of the walk, so a path of one
    // component yields kNone.
    std::uint32_t folder = Writer::kNone;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::uint32_t name = 0;
        if (create) {
            name = Intern(w, parts[i]);
        } else {
            // A pure lookup must not intern: it also runs after the names block has been written.
            const auto found = w.nameOffsets.find(parts[i]);
            if (found == w.nameOffsets.end()) return Writer::kNone;
            name = found->second;
        }
        if (i == 0) {
            // The first path declared decides the root; later paths must start with the same
            // component.
            if (w.root == Writer::kNone && create) {
                w.root = static_cast<std::uint32_t>(w.folders.size());
                w.folders.push_back(Writer::Folder{name});
                ++w.nameUses[name];
            }
            if (w.root == Writer::kNone || w.folders[w.root].name != name) return Writer::kNone;
            folder = w.root;
            continue;
        }
        const auto found = w.subfolderOf.find(Key(folder, name));
        if (found != w.subfolderOf.end()) {
            folder = found->second;
            continue;
        }
        if (!create) return Writer::kNone;
        const auto sub = static_cast<std::uint32_t>(w.folders.size());
        Writer::Folder made{name};
        // The new folder is linked in at the head of its parent's list, so list order is the
        // reverse of declaration order. AssignIndexes and WriteNodes both follow this order.
        // Folders are reached by index here because push_back may move the array.
        made.next = w.folders[folder].firstSubfolder;
        w.folders.push_back(made);
        w.folders[folder].firstSubfolder = sub;
        ++w.folders[folder].subfolders;
        ++w.nameUses[name];
        w.subfolderOf.emplace(Key(folder, name), sub);
        folder = sub;
    }
    return folder;
}

// Finds a declared entry without changing the tree. The path needs at least a root and a name; an
// unknown component at any level gives kNone.
std::uint32_t FindEntry(Writer& w, const char* path) {
    std::vector<std::string> parts;
    if (!SplitUpper(path, parts) || parts.size() < 2) return Writer::kNone;
    const std::uint32_t folder = FolderOf(w, parts, false);
    if (folder == Writer::kNone) return Writer::kNone;
    const auto name = w.nameOffsets.find(parts.back());
    if (name == w.nameOffsets.end()) return Writer::kNone;
    const auto found = w.entryOf.find(Key(folder, name->second));
    return found == w.entryOf.end() ? Writer::kNone : found->second;
}

// Writes to the builder's file; false for a short write.
bool Put(qvWADArchive* builder, Writer& w, const void* data, std::size_t size) {
    if (size == 0) return true;
    const std::size_t written = qv_FWrite(builder->file, data, size);
    // Advances by what was really written, even on a short write. The broken flag is never
    // cleared, so one failure ends the build.
    w.position += written;
    if (written != size) w.broken = true;
    return written == size;
}

bool PutU32(qvWADArchive* builder, Writer& w, std::uint32_t value) {
    unsigned char bytes[4];
    QV::LittleEndian::WriteU32(bytes, value);
    return Put(builder, w, bytes, sizeof bytes);
}

bool PutZeros(qvWADArchive* builder, Writer& w, std::uint64_t count) {
    if (count == 0) return true;
    const std::size_t written = qv_FWritePadding(builder->file, static_cast<std::size_t>(count));
    w.position += written;
    if (written != count) w.broken = true;
    return written == count;
}

// Offsets beyond INT32_MAX are refused because qv_FSeek is given a signed 32-bit offset. The
// position field is left alone, so a caller that relies on it after the seek must set it.
bool SeekTo(qvWADArchive* builder, Writer& w, std::uint64_t at) {
    const bool ok = at <= INT32_MAX && qv_FSeek(builder->file, static_cast<std::int32_t>(at), SEEK_SET) == 0;
    if (!ok) w.broken = true;
    return ok;
}

// Indexes are handed out depth first: a folder's subfolders (in list order) before its own entries.
void AssignIndexes(Writer& w, std::uint32_t folder, std::uint32_t& next) {
    // If X is declared twice and then Y once in the root, the list reads Y, X: Y gets slot 0, X
    // gets slots 1 and 2, and next ends at 3, the number of declared copies.
    for (std::uint32_t sub = w.folders[folder].firstSubfolder; sub != Writer::kNone; sub = w.folders[sub].next)
        AssignIndexes(w, sub, next);
    for (std::uint32_t e = w.folders[folder].firstEntry; e != Writer::kNone; e = w.entries[e].next) {
        w.entries[e].firstIndex = next;
        next += w.entries[e].copies;
    }
}

// Writes everything that precedes the data, in file order, with zeros where values are not known
// yet. The sizes of those gaps come from the declared counts, which is why declarations have to
// stop here.
bool WriteHeader(qvWADArchive* builder, Writer& w) {
    using QV::LittleEndian::WriteU16;
    w.offsets.assign(builder->offset_count, 0);
    std::uint32_t next = 0;
    if (w.root != Writer::kNone) AssignIndexes(w, w.root, next);
    w.headerWritten = true;  // no more declarations, whatever happens below
    unsigned char start[4];
    WriteU16(start, kQvWADMagic);
    WriteU16(start + 2, kQvWADVersionLatest);
    bool ok = Put(builder, w, start, sizeof start) && PutU32(builder, w, builder->flags & 0xFFFFFF) &&
              PutU32(builder, w, builder->extra_size) && Put(builder, w, builder->extra, builder->extra_size);
    // The names block is always followed by 1 to 4 zero bytes.
    const auto length = static_cast<std::uint32_t>(w.names.size());
    // A length of 5 becomes 8 and a length of 8 becomes 12, so at least one zero follows even when
    // the length is already a multiple of 4.
    const std::uint32_t padded = length + (4 - length % 4);
    ok = ok && PutU32(builder, w, padded);
    w.namesAt = w.position;
    ok = ok && Put(builder, w, w.names.data(), length) && PutZeros(builder, w, padded - length);
    if (builder->flags & kQvWADFlagStamps) {
        ok = ok && PutU32(builder, w, builder->entry_count);
        w.stampsAt = w.position;
        // One 8-byte stamp record per distinct entry, not per copy.
        ok = ok && PutZeros(builder, w, 8ull * builder->entry_count);
    }
    ok = ok && PutU32(builder, w, builder->entry_count) && PutU32(builder, w, builder->folder_count) &&
         PutU32(builder, w, builder->offset_count);
    w.offsetsAt = w.position;
    // Room for 4 bytes per copy, then for one 16-byte record per entry and folder. The two areas
    // adjoin, so finishing can write them in one run after a single seek.
    ok = ok && PutZeros(builder, w, 4ull * builder->offset_count) &&
         PutZeros(builder, w, 16ull * (static_cast<std::uint64_t>(builder->entry_count) + builder->folder_count));
    return ok;
}

bool WriteRecord(qvWADArchive* builder, Writer& w, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // The last 4 bytes of the record stay zero.
    unsigned char record[16] = {};
    QV::LittleEndian::WriteU32(record, a);
    QV::LittleEndian::WriteU32(record + 4, b);
    QV::LittleEndian::WriteU32(record + 8, c);
    return Put(builder, w, record, sizeof record);
}

// The node records of a folder's subtree, depth first; the stamps follow the entry records' order.
bool WriteNodes(qvWADArchive* builder, Writer& w, std::uint32_t folder,
                const std::unordered_map<std::uint32_t, Writer::Stamp>& by_key, std::vector<Writer::Stamp>& stamps) {
    const Writer::Folder& f = w.folders[folder];
    // A folder's record comes before its children and gives their counts: entries first, then
    // subfolders. The children follow in the reverse order, subfolders before entries, in step
    // with AssignIndexes.
    if (!WriteRecord(builder, w, f.name, f.entries, f.subfolders)) return false;
    for (std::uint32_t sub = f.firstSubfolder; sub != Writer::kNone; sub = w.folders[sub].next)
        if (!WriteNodes(builder, w, sub, by_key, stamps)) return false;
    for (std::uint32_t e = f.firstEntry; e != Writer::kNone; e = w.entries[e].next) {
        const Writer::Entry& entry = w.entries[e];
        if (!WriteRecord(builder, w, entry.name, entry.storedSize, entry.Location())) return false;
        // Stamps are gathered here because they were recorded in the order the data arrived, which
        // may differ from the order of the records.
        const auto stamp = by_key.find(entry.Location());
        if (stamp != by_key.end()) stamps.push_back(stamp->second);
    }
    return true;
}

// The kind's zlib levels, first to last.
bool KindLevels(std::uint32_t kind, int& first, int& last) {
    switch (kind) {
        case kQvWADKindStored: first = last = 0; return true;
        case kQvWADKindFastest: first = last = 1; return true;
        case kQvWADKindBest: first = last = 9; return true;
        case kQvWADKindDefault: first = last = -1; return true;
        // Tries all ten levels from 0 to 9, so qv_WAD_Compress deflates the data ten times for
        // this kind.
        case kQvWADKindSmallest: first = 0; last = 9; return true;
        default: return false;
    }
}

}  // namespace

qvWADArchive* qv_WAD_CreateBuilder(const char* path, std::uint32_t flags) {
    if (!path) return nullptr;
    // The mount is suspended only around the open, and resumed before the result is tested so that
    // a failed open cannot leave it suspended.
    qv_WAD_Suspend();
    qvFileHandle* file = qv_FOpen(path, "wb");
    qv_WAD_Resume();
    if (!file) return nullptr;
    auto* builder = static_cast<qvWADArchive*>(qv_Mem_Alloc(sizeof(qvWADArchive), QV_MEM_ZERO));
    // The writer holds standard containers and needs its constructor run, so it comes from new
    // rather than from the zeroed allocation, and qv_WAD_FreeWriter must release it with delete.
    auto* writer = builder ? new (std::nothrow) qvWADWriter() : nullptr;
    if (!writer) {
        qv_Mem_Free(builder);
        qv_FClose(file);
        return nullptr;
    }
    // A path longer than the field is cut short here; the file itself was opened with the full
    // path.
    std::snprintf(builder->path, sizeof builder->path, "%s", path);
    builder->version = kQvWADVersionLatest;
    builder->flags = flags | kQvWADFlagBuilt;
    builder->file = file;
    builder->writer = writer;
    return builder;
}

// Frees only the writer; the archive record and its file handle are left to the caller. Clearing
// the pointer makes Of return null for later builder calls.
void qv_WAD_FreeWriter(qvWADArchive* builder) {
    if (!builder) return;
    delete builder->writer;
    builder->writer = nullptr;
}

// Declares one copy of a path, creating its folders as needed. Declaring the same path twice
// leaves entry_count at 1 and offset_count at 2, and then two data calls are required for it.
bool qv_WAD_AddEntry(qvWADArchive* builder, const char* path) {
    Writer* w = Of(builder);
    if (!w || w->headerWritten || builder->offset_count >= kMaxOffsets) return false;
    std::vector<std::string> parts;
    if (!SplitUpper(path, parts) || parts.size() < 2) return false;
    const std::uint32_t folder = FolderOf(*w, parts, true);
    builder->folder_count = static_cast<std::uint32_t>(w->folders.size());
    if (folder == Writer::kNone) return false;
    const std::uint32_t name = Intern(*w, parts.back());
    const auto found = w->entryOf.find(Key(folder, name));
    if (found != w->entryOf.end()) {
        Writer::Entry& entry = w->entries[found->second];
        if (entry.copies == kMaxCopies) return false;
        ++entry.copies;
    } else {
        const auto index = static_cast<std::uint32_t>(w->entries.size());
        Writer::Entry entry{name};
        entry.next = w->folders[folder].firstEntry;
        w->entries.push_back(entry);
        w->folders[folder].firstEntry = index;
        ++w->folders[folder].entries;
        ++w->nameUses[name];
        w->entryOf.emplace(Key(folder, name), index);
        builder->entry_count = static_cast<std::uint32_t>(w->entries.size());
    }
    ++builder->offset_count;
    return true;
}

// Takes effect for data added afterwards, and only where qv_WAD_AddEntryData does the compressing
// itself.
void qv_WAD_SetCompressionRatio(qvWADArchive* builder, float ratio) {
    if (Writer* w = Of(builder)) w->ratio = ratio;
}

// Returns the smallest result among the kind's levels, or null for an unknown kind or when each
// level fails. The caller releases the block with qv_Zlib_FreeBlock.
qvZlibBlock* qv_WAD_Compress(std::uint32_t kind, const void* data, std::uint32_t length) {
    int first = 0;
    int last = 0;
    if (!KindLevels(kind, first, last)) return nullptr;
    qvZlibBlock* best = nullptr;
    for (int level = first; level <= last; ++level) {
        qvZlibBlock* trial = qv_Zlib_Deflate(data, length, level);
        // The strict comparison keeps the lower level on a tie. At most one block is held between
        // rounds, as the loser is freed at once.
        if (trial && (!best || trial->size < best->size)) {
            qv_Zlib_FreeBlock(best);
            best = trial;
        } else {
            qv_Zlib_FreeBlock(trial);
        }
        if (first == -1) break;
    }
    return best;
}

bool qv_WAD_WriteCompressedFile(std::uint32_t kind, const void* data, std::uint32_t length, const char* path) {
    if (!path) return false;
    // Compressing comes before opening, so a failure here leaves an existing file at the path
    // untouched.
    qvZlibBlock* block = qv_WAD_Compress(kind, data, length);
    if (!block) return false;
    qv_WAD_Suspend();
    qvFileHandle* file = qv_FOpen(path, "wb");
    qv_WAD_Resume();
    bool ok = file != nullptr;
    if (ok) {
        unsigned char prefix[4];
        // The uncompressed length goes in front of the deflated bytes.
        QV::LittleEndian::WriteU32(prefix, length);
        ok = qv_FWrite(file, prefix, 4) == 4 && qv_FWrite(file, block->data, block->size) == block->size;
        // The close stands on the left of && so that it runs even after a failed write, and its
        // own failure also counts.
        ok = qv_FClose(file) == 0 && ok;
    }
    qv_Zlib_FreeBlock(block);
    return ok;
}

// Appends the next copy of a declared path. In a compressed archive, a compressed_length of 0
// means compress here, a value below length means data is already compressed to that size, and a
// value of length or more means the raw bytes are stored as they are.
bool qv_WAD_AddEntryData(qvWADArchive* builder, const char* path, const void* data, std::uint32_t length,
                         std::uint16_t stamp1, std::uint16_t stamp2, std::uint32_t compressed_length) {
    Writer* w = Of(builder);
    if (!w || !builder->file || w->broken || (!data && length)) return false;
    if (!w->headerWritten && !WriteHeader(builder, *w)) return false;
    // Taken after the header is out, so it is where this copy will start.
    const std::uint64_t offset = w->position;
    const std::uint32_t index = FindEntry(*w, path);
    if (index == Writer::kNone) return false;
    Writer::Entry& entry = w->entries[index];
    if (entry.written >= entry.copies) return false;
    // Offsets are 32 bits: the copy, its prefix and its padding must end inside 4 GiB.
    if (offset + length + 8 > UINT32_MAX) return false;

    std::uint32_t stored = 0;
    bool ok = true;
    if (!(builder->flags & kQvWADFlagCompressed)) {
        ok = Put(builder, *w, data, length);
        stored = length;
    } else if (length == 0) {
        // An empty copy is just a zero length prefix, with no deflated data behind it.
        ok = PutU32(builder, *w, 0);
        stored = 4;
    } else if (compressed_length != 0 && compressed_length < length) {
        ok = PutU32(builder, *w, length) && Put(builder, *w, data, compressed_length);
        stored = compressed_length + 4;
    } else {
        qvZlibBlock* block = nullptr;
        if (compressed_length == 0) {
            block = qv_WAD_Compress(builder->flags & kQvWADKindMask, data, length);
            // With the default ratio, 1000 bytes that deflate to 960 stay compressed, while a
            // result of 980 is dropped and the raw bytes are stored. Written as a negated >=, the
            // test also drops the block if the ratio is NaN.
            if (block && !(w->ratio * static_cast<float>(length) >= static_cast<float>(block->size))) {
                qv_Zlib_FreeBlock(block);
                block = nullptr;
            }
        }
        if (block) {
            ok = PutU32(builder, *w, length) && Put(builder, *w, block->data, block->size);
            stored = block->size + 4;
        } else {
            // The prefix holds a marker instead of a length here, telling that the bytes behind it
            // are not deflated.
            ok = PutU32(builder, *w, kQvWADStoredPrefix) && Put(builder, *w, data, length);
            stored = length + 4;
        }
        qv_Zlib_FreeBlock(block);
    }
    // Brings the end of the file to a multiple of 4 for the next copy: position 1001 gets 3 zero
    // bytes, 1000 gets none.
    ok = ok && PutZeros(builder, *w, (4 - w->position % 4) % 4);
    if (!ok) return false;
    entry.storedSize = stored;
    // Only the first copy written sets the entry's stamps; for later copies the insert finds the
    // key present and their stamps are ignored.
    if ((builder->flags & kQvWADFlagStamps) && w->stamped.insert(entry.Location()).second) {
        w->stamps.push_back(Writer::Stamp{entry.Location(), stamp1, stamp2});
        builder->stamp_count = static_cast<std::uint32_t>(w->stamps.size());
    }
    // Copies fill their slots in the order they are added, so the second copy of an entry with
    // firstIndex 1 goes to slot 2.
    w->offsets[entry.firstIndex + entry.written] = static_cast<std::uint32_t>(offset);
    ++entry.written;
    return true;
}

bool qv_WAD_FinishBuilder(qvWADArchive* builder) {
    Writer* w = Of(builder);
    if (!w || !builder->file || w->broken) return false;
    // Checked before anything is written, so after this refusal the missing copies can still be
    // added and the call repeated.
    for (const Writer::Entry& entry : w->entries)
        if (entry.written != entry.copies) return false;
    // With the check above passed, the header can be absent only if nothing was declared; this
    // then writes an archive without entries.
    if (!w->headerWritten && !WriteHeader(builder, *w)) return false;
    for (Writer::Entry& entry : w->entries) entry.written = 0;
    if (!SeekTo(builder, *w, w->offsetsAt)) return false;
    w->position = w->offsetsAt;
    std::vector<unsigned char> table(w->offsets.size() * 4);
    for (std::size_t i = 0; i < w->offsets.size(); ++i) QV::LittleEndian::WriteU32(table.data() + 4 * i, w->offsets[i]);
    if (!Put(builder, *w, table.data(), table.size())) return false;
    std::unordered_map<std::uint32_t, Writer::Stamp> by_key;
    for (const Writer::Stamp& stamp : w->stamps) by_key.emplace(stamp.key, stamp);
    std::vector<Writer::Stamp> ordered;
    // Continues straight on from the offset table, so no write or seek may come between the two.
    if (w->root != Writer::kNone && !WriteNodes(builder, *w, w->root, by_key, ordered)) return false;
    // The header may already have written the old names. A rename keeps the length, so the block
    // can be overwritten without moving anything behind it.
    if (w->namesRenamed && (!SeekTo(builder, *w, w->namesAt) || !Put(builder, *w, w->names.data(), w->names.size())))
        return false;
    if (builder->flags & kQvWADFlagStamps) {
        // Each entry has been written by now and so has a stamp, which makes these records fill
        // the reserved room exactly.
        std::vector<unsigned char> records(ordered.size() * 8);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            QV::LittleEndian::WriteU32(records.data() + 8 * i, ordered[i].key);
            QV::LittleEndian::WriteU16(records.data() + 8 * i + 4, ordered[i].first);
            QV::LittleEndian::WriteU16(records.data() + 8 * i + 6, ordered[i].second);
        }
        if (!SeekTo(builder, *w, w->stampsAt) || !Put(builder, *w, records.data(), records.size())) return false;
    }
    qvFileHandle* file = builder->file;
    // Cleared before the close, so later data and finish calls are refused whether or not the
    // close succeeds.
    builder->file = nullptr;
    return qv_FClose(file) == 0;
}

// Changes only the last component; folder components in new_path are not compared or applied. The
// tree and the lookup keys need no update because they refer to the name by its offset, which
// stays the same.
bool qv_WAD_RenameEntry(qvWADArchive* builder, const char* path, const char* new_path) {
    Writer* w = Of(builder);
    if (!w) return false;
    const std::uint32_t index = FindEntry(*w, path);
    std::vector<std::string> parts;
    if (index == Writer::kNone || !SplitUpper(new_path, parts) || parts.empty()) return false;
    const std::uint32_t offset = w->entries[index].name;
    const std::string old_name(w->names.c_str() + offset);
    const std::string& new_name = parts.back();
    // The name is overwritten in place: it must not be shared, and the new one must not already be in
    // the block (lookups by name find one offset per name).
    if (new_name.size() != old_name.size() || w->nameUses[offset] != 1 || w->nameOffsets.count(new_name)) return false;
    std::memcpy(w->names.data() + offset, new_name.data(), new_name.size());
    w->nameOffsets.erase(old_name);
    w->nameOffsets.emplace(new_name, offset);
    w->namesRenamed = true;
    return true;
}
