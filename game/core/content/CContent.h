// game/core/content: the game's content registry (which archives are mounted, their hashes, the preload
// sets and the stack of preloaded archives).
//
// CContent: the game's content registry. It decides once at start-up whether the game runs from the
// archives of "ZAD" or from the loose folders, mounts the archives under "Data_Core\Content", checks them
// against the release's hash table, and keeps the preload sets and the stack of preloaded archives.
//
// Hashes are XXH32. An archive's name hash is taken with kArchiveHashSeed over its lower-cased file name
// (the bare name for "ZAD", the mounted path for mods). Its content hash is seeded with the file's size
// and covers only the first 4,096 bytes of every MiB, so start-up pays about 4 KB per MiB of data:
//
//   offset 0        4096             1 MiB     1 MiB+4096          2 MiB ...
//          [hashed ][ skipped ........][hashed ][ skipped .........][hashed ...
//
// The application makes one registry in its constructor and deletes it at shut-down with everything it
// owns (set trees, the preload area). Threads: the start-up loader thread or the main thread, never both
// at once; the content system's locks guard the mounts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "game/core/content/ContentHashTable.h"
#include "game/core/content/PreloadedArchives.h"

namespace QV {
class IContentTree;
}

// Where every archive of the game is mounted.
inline constexpr const char* kQvContentFolder = "Data_Core\\Content";

// Mods: ZIP archives in "WrakkMods" beside the game, listed in "wrakkmods\wrakkmods.lua", mounted where
// the base game keeps levels, vehicles or wheels.
inline constexpr const char* kQvModFolder = "WrakkMods";
inline constexpr const char* kQvModListFile = "wrakkmods\\wrakkmods.lua";

// One mod the mod list names: its name as the list gives it (checked only when it is registered) and the
// folders its kind is mounted under.
struct ModListEntry {
    std::string name;
    const char* baseFolder;
    const char* kindFolder;
};
// The mods of a mod list's text ("wrakkmods = { level_mods = { { base_name = ... } }, vehicle_mods = ...,
// wheel_mods = ... }"), kind by kind in the list's order; none when the text does not run (chunkName names
// it in the error) or sets no table "wrakkmods". The text is the player's: it runs as untrusted data.
std::vector<ModListEntry> ContentMods_ReadList(const std::string& text, const char* chunkName);
// Whether a mod name may become part of an archive path and of a content folder: it names one entry
// inside its folder (no separator, no "..", no control byte).
bool ContentMods_IsSafeName(const std::string& name);

// An optional mod the front end can list and switch on. Its folders are added when it is switched on and
// stay mounted until the game ends.
struct ModInfo {
    std::string label;                             // not used by the game
    std::string id;                                // also the mod's folder
    std::string title;                             // what the menus show
    std::string note;                              // not used by the game
    std::map<std::string, std::string> contents;   // content name -> kind folder ("Levels", "Vehicles", ...)
    bool enabled = false;

    // Adds the loose folder id\<content name>, with its sub-folders, as
    // "Data_Core\Content\<kind folder>\<content name>" (order 1) for each content, in name order.
    void AddContentFolders() const;
};

class CContent {
public:
    // The seed of the name hashes and of the digest; the release table is computed with it.
    static constexpr std::uint32_t kArchiveHashSeed = 0;
    // The content hash reads this much of every step.
    static constexpr std::uint64_t kHashedBytesPerStep = 4096;
    static constexpr std::uint64_t kHashStep = 1048576;
    // Archives whose names go into the release table carry this listed value (mods carry 0).
    static constexpr std::uint8_t kListedShipped = 1;

    // builtIn: the release table, ended by a pair with name hash 0 (null: none).
    explicit CContent(const CContentHashPair* builtIn = ZAD_HASHES);
    virtual ~CContent();
    CContent(const CContent&) = delete;
    CContent& operator=(const CContent&) = delete;

    // The application's choices from the command line ("use_zads", "wrakkmods"), set before RegisterContent.
    void SetModMode(bool on) { m_modMode = on; }
    bool IsModMode() const { return m_modMode; }
    void SetUseArchives(bool on) { m_useArchives = on; }
    bool GetUseArchives() const { return m_useArchives; }
    void SetPreloadMode(bool on) { m_preloadMode = on; }
    bool IsPreloadMode() const { return m_preloadMode; }

    // Mounts the game's content: the archives (checked against the release table) or the loose folders,
    // then, in mod mode, the mods of the list.
    void RegisterContent();

