#include "engine/graphics/data/material/qv_MaterialManager.h"

#include <strings.h>

#include <atomic>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialLua.h"
#include "engine/graphics/data/material/qv_MaterialsState.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_Mouse.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/text/qv_StringCase.h"
#include "platform/win32/qvWin_Cursor.h"

namespace {

// The material pick's filter: its second word 128, which in filter mode 0 leaves every face pickable.
constexpr std::uint32_t kQvMaterialPickMask = 128;

// The first entry whose key equals the text without regard to case.
template <class Map>
typename Map::iterator FindNoCase(Map& map, const std::string& key) {
    for (auto it = map.begin(); it != map.end(); ++it)
        if (strcasecmp(it->first.c_str(), key.c_str()) == 0) return it;
    return map.end();
}

std::string LowerNoExtension(const std::string& path) {
    std::string file = path;
    qv_Path_StripExtensionString(file, nullptr);
    qv_String_ToLower(file);
    return file;
}

// A dying material leaves the current manager (called once it left the material library).
void ForgetDyingMaterial(QV::Material* material) {
    if (QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load())
        manager->Forget(material);
}

int PushList(IStack& stack, const std::vector<std::string>& items) {
    stack.push_qvString(qv_MaterialManager_ListText(items));
    return 1;
}

template <int (QV::CLuaMaterialManager::*Method)(IStack&)>
int Call(void* box, IStack& stack) {
    QV::CLuaMaterialManager* manager = QV::CLuaMaterialManager::RecordOf(box);
    if (!manager) stack.error("Attempt to call null object (did you type '.' instead of ':') ?");
    return (manager->*Method)(stack);
}

}  // namespace

namespace QV {

const LuaMethodEntry LuaMaterialManagerTraits::kMethods[] = {
    {"__index", &Call<&CLuaMaterialManager::Index>},
    {"__newindex", &Call<&CLuaMaterialManager::NewIndex>},
    {"__tostring", &Call<&CLuaMaterialManager::ToString>},
    // A manager outlives its Lua values (or is gone before them): its "__gc" does not touch it.
    {"__gc", [](void*, IStack&) { return 0; }},
    {"QueryImpSupport", &Call<&CLuaMaterialManager::QueryImpSupport>},
    {"Substances", &Call<&CLuaMaterialManager::Substances>},
    {"Flags", &Call<&CLuaMaterialManager::Flags>},
    {"BaseFiles", &Call<&CLuaMaterialManager::BaseFiles>},
    {"SamplerTextureTypes", &Call<&CLuaMaterialManager::SamplerTextureTypes>},
    {"SamplerTextureFilteringModes", &Call<&CLuaMaterialManager::SamplerTextureFilteringModes>},
    {"SamplerTextureMappingModes", &Call<&CLuaMaterialManager::SamplerTextureMappingModes>},
    {nullptr, nullptr},
};

CLuaMaterialManager* LuaMaterialManagerTraits::Create() { return new (std::nothrow) CLuaMaterialManager(); }

// A manager lives on after its Lua value: scripts' own managers are never freed, the game's belongs to
// its owner.
void LuaMaterialManagerTraits::Free(CLuaMaterialManager*) {}

CLuaMaterialManager::CLuaMaterialManager() = default;

CLuaMaterialManager::~CLuaMaterialManager() {
    CLuaMaterialManager* self = this;
    qv_GraphicsData_MaterialsState().currentManager.compare_exchange_strong(self, nullptr);
    Clear();
}

void CLuaMaterialManager::Initialise(Viewport* viewport, std::int32_t pickAction) {
    CXMLScriptContext* context = qv_Lua_GetGameScriptContext();
    if (CLua* lua = context ? context->GetLua() : nullptr) {
        Initialise(viewport, pickAction, *lua);
        return;
    }
    // No game script state: no classes for scripts, but the picker and the loaders' reports work.
    mPickAction = pickAction;
    mViewport = viewport;
    qv_MaterialLibrary_SetDyingHook(ForgetDyingMaterial);
    qv_GraphicsData_MaterialsState().currentManager.store(this);
    mInitialised = true;
}

void CLuaMaterialManager::Initialise(Viewport* viewport, std::int32_t pickAction, ILuaStateProvider& host) {
    mPickAction = pickAction;
    mViewport = viewport;
    qv_MaterialLua_RegisterClasses(host);
    {
        CStack stack(host);
        Push(stack.getState(), this);
        stack.setGlobal("Materials");
    }
    // Dying materials leave the current manager's maps.
    qv_MaterialLibrary_SetDyingHook(ForgetDyingMaterial);
    qv_GraphicsData_MaterialsState().currentManager.store(this);
    mInitialised = true;
}

void CLuaMaterialManager::Clear() {
    std::vector<Material*> release;
    {
        qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
        for (auto& entry : mBaseMaterialByFile) release.push_back(entry.second);
        release.insert(release.end(), mHeldMaterials.begin(), mHeldMaterials.end());
        if (mSelectedOwned && mSelected) release.push_back(mSelected);
        mHeldMaterials.clear();
        mBaseFileByName.clear();
        mBaseMaterialByFile.clear();
        mBaseMaterialByName.clear();
        mMaterialsByName.clear();
        mSelected = nullptr;
        mSelectedOwned = false;
    }
    // Outside the lock: a last release makes the material forget itself here, under the lock.
    for (Material* material : release) qv_Material_Release(material);
}

void CLuaMaterialManager::SetPickingEnabled(bool on) {
    mPickingEnabled = on;
    qvWin_SetCursor(qvWin_LoadCursor(on ? QVWIN_IDC_HAND : QVWIN_IDC_ARROW));
}

void CLuaMaterialManager::Pick() {
    if (!qv_Control_IsActionDown(mPickAction, kQvSlotAny)) return;
    std::int32_t x = 0, y = 0;
    qv_Mouse_GetPosition(&x, &y, nullptr);
    if (!mViewport) return;
    qv_Error_Clear();
    Material* material = nullptr;
    if (qv_MaterialManager_PickAt(*mViewport, x, y, &material)) SetSelected(material, false);
}

Material* CLuaMaterialManager::FindMaterial(std::string name) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    auto it = FindNoCase(mMaterialsByName, name);
    return it == mMaterialsByName.end() ? nullptr : it->second;
}

