// The garage's vehicle previews and their manager (CLuaVehicleUIManager.h).
#include "game/vehicles/garage/CLuaVehicleUIManager.h"

#include <strings.h>

#include <lua.hpp>


#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/setup/VehicleMaterialMap.h"
#include "game/vehicles/vehicle/setup/VehicleSetupLists.h"

namespace {

// The game's content registry, or null outside the game.
CContent* GarageContent() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetContent() : nullptr;
}

// Both garage paths are fixed: the lights are loaded by RequestCar and the environment image by
// the manager's LoadEnvironmentMap.
constexpr const char* kLightsPath = "[UI_PATH]\\assets\\garage_lights\\lights";
constexpr const char* kEnvironmentPath = "[UI_PATH]\\assets\\garage_lights\\env";
constexpr const char* kWheelsRoot = "[VEHICLES]/wheels/";
constexpr const char* kDefaultJob = "default";
constexpr const char* kPaintName = "paint";
constexpr const char* kLockedMaterialName = "locked_material";
// The renderer's environment slot of the garage's reflection.
constexpr std::uint32_t kGarageEnvironmentSlot = 2;
constexpr const char* kGlassEffect = "car_shader_glass";
// The order matters: entry i receives m_rims[i] and m_tyres[i], which are loaded from
// m_wheelFolders[i].
constexpr const char* kWheelLumps[4] = {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"};
constexpr std::uint32_t kLockedMaterialFlags = 0x1u | 0x4u;
// The material state bit the previews clear on every car material.
constexpr std::uint32_t kPreviewClearedState = 0x2u;

std::string Lower(std::string text) {
    qv_String_ToLower(text);
    return text;
}

// Used for the default paint job and for noticing a changed wheel set. The lookups of paint maps
// and wheel sets themselves compare case exactly.
bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Opening the search is not proof of a match: an entry also has to come back from it. A search
// that was opened is closed whether or not one did.
bool FolderHasFile(const std::string& folder, const char* name) {
    qvFindData search{};
    if (qv_FindFirst(folder.c_str(), name, &search, false) != 0) return false;
    const bool found = qv_FindNextFile(&search) != nullptr;
    qv_FindClose(folder.c_str(), &search);
    return found;
}

// `profile` names the setting that supplies the image tag. Null leaves the context's own default,
// as for the garage lights.
QV::Lump* LoadLump(const std::string& path, const char* profile) {
    QV::LumpContext context;
    if (profile) context.imageTag = Config_GetVramProfileInt(profile);
    return QV::Lump::LoadFromFile(path.c_str(), context);
}

// Detaches before deleting so that no parent keeps a pointer to the deleted lump, then nulls the
// caller's pointer. A second call on the same pointer does nothing.
void DeleteLump(QV::Lump*& lump) {
    if (!lump) return;
    lump->Detach();
    delete lump;
    lump = nullptr;
}

// The image of the decal layer every preview material shows: a small render target, or null.
// The graphics system's renderer while the system runs.
QV::Renderer* RendererInUse() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use ? qv_GetRenderer() : nullptr;
}

qvImage* MakeDecalImage(const char* name) {
    return qv_Image_Create(kGarageDecalSize, kGarageDecalSize, kVehicleDecalImageFormat, kVehicleDecalImageFlags, name,
                           nullptr);
}

// Visitor for the material walk. Keys are lower case, so later lookups must be too. Of two
// materials with the same name the later one stays. The pointers are borrowed here; LoadCar adds
// the references.
void* CollectMaterial(QV::Material* material, void* user) {
    auto* found = static_cast<std::map<std::string, QV::Material*>*>(user);
    if (material) (*found)[Lower(material->GetName())] = material;
    return nullptr;  // the walk goes on
}

}  // namespace

// Accepts a name that can stand as a single folder in a path. "car_a" passes; an empty name,
// "a/b", "c:x" and any name containing ".." are rejected.
bool Garage_IsPlainCarName(const std::string& name) {
    return !name.empty() && name.find("..") == std::string::npos && name.find_first_of(":/\\") == std::string::npos;
}

// ---- The preview ----------------------------------------------------------------------------------------

