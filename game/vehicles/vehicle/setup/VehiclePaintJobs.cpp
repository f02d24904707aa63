// Paint jobs of a vehicle: reading the skin map, the model load's material hook, putting a paint job on and
// taking it off, per-vehicle copies of shared paint materials, and the vehicles' replay item types.
//
// ApplySkin(name), once per vehicle of the call:
//   1. the partner half (unless this is the first of a pair, or the name is "fox") first;
//   2. while the vehicle still loads (no body yet) only the name and the shrapnel colours: the model then
//      loads through the material hook, which puts the job's materials in place;
//   3. otherwise the replacements in force come off first ("default"), then each replaced name of the job
//      (in map order) that the model wears gets its replacement: the game-wide job's paint material, else
//      the loaded material of that name (copied for the vehicle when it takes the decal's image), a
//      material put on twice getting a copy per name; "default" alone takes everything off;
//   4. the swap, in the model, the detached parts' lumps and the parts' smash steps;
//   5. the "PaintJob" replay item (previous and new index), the new name, the towed vehicle, the shrapnel
//      colours.
#include "game/vehicles/vehicle/setup/VehiclePaintJobs.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpGather.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/CConfig.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/vehicle/object/VehicleReplayPlayback.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/setup/VehicleMaterialMap.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kQvDefaultJob = "default";
constexpr const char* kQvPaintName = "paint";
// A partner half takes every paint job but this one.
constexpr const char* kQvUnsharedJob = "fox";
constexpr const char* kQvCarsTextureProfile = "cars";
// The material slot that takes the vehicle decal's image: a material that has it is edited per vehicle.
constexpr std::int32_t kQvDecalTextureSlot = 15;
// The vehicles' replay items replay backwards by applying the previous state (reverse mode 1) and are
// searched this far back.
constexpr int kQvVehicleReplayReverse = 1;
constexpr std::int32_t kQvVehicleReplayWindowMs = 500000;
constexpr int kQvVehicleParametersItemSize = 1;
// The flag byte is a state, recorded every frame: a frame is undone by the vehicle's item of the frame
// before (reverse mode 2), and a step over many frames plays only the item nearest its end.
constexpr int kQvVehicleFlagsItemSize = 1;
constexpr int kQvVehicleFlagsReverse = 2;
constexpr std::uint32_t kQvVehicleFlagsTypeFlags = kQvARSkipForward | kQvARSkipBackward;

// The references a swap holds while it runs.
struct MaterialSwap {
    std::vector<QV::Material*> off;
    std::vector<QV::Material*> on;
    MaterialSwap() = default;
    MaterialSwap(const MaterialSwap&) = delete;
    MaterialSwap& operator=(const MaterialSwap&) = delete;
    ~MaterialSwap() {
        qv_Gather_Release(off);
        qv_Gather_Release(on);
    }
    bool TakesOff(const QV::Material* material) const { return std::find(off.begin(), off.end(), material) != off.end(); }
    bool PutsOn(const QV::Material* material) const { return std::find(on.begin(), on.end(), material) != on.end(); }
    void Add(QV::Material* worn, QV::Material* wear) {
        off.push_back(qv_Material_AddRef(worn));
        on.push_back(qv_Material_AddRef(wear));
    }
};

const std::string* MappedName(const VehiclePaintJob& job, const std::string& replaced) {
    const auto found = job.materialMap.find(replaced);
    return found == job.materialMap.end() ? nullptr : &found->second;
}

// The colour of a game-wide job's "shrapnel" node: its elements 1 to 3 (0 to 255).
qvV4 NodeColour(const QV::CDataObject* node) {
    qvV4 colour{0.0f, 0.0f, 0.0f, 1.0f};
    if (!node || !node->IsTable()) return colour;
    float* components[3] = {&colour.x, &colour.y, &colour.z};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const QV::CDataObject* element = const_cast<QV::CDataObject*>(node)->GetChildByIndex(i + 1);
        const double value = element ? element->GetDouble() : 0.0;
        *components[i] = std::isfinite(value) ? std::clamp(static_cast<float>(value), 0.0f, kVehicleShrapnelComponentMax) * kVehicleShrapnelScale
                                              : 0.0f;
    }
    return colour;
}

