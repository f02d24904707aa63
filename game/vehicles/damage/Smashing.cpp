/*
 * Swaps materials and spawns effects on a vehicle part as its damage value rises or falls. Set-up
 * turns the part's parameters into groups of steps, one group per base material and one for
 * effects, and sorts each group highest level first. Applying a value picks the first step it
 * reaches, and the group's current index remembers it for the next change. The sort must therefore
 * come before any apply. Groups and steps each own a reference to their materials, and the code
 * that moves or replaces them keeps those references balanced. Emitters are a separate list,
 * played on request.
 */
#include "game/vehicles/damage/Smashing.h"

#include <algorithm>
#include <array>
#include <strings.h>
#include <utility>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/VehicleMaterialNames.h"

// ---- The records ----

CSmashStep::CSmashStep(float level_, QV::Material* material_, std::string effect_, const qvV3& offset_)
    : level(level_), material(material_), effect(std::move(effect_)), offset(offset_) {}

// Takes the material reference over and leaves null behind, so the two destructors do not both
// give up the same one.
CSmashStep::CSmashStep(CSmashStep&& other) noexcept
    : level(other.level), material(std::exchange(other.material, nullptr)), effect(std::move(other.effect)),
      offset(other.offset) {}

CSmashStep& CSmashStep::operator=(CSmashStep&& other) noexcept {
    // Without this a self-move would release the reference and then go on holding the pointer.
    if (this == &other) return *this;
    qv_Material_Release(material);
    level = other.level;
    material = std::exchange(other.material, nullptr);
    effect = std::move(other.effect);
    offset = other.offset;
    return *this;
}

// The constructor adds no reference, so this gives back the one that was handed in, as by a
// material load.
CSmashStep::~CSmashStep() { qv_Material_Release(material); }

// Unlike a step, the group adds a reference of its own, because the base material it is given is
// only looked up and belongs to others.
CSmashGroup::CSmashGroup(QV::Material* base_, CVehicle* vehicle_) : base(base_), vehicle(vehicle_) {
    qv_Material_AddRef(base);
}

// The source is left with no base, no vehicle and current at -1, so its index cannot point into
// the steps that moved away.
CSmashGroup::CSmashGroup(CSmashGroup&& other) noexcept
    : base(std::exchange(other.base, nullptr)), current(std::exchange(other.current, -1)),
      steps(std::move(other.steps)), vehicle(std::exchange(other.vehicle, nullptr)) {}

CSmashGroup& CSmashGroup::operator=(CSmashGroup&& other) noexcept {
    if (this == &other) return *this;
    // The old base is released before the pointer is overwritten; the old steps release theirs
    // when the vector is replaced.
    qv_Material_Release(base);
    base = std::exchange(other.base, nullptr);
    current = std::exchange(other.current, -1);
    steps = std::move(other.steps);
    vehicle = std::exchange(other.vehicle, nullptr);
    return *this;
}

CSmashGroup::~CSmashGroup() { qv_Material_Release(base); }

