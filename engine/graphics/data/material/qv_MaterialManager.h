// QV::CLuaMaterialManager: the material manager scripts see as the class "MaterialManager" (the global
// "Materials"). It keeps name maps of the materials read from MT2 text and of the base files they were
// built on (so that a material can be written back relative to its base), hands out "MaterialWrapper"
// objects by material name (qv_MaterialLua.h), lists the material system's vocabulary to scripts, and
// runs a picker: while picking is on and the pick action is held, the material under the mouse cursor
// becomes the selected one.
//
// Every map lookup walks its map from the start and compares keys without regard to case (first match
// wins); entries are stored under their exact text.
//
// The current manager: the one the last Initialise made current (nothing else sets it). The material
// loaders report to it (qv_MaterialManager_AddMaterial, qv_MaterialManager_AddBase), the per-frame picker
// and the "Base" reads act on it, and engine shut-down deletes it. A manager that is destroyed while
// current stops being current.
//
// References: the manager holds one reference on each base snapshot, one on each material of
// mHeldMaterials and one on a selection it loaded by name; the other maps hold none. A material whose last
// reference goes leaves every map of the current manager (and its selection) before it is destroyed, so
// no lookup hands out a dead material; a wrapper made from a lookup takes its reference under the
// manager lock.
//
// Threads: scripts and the picker run on the thread of the game's Lua state; the maps are shared with
// the material loaders (content I/O threads and the main thread) through one global lock, the manager
// lock, which is never held together with another lock of the material system.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/physics/core/qv_InstanceLibraryBase.h"
#include "engine/scripting/binding/qv_LuaType.h"
#include "engine/system/locks/qv_Mutex.h"

class IStack;

namespace QV {

class ILuaStateProvider;
class Material;
class Viewport;
class CLuaMaterialManager;

struct LuaMaterialManagerTraits {
    using Record = CLuaMaterialManager;
    static constexpr char kName[] = "MaterialManager";
    static const LuaMethodEntry kMethods[];
    static Record* Create();
    static void Free(Record* record);
};

class CLuaMaterialManager : public CLuaType<LuaMaterialManagerTraits>, public qvIInstanceLibraryBase {
public:
    CLuaMaterialManager();
    ~CLuaMaterialManager() override;
    CLuaMaterialManager(const CLuaMaterialManager&) = delete;
    CLuaMaterialManager& operator=(const CLuaMaterialManager&) = delete;

    // Registers the eight material classes on the game's Lua state (each under the state's lock),
    // publishes this manager as the global "Materials", remembers the viewport and the pick action and
    // becomes the current manager. The game calls it once, while IsInitialised is false; without a game
    // Lua state no class is registered (the rest is done all the same).
    void Initialise(Viewport* viewport, std::int32_t pickAction);
    // The same on a given state.
    void Initialise(Viewport* viewport, std::int32_t pickAction, ILuaStateProvider& host);
    bool IsInitialised() const { return mInitialised; }
    // Under the manager lock: releases the base snapshots, the held materials (the list empties) and a
    // selection loaded by name; empties the maps; no selection.
    void Clear();
    // The "PickingEnabled" assignment (the cursor becomes the hand while on, the arrow when off) and read.
    void SetPickingEnabled(bool on);
    bool IsPickingEnabled() const { return mPickingEnabled; }
    // One pick step: while the pick action is held, the material of the face under the mouse becomes the
    // selection (a pick that hits nothing changes nothing).
    void Pick();

    // Lookups under the manager lock (no reference added; null, or the empty text, when no key matches).
    Material* FindMaterial(std::string name);
    Material* FindBaseFileMaterial(std::string file);
    Material* GetBaseMaterial(std::string name);
    std::string GetBaseFile(std::string name);
    // The material a script reaches by the name: a loaded material, else a base snapshot, else the
    // selection; with one reference for the caller taken under the manager lock (null when none).
    Material* AcquireByName(const std::string& name);
    // The keys of mBaseMaterialByFile in map order, under the lock.
    std::vector<std::string> GetBaseFiles();

    // The loaders' reports (under the lock; see the free functions below).
    void AddMaterial(Material* material, const std::string& name);
    void AddBase(const std::string& name, const std::string& baseFile, Material* material);
    // Forgets a dying material everywhere (under the lock).
    void Forget(Material* material);

    Material* GetSelected() const { return mSelected; }
    // Replaces the selection; owned: the manager holds the reference it was given and releases it when
    // the selection changes.
    void SetSelected(Material* material, bool owned);
    Viewport* GetViewport() const { return mViewport; }
    std::int32_t GetPickAction() const { return mPickAction; }

    // ---- The Lua methods (rows of kMethods) ----
    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int ToString(IStack& stack);
    int QueryImpSupport(IStack& stack);
    int Substances(IStack& stack);
    int Flags(IStack& stack);
    int BaseFiles(IStack& stack);
    int SamplerTextureTypes(IStack& stack);
    int SamplerTextureFilteringModes(IStack& stack);
    int SamplerTextureMappingModes(IStack& stack);

    bool mQueryImpSupport = true;
    std::vector<Material*> mHeldMaterials;
    std::map<std::string, std::string> mBaseFileByName;
    std::map<std::string, Material*> mBaseMaterialByFile;
    std::map<std::string, Material*> mBaseMaterialByName;
    std::map<std::string, Material*> mMaterialsByName;
    std::int32_t mPickAction = 0;
    bool mPickingEnabled = false;
    Material* mSelected = nullptr;
    Viewport* mViewport = nullptr;
    bool mInitialised = false;

private:
    bool mSelectedOwned = false;  // the selection was loaded by name: the manager holds its reference
};

}  // namespace QV

// The list text of items: "{ ", a line feed, then each item as a tab, the item between apostrophes, a
// comma and a line feed, then "}" (the source of a Lua table constructor).
std::string qv_MaterialManager_ListText(const std::vector<std::string>& items);

// The current manager (null until an Initialise made one current).
QV::CLuaMaterialManager* qv_MaterialManager_GetCurrent();
// The pick of one step: the ray under the pixel through the world the viewport shows (none: "DefaultWorld");
// true on a hit, with the hit face's material (null for a face without one).
bool qv_MaterialManager_PickAt(const QV::Viewport& viewport, std::int32_t x, std::int32_t y, QV::Material** material);
// The per-frame picker: a pick step of the current manager while its picking is on.
void qv_MaterialManager_UpdatePicker();
// Deletes the current manager (engine shut-down) and forgets it.
void qv_MaterialManager_Destroy();
// On the current manager (null, the empty text or nothing without one; GetBaseFile gives "nil" then).
QV::Material* qv_MaterialManager_FindMaterial(std::string name);
QV::Material* qv_MaterialManager_GetBaseMaterial(std::string name);
std::string qv_MaterialManager_GetBaseFile(std::string name);
// material name -> material (exact key, replacing an earlier entry): the MT2 loader's report.
void qv_MaterialManager_AddMaterial(QV::Material* material, const std::string& name);
// The MT2 reader's report right after a base file was read into material: the base file (without its
// extension, in lower case) of the name, and the snapshot of the material as that base file defines it
// (the first material read from a base file fixes its snapshot for every later one).
void qv_MaterialManager_AddBase(const std::string& name, const std::string& baseFile, QV::Material* material);
// The manager lock (initialised at program start; InitLock is kept for the start-up sequence).
void qv_MaterialManager_InitLock();
void qv_MaterialManager_Lock();
void qv_MaterialManager_Unlock();
qvMutex& qv_MaterialManager_GetLock();