std::string TextField(const QV::CDataObject* entry, const char* field) {
    const QV::CDataObject* node = entry ? entry->FindPath(field) : nullptr;
    return node && node->GetType() == QV::CDataObject::kString ? node->GetString() : std::string();
}

}  // namespace

// ---- The caches ----------------------------------------------------------------------------------------

QV::Material* VehicleMaterialCache::Find(const std::string& name) const {
    const auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : found->second;
}

void VehicleMaterialCache::Put(const std::string& name, QV::Material* material) {
    if (!material) return;
    qv_Material_AddRef(material);
    const auto [at, added] = m_entries.try_emplace(name, material);
    if (added) return;
    qv_Material_Release(at->second);
    at->second = material;
}

void VehicleMaterialCache::Remove(const std::string& name) {
    const auto found = m_entries.find(name);
    if (found == m_entries.end()) return;
    qv_Material_Release(found->second);
    m_entries.erase(found);
}

bool VehicleMaterialCache::Replace(QV::Material* old_material, QV::Material* new_material) {
    bool changed = false;
    for (auto& [name, material] : m_entries) {
        if (material != old_material) continue;
        material = qv_Material_AddRef(new_material);
        qv_Material_Release(old_material);
        changed = true;
    }
    return changed;
}

bool VehicleMaterialCache::Holds(const QV::Material* material) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [material](const auto& entry) { return entry.second == material; });
}

void VehicleMaterialCache::Clear() {
    for (auto& [name, material] : m_entries) qv_Material_Release(material);
    m_entries.clear();
}

bool VehiclePaint_NeedsOwnCopy(const QV::Material* material) {
    return material && material->GetTexture(kQvDecalTextureSlot) != nullptr;
}

void VehiclePaint_KeepModelsWearing(QV::Lump* root, const QV::Material* material) {
    std::vector<QV::Model*> models;
    qv_Lump_GatherModelVector(models, root, nullptr);
    for (QV::Model* model : models) {
        std::vector<QV::Material*> materials;
        qv_Model_GatherMaterials(model, materials);
        if (std::find(materials.begin(), materials.end(), material) != materials.end()) model->modelFlags |= QV::kModelFlag_NotShared;
        qv_Gather_Release(materials);
    }
    qv_Gather_Release(models);
}

// ---- Reading -------------------------------------------------------------------------------------------

QV::Material* CVehicle::LoadCarMaterial(const std::string& name) {
    QV::MaterialContext context;
    context.imageTag = Config_GetVramProfileInt(kQvCarsTextureProfile);
    return qv_Material_Load(name.c_str(), nullptr, 0, &context);
}

void CVehicle::FileMaterialByName(QV::Material* material, VehicleMaterialCache* map) {
    if (material && map) map->Put(VehiclePaint_MaterialKey(VehiclePaint_FileName(*material)), material);
}

void CVehicle::ReadPaintJobs(qvScript* script, const char* requested) {
    m_paint.jobs.clear();
    std::set<std::string> replaced;
    for (VehicleMaterialMapSection& section : VehicleSetup_ReadMaterialMaps(script, m_name.c_str())) {
        if (section.mappings.empty()) {
            m_paint.defaultShrapnel = std::move(section.shrapnel);
            if (!m_paint.defaultShrapnel.empty()) {
                m_paint.shrapnel[0] = m_paint.defaultShrapnel.front();
                m_paint.shrapnel[1] = m_paint.defaultShrapnel.back();
            }
            continue;
        }
        for (const auto& mapping : section.mappings) replaced.insert(mapping.first);
        VehiclePaintJob& job = m_paint.jobs[section.name];
        job.materialMap = std::move(section.mappings);
        job.shrapnel = std::move(section.shrapnel);
    }

    // The game-wide jobs put their paint material on every replaced name as well as on "paint".
    if (const QV::CDataObject* table = Vehicles_GetShared().paintJobs) {
        for (const std::unique_ptr<QV::CDataObject>& entry : table->GetListedChildren()) {
            const std::string name = TextField(entry.get(), "name");
            if (name.empty() || m_paint.jobs.count(name)) continue;
            const std::string paint = TextField(entry.get(), "paint");
            if (!VehicleSetup_IsContentName(paint)) {
                qv_Log("%s: paint job %s: paint material \"%s\" refused", m_name.c_str(), name.c_str(), paint.c_str());
                continue;
            }
            std::string mapped = paint;
            qv_String_ToLower(mapped);
            VehiclePaintJob& job = m_paint.jobs[name];
            job.materialMap[kQvPaintName] = mapped;
            for (const std::string& each : replaced) job.materialMap[each] = mapped;
            job.shrapnel.push_back(NodeColour(entry->FindPath("shrapnel")));
            job.paintMaterial = paint;
            if (m_paint.loaded.Find(paint)) continue;
            if (QV::Material* material = LoadCarMaterial(paint)) {
                m_paint.loaded.Put(paint, material);
                qv_Material_Release(material);
            }
        }
    }

    // The requested job's replacements are loaded now, so that putting it on later finds them.
    const std::string wanted = requested ? requested : "";
    const auto job = m_paint.jobs.find(wanted);
    if (strcasecmp(wanted.c_str(), kQvDefaultJob) == 0 || job == m_paint.jobs.end()) return;
    for (const auto& [from, to] : job->second.materialMap) {
        // A material that loads under neither name is skipped: the job keeps the base material there.
        if (from != kQvPaintName) LoadReplacementMaterial(to);
    }
}