const QV::LuaClassMethod<CLuaVehicleUI> CLuaVehicleUI::kLuaMethods[] = {
    {"get_lump", &CLuaVehicleUI::LuaGetLump},
    {"get_light", &CLuaVehicleUI::LuaGetLight},
    {"is_lump_found", &CLuaVehicleUI::LuaIsLumpFound},
    {"is_lump_ready", &CLuaVehicleUI::LuaIsLumpReady},
    {"get_garage_camera_offset", &CLuaVehicleUI::LuaGetGarageCameraOffset},
    {"set_paint_job", &CLuaVehicleUI::LuaSetPaintJob},
    {"set_wheel", &CLuaVehicleUI::LuaSetWheel},
    {nullptr, nullptr},
};

// Creates a preview with an empty root and no manager. The methods that need the manager test for
// null first.
CLuaVehicleUI::CLuaVehicleUI() : m_root(new QV::Lump("")) {}

// Loads nothing: only the empty root lump is made, so scripts can take hold of it at once. The car
// follows when the manager calls RequestCar, the wheels when Update calls RequestWheels.
CLuaVehicleUI::CLuaVehicleUI(CLuaVehicleUIManager* manager, const std::string& name, const std::string& paint,
                             const std::string& wheels, bool locked)
    : m_manager(manager),
      m_name(name),
      m_packageName("Vehicle_" + name),
      m_root(new QV::Lump(name.c_str())),
      m_requestedWheels(wheels),
      m_appliedPaint(paint),
      m_requestedPaint(paint),
      m_locked(locked) {}

// The root goes last, since the car hangs below it and UnloadCar still has to reach the car's
// models to take the paint off.
CLuaVehicleUI::~CLuaVehicleUI() {
    UnloadCar();
    // Scripts that kept the lump see it go with the preview.
    DeleteLump(m_root);
}

// Releases everything except the root. No job may still be running for this preview: the manager
// waits for its task group or checks IsBusy before it deletes one.
void CLuaVehicleUI::UnloadCar() {
    if (CContent* content = GarageContent()) content->EndPreloadSet(m_packageName.c_str());
    if (m_lockedMaterial) qv_Material_Release(m_lockedMaterial);
    m_lockedMaterial = nullptr;
    if (m_carLoaded.load(std::memory_order_acquire)) {
        {
            // The braces end the lock before ApplyPaintJobNow, which takes the same mutex. Holding
            // it across the call would lock a std::mutex twice on one thread.
            std::lock_guard<std::mutex> hold(m_paintLock);
            m_requestedPaint = kDefaultJob;
        }
        // Going back to the default job puts the car's own paint material back on the models
        // before the paint and the collected materials are released.
        ApplyPaintJobNow();
    }
    if (m_paintMaterial) qv_Material_Release(m_paintMaterial);
    m_paintMaterial = nullptr;
    // Gives back the references LoadCar added for each collected material.
    for (auto& [name, material] : m_materials) qv_Material_Release(material);
    m_materials.clear();
    DeleteLump(m_lights);
    // Wheels hang below the car, so they are detached and deleted before it. Otherwise their
    // pointers would refer to children of a deleted lump.
    DestroyWheels();
    DeleteLump(m_car);
    m_garageSet.clear();
}

void CLuaVehicleUI::DestroyWheels() {
    DeleteLump(m_garageSetLump);
    for (int i = 0; i < 4; ++i) {
        DeleteLump(m_rims[i]);
        DeleteLump(m_tyres[i]);
    }
}

// True from the moment a job is queued until it clears its flag. The acquire loads pair with the
// jobs' release stores, so once this returns false the results are visible to the caller.
bool CLuaVehicleUI::IsBusy() const {
    return m_carLoading.load(std::memory_order_acquire) || m_wheelsLoading.load(std::memory_order_acquire) ||
           m_paintApplying.load(std::memory_order_acquire);
}

// The name must already be lower case. The returned pointer carries no extra reference.
QV::Material* CLuaVehicleUI::GetCarMaterial(const std::string& lowerName) const {
    const auto found = m_materials.find(lowerName);
    return found == m_materials.end() ? nullptr : found->second;
}

// Puts the manager's shared decal images on a material. Called for each of the car's materials and
// again for a paint material loaded later.
void CLuaVehicleUI::BindDecals(QV::Material* material) const {
    if (!material || !m_manager) return;
    // SetTextureSlot refreshes the bound effect's image for a slot whose binding changed.
    material->SetTextureSlot(kVehicleDecalDiffuseSlot, m_manager->GetDecalDiffuse());
    material->SetTextureSlot(kVehicleDecalNormalSlot, m_manager->GetDecalNormal());
    material->mState &= ~kPreviewClearedState;
}