namespace {

// The position in this list is the sub-type number handed to the crash sounds, so the order is
// part of the data. Entry 0 is also the fallback.
constexpr std::array<const char*, 6> kSoundSubTypeNames = {"Glass",        "GlassLens",       "PlasticLens",
                                                           "PlasticPanel", "FibreglassPanel", "Other"};
// A random smash with a low end at least the step count goes as far as any value could take it.
constexpr float kSmashToHighestStep = 1000000.0f;
constexpr const char* kCarsTextureProfile = "cars";

// Letter case is ignored, so "plasticlens" gives 2; an unknown name gives -1.
std::int32_t FindSoundSubType(const std::string& name) {
    for (std::size_t i = 0; i < kSoundSubTypeNames.size(); ++i) {
        if (strcasecmp(name.c_str(), kSoundSubTypeNames[i]) == 0) return static_cast<std::int32_t>(i);
    }
    return -1;
}

const char* PartName(const CVehiclePart* part) { return part ? part->name.c_str() : ""; }

CVehicle* OwnerVehicle(const CVehiclePart* part) {
    return part && part->structure ? part->structure->GetVehicle() : nullptr;
}

// Index -1 means undamaged and counts as level 0, which lets changes to and from the base be
// compared like any other.
float StepLevel(const CSmashGroup& group, std::int32_t index) {
    return index >= 0 ? group.steps[static_cast<std::size_t>(index)].level : 0.0f;
}

// The material the part's lumps carry at a step (the base when undamaged).
QV::Material* StepMaterial(const CSmashGroup& group, std::int32_t index) {
    return index >= 0 ? group.steps[static_cast<std::size_t>(index)].material : group.base;
}

struct MaterialSwap {
    QV::Material* from;
    QV::Material* to;
};

// Only lumps that wear exactly the outgoing material change, so other materials on the same part,
// such as those of another group, are left alone. The result is 0 whether or not a swap was made.
int SwapOwnMaterial(QV::Lump* lump, void* user) {
    const auto* swap = static_cast<const MaterialSwap*>(user);
    if (lump->GetMaterial() == swap->from) lump->SetMaterial(swap->to);
    return 0;
}

// The map keys in ascending order: the property tables do not keep an order, and every machine must build
// the same groups in the same order.
template <typename Map>
std::vector<typename Map::const_iterator> InLevelOrder(const Map& map) {
    // Holds iterators rather than copies, so the map must not change while the list is in use.
    std::vector<typename Map::const_iterator> entries;
    for (auto it = map.begin(); it != map.end(); ++it) entries.push_back(it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a->first < b->first; });
    return entries;
}

// Sorts the group's steps, highest first, and names each level given twice (both steps stay).
void SortSteps(CSmashGroup& group) {
    // Stable, so steps of equal level keep the order they were added in. SmashGroup_Apply takes
    // the first that fits, so the earlier of two equals is the one used.
    std::stable_sort(group.steps.begin(), group.steps.end(), SmashStep_CompareLevels);
    // Comparing neighbours is enough because equal levels now lie next to each other.
    for (std::size_t i = 1; i < group.steps.size(); ++i) {
        if (group.steps[i].level == group.steps[i - 1].level) {
            qv_Log("Multiple smash replacement materials found for level %f", static_cast<double>(group.steps[i].level));
        }
    }
}

// The base material becomes the own material of every lump of the part, so that a step swap exchanges
// only those own materials.
void InstallBaseMaterial(QV::Lump* lump, QV::Material* base) {
    // Effect groups have no base and leave the part's materials untouched.
    if (!lump || !base) return;
    // First takes the base off the models, then gives it to the lumps. SwapOwnMaterial looks only
    // at a lump's own material, so one left on the model would not be exchanged.
    lump->ReplaceMaterialRecursive(base, nullptr);
    lump->SetMaterialRecursive(base);
}

// A material the vehicle's model wears under the name (a lump's own or a model part's; a per-vehicle copy
// counts under its original's name); null when none does.
QV::Material* WornMaterialNamed(QV::Lump* root, const std::string& name) {
    // Both sides of the comparison go through the same key function, so names are matched by key
    // and not by raw spelling.
    const std::string key = VehiclePaint_MaterialKey(name);
    const auto named = [&key](QV::Material* material) {
        return material && VehiclePaint_MaterialKey(VehiclePaint_FileName(*material)) == key;
    };
    for (QV::Lump* each = root; each; each = each->NextInSubtree(root)) {
        // A lump's own material is tried before its model's parts, and the first match wins. The
        // pointer returned carries no added reference.
        if (named(each->GetMaterial())) return each->GetMaterial();
        QV::Model* model = each->GetObject() ? each->GetObject()->GetModel() : nullptr;
        if (!model || !model->geometry) continue;
        for (QV::ModelPart& part : model->geometry->parts)
            if (named(part.material)) return part.material;
    }
    return nullptr;
}