Material* CLuaMaterialManager::FindBaseFileMaterial(std::string file) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    auto it = FindNoCase(mBaseMaterialByFile, file);
    return it == mBaseMaterialByFile.end() ? nullptr : it->second;
}

Material* CLuaMaterialManager::GetBaseMaterial(std::string name) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    auto it = FindNoCase(mBaseMaterialByName, name);
    return it == mBaseMaterialByName.end() ? nullptr : it->second;
}

std::string CLuaMaterialManager::GetBaseFile(std::string name) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    auto it = FindNoCase(mBaseFileByName, name);
    return it == mBaseFileByName.end() ? std::string() : it->second;
}

Material* CLuaMaterialManager::AcquireByName(const std::string& name) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    Material* found = nullptr;
    auto loaded = FindNoCase(mMaterialsByName, name);
    if (loaded != mMaterialsByName.end()) {
        found = loaded->second;
    } else {
        auto base = FindNoCase(mBaseMaterialByFile, name);
        found = base != mBaseMaterialByFile.end() ? base->second : mSelected;
    }
    // A material whose last reference is going is not handed out.
    return found && found->TryAddRef() ? found : nullptr;
}

std::vector<std::string> CLuaMaterialManager::GetBaseFiles() {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    std::vector<std::string> files;
    for (const auto& entry : mBaseMaterialByFile) files.push_back(entry.first);
    return files;
}

void CLuaMaterialManager::AddMaterial(Material* material, const std::string& name) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    mMaterialsByName[name] = material;
}