// Starts the car job, or silently does nothing when the group is missing or still has work. The
// manager's Update asks again later, because the car is still not loaded.
void CLuaVehicleUI::RequestCar() {
    QV::TaskGroup* group = m_manager ? m_manager->GetTaskGroup() : nullptr;
    if (!group || group->PendingCount() != 0) return;
    // Raised before the job is queued, so IsBusy holds throughout and the manager does not delete
    // the preview underneath the job.
    m_carLoading.store(true, std::memory_order_release);
    if (!m_lights) m_lights = LoadLump(kLightsPath, nullptr);
    group->Submit([this] { LoadCar(); }, "UI:Load Car");
}

// Runs as a task. It reads the setup file, loads the car, collects its materials, applies the
// paint and then publishes the result. Update touches none of this until m_carLoaded is set.
void CLuaVehicleUI::LoadCar() {
    // The car's own archive, mounted as a preload set of its package name while the preview lives (only when
    // the game runs from preloaded archives; the content folders answer otherwise).
    if (CContent* content = GarageContent()) content->BeginPreloadSet(m_packageName.c_str());
    m_folder = "[Vehicles]\\" + m_name + "\\";
    if (qvScript* script = qv_Scripting_Open((m_folder + "vehicle_setup.cfg").c_str())) {
        m_materialMaps.clear();
        for (VehicleMaterialMapSection& section : VehicleSetup_ReadMaterialMaps(script, m_name.c_str())) {
            m_materialMaps[section.name] = std::move(section.mappings);
        }
        // The material maps were read from the same script, so it is set back to the start before
        // the sections are walked again for the camera offset.
        qv_Scripting_Rewind(script);
        char header[256];
        while (qv_Scripting_NextSection(script, header, sizeof header)) {
            // The walk does not stop at a match, so with several such sections the last one that
            // can be read counts.
            if (strcasecmp(header, "[garage_camera_offset]") != 0) continue;
            float xyz[3] = {};
            if (qv_Scripting_ReadVector3(script, xyz)) m_garageCameraOffset = {xyz[0], xyz[1], xyz[2]};
        }
        qv_Scripting_Close(script);
    }
    bool loaded = false;
    // Without a setup file in the folder the car lump is not loaded at all and m_car stays null.
    if (FolderHasFile(m_folder, "setup.lol") || FolderHasFile(m_folder, "setup.lua")) {
        m_car = LoadLump(m_folder + "car.cnt", "cars");
        if (m_car) {
            for (auto& [name, material] : m_materials) qv_Material_Release(material);
            m_materials.clear();
            QV::Lump::FindMaterialInHierarchy(m_car, CollectMaterial, &m_materials);
            for (auto& [name, material] : m_materials) {
                // Holds the materials for as long as the map does, even after a paint swap has
                // taken them off the models.
                qv_Material_AddRef(material);
                BindDecals(material);
            }
            loaded = true;
        }
    }
    // The paint goes on before the car is published: a set_paint_job arriving meanwhile only records its
    // name (the car is not loaded yet), so the main thread never paints alongside this job.
    if (loaded) {
        // Raised here because ApplyPaintJobNow lowers it at its end.
        m_paintApplying.store(true, std::memory_order_release);
        ApplyPaintJobNow();
    }
    // Set even when nothing was loaded, so the manager does not request a missing car again and
    // again. It comes before m_carLoading is cleared: the other way round, the manager could see a
    // preview that is neither busy nor loaded and ask for it a second time.
    m_carLoaded.store(true, std::memory_order_release);
    m_carLoading.store(false, std::memory_order_release);
}

// Records the wanted name under the lock and, if the car is there, repaints on the calling thread,
// loading the material during the call.
void CLuaVehicleUI::ApplyPaintJob(const std::string& name) {
    {
        std::lock_guard<std::mutex> hold(m_paintLock);
        m_requestedPaint = name;
    }
    if (!m_carLoaded.load(std::memory_order_acquire)) return;  // the car job applies it
    m_paintApplying.store(true, std::memory_order_release);
    ApplyPaintJobNow();
}