// Plays the sound of one material change. The intensity is the size of the step, positive both
// ways: going up from 0.2 to 0.5, or down from 0.5 to 0.2, gives 0.3.
void PlaySmashSound(CVehiclePart* part, int direction, float old_level, float new_level, std::int32_t sub_type) {
    if (sub_type < 0 || direction == 0 || qv_AR_IsPlayingBack() || !part || !part->structure) return;
    const int category = direction > 0 ? kSmashSoundCategory_Up : kSmashSoundCategory_Down;
    const float intensity = direction > 0 ? new_level - old_level : old_level - new_level;
    CrashSounds* sounds = &part->structure->crashSounds;
    // Falls back to sub-type 0 when the definition is missing or has no sound for this sub-type at
    // this intensity.
    if (!sounds->definition || !sounds->definition->HasSound(category, sub_type, intensity)) sub_type = 0;
    CrashSounds_Play(sounds, category, sub_type, part, intensity, 1.0f, 1.0f);
}

}  // namespace

// ---- Set-up ----

bool Smash_ResolveLevel(float* level) {
    // A negative level is a token to look up in the game parameters, not a level; the value found
    // replaces it in place.
    if (*level < 0.0f) {
        const CGameParameters* game = GameParameters_Current();
        const float* value = game ? game->FindCrushMaterialToken(*level) : nullptr;
        if (!value) {
            qv_Log("Couldn't find smash level token %d", static_cast<int>(*level));
            return false;
        }
        *level = *value;
    }
    // Tested after the token is resolved, so a token that stands for zero is refused too. Level 0
    // is reserved for the undamaged state.
    if (*level == 0.0f) {
        qv_Log("Daft smash level of zero found");
        return false;
    }
    return true;
}

// Puts higher levels first. The strict comparison is required by the sort, which must see equal
// levels as equivalent.
bool SmashStep_CompareLevels(const CSmashStep& a, const CSmashStep& b) { return a.level > b.level; }

std::uint8_t SmashGroup_AddMaterialStep(CSmashGroup* group, QV::Material* base, float level,
                                        const std::string& replacement_name, const std::string& folder,
                                        const char* part_name) {
    QV_ASSERT_MSG(group, "SmashGroup_AddMaterialStep needs its group");
    // A group takes replacements for one base only. Declined tells the caller to try the next
    // group, whereas a failed load tells it to stop.
    if (group->base != base) return kSmashStep_Declined;
    // The folder is joined without a separator, so it has to bring its own.
    const std::string path = folder + replacement_name + ".MT2";
    QV::MaterialContext context;
    context.imageTag = Config_GetVramProfileInt(kCarsTextureProfile);
    QV::Material* material = qv_Material_Load(path.c_str(), nullptr, 0, &context);
    if (!material) {
        qv_Log("Couldn't load smash replacement material %s [Part=%s]", replacement_name.c_str(), part_name);
        return kSmashStep_LoadFailed;
    }
    // The paint jobs re-skin the smash materials too.
    if (group->vehicle) Vehicle_Car(group->vehicle)->RegisterSmashMaterial(material);
    group->steps.emplace_back(level, material, std::string(), qvV3{});  // the load's reference moves in
    return kSmashStep_Added;
}