QV::Material* CVehicle::LoadReplacementMaterial(const std::string& name) {
    if (QV::Material* cached = m_paint.loaded.Find(name)) return cached;
    if (!VehicleSetup_IsContentName(name)) {
        qv_Log("%s: replacement material \"%s\" refused", m_name.c_str(), name.c_str());
        return nullptr;
    }
    QV::Material* material = LoadCarMaterial(name);
    if (!material) {
        const std::string path = m_name + "\\" + name;
        // Never cut into another name: a path the content system would not take is refused whole.
        if (path.size() > kVehicleMaterialPathLimit) {
            qv_Log("%s: replacement material path of %s is too long", m_name.c_str(), name.c_str());
            return nullptr;
        }
        material = LoadCarMaterial(path);
    }
    if (!material) return nullptr;
    m_paint.loaded.Put(name, material);
    qv_Material_Release(material);  // the cache holds it
    return material;
}

bool CVehicle::MaterialHook(const char* name, QV::Material** out) {
    if (!name || !*name || !out) return false;
    const std::string key = VehiclePaint_MaterialKey(name);
    const auto current = m_paint.jobs.find(m_skin);
    if (current == m_paint.jobs.end()) return false;
    const std::string* mapped = MappedName(current->second, key);
    if (!mapped) return false;
    const std::string replacement = *mapped;
    if (!VehicleSetup_IsContentName(replacement)) {
        qv_Log("%s: replacement material \"%s\" refused", m_name.c_str(), replacement.c_str());
        return false;
    }
    QV::Material* material = m_paint.loaded.Find(replacement);
    if (!material) {
        material = LoadCarMaterial(m_folder + replacement);
        if (!material) return false;
        m_paint.loaded.Put(replacement, material);
        qv_Material_Release(material);  // the cache holds it
    }
    *out = material;
    // The model knows the material under the replacement's name from now on: the other jobs replace that.
    for (auto& [job_name, job] : m_paint.jobs) {
        if (job_name == m_skin) continue;
        const auto entry = job.materialMap.find(key);
        if (entry == job.materialMap.end()) continue;
        std::string value = std::move(entry->second);
        job.materialMap.erase(entry);
        job.materialMap[replacement] = std::move(value);
    }
    return true;
}

QV::Material* CVehicle::GetPaintMaterial() const {
    // The name "paint" has for the second skin: the model loaded that job's material in its place.
    const auto paint_key_of = [this](const std::string& job_name) -> std::string {
        const auto job = m_paint.jobs.find(job_name);
        const std::string* mapped = job == m_paint.jobs.end() ? nullptr : MappedName(job->second, kQvPaintName);
        return job_name == kQvDefaultJob || !mapped ? std::string(kQvPaintName) : *mapped;
    };
    const std::string& current = m_skin;
    const std::string& second = m_secondSkin;
    const auto job = current == kQvDefaultJob ? m_paint.jobs.end() : m_paint.jobs.find(current);
    if (job != m_paint.jobs.end()) {
        if (current == second) {
            if (const std::string* mapped = MappedName(job->second, kQvPaintName)) {
                if (QV::Material* material = m_paint.base.Find(*mapped)) return material;
            }
        } else {
            const std::string key = paint_key_of(second);
            if (MappedName(job->second, key)) {
                if (QV::Material* material = m_paint.inForce.Find(key)) return material;
            }
        }
    }
    return m_paint.base.Find(current != second ? paint_key_of(second) : std::string(kQvPaintName));
}