// Always goes through the car's own paint: the current paint job is taken off first, then the new
// one goes on. A failed load or an unknown name therefore leaves the car in its own paint.
void CLuaVehicleUI::ApplyPaintJobNow() {
    m_paintApplied.store(false, std::memory_order_release);
    std::string requested;
    {
        // Only the name is copied under the lock, so a slow material load does not block a thread
        // that is recording another request.
        std::lock_guard<std::mutex> hold(m_paintLock);
        requested = m_requestedPaint;
    }
    // The car's own material called "paint", or null if it has none; in that case a paint job may
    // be loaded but is not put on the car.
    QV::Material* own = GetCarMaterial(kPaintName);
    if (m_paintMaterial) {
        // Must come before the release and before the next swap. Otherwise the models would still
        // use the released paint, and the replacement below would find no `own` left to replace.
        if (m_car && own) m_car->ReplaceMaterialRecursive(m_paintMaterial, own);
        qv_Material_Release(m_paintMaterial);
        m_paintMaterial = nullptr;
    }
    if (!SameNoCase(requested, kDefaultJob)) {
        // Holds the name that was asked for, whether or not a material is found for it.
        m_appliedPaint = requested;
        const auto map = m_materialMaps.find(requested);
        if (map != m_materialMaps.end() && !map->second.empty()) {
            QV::MaterialContext context;
            context.imageTag = Config_GetVramProfileInt("cars");
            // The first entry of the map supplies the material's file, given relative to the car's
            // folder.
            const std::string path = m_folder + map->second.begin()->second;
            m_paintMaterial = qv_Material_Load(path.c_str(), nullptr, 0, &context);
            if (m_paintMaterial) {
                if (m_car && own) m_car->ReplaceMaterialRecursive(own, m_paintMaterial);
                BindDecals(m_paintMaterial);
            }
        }
    } else {
        m_appliedPaint = kDefaultJob;
    }
    m_paintApplied.store(true, std::memory_order_release);
    m_paintApplying.store(false, std::memory_order_release);
}

// Puts one shared material on the whole car. Called when the car is attached and again after the
// wheels are, so it has to cope with parts that already have it.
void CLuaVehicleUI::ApplyLockedMaterial() {
    if (!m_lockedMaterial) {
        // The renderer's default environment image (what a lump without one of its own reflects).
        QV::Renderer* renderer = RendererInUse();
        m_lockedMaterial =
            qv_Material_CreateDefault(kLockedMaterialName, renderer ? renderer->GetEnvironmentImage(0) : nullptr);
        // On failure the pointer stays null, the car keeps its looks and the next call tries
        // again.
        if (!m_lockedMaterial) return;
        m_lockedMaterial->mFlags |= kLockedMaterialFlags;
    }
    // Walks the car's subtree including attached wheels. With no car the loop does not run.
    for (QV::Lump* lump = m_car; lump; lump = lump->NextInSubtree(m_car)) {
        QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
        if (model && model->geometry) {
            for (QV::ModelPart& part : model->geometry->parts) {
                if (part.material == m_lockedMaterial) continue;
                // Glass parts keep their own material.
                if (part.material && part.material->GetEffectName() == kGlassEffect) continue;
                QV::Material* old = part.material;
                // Each part owns one reference to its material, so the new one is counted before
                // the old one is released.
                part.material = qv_Material_AddRef(m_lockedMaterial);
                if (old) qv_Material_Release(old);
            }
        } else {
            lump->SetMaterial(m_lockedMaterial);
        }
        if (QV::Renderer* renderer = RendererInUse()) renderer->SetLumpCubeMapId(lump, 0);
    }
}

// Throws the present wheels away and queues a job for the requested set. If the group is missing
// or has pending work, nothing changes and Update tries again on a later call.
void CLuaVehicleUI::RequestWheels() {
    QV::TaskGroup* group = m_manager ? m_manager->GetTaskGroup() : nullptr;
    if (!group || group->PendingCount() != 0) return;
    m_wheelsLoading.store(true, std::memory_order_release);
    m_wheelsLoaded.store(false, std::memory_order_release);
    m_garageSet.clear();
    // Done before the job is queued, so LoadWheels writes into empty slots and no old lump is
    // lost.
    DestroyWheels();
    m_wheelsAttached = false;
    if (const std::vector<VehicleWheelSet>* sets = Vehicle_GetWheelSets(m_name)) {
        for (const VehicleWheelSet& set : *sets) {
            if (set.name != m_requestedWheels) continue;
            // Bounded by both the four wheels and the list's length: a set with two folder names
            // changes wheels 0 and 1 only.
            for (std::size_t i = 0; i < 4 && i < set.folderNames.size(); ++i) m_wheelFolders[i] = set.folderNames[i];
            m_garageSet = set.garageSet;
        }
    }
    // Recorded only once the request is going ahead. Recording it before the early return above
    // would make Update believe the wheels were already current.
    m_currentWheels = m_requestedWheels;
    group->Submit([this] { LoadWheels(); }, "UI:Load Wheels");
}