    // ---- Mods ----
    // Mounts the mods of the list: the list file runs as untrusted data (its own closed Lua state) and
    // assigns the table "wrakkmods" with the arrays "level_mods", "vehicle_mods" and "wheel_mods" of
    // tables with a "base_name". Each mod "<name>" of kind K is the archive "WrakkMods\<K>\<name>.zip"
    // mounted (order 1) at "Data_Core\Content\<Levels|Vehicles|Vehicles\Wheels>\<name>", unless base
    // content is already there ("Warning: Naming collision between MOD ('%s') and base game content. MOD
    // content ignored."); "Notice: MOD '%s' added." follows when the archive brought that folder. A name
    // that could reach outside its folder (empty, "\", "/", "..", ":" or a control character) is refused
    // with "Warning: invalid MOD name '%s' ignored.". Each mounted archive joins the found hashes with the
    // listed value 0, so the digest tells a modded installation from a plain one. Without the folder
    // "WrakkMods", without the list or with a list that fails: no mods and no message.
    void ReadModList();
    // The optional mods in id order (empty unless some were added).
    std::vector<ModInfo*> GetMods();
    // Adds (or replaces) an optional mod.
    void AddOptionalMod(const ModInfo& mod);
    // Flips the enabled flag of the optional mod whose id is exactly id, adding its folders when it turns
    // on; false when there is none.
    bool ToggleMod(const std::string& id);
    // Hashes (when hash is set) and mounts every "*.zad" of folder; false when the folder does not exist.
    bool MountArchiveFolder(const char* folder, bool hash, std::uint8_t listed, std::int32_t order);
    // Compares the found hashes with the release table; logs the first difference and sets the modified flag.
    void CheckArchiveIntegrity();
    // XXH32 of the found hashes (name hash, then content hash, little-endian) in name-hash order.
    std::uint32_t GetArchiveDigest() const;
    // (name hash of the lower-cased path, content hash of the file; 0 when it does not open).
    static std::pair<std::uint32_t, std::uint32_t> ComputeArchiveHashes(const char* path);
    static std::uint32_t NameHash(const char* name);
    static std::uint32_t ContentHash(const char* path);
    // Writes the listed found hashes as the source text of a release table; false when it cannot write.
    bool WriteHashTableSource(const char* fileName) const;

    // ---- Preload sets (nothing outside preload mode; any thread) ----
    void BeginPreloadSet(const char* name);
    void EndPreloadSet(const char* name);
    void EndPreloadSetsById(std::int32_t id);
    std::size_t GetPreloadSetCount() const;

    // ---- The preloaded-archive stack (exists in preload mode once the content is registered) ----
    void PushPreloadedArchive(const char* name, std::int32_t order);
    void PopPreloadedArchive();
    PreloadedArchives* GetPreloadedArchives() const { return m_preloaded.get(); }
    // The area the stack reserves; tests make it small.
    void SetPreloadCapacity(std::size_t bytes) { m_preloadCapacity = bytes; }

    bool IsModified() const { return m_modified; }
    const std::map<std::uint32_t, std::uint32_t>& GetFoundHashes() const { return m_found; }
    const std::map<std::uint32_t, std::uint8_t>& GetListed() const { return m_listed; }
    const std::map<std::uint32_t, std::uint32_t>& GetBuiltInHashes() const { return m_builtIn; }

private:
    // A preload set: its own tree holding the set's archive. The name is the registry's own copy, so a
    // caller's temporary text cannot leave it dangling.
    struct PreloadSet {
        std::string name;
        std::int32_t id = 0;
        QV::IContentTree* tree = nullptr;  // owned
        std::unique_ptr<PreloadSet> next;
    };

    // A listed mod while it is registered.
    struct ModEntry {
        std::string name;
        const char* baseFolder;
        const char* kindFolder;
        std::string archivePath;
    };
    void RegisterModContentFolders(ModEntry& entry);

    void FillBuiltInHashes();
    void RegisterArchives();
    void RegisterLooseFolders();
    static void ReleaseSet(PreloadSet& set);

    bool m_preloadMode = false;
    // Guards m_sets: the garage's car jobs begin and end their cars' sets on the job workers.
    mutable qvMutex m_setsLock;
    std::unique_ptr<PreloadSet> m_sets QV_GUARDED_BY(m_setsLock);  // newest first
    std::unique_ptr<PreloadedArchives> m_preloaded;
    bool m_modified = false;
    std::map<std::uint32_t, std::uint32_t> m_found;
    std::map<std::uint32_t, std::uint8_t> m_listed;
    std::map<std::uint32_t, std::uint32_t> m_builtIn;
    const CContentHashPair* m_builtInTable;
    bool m_useArchives = true;
    bool m_modMode = false;
    std::map<std::string, std::unique_ptr<ModInfo>> m_mods;
    std::size_t m_preloadCapacity = PreloadedArchives::kDefaultCapacity;
};