// ---- Applying ------------------------------------------------------------------------------------------

int CVehicle::GetPaintJobIndex(const std::string& name) const {
    const auto found = m_paint.jobs.find(name);
    return static_cast<int>(std::distance(m_paint.jobs.begin(), found));
}

void CVehicle::GetPaintJobNames(std::vector<std::string>* out) const {
    QV_ASSERT_MSG(out, "GetPaintJobNames needs its list");
    out->clear();
    out->push_back(kQvDefaultJob);
    for (const auto& entry : m_paint.jobs) out->push_back(entry.first);
}

void CVehicle::ResolveMaterialName(std::string* out, const std::string& name) const {
    QV_ASSERT_MSG(out, "ResolveMaterialName needs its string");
    *out = name;
    qv_String_ToLower(*out);
    const auto job = m_paint.jobs.find(m_skin);
    if (job == m_paint.jobs.end()) return;
    if (const std::string* mapped = MappedName(job->second, *out)) *out = *mapped;
}

void CVehicle::SelectShrapnelColours(const std::string& name) {
    const auto job = m_paint.jobs.find(name);
    const std::vector<qvV4>* list = job != m_paint.jobs.end() && !job->second.shrapnel.empty() ? &job->second.shrapnel
                                                                                              : &m_paint.defaultShrapnel;
    if (list->empty()) return;
    m_paint.shrapnel[0] = list->front();
    m_paint.shrapnel[1] = list->back();
    // The scrape and explosion effects take the paint's colour: its first shrapnel colour.
    m_effectColour = {list->front().x, list->front().y, list->front().z, 1.0f};
}

void CVehicle::ApplySkinByIndex(int index) {
    if (index < 0 || index >= static_cast<int>(m_paint.jobs.size())) {
        ApplySkin(kQvDefaultJob);
        return;
    }
    ApplySkin(std::next(m_paint.jobs.begin(), index)->first);
}

void CVehicle::ApplySkin(const std::string& name) {
    std::set<const CVehicle*> visited;
    ApplySkinOnce(name, &visited);
}

namespace {

// Swaps what the swap takes off for what it puts on: the model, the lumps of detached parts that left it,
// and the smash steps of every part. A part with smash materials wears its base material as the lumps' own
// material (not the models'), so the lumps' own materials are swapped too.
void SwapMaterials(QV::Lump* root, CCarStructure& structure, const MaterialSwap& swap) {
    if (swap.off.empty()) return;
    if (root) qv_Lump_ReplaceMaterialsWithOwn(root, swap.off, swap.on);
    const int count = static_cast<int>(swap.off.size());
    for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
        if (part->detached && part->lump && !(root && QV::Lump::IsDescendantOf(part->lump, root))) {
            qv_Lump_ReplaceMaterialsWithOwn(part->lump, swap.off, swap.on);
        }
        SmashData_ReplaceMaterials(&part->smash, count, swap.off.data(), swap.on.data());
    }
    // A split car's halves are two whole vehicles (the car and its twin): each wears what its own paint
    // job puts on, reached through the partner link, so there are no further pieces to swap here.
}

}  // namespace