// Runs as a task and only fills the lump pointers. Attaching them to the car is left to Update.
void CLuaVehicleUI::LoadWheels() {
    for (int i = 0; i < 4; ++i) {
        // A wheel folder from the set-up file names one folder only.
        if (!Garage_IsPlainCarName(m_wheelFolders[i])) continue;
        const std::string folder = kWheelsRoot + m_wheelFolders[i];
        m_rims[i] = LoadLump(folder + "/rim", "cars");
        m_tyres[i] = LoadLump(folder + "/tyre", "cars");
    }
    // The garage set is optional: an empty name fails the check and leaves the lump null.
    if (Garage_IsPlainCarName(m_garageSet)) m_garageSetLump = LoadLump(kWheelsRoot + m_garageSet, "cars");
    // Publishes the pointers: Update's acquire load of this flag makes the lumps visible to it
    // before it attaches them.
    m_wheelsLoaded.store(true, std::memory_order_release);
    m_wheelsLoading.store(false, std::memory_order_release);
}

// Joins the jobs' results to the scene in steps: the car under the root once, then the wheels
// under the car, then a new wheel request if the wanted set has changed.
void CLuaVehicleUI::Update() {
    // Until the car job has published its work, what it writes is its own.
    if (!m_carLoaded.load(std::memory_order_acquire)) return;
    // In a network session cars are shown without the locked material.
    const bool network = GameSetup_IsNetworkSession();
    if (!m_carAttached) {
        if (m_car) m_root->AttachChild(m_car);
        if (m_locked && !network) ApplyLockedMaterial();
        // Set even when there is no car lump, so is_lump_ready also turns true for a car that
        // could not be loaded.
        m_carAttached = true;
        if (IGarageCarLot* lot = m_manager ? m_manager->GetCarLot() : nullptr) lot->GetOrCreateCar(m_name);
    }
    // Without a car there is nothing to hang wheels on, so none are requested.
    if (!m_car) return;
    if (m_wheelsLoaded.load(std::memory_order_acquire) && !m_wheelsAttached) {
        for (int i = 0; i < 4; ++i) {
            QV::Lump* wheel = QV::Lump::FindByName(m_car, kWheelLumps[i]);
            // A car without this wheel lump leaves the rim and tyre unattached. They stay in their
            // arrays, and DestroyWheels deletes them.
            if (!wheel) continue;
            if (m_rims[i]) wheel->AttachChild(m_rims[i]);
            if (m_tyres[i]) wheel->AttachChild(m_tyres[i]);
        }
        if (m_garageSetLump) m_car->AttachChild(m_garageSetLump);
        // Repeated because the wheels were not part of the car when it was first covered.
        if (m_locked && !network) ApplyLockedMaterial();
        m_wheelsAttached = true;
    }
    // LuaSetWheel only stores a name; the change is picked up here. While a wheel job runs it
    // waits, and names that differ only in case count as the same set.
    if (!m_wheelsLoading.load(std::memory_order_acquire) && !SameNoCase(m_requestedWheels, m_currentWheels)) {
        RequestWheels();
    }
}

// The root exists from construction, so a script may fetch it before the car is loaded and sees
// the car appear below it later.
int CLuaVehicleUI::LuaGetLump(IStack& stack) {
    stack.clear();
    stack.push_qvLump(m_root);
    return 1;
}

// The lights are loaded by RequestCar; until then the pushed pointer is null.
int CLuaVehicleUI::LuaGetLight(IStack& stack) {
    stack.clear();
    stack.push_qvLump(m_lights);
    return 1;
}

int CLuaVehicleUI::LuaIsLumpFound(IStack& stack) {
    stack.clear();
    stack.push_qvBool(true);
    return 1;
}

int CLuaVehicleUI::LuaIsLumpReady(IStack& stack) {
    stack.clear();
    stack.push_qvBool(m_carAttached);
    return 1;
}

