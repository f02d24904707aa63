// The content registry: registration at start-up, archive hashes, the integrity check and the digest.
#include "game/core/content/CContent.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_XXHash.h"
#include "game/core/ContentFolders.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loose-folder mounts see their folders recursively.
constexpr bool kQvLooseRecursive = true;
// The data folders sit above the working folder.
constexpr std::uint32_t kQvLooseOrderWorkingFolder = 0;
constexpr std::uint32_t kQvLooseOrderData = 1;
// The background UI archive of preload mode and the audio archives sit above the game's archives.
constexpr std::uint32_t kQvOverlayArchiveOrder = 5;
constexpr std::int32_t kQvShippedArchiveOrder = 0;
constexpr std::int32_t kQvPreloadSetOrder = 5;

constexpr const char* kQvArchiveFolder = "ZAD";
constexpr const char* kQvAudioArchiveFolder = "ZAD_AUDIO";
constexpr const char* kQvPreloadBackgroundArchive = "ZAD\\UI_Assets_bg.zad";

// Writes the lowest byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void AppendLittleEndian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Only the pointer is kept, so the table must stay valid until FillBuiltInHashes copies it. Null
// means no table.
CContent::CContent(const CContentHashPair* builtIn) : m_builtInTable(builtIn) {}

// Takes no lock, so no other thread may still be using the object.
CContent::~CContent() {
    // Unlinked one at a time: a long list must not unwind recursively.
    while (m_sets) {
        // Taking the head out and then moving its next pointer back leaves a node without a
        // successor, so each pass destroys exactly one.
        std::unique_ptr<PreloadSet> set = std::move(m_sets);
        m_sets = std::move(set->next);
        ReleaseSet(*set);
    }
    m_preloaded.reset();
}

// ---- Registration -------------------------------------------------------------------------------

void CContent::RegisterContent() {
    // The mode flags are read here; changing them afterwards mounts nothing new.
    if (m_useArchives)
        RegisterArchives();
    else
        RegisterLooseFolders();
    // After the integrity check, so that mods never count as modified archives.
    if (m_modMode) ReadModList();
}

void CContent::RegisterArchives() {
    // Must come before CheckArchiveIntegrity, which compares this table with the hashes
    // MountArchiveFolder collects.
    FillBuiltInHashes();
    if (m_preloadMode) {
        qv_Content_AddArchiveLoaded(kQvPreloadBackgroundArchive, kQvContentFolder, nullptr, kQvOverlayArchiveOrder);
        m_preloaded = std::make_unique<PreloadedArchives>(m_preloadCapacity);
    } else {
        MountArchiveFolder(kQvArchiveFolder, true, kListedShipped, kQvShippedArchiveOrder);
    }
    qv_Content_LoadAppInfo();
    // Passing false for the hash keeps the audio archives out of m_found, and so out of the
    // integrity check, the digest and the generated table.
    MountArchiveFolder(kQvAudioArchiveFolder, false, 0, static_cast<std::int32_t>(kQvOverlayArchiveOrder));
    CheckArchiveIntegrity();
}

void CContent::RegisterLooseFolders() {
    qv_Content_AddLooseFolder("", "", kQvLooseRecursive, kQvLooseOrderWorkingFolder);
    qv_Content_AddLooseFolder("Data_Misc", "Data_Misc", kQvLooseRecursive, kQvLooseOrderData);
    qv_Content_AddLooseFolder(kQvContentFolder, kQvContentFolder, kQvLooseRecursive, kQvLooseOrderData);
    qv_Content_LoadAppInfo();
    // The PC folder is seen as part of the content folder.
    qv_Content_AddLooseFolder("Data_Core\\ContentPC", kQvContentFolder, kQvLooseRecursive, kQvLooseOrderData);
}

// The table ends at the first entry whose name hash is 0; a content hash of 0 does not end it. If
// a name hash occurs twice, the later entry wins.
void CContent::FillBuiltInHashes() {
    m_builtIn.clear();
    if (!m_builtInTable) return;
    for (const CContentHashPair* pair = m_builtInTable; pair->nameHash != 0; ++pair)
        m_builtIn[pair->nameHash] = pair->contentHash;
}