// Finds the base material by name, then adds the replacement to the group for that base or starts
// a new group. A level or base that cannot be resolved is logged and adds no step.
void SmashData_AddMaterialStep(CSmashData* data, float level, const std::string& base_name,
                               const std::string& replacement_name, const std::string& folder,
                               const std::string& sound_sub_type) {
    if (!Smash_ResolveLevel(&level)) return;
    const char* partName = PartName(data->owner);
    // The content context gets the folder without its trailing backslash; the untouched folder is
    // still needed for the replacement's path.
    std::string macroFolder = folder;
    if (!macroFolder.empty() && macroFolder.back() == '\\') macroFolder.pop_back();

    std::int32_t subType = 0;
    if (!sound_sub_type.empty()) {
        subType = FindSoundSubType(sound_sub_type);
        if (subType < 0) {
            qv_Log("Couldn't understand smash sound sub-type '%s' [Part=%s]", sound_sub_type.c_str(), partName);
            subType = 0;
        }
    }
    // One sub-type serves the whole smash data, so the latest call decides the sound for all its
    // groups. It is set before the base is looked up and stays set if that fails.
    data->soundSubType = subType;

    QV::MaterialContext context;
    context.SetCurrentCntFolder(macroFolder.c_str());
    static const char* const kExtensions[] = {"MT2", ""};
    std::string path;
    QV::Material* base = nullptr;
    if (qv_Content_FindFile("#MATERIAL", kExtensions, base_name, path, false, &context)) {
        // The lookup is by path without extension, so the one the file search found is removed
        // first.
        qv_Path_StripExtensionString(path, nullptr);
        base = qv_Material_Find(path.c_str());
        // The cars of a kind share their models: an earlier car has taken the material off them for its
        // smash steps, or worn its own copy of it (its paint) and let the loaded one go. What this car's
        // model wears under the name then stands for it, and its own paint copy replaces that later.
        if (!base && data->owner && data->owner->structure)
            base = WornMaterialNamed(data->owner->structure->modelRoot, path);
    }
    if (!base) {
        qv_Log("Couldn't find smash original material '%s' [Part=%s]", base_name.c_str(), partName);
        return;
    }
    for (CSmashGroup& group : data->groups) {
        if (SmashGroup_AddMaterialStep(&group, base, level, replacement_name, folder, partName) != kSmashStep_Declined) {
            return;
        }
    }
    CSmashGroup group(base, OwnerVehicle(data->owner));
    // If this load fails, the group is still kept with its base and no steps. Applying a value to
    // it changes nothing, and a later replacement for the same base can join it.
    SmashGroup_AddMaterialStep(&group, base, level, replacement_name, folder, partName);
    data->groups.push_back(std::move(group));
}

// Whether the effects know the effect (loading it now, so that a smash plays it at once); an unknown one is
// logged. Without the effects running (tools, a vehicle built before them) nothing can be asked and the
// name is kept.
static bool SmashEffectKnown(const std::string& effect, const char* part_name) {
    if (!qv_VFX_IsInitialised() || qv_VFX_GetEffect(effect.c_str(), 0)) return true;
    qv_Log("Couldn't create smash emitter %s [Part=%s]", effect.c_str(), part_name ? part_name : "");
    return false;
}

// Returns 1 when added, 0 when the group is a material group and another should be tried, and -1
// when the effect is unknown and the search should end.
int SmashGroup_AddEffectStep(CSmashGroup* group, float level, const std::string& effect, const qvV3& offset,
                             const char* part_name) {
    QV_ASSERT_MSG(group, "SmashGroup_AddEffectStep needs its group");
    if (group->base) return 0;
    if (!SmashEffectKnown(effect, part_name)) return -1;
    group->steps.emplace_back(level, nullptr, effect, offset);
    return 1;
}

void SmashData_AddEffectStep(CSmashData* data, float level, const std::string& effect, const qvV3& offset) {
    QV_ASSERT_MSG(data, "SmashData_AddEffectStep needs its smash data");
    if (!Smash_ResolveLevel(&level)) return;
    const char* partName = PartName(data->owner);
    for (CSmashGroup& group : data->groups) {
        if (SmashGroup_AddEffectStep(&group, level, effect, offset, partName) != 0) return;
    }
    // A null base is what marks an effect group. Later effects find this group and join it, so a
    // part's effects share one current step.
    CSmashGroup group(nullptr, OwnerVehicle(data->owner));
    SmashGroup_AddEffectStep(&group, level, effect, offset, partName);
    data->groups.push_back(std::move(group));
}