int CLuaVehicleUI::LuaGetGarageCameraOffset(IStack& stack) {
    stack.clear();
    // The car job reads the offset: 0, 0, 0 until it has finished.
    const qvV3 offset = m_carLoaded.load(std::memory_order_acquire) ? m_garageCameraOffset : qvV3{};
    stack.push_qvScalar(offset.x);
    stack.push_qvScalar(offset.y);
    stack.push_qvScalar(offset.z);
    return 3;
}

// The text is read before the stack is cleared. If the car is loaded, the paint is applied before
// this call returns.
int CLuaVehicleUI::LuaSetPaintJob(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    stack.clear();
    ApplyPaintJob(name);
    return 0;
}

int CLuaVehicleUI::LuaSetWheel(IStack& stack) {
    stack.get_textAsString(m_requestedWheels);
    stack.clear();
    return 0;
}

// ---- The manager -------------------------------------------------------------------------------------

const QV::LuaClassMethod<CLuaVehicleUIManager> CLuaVehicleUIManager::kLuaMethods[] = {
    {"get_vehicle", &CLuaVehicleUIManager::LuaGetVehicle},
    {"unload_vehicles", &CLuaVehicleUIManager::LuaUnloadVehicles},
    {nullptr, nullptr},
};

CLuaVehicleUIManager::CLuaVehicleUIManager() { InitRenderResources(); }

// The order matters: the previews' materials use the decal images, so the previews go first, then
// the task group, and the manager's image references last.
CLuaVehicleUIManager::~CLuaVehicleUIManager() {
    UnloadVehicles();
    m_taskGroup.reset();  // nothing is pending after the unload
    for (qvImage* image : {m_decalDiffuse, m_decalNormal}) {
        if (image) qv_Image_Release(image);
    }
}

// Makes the task group and the two shared decal images. An image that already exists is kept; one
// that cannot be made stays null.
void CLuaVehicleUIManager::InitRenderResources() {
    m_taskGroup = std::make_unique<QV::TaskGroup>(kGarageTaskSlots, kGarageTaskQueue);
    if (!m_decalDiffuse) {
        m_decalDiffuse = MakeDecalImage("VUI_decal_diffuse");
        if (m_decalDiffuse) VehicleDecal_QueueClear(m_decalDiffuse, nullptr, "ClearDecal");
    }
    if (!m_decalNormal) {
        m_decalNormal = MakeDecalImage("VUI_decal_normal");
        if (m_decalNormal) VehicleDecal_QueueClear(m_decalNormal, kVehicleDecalFlatNormal, "ClearDecal");
    }
    // Counts as busy from now on, which holds back the car requests in Update until
    // LoadEnvironmentMap has finished.
    m_environmentMapPending.store(true, std::memory_order_release);
}

void CLuaVehicleUIManager::Publish(QV::ILuaStateProvider& host) {
    CLuaVehicleUI::RegisterClass(host);
    SetGlobal(host, "garage_cars", this);
}

// Keeps the list ordered by last use: a preview that is asked for moves to the front, and Update
// evicts from the back. For an existing preview the paint and wheels arguments are ignored.
// Returns null for an unusable name, an unknown car or a missing car lot.
CLuaVehicleUI* CLuaVehicleUIManager::GetOrCreateVehicle(const std::string& name, const std::string& paint,
                                                        const std::string& wheels) {
    for (auto it = m_vehicles.begin(); it != m_vehicles.end(); ++it) {
        if ((*it)->GetName() != name) continue;
        CLuaVehicleUI* found = *it;
        // Erasing invalidates the iterator, so the pointer is saved beforehand and the loop is
        // left at once.
        m_vehicles.erase(it);
        m_vehicles.push_front(found);
        return found;
    }
    if (!Garage_IsPlainCarName(name)) {
        qv_Log("CLuaVehicleUIManager: '%s' is no car name, no preview", name.c_str());
        return nullptr;
    }
    int progress = 0;
    if (!m_carLot || !m_carLot->FindCar(name, &progress)) return nullptr;
    // Any progress other than the unlocked value makes the preview a locked one. This is fixed at
    // creation.
    auto* made = new CLuaVehicleUI(this, name, paint, wheels, progress != kGarageUnlockedProgress);
    m_vehicles.push_front(made);
    return made;
}