// False means only that the folder is missing; an empty folder, or one whose paths were all
// refused, still returns true. Names are gathered first, so the search is closed before any
// archive is hashed or mounted.
bool CContent::MountArchiveFolder(const char* folder, bool hash, std::uint8_t listed, std::int32_t order) {
    if (!folder || !qv_FolderExists(folder)) return false;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    qvFindData search{};
    if (qv_FindFirst(folder, "*.zad", &search, false) == 0) {
        while (const char* name = qv_FindNextFile(&search)) {
            const std::string path = std::string(folder) + "\\" + name;
            // The limit covers folder, separator and name together. A path of exactly the maximum
            // length passes, and a refused one does not stop the others.
            if (path.size() > kQvArchivePathMax) {
                qv_Log("CContent: archive path of %zu characters refused (at most %zu): %s", path.size(),
                       kQvArchivePathMax, name);
                continue;
            }
            paths.push_back(path);
            names.emplace_back(name);
        }
        qv_FindClose(folder, &search);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const char* path = paths[i].c_str();
        if (hash) {
            // The key is the bare file name, so archives of the same name in two hashed folders
            // would share one entry.
            const std::uint32_t nameHash = NameHash(names[i].c_str());
            // An archive that cannot be opened is recorded with hash 0, so it counts as present
            // rather than missing.
            m_found[nameHash] = ContentHash(path);
            m_listed[nameHash] = listed;
        }
        if (!qv_Content_IsMounted(path))
            qv_Content_AddArchive(path, kQvContentFolder, nullptr, static_cast<std::uint32_t>(order));
    }
    return true;
}

// ---- Hashes -------------------------------------------------------------------------------------

std::uint32_t CContent::NameHash(const char* name) {
    // Lower-casing makes names that differ only in case give the same key.
    qv_XXHashStream stream(kArchiveHashSeed);
    stream.AddTextLower(name);
    return stream.Finish();
}

// Hashes a sample: up to kHashedBytesPerStep bytes at the start of every kHashStep bytes, which
// keeps large archives quick to check. Returns 0 when the file cannot be opened. Changing either
// constant changes the hashes, so the built-in table would have to be made anew.
std::uint32_t CContent::ContentHash(const char* path) {
    qvFileHandle* file = path ? qv_FOpen(path, "rb") : nullptr;
    if (!file) return 0;
    const std::uint64_t size = qv_FSize(file);
    // The seed is the size's low 32 bits, as the release table was made.
    qv_XXHashStream stream(static_cast<std::uint32_t>(size));
    std::uint8_t buffer[kHashedBytesPerStep];
    for (std::uint64_t offset = 0; offset < size; offset += kHashStep) {
        // The last block may be short: if 10 bytes remain after offset, wanted is 10.
        const std::size_t wanted = static_cast<std::size_t>(std::min(kHashedBytesPerStep, size - offset));
        const std::size_t read = qv_FRead(file, buffer, wanted, false);
        stream.Add(buffer, read);
        // The seek below assumes that exactly wanted bytes were consumed; going on after a short
        // read would shift every later block.
        if (read != wanted) break;
        // Relative seeks keep every offset inside the file layer's 32-bit seek range.
        if (offset + kHashStep < size && qv_FSeek(file, static_cast<std::int32_t>(kHashStep - wanted), SEEK_CUR) != 0)
            break;
    }
    qv_FClose(file);
    return stream.Finish();
}

std::pair<std::uint32_t, std::uint32_t> CContent::ComputeArchiveHashes(const char* path) {
    // The path is hashed as passed, folder included, while MountArchiveFolder keys on the file
    // name alone.
    return {path ? NameHash(path) : NameHash(""), ContentHash(path)};
}

// The pairs are fed in m_found's iteration order, which is therefore part of the result.
std::uint32_t CContent::GetArchiveDigest() const {
    qv_XXHashStream stream(kArchiveHashSeed);
    for (const auto& [nameHash, contentHash] : m_found) {
        std::uint8_t bytes[8];
        AppendLittleEndian(bytes, nameHash);
        AppendLittleEndian(bytes + 4, contentHash);
        stream.Add(bytes, sizeof bytes);
    }
    return stream.Finish();
}

// Stops at the first discrepancy, so the log names one archive even if several differ. With an
// empty built-in table, any hashed archive counts as additional.
void CContent::CheckArchiveIntegrity() {
    bool differs = false;
    for (const auto& [nameHash, contentHash] : m_builtIn) {
        if (m_found.find(nameHash) == m_found.end()) {
            qv_Log("WARNING! Missing: %x : %x", nameHash, contentHash);
            differs = true;
            break;
        }
    }
    if (!differs) {
        for (const auto& [nameHash, contentHash] : m_found) {
            const auto listed = m_builtIn.find(nameHash);
            if (listed == m_builtIn.end()) {
                qv_Log("WARNING! Additional: %x : %x", nameHash, contentHash);
            } else if (listed->second != contentHash) {
                qv_Log("WARNING! Differs: %x : %x", nameHash, contentHash);
            } else {
                continue;
            }
            differs = true;
            break;
        }
    }
    if (!differs) return;
    // The flag is only raised here; a later check that passes does not clear it.
    m_modified = true;
    qv_Log("WARNING! Modified ZADs");
}