void CLuaMaterialManager::AddBase(const std::string& name, const std::string& baseFile, Material* material) {
    if (!material) return;
    const std::string file = LowerNoExtension(baseFile);
    Material* snapshot = FindBaseFileMaterial(file);
    Material* made = nullptr;
    if (!snapshot) {
        // The material as the base file left it, before the derived file's own elements are read.
        made = Material::MaterialEmpty();
        made->CopyFrom(*material, true);
        snapshot = made;
    }
    bool keep = true;
    {
        qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
        auto existing = FindNoCase(mBaseMaterialByFile, file);
        if (made && existing != mBaseMaterialByFile.end()) {
            // Another loader recorded the file meanwhile: its snapshot stands.
            snapshot = existing->second;
            keep = false;
        }
        mBaseFileByName[name] = file;
        if (existing == mBaseMaterialByFile.end()) mBaseMaterialByFile[file] = snapshot;
        mBaseMaterialByName[name] = snapshot;
    }
    if (made && !keep) qv_Material_Release(made);
}

void CLuaMaterialManager::Forget(Material* material) {
    qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
    for (auto* map : {&mMaterialsByName, &mBaseMaterialByName, &mBaseMaterialByFile}) {
        for (auto it = map->begin(); it != map->end();) it = it->second == material ? map->erase(it) : std::next(it);
    }
    for (auto it = mHeldMaterials.begin(); it != mHeldMaterials.end();)
        it = *it == material ? mHeldMaterials.erase(it) : std::next(it);
    if (mSelected == material) {
        mSelected = nullptr;
        mSelectedOwned = false;
    }
}

void CLuaMaterialManager::SetSelected(Material* material, bool owned) {
    Material* previous = nullptr;
    {
        qvLockGuard<qvMutex> guard(qv_GraphicsData_MaterialsState().managerLock);
        if (mSelectedOwned) previous = mSelected;
        mSelected = material;
        mSelectedOwned = owned && material;
    }
    if (previous && previous != material) qv_Material_Release(previous);
}

// ---- Lua methods ------------------------------------------------------------------------------------------

int CLuaMaterialManager::Index(IStack& stack) {
    const std::string key = QV::qv_MaterialLua_TakeKey(stack);
    if (strcasecmp(key.c_str(), "PickingEnabled") == 0) {
        stack.push_qvBool(mPickingEnabled);
    } else if (strcasecmp(key.c_str(), "Selected") == 0) {
        if (mSelected)
            stack.push_qvString(mSelected->GetName());
        else
            stack.return_nil();
    } else {
        // A wrapper of no material when nothing matches and nothing is selected.
        qv_MaterialWrapper_Push(stack, AcquireByName(key), mViewport, true);
    }
    return 1;
}

int CLuaMaterialManager::NewIndex(IStack& stack) {
    const std::string key = QV::qv_MaterialLua_TakeKey(stack);
    if (strcasecmp(key.c_str(), "PickingEnabled") == 0) {
        bool on = false;
        stack.get_qvBool(on);
        SetPickingEnabled(on);
    } else if (strcasecmp(key.c_str(), "Selected") == 0) {
        std::string name;
        stack.get_textAsString(name);
        if (Material* found = FindMaterial(name)) {
            SetSelected(found, false);
        } else {
            // Loaded here: the manager keeps the load's reference while it is the selection.
            const LumpContext context;
            SetSelected(qv_Material_Load(name.c_str(), nullptr, 0, &context), true);
        }
    } else {
        stack.clear();
    }
    return 0;
}

int CLuaMaterialManager::ToString(IStack& stack) {
    stack.push_qvText("Materials");
    return 1;
}

int CLuaMaterialManager::QueryImpSupport(IStack& stack) {
    stack.push_qvBool(mQueryImpSupport);
    return 1;
}

int CLuaMaterialManager::Substances(IStack& stack) {
    std::vector<std::string> names;
    for (int index = -1; index < 44; ++index) names.push_back(qv_Substance_NameOf(index));
    return PushList(stack, names);
}

int CLuaMaterialManager::Flags(IStack& stack) {
    return PushList(stack, {"CastsShadows", "NoSortAlpha", "DoubleSided", "Unpickable", "Panickable", "Sitable", "Walkable"});
}