void CVehicle::ApplySkinOnce(const std::string& name, std::set<const CVehicle*>* visited) {
    // A partner or towing chain that comes back to a vehicle must not paint it again (or for ever).
    if (!visited->insert(this).second) return;
    if (!firstOfPair && partner && name != kQvUnsharedJob) partner->ApplySkinOnce(name, visited);
    if (!m_rig.GetBody()) {
        SelectShrapnelColours(name);
        m_skin = name;
        return;
    }
    const int previous = GetPaintJobIndex(m_skin);
    const bool to_default = name == kQvDefaultJob;
    // "default" first: every replacement in force comes off and the model's own material goes back.
    if (m_skin != kQvDefaultJob) {
        MaterialSwap back;
        for (const auto& [replaced, wearing] : m_paint.inForce.Entries()) {
            QV::Material* own = m_paint.base.Find(replaced);
            if (own && own != wearing) back.Add(wearing, own);
        }
        m_paint.inForce.Clear();
        SwapMaterials(m_rootLump, structure, back);
    }
    const auto job = to_default ? m_paint.jobs.end() : m_paint.jobs.find(name);
    if (job != m_paint.jobs.end()) {
        MaterialSwap swap;
        for (const auto& [replaced, replacement] : job->second.materialMap) {
            QV::Material* worn = m_paint.base.Find(replaced);
            if (!worn) worn = m_paint.inForce.Find(replaced);
            if (!worn || swap.TakesOff(worn)) continue;
            QV::Material* wear = m_paint.inForce.Find(replaced);
            if (!wear && replaced == kQvPaintName && !job->second.paintMaterial.empty()) {
                wear = m_paint.loaded.Find(job->second.paintMaterial);
            } else if (!wear) {
                // The model may know the replacement already (the material hook loaded it); else the
                // loaded material, loaded now when the job was not the one read for.
                const bool known = m_paint.base.Find(replacement) != nullptr;
                wear = known ? m_paint.base.Find(replacement) : LoadReplacementMaterial(replacement);
                if (wear && !wear->mCloneSource && VehiclePaint_NeedsOwnCopy(wear)) {
                    ClonePaintMaterial(wear);  // the caches hold the copy now
                    wear = known ? m_paint.base.Find(replacement) : m_paint.loaded.Find(replacement);
                }
            }
            if (wear && swap.PutsOn(wear)) {
                // One material for two names: each name gets a copy of its own.
                const std::string key = replaced + ">" + wear->GetName();
                QV::Material* copy = m_paint.clones.Find(key);
                if (!copy) {
                    copy = QV::Material::Clone(wear, wear->GetName().c_str());
                    copy->mCloneSource = wear;
                    m_paint.clones.Put(key, copy);
                    qv_Material_Release(copy);  // the cache holds it
                }
                wear = copy;
            }
            if (!wear || wear == worn) continue;
            m_paint.inForce.Put(replaced, wear);
            // A split car's new material leaves out the vertices the cut hid, as the old one did.
            SplitRecord_SetMaterialTechniques(this, wear);
            swap.Add(worn, wear);
        }
        SwapMaterials(m_rootLump, structure, swap);
    }
    if (qvARSessionType* type = Vehicles_GetShared().paintJobType) {
        std::uint8_t item[4] = {};
        VehicleReplay_PackPaintJob(previous, GetPaintJobIndex(name), item);
        qv_AR_RecordEvent(type, this, item);
    }
    m_skin = name;
    // The decal paints into a per-vehicle copy of the paint it now wears.
    if (m_decal && VehiclePaint_NeedsOwnCopy(GetPaintMaterial())) {
        RefreshPaintMaterial();
        m_decal->CreateTextures(m_name.c_str(), GetPaintMaterial(), true);
    }
    if (m_towed) m_towed->ApplySkinOnce(name, visited);
    SelectShrapnelColours(name);
}

// ---- Per-vehicle copies --------------------------------------------------------------------------------