bool CContent::WriteHashTableSource(const char* fileName) const {
    qvFileHandle* file = fileName ? qv_FOpen(fileName, "wb") : nullptr;
    if (!file) return false;
    qv_FPrintf(file, "// Code generated\n");
    qv_FPrintf(file, "CContentHashPair ZAD_HASHES[] =\n");
    qv_FPrintf(file, "{\n");
    for (const auto& [nameHash, contentHash] : m_found) {
        const auto listed = m_listed.find(nameHash);
        // Archives with no listed flag, or with 0, are left out of the table.
        if (listed == m_listed.end() || listed->second == 0) continue;
        qv_FPrintf(file, "{0x%x, 0x%x}, \n", nameHash, contentHash);
    }
    // This pair is the terminator that FillBuiltInHashes looks for.
    qv_FPrintf(file, "{0,0}\n");
    qv_FPrintf(file, "};\n");
    qv_FClose(file);
    return true;
}

// ---- Preload sets and the preloaded-archive stack -------------------------------------------------

void CContent::BeginPreloadSet(const char* name) {
    if (!m_preloadMode || !name) return;
    qvLockGuard hold(m_setsLock);
    auto set = std::make_unique<PreloadSet>();
    set->name = name;
    set->tree = qv_Content_NewContentTree();
    const std::string path = Content_ArchivePath(name);
    // Without a tree or a path the set is still linked, so it is counted and EndPreloadSet can
    // find it.
    if (set->tree && !path.empty())
        set->tree->AddArchiveLoaded(path.c_str(), kQvContentFolder, nullptr, kQvPreloadSetOrder, nullptr);
    set->next = std::move(m_sets);
    m_sets = std::move(set);
}

void CContent::EndPreloadSet(const char* name) {
    if (!m_preloadMode || !name) return;
    qvLockGuard hold(m_setsLock);
    // The walk holds the pointer that owns the current node, so the head and a middle node are
    // unlinked the same way. New sets go in at the head, so of two with the same name the latest
    // begun ends first.
    for (std::unique_ptr<PreloadSet>* link = &m_sets; *link; link = &(*link)->next) {
        if (strcasecmp((*link)->name.c_str(), name) != 0) continue;
        std::unique_ptr<PreloadSet> set = std::move(*link);
        *link = std::move(set->next);
        ReleaseSet(*set);
        return;
    }
}

void CContent::EndPreloadSetsById(std::int32_t id) {
    if (!m_preloadMode) return;
    qvLockGuard hold(m_setsLock);
    // After a removal the link already owns the next node and must not advance, or that node would
    // be skipped. With ids 3, 3, 5 and id 3, it stays at the head for two removals and then steps
    // past 5.
    for (std::unique_ptr<PreloadSet>* link = &m_sets; *link;) {
        if ((*link)->id != id) {
            link = &(*link)->next;
            continue;
        }
        std::unique_ptr<PreloadSet> set = std::move(*link);
        *link = std::move(set->next);
        ReleaseSet(*set);
    }
}

std::size_t CContent::GetPreloadSetCount() const {
    qvLockGuard hold(m_setsLock);
    std::size_t count = 0;
    // The lock covers only the walk; another thread may change the number once this returns.
    for (const PreloadSet* set = m_sets.get(); set; set = set->next.get()) ++count;
    return count;
}

void CContent::ReleaseSet(PreloadSet& set) {
    // The tree came from qv_Content_NewContentTree and goes back through its counterpart, so every
    // path that drops a set calls this first.
    qv_Content_DeleteContentTree(set.tree);
    set.tree = nullptr;
}

void CContent::PushPreloadedArchive(const char* name, std::int32_t order) {
    // RegisterArchives makes m_preloaded in preload mode only; before that, or in other modes, a
    // null pointer is passed on.
    PreloadedArchives_Push(m_preloaded.get(), name, order);
}

void CContent::PopPreloadedArchive() { PreloadedArchives_Pop(m_preloaded.get()); }
