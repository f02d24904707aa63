// The content registry's mods: the mod list read at start-up and the optional mods of the front end.
#include "game/core/content/CContent.h"

#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"

namespace {

// The three lists of the mod file and where their mods go.
struct ModKind {
    const char* list;
    const char* baseFolder;
    const char* kindFolder;
};
// The row order is the order in which mods are registered. Wheel mods nest under the vehicles when
// mounted, yet their archives sit in "Wheels" directly under the mod folder, so the two folder
// columns differ.
constexpr ModKind kModKinds[] = {
    {"level_mods", "Data_Core\\Content\\Levels", "Levels"},
    {"vehicle_mods", "Data_Core\\Content\\Vehicles", "Vehicles"},
    {"wheel_mods", "Data_Core\\Content\\Vehicles\\Wheels", "Wheels"},
};
constexpr std::uint32_t kModOrder = 1;
// An optional mod's content folders are seen whole, their sub-folders too.
constexpr bool kOptionalModFoldersRecursive = true;

const QV::ContentNode* ContentEntry(const std::string& path) { return qv_Content_FindNode(path.c_str(), nullptr); }

}  // namespace

// The name is pasted into both a disk path and a content path, so it has to stay a single path
// component. A ".." is refused anywhere, which also turns down a harmless "a..b"; a lone "." would
// name the kind folder itself.
bool ContentMods_IsSafeName(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
    for (const char c : name) {
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there,
        // compare below 0x20 and get an accented name refused.
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Gives an empty list both for a script that fails and for one without the table, so callers
// cannot tell the two apart. Names are passed on unchecked.
std::vector<ModListEntry> ContentMods_ReadList(const std::string& text, const char* chunkName) {
    std::vector<ModListEntry> entries;
    QV::CLuaDataState lua;
    if (lua.Run(text, chunkName, nullptr) != 0) return entries;
    QV::CDataObject tree;
    if (!lua.ReadGlobalTable("wrakkmods", tree)) return entries;
    for (const ModKind& kind : kModKinds) {
        QV::CDataObject* list = tree.FindChild(kind.list);
        // Each kind is optional; a missing list leaves the other kinds unaffected.
        if (!list) continue;
        // The elements in index order (the tree keeps them by index; an empty table is no element, so
        // the walk passes over gaps rather than stopping at the first).
        for (const std::unique_ptr<QV::CDataObject>& element : list->GetListedChildren()) {
            if (element) entries.push_back({element->FindOrCreateChild("base_name")->GetString(), kind.baseFolder, kind.kindFolder});
        }
    }
    return entries;
}

void CContent::ReadModList() {
    if (!qv_FolderExists(kQvModFolder)) return;
    std::string text;
    if (!CConfig::ReadWholeFile(kQvModListFile, &text)) return;
    // The leading "@" is Lua's convention for a chunk that comes from a file, so errors show the
    // file name instead of quoting the source.
    for (const ModListEntry& listed : ContentMods_ReadList(text, (std::string("@") + kQvModListFile).c_str())) {
        ModEntry entry{listed.name, listed.baseFolder, listed.kindFolder, {}};
        RegisterModContentFolders(entry);
    }
}

// For example "dune" from "vehicle_mods" gives the archive "WrakkMods\Vehicles\dune.zip" and the
// target "Data_Core\Content\Vehicles\dune". The entry's archivePath is filled only once the name
// and the collision check have passed.
void CContent::RegisterModContentFolders(ModEntry& entry) {
    if (!ContentMods_IsSafeName(entry.name)) {
        qv_Log("Warning: invalid MOD name '%s' ignored.", entry.name.c_str());
        return;
    }
    const std::string target = std::string(entry.baseFolder) + "\\" + entry.name;
    // Has to run before the mount, since afterwards the mod's own folder would be found here. A
    // mod listed twice meets its first mount in the same way and is reported as a collision.
    if (ContentEntry(target)) {
        qv_Log("Warning: Naming collision between MOD ('%s') and base game content. MOD content ignored.",
               entry.name.c_str());
        return;
    }
    entry.archivePath = std::string(kQvModFolder) + "\\" + entry.kindFolder + "\\" + entry.name + ".zip";
    // The content system shows no mount names; the archive path names the mount.
    qv_Content_AddArchive(entry.archivePath.c_str(), target.c_str(), nullptr, kModOrder);
    // The hashes are taken with indexing off; the earlier setting is saved and put back because it
    // may already have been off.
    const bool indexed = qv_Content_IsIndexed();
    qv_Content_SetIndexed(false);
    const std::pair<std::uint32_t, std::uint32_t> hashes = ComputeArchiveHashes(entry.archivePath.c_str());
    qv_Content_SetIndexed(indexed);
    // Both maps are keyed by name hash, so the order of the mod list does not affect the digest.
    m_found[hashes.first] = hashes.second;
    m_listed[hashes.first] = 0;
    const QV::ContentNode* mounted = ContentEntry(target);
    if (mounted && mounted->IsFolder()) qv_Log("Notice: MOD '%s' added.", entry.name.c_str());
}

// The pointers are borrowed: the registry keeps ownership, and one goes stale when its mod is
// replaced through AddOptionalMod.
std::vector<ModInfo*> CContent::GetMods() {
    std::vector<ModInfo*> mods;
    for (auto& [id, mod] : m_mods) mods.push_back(mod.get());
    return mods;
}

// Stores a copy, enabled flag included; a mod added as enabled gets no folders mounted here, since
// only ToggleMod does that.
void CContent::AddOptionalMod(const ModInfo& mod) { m_mods[mod.id] = std::make_unique<ModInfo>(mod); }

bool CContent::ToggleMod(const std::string& id) {
    const auto found = m_mods.find(id);
    if (found == m_mods.end()) return false;
    ModInfo& mod = *found->second;
    mod.enabled = !mod.enabled;
    // Switching off changes the flag alone.
    if (mod.enabled) mod.AddContentFolders();
    return true;
}

void ModInfo::AddContentFolders() const {
    for (const auto& [name, kind] : contents) {
        const std::string folder = id + "\\" + name;
        const std::string alias = std::string(kQvContentFolder) + "\\" + kind + "\\" + name;
        qv_Content_AddLooseFolder(folder.c_str(), alias.c_str(), kOptionalModFoldersRecursive, kModOrder);
    }
}