void CVehicle::ClonePaintMaterial(QV::Material* material) {
    // A copy of its own the vehicle wears as it is; one another vehicle made (on the model this one's was
    // copied from: its split half's, another car of its kind) it copies in turn.
    const std::vector<const QV::Material*>& own = m_paint.ownCopies;
    if (!material || std::find(own.begin(), own.end(), material) != own.end() || m_paint.clones.Holds(material)) return;
    // A material this vehicle copied already: the copy is what it wears.
    const auto copied = [material](const VehicleMaterialCache& cache) {
        for (const auto& entry : cache.Entries()) {
            if (entry.second->mCloneSource == material) return true;
        }
        return false;
    };
    for (const VehicleMaterialCache* cache : {&m_paint.loaded, &m_paint.base, &m_paint.inForce}) {
        if (copied(*cache)) return;
    }
    QV::Material* copy = QV::Material::Clone(material, (material->GetName() + " clone").c_str());
    copy->mCloneSource = material;
    m_paint.ownCopies.push_back(copy);
    {
        // As a paint job's swap: a smashable panel wears the copy as its own material and its smash steps
        // start from it, or the panel would keep the shared paint (and none of this car's decals or jobs).
        MaterialSwap swap;
        swap.Add(material, copy);
        SwapMaterials(m_rootLump, structure, swap);
    }
    if (m_rootLump) VehiclePaint_KeepModelsWearing(m_rootLump, copy);
    // The split halves are whole vehicles with copies of their own (see SwapMaterials).
    if (m_decal) m_decal->CreateTextures(m_name.c_str(), copy, true);
    for (QV::Material*& held : m_materials) {
        if (held != material) continue;
        held = qv_Material_AddRef(copy);
        qv_Material_Release(material);
    }
    // The caches let go of the shared material last (it may go with them).
    for (VehicleMaterialCache* cache : {&m_paint.loaded, &m_paint.base, &m_paint.inForce}) cache->Replace(material, copy);
    qv_Material_Release(copy);
}

void CVehicle::RefreshPaintMaterial() {
    if (QV::Material* paint = m_paint.inForce.Find(kQvPaintName)) ClonePaintMaterial(paint);
    if (m_skin == kQvDefaultJob) return;
    const auto job = m_paint.jobs.find(m_skin);
    const std::string* mapped = job == m_paint.jobs.end() ? nullptr : MappedName(job->second, kQvPaintName);
    if (!mapped || !m_paint.loaded.Find(*mapped)) return;
    ClonePaintMaterial(m_paint.loaded.Find(*mapped));
    m_paint.inForce.Put(kQvPaintName, m_paint.loaded.Find(*mapped));
}

void CVehicle::RegisterSmashMaterial(QV::Material* material) {
    if (!material) return;
    std::string resolved;
    ResolveMaterialName(&resolved, VehiclePaint_MaterialKey(material->GetName()));
    if (!m_paint.loaded.Find(resolved)) m_paint.loaded.Put(resolved, material);
}

// ---- Replay item types ---------------------------------------------------------------------------------

void CVehicle::RegisterReplayEventTypes() {
    VehicleSharedState& shared = Vehicles_GetShared();
    const struct {
        qvARSessionType** slot;
        std::uint32_t size;
        qvARApplyCallback play;
        std::uint32_t flags;
        int reverse;
        const char* name;
    } types[] = {
        {&shared.attachAccessoryType, kVehicleAttachAccessorySize, VehicleReplay_PlayAttachAccessory, 0,
         kQvVehicleReplayReverse, "AttachAccessory"},
        {&shared.paintJobType, kVehiclePaintJobItemSize, VehicleReplay_PlayPaintJob, 0, kQvVehicleReplayReverse,
         "PaintJob"},
        {&shared.vehicleParametersType, kQvVehicleParametersItemSize, VehicleReplay_PlayVehicleParameters, 0,
         kQvVehicleReplayReverse, "VehicleParameters"},
        {&shared.vehicleDecalType, kVehicleDecalRecordSize, VehicleReplay_PlayDecal, 0, kQvVehicleReplayReverse,
         "VehicleDecal"},
        {&shared.vehicleFlagsType, kQvVehicleFlagsItemSize, VehicleReplay_PlayFlags, kQvVehicleFlagsTypeFlags,
         kQvVehicleFlagsReverse, "VehicleFlags"},
    };
    for (const auto& type : types) {
        if (*type.slot) continue;
        *type.slot = qv_AR_RegisterSessionType(type.size, nullptr, nullptr, type.play, type.flags, type.reverse,
                                               nullptr, type.name, kQvVehicleReplayWindowMs);
    }
}

void CVehicle::UnregisterReplayEventTypes() {
    VehicleSharedState& shared = Vehicles_GetShared();
    for (qvARSessionType** slot : {&shared.attachAccessoryType, &shared.paintJobType, &shared.vehicleParametersType,
                                   &shared.vehicleDecalType, &shared.vehicleFlagsType}) {
        if (*slot) qv_AR_UnregisterSessionType(*slot);
        *slot = nullptr;
    }
}