// Updates the previews, then starts at most one car load and evicts at most one preview per call.
void CLuaVehicleUIManager::Update() {
    for (CLuaVehicleUI* vehicle : m_vehicles) vehicle->Update();
    if (!IsBusy()) {
        for (CLuaVehicleUI* vehicle : m_vehicles) {
            // The list runs from the most recently used, so the car the player asked for last is
            // loaded first.
            if (vehicle->IsCarLoaded()) continue;
            vehicle->RequestCar();
            break;
        }
    }
    // With a cache size of 3 and 5 previews it takes two calls to get back to 3. A busy last
    // preview is left for a later call, because its job still writes to it.
    if (m_vehicles.size() > kGarageCacheSize && !m_vehicles.back()->IsBusy()) {
        delete m_vehicles.back();
        m_vehicles.pop_back();
    }
}

bool CLuaVehicleUIManager::IsBusy() const {
    for (const CLuaVehicleUI* vehicle : m_vehicles) {
        if (vehicle->IsBusy()) return true;
    }
    return m_environmentMapPending.load(std::memory_order_acquire);
}

// Waits for the tasks first, because the queued jobs hold plain pointers to the previews. Pointers
// from GetOrCreateVehicle are invalid afterwards.
void CLuaVehicleUIManager::UnloadVehicles() {
    // Every job clears its flag before the group counts it done: after the wait nothing is busy.
    if (m_taskGroup) m_taskGroup->Wait(QV::TaskGroup::kWaitRunQueued);
    for (CLuaVehicleUI* vehicle : m_vehicles) delete vehicle;
    m_vehicles.clear();
}

// Needs the task group made by InitRenderResources. While this job is pending, RequestCar and
// RequestWheels turn back because the group is not empty.
void CLuaVehicleUIManager::RequestEnvironmentMap() {
    m_taskGroup->Submit([this] { LoadEnvironmentMap(); }, "UI:Load Env map");
}

// Runs as a task. The image is loaded here, but the renderer's slot is set by a queued renderer
// task.
void CLuaVehicleUIManager::LoadEnvironmentMap() {
    QV::ImageContext context;
    context.imageTag = Config_GetVramProfileInt("acc");
    qvImage* image = qv_Image_Load(kEnvironmentPath, &context);
    // The garage's reflection goes into the renderer's environment slot 2 ("No_texture" when it did not
    // load), set at the renderer's next frame start: the slots are the rendering side's.
    if (QV::Renderer* renderer = RendererInUse()) {
        // Takes a reference of its own to the default image, so the release in the queued task is
        // right for either image.
        if (!image && renderer->GetDefaultImage()) image = qv_Image_TryAddRef(renderer->GetDefaultImage());
        // The task takes over the image reference and releases it after the slot has been set.
        // Releasing it here could free the image before the task runs.
        renderer->QueueTask([renderer, image] {
            renderer->SetEnvironmentImage(kGarageEnvironmentSlot, image);
            if (image) qv_Image_Release(image);
        });
    } else if (image) {
        qv_Image_Release(image);
    }
    // Cleared on each path, with or without an image or renderer. Otherwise the manager would stay
    // busy and no car would be requested.
    m_environmentMapPending.store(false, std::memory_order_release);
}

// Takes a name and optionally a paint and a wheel set. Each text that is read leaves the stack, so
// the next argument is again at index 1. Wheels are looked at only if a paint was given, and what
// is absent stays "default".
int CLuaVehicleUIManager::LuaGetVehicle(IStack& stack) {
    if (stack.size() == 0 || stack.type(1) != LUA_TSTRING) {
        stack.clear();
        stack.error("CLuaVehicleUIManager GetVehicle error - expected text");
    }
    std::string name;
    std::string paint = kDefaultJob;
    std::string wheels = kDefaultJob;
    stack.get_textAsString(name);
    if (stack.size() > 0 && stack.type(1) == LUA_TSTRING) {
        stack.get_textAsString(paint);
        if (stack.size() > 0 && stack.type(1) == LUA_TSTRING) stack.get_textAsString(wheels);
    }
    stack.clear();
    CLuaVehicleUI* vehicle = GetOrCreateVehicle(name, paint, wheels);
    // A null preview, from a bad name or an unknown car, reaches the script as nil.
    CLuaVehicleUI::PushOrNil(stack, vehicle);
    return 1;
}

int CLuaVehicleUIManager::LuaUnloadVehicles(IStack& stack) {
    stack.clear();
    UnloadVehicles();
    return 0;
}