// The name is used for the log alone; the part given as the place may be null, and
// SmashData_SpawnEmitters then skips it.
void SmashData_AddEmitter(CSmashData* data, const char* part_name, CVehiclePart* at, const std::string& effect,
                          float scale) {
    QV_ASSERT_MSG(data, "SmashData_AddEmitter needs its smash data");
    if (!SmashEffectKnown(effect, part_name)) return;
    data->emitters.push_back(CSmashEmitter{effect, scale, at});
}

// Builds the groups and emitters of a part from its parameters, adding to whatever the data
// already holds.
void SmashData_SetUpForPart(CSmashData* data, CVehiclePart* part) {
    QV_ASSERT_MSG(data && part, "SmashData_SetUpForPart needs its smash data and part");
    data->owner = part;
    data->weld = nullptr;
    const CDamageParameters& p = part->parameters;
    // The conditional yields a temporary string, which the reference keeps alive to the end of the
    // function, so this is a copy and not the structure's own string.
    const std::string& folder = part->structure ? part->structure->folder : std::string();
    CVehicle* vehicle = OwnerVehicle(part);
    for (const auto& entry : InLevelOrder(p.CrushDamageMaterial)) {
        // Both names as the current paint job has them.
        std::string intact = entry->second.intact;
        std::string smashed = entry->second.smashed;
        if (vehicle) {
            Vehicle_Car(vehicle)->ResolveMaterialName(&intact, entry->second.intact);
            Vehicle_Car(vehicle)->ResolveMaterialName(&smashed, entry->second.smashed);
        }
        SmashData_AddMaterialStep(data, entry->first, intact, smashed, folder, p.CrushDamageSoundSubCat);
    }
    for (const auto& entry : InLevelOrder(p.CrushDamageEmitter)) {
        SmashData_AddEffectStep(data, entry->first, entry->second.emitter, entry->second.position);
    }
    // Runs once all steps are in, because a step added after the sort could end up out of order.
    for (CSmashGroup& group : data->groups) {
        SortSteps(group);
        InstallBaseMaterial(part->lump, group.base);
    }
    for (const DetachEmitterEntry& entry : p.DetachPartEmitter) {
        SmashData_AddEmitter(data, part->name.c_str(), part, entry.emitter, entry.value);
    }
    for (const DetachEmitterEntry& entry : p.DetachParentEmitter) {
        // The parent is the partner of the part's first weld; with no weld or no partner the entry
        // is logged and skipped.
        CVehiclePart* partner = part->welds.empty() ? nullptr : part->welds.front()->partnerPart;
        if (!partner) {
            qv_Log("Trying to add a detach parent emitter to something that doesn't have an appropriate weld [Part=%s]",
                   part->name.c_str());
            continue;
        }
        SmashData_AddEmitter(data, partner->name.c_str(), part, entry.emitter, entry.value);
    }
}

// A weld gets emitters but no groups, so the apply functions find nothing to change on it.
void SmashData_SetUpForWeld(CSmashData* data, CWeld* weld) {
    QV_ASSERT_MSG(data && weld, "SmashData_SetUpForWeld needs its smash data and weld");
    data->owner = nullptr;
    data->weld = weld;
    CVehiclePart* own = weld->ownPart;
    CVehiclePart* partner = weld->partnerPart;
    for (const WeldFailureEmitter& entry : weld->parameters.WeldFailurePartEmitter) {
        SmashData_AddEmitter(data, PartName(own), own, entry.name, entry.value);
    }
    for (const WeldFailureEmitter& entry : weld->parameters.WeldFailurePartnerEmitter) {
        SmashData_AddEmitter(data, PartName(partner), partner, entry.name, entry.value);
    }
}

// ---- Applying ----