int CLuaMaterialManager::BaseFiles(IStack& stack) { return PushList(stack, GetBaseFiles()); }

int CLuaMaterialManager::SamplerTextureTypes(IStack& stack) { return PushList(stack, {"1D", "2D", "3D", "CUBE"}); }

int CLuaMaterialManager::SamplerTextureFilteringModes(IStack& stack) {
    return PushList(stack, {"POINT", "LINEAR", "ANISOTROPIC"});
}

int CLuaMaterialManager::SamplerTextureMappingModes(IStack& stack) {
    return PushList(stack, {"WRAP", "MIRROR", "CLAMP", "BORDER", "MIRROR_ONCE"});
}

}  // namespace QV

std::string qv_MaterialManager_ListText(const std::vector<std::string>& items) {
    QV::CLuaCollection<QV::LuaString> list;
    for (const std::string& item : items) list.Append(QV::LuaString(item.data(), item.size()));
    std::string text = "{ ";
    list.WriteItemsText(text);
    text += "}";
    return text;
}

QV::CLuaMaterialManager* qv_MaterialManager_GetCurrent() {
    return qv_GraphicsData_MaterialsState().currentManager.load();
}

// The picker's ray cast (qv_Viewport_PickMaterial): the material of the face under the point, pick options all
// zero but their second word (128).
bool qv_MaterialManager_PickAt(const QV::Viewport& viewport, std::int32_t x, std::int32_t y, QV::Material** material) {
    *material = nullptr;
    // The ray under the point through the world the viewport shows.
    QV::World* world = viewport.GetWorld() ? viewport.GetWorld() : qv_World_GetDefault();
    QV::Lump* root = world ? world->GetRoot() : nullptr;
    if (!root) return false;
    const QV::LumpRayFilter filter{0, kQvMaterialPickMask, 0, 0, 0, 0, 0};
    QV::Lump* hit = nullptr;
    int face = -1;
    if (!viewport.PickAtScreenPoint(static_cast<float>(x), static_cast<float>(y), root, &filter, nullptr, &hit, &face, nullptr) ||
        !hit)
        return false;
    const QV::Model* model = hit->GetObject() ? hit->GetObject()->GetModel() : nullptr;
    *material = model && face >= 0 ? qv_Model_GetFaceMaterial(model, face) : nullptr;
    return true;
}

void qv_MaterialManager_UpdatePicker() {
    QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load();
    if (manager && manager->IsPickingEnabled()) manager->Pick();
}

void qv_MaterialManager_Destroy() {
    QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.exchange(nullptr);
    delete manager;
}

QV::Material* qv_MaterialManager_FindMaterial(std::string name) {
    QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load();
    return manager ? manager->FindMaterial(std::move(name)) : nullptr;
}

QV::Material* qv_MaterialManager_GetBaseMaterial(std::string name) {
    QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load();
    return manager ? manager->GetBaseMaterial(std::move(name)) : nullptr;
}

std::string qv_MaterialManager_GetBaseFile(std::string name) {
    QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load();
    return manager ? manager->GetBaseFile(std::move(name)) : std::string("nil");
}

void qv_MaterialManager_AddMaterial(QV::Material* material, const std::string& name) {
    if (QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load())
        manager->AddMaterial(material, name);
}

void qv_MaterialManager_AddBase(const std::string& name, const std::string& baseFile, QV::Material* material) {
    if (QV::CLuaMaterialManager* manager = qv_GraphicsData_MaterialsState().currentManager.load())
        manager->AddBase(name, baseFile, material);
}

void qv_MaterialManager_InitLock() { (void)qv_GraphicsData_MaterialsState(); }

void qv_MaterialManager_Lock() QV_NO_THREAD_SAFETY_ANALYSIS { qv_GraphicsData_MaterialsState().managerLock.Lock(); }

void qv_MaterialManager_Unlock() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv_GraphicsData_MaterialsState().managerLock.Unlock();
}

qvMutex& qv_MaterialManager_GetLock() { return qv_GraphicsData_MaterialsState().managerLock; }