void SmashGroup_Apply(CSmashGroup* group, float value, int direction, CVehiclePart* part, std::int32_t sound_sub_type) {
    // A negative value leaves the group as it is, whereas exactly 0 selects no step and so leads
    // back to the base.
    if (value < 0.0f) return;
    std::int32_t target = -1;
    if (value > 0.0f) {
        // Steps run from high to low, so the first level not above the value is the highest one
        // reached. With levels 0.8, 0.5 and 0.2, a value of 0.6 stops at index 1, and 0.1 reaches
        // none and stays at -1.
        for (std::size_t i = 0; i < group->steps.size(); ++i) {
            if (group->steps[i].level <= value) {
                target = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    if (target == group->current) return;
    const float oldLevel = StepLevel(*group, group->current);
    const float newLevel = StepLevel(*group, target);
    // A change against the asked direction is dropped: with direction 1, a group at 0.5 does not
    // fall to 0.2. Direction 0 accepts both ways but plays no material sound.
    if (direction != 0 && (newLevel - oldLevel) * static_cast<float>(direction) <= 0.0f) return;

    if (group->base) {
        // Recorded before the swap and even without a part, since the record needs just the two
        // levels.
        Smash_RecordLevelChange(group->vehicle, group, oldLevel, newLevel, part);
        if (part && part->lump) {
            // The outgoing material comes from the current index, so that index must match what
            // the lumps wear or the swap finds nothing.
            MaterialSwap swap{StepMaterial(*group, group->current), StepMaterial(*group, target)};
            QV::Lump::FindInHierarchy(part->lump, SwapOwnMaterial, &swap);
        }
        // Effects play on the way up only, and only for the step landed on: going from undamaged
        // straight past 0.5 to 0.8 plays the 0.8 effect alone.
        PlaySmashSound(part, direction, oldLevel, newLevel, sound_sub_type);
    } else if (target >= 0 && (group->current < 0 || newLevel > oldLevel) && !qv_AR_IsPlayingBack()) {
        qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
        const std::string& effect = group->steps[static_cast<std::size_t>(target)].effect;
        if (vfx && part && !effect.empty())
            vfx->SpawnEffect(0.0f, effect.c_str(), *qv_M34_Identity(), part->lump, nullptr, 0);
    }
    // Updated even when no effect was spawned, as in playback, so the next change is measured from
    // the right step. After a fall, the same effect can play again on the next rise.
    group->current = target;
}

void SmashData_Apply(CSmashData* data, float value, int direction) {
    // Direction 0 is refused here although SmashGroup_Apply accepts it.
    if (direction == 0 || !Damage_IsReplaySafe()) return;
    for (CSmashGroup& group : data->groups) SmashGroup_Apply(&group, value, direction, data->owner, data->soundSubType);
}

// Picks a step by position rather than by level and applies it upwards, so a group already at that
// level or higher stays where it is.
void SmashGroup_ApplyRandom(CSmashGroup* group, float low, float high, CVehiclePart* part,
                            std::int32_t sound_sub_type) {
    QV_ASSERT_MSG(group, "SmashGroup_ApplyRandom needs its group");
    const auto count = static_cast<std::int32_t>(group->steps.size());
    if (low >= static_cast<float>(count)) {
        SmashGroup_Apply(group, kSmashToHighestStep, 1, part, sound_sub_type);
        return;
    }
    // A negative high end means up to the last step.
    const std::int32_t hi = high < 0.0f ? count : static_cast<std::int32_t>(high);
    // Keeps the range from being reversed, which would make the span below zero or negative.
    const std::int32_t lo = std::min(static_cast<std::int32_t>(low), hi);
    std::int32_t k = lo;
    if (lo != hi && part) {
        // The seed must exist before the draw. When both ends are equal nothing is drawn, so the
        // part's random sequence does not advance.
        VehiclePart_EnsureSeed(part);
        const auto draw = static_cast<std::int32_t>(qv_Random_Step(&part->seed));
        // Scales a 15-bit draw to the range with both ends included: with lo = 1, hi = 3 and a
        // draw of 20000, 60000 >> 15 is 1 and k becomes 2.
        k = lo + (((hi - lo + 1) * draw) >> 15);
    }
    // A high end above the step count would name a step the group does not have.
    k = std::min(k, count);
    // k counts from 1 in sorted order, so 1 names the highest level and the step count the lowest;
    // 0 leaves the group unchanged.
    if (k > 0) SmashGroup_Apply(group, group->steps[static_cast<std::size_t>(k - 1)].level, 1, part, sound_sub_type);
}

void SmashData_ApplyRandom(CSmashData* data, float low, float high) {
    QV_ASSERT_MSG(data, "SmashData_ApplyRandom needs its smash data");
    // The groups draw in turn from the same part's seed, so their order affects which step each
    // one gets.
    for (CSmashGroup& group : data->groups) {
        SmashGroup_ApplyRandom(&group, low, high, data->owner, data->soundSubType);
    }
}

// Gives 0 for undamaged, 2 for the highest step and 1 for those between. Effect groups count as
// undamaged, and a group with a single step goes straight from 0 to 2.
int SmashGroup_GetState(const CSmashGroup* group) {
    if (!group->base || group->current < 0 || group->steps.empty()) return 0;
    return group->current == 0 ? 2 : 1;
}

// The worst group speaks for the whole part; without groups the state is 0.
int SmashData_GetState(const CSmashData* data) {
    QV_ASSERT_MSG(data, "SmashData_GetState needs its smash data");
    int state = 0;
    for (const CSmashGroup& group : data->groups) state = std::max(state, SmashGroup_GetState(&group));
    return state;
}

// ---- Skins, techniques, effects ----

void SmashGroup_ReplaceMaterial(CSmashGroup* group, QV::Material* old_material, QV::Material* new_material) {
    // Changes only what the group remembers, not the lumps. The lumps have to get the same
    // replacement, or the next swap will look for a material they do not wear.
    if (old_material == new_material) return;
    if (group->base == old_material) {
        // The new reference is taken before the old one is released, so the new material stays
        // alive even if the old one was holding it.
        qv_Material_AddRef(new_material);
        qv_Material_Release(group->base);
        group->base = new_material;
    }
    // Each step that held the old material takes its own reference to the new one, to match the
    // release in its destructor.
    for (CSmashStep& step : group->steps) {
        if (step.material != old_material) continue;
        qv_Material_AddRef(new_material);
        qv_Material_Release(step.material);
        step.material = new_material;
    }
}

void SmashData_ReplaceMaterials(CSmashData* data, int count, QV::Material* const* olds, QV::Material* const* news) {
    // The pairs are applied in turn, so they can chain: A to B followed by B to C leaves C where A
    // was.
    for (int i = 0; i < count; ++i) {
        for (CSmashGroup& group : data->groups) SmashGroup_ReplaceMaterial(&group, olds[i], news[i]);
    }
}

void SmashData_SetStepTechniques(CSmashData* data, const char* deferred_name, const char* lighting_name) {
    QV_ASSERT_MSG(data, "SmashData_SetStepTechniques needs its smash data");
    for (CSmashGroup& group : data->groups) {
        for (CSmashStep& step : group.steps) {
            // Effect steps carry no material. The groups' base materials are not touched here.
            if (!step.material) continue;
            step.material->SetDeferredTechnique(deferred_name);
            step.material->SetLightingTechnique(lighting_name);
        }
    }
}

bool SmashData_SpawnEmitters(CSmashData* data, float severity) {
    (void)severity;  // the effects do not depend on how hard the part came off
    // During playback nothing is spawned and the answer is false, whatever the list holds.
    if (qv_AR_IsPlayingBack()) return false;
    bool named = false;
    for (const CSmashEmitter& emitter : data->emitters) {
        if (emitter.effect.empty()) continue;
        // Set before the effects service is checked, so the result tells whether an effect is
        // named, not whether one was spawned.
        named = true;
        qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
        if (vfx && emitter.at)
            vfx->SpawnEffect(0.0f, emitter.effect.c_str(), *qv_M34_Identity(), emitter.at->lump, nullptr, 0);
    }
    return named;
}
