#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/core/targets/CPowerupVfxTarget.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/rules/accessories/TargetCacheList.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

std::atomic<CCustomBehaviourAccessoryManager*> g_currentManager{nullptr};

// The keyword table, in the order it is filled. Codes are unique only where a keyword is used.
struct KeywordRow {
    const char* name;
    std::uint32_t code;
};
constexpr KeywordRow kKeywords[] = {
    {"explosion", 0},
    {"power", 0},
    {"random_omega", 1},
    {"mass_normalizer", 2},
    {"NearRadius", 3},
    {"FarRadius", 4},
    {"NearEffect", 5},
    {"FarEffect", 6},
    {"type", 7},
    {"effect_vehicle", 2},
    {"effect_ped", 3},
    {"effect_accessory", 4},
    {"effect_ped_prop", 5},
    {"effect_ped_part", 6},
    {"effect_vehicle_on_end", 7},
    {"effect_ped_on_end", 8},
    {"effect_accessory_on_end", 9},
    {"effect_ped_prop_on_end", 10},
    {"effect_ped_part_on_end", 11},
    {"effect_vehicle_every_frame", 12},
    {"effect_ped_every_frame", 13},
    {"effect_accessory_every_frame", 14},
    {"effect_ped_prop_every_frame", 15},
    {"effect_ped_part_every_frame", 16},
    {"subspace", 0},
    {"effect", 1},
    {"SELF", 0},
    {"SPHERE", 1},
    {"CONE", 2},
};

// The owner types (low byte of a lump's ownerType) that targets come in.
constexpr std::uint32_t kCbOwnerAccessory = 17;
constexpr std::uint32_t kCbOwnerVehicle = 32;
constexpr std::uint32_t kCbOwnerPed = 48;
constexpr std::uint32_t kCbOwnerPedPart = 49;
constexpr std::uint32_t kCbOwnerPedProp = 50;

std::uint32_t CbOwnerType(const QV::Lump* lump) { return lump->ownerType & 0xFF; }
bool CbOutOfWorld(const QV::Lump* lump) { return (lump->poolFlags & kQvLumpOutOfWorld) != 0; }

CStandardAccessory* StandardAccessoryOf(const QV::Lump* lump) {
    return dynamic_cast<CStandardAccessory*>(Accessory_GetCustomType(lump));
}

// The centre of mass in the lump's own axes: its body's, else its type's template body's.
bool CbLocalCentre(const QV::Lump* lump, qvV3* out) {
    const qvPhysicsObject* body = lump->physicsObject ? lump->physicsObject : qv_DynPool_TemplateBodyOf(lump);
    if (!body) return false;
    *out = body->centreOfMass;
    return true;
}

// Lifts a parked source back to its place for the gathering, and puts it back on every way out (a Lua
// error in a weapon included).
class ParkedSourceLift {
public:
    ParkedSourceLift(QV::Lump* source, bool parked) {
        if (!parked || !source) return;
        m_source = source;
        source->localMatrix.m[3][1] += CCustomBehaviourAccessoryManager::kParkDepth;
        source->MarkMatrixDirty();
        if (qvPhysicsObject* body = source->physicsObject) {
            m_saved = body->worldMatrix;
            m_hasBody = true;
            body->worldMatrix.m[3][1] += CCustomBehaviourAccessoryManager::kParkDepth;
            source->localMatrix = body->worldMatrix;
        }
    }
    ParkedSourceLift(const ParkedSourceLift&) = delete;
    ParkedSourceLift& operator=(const ParkedSourceLift&) = delete;
    ~ParkedSourceLift() {
        if (!m_source) return;
        m_source->localMatrix.m[3][1] -= CCustomBehaviourAccessoryManager::kParkDepth;
        m_source->MarkMatrixDirty();
        if (!m_hasBody) return;
        m_source->localMatrix = m_saved;
        if (qvPhysicsObject* body = m_source->physicsObject) body->worldMatrix = m_saved;
    }

private:
    QV::Lump* m_source = nullptr;
    qvM34 m_saved{};
    bool m_hasBody = false;
};

}  // namespace

// ---- The manager ------------------------------------------------------------------------------------------------

CCustomBehaviourAccessoryManager::CCustomBehaviourAccessoryManager() {
    for (const KeywordRow& row : kKeywords) m_keywords.emplace(row.name, row.code);
    m_lua = std::make_unique<QV::CLua>();
    g_currentManager.store(this, std::memory_order_release);
}

CCustomBehaviourAccessoryManager::~CCustomBehaviourAccessoryManager() {
    CCustomBehaviourAccessoryManager* self = this;
    g_currentManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // The scripts' closures hold thunktors of the definitions: the host goes first.
    m_lua.reset();
    m_behaviours.clear();
    m_keywords.clear();
    m_queue.clear();
}

CCustomBehaviourAccessoryManager* CCustomBehaviourAccessoryManager::GetCurrent() {
    return g_currentManager.load(std::memory_order_acquire);
}

void CCustomBehaviourAccessoryManager::RegisterScriptFunctions() {
    QV::CStack stack(*m_lua);
    lua_State* L = stack.getState();
    qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<CCustomBehaviourAccessoryManager>(
                                     this, &CCustomBehaviourAccessoryManager::DefineExplosionData));
    lua_setglobal(L, kDefineFunction);
}

int CCustomBehaviourAccessoryManager::DefineExplosionData(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    QV::CLuaTable module(lua);
    lua.get_CLuaTable(module);
    lua.clear();
    const std::int32_t index = m_behaviourCount;
    auto& slot = m_behaviours[index];
    if (!slot) slot = std::make_unique<CLuaCustomBehaviourAccessory>(*this);
    QV::CLuaTable proxy(lua);
    slot->InstallMetatable(proxy);
    module.SetMetatable(&proxy);
    ++m_behaviourCount;
    return 0;
}

std::uint32_t CCustomBehaviourAccessoryManager::FindKeyword(const char* name) const {
    if (!name) return 0;
    const auto found = m_keywords.find(name);
    return found == m_keywords.end() ? 0 : found->second;
}

CLuaCustomBehaviourAccessory* CCustomBehaviourAccessoryManager::GetBehaviour(std::int32_t index) const {
    const auto found = m_behaviours.find(index);
    return found == m_behaviours.end() ? nullptr : found->second.get();
}

void CCustomBehaviourAccessoryManager::QueueRequest(const CustomBehaviourRequest& request) {
    if (!request.source || !request.action || !request.subspace || request.kind == 0) return;
    m_queue.push_back(request);
}

void CCustomBehaviourAccessoryManager::ProcessRequests() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    m_lastHits.clear();
    std::size_t served = 0;
    bool dropped = false;
    // By index from a copy: serving may queue more requests, which moves the queue's storage.
    for (std::size_t i = 0; i < m_queue.size();) {
        const CustomBehaviourRequest request = m_queue[i];
        if (request.timeStamp != now) {
            ++i;
            continue;
        }
        if (served == kMaxRequestsPerStep) {
            dropped = true;
            break;
        }
        ++served;
        Serve(request);
        m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (dropped) qv_Log("Custom behaviour: more than %zu requests in one step, the rest dropped\n", kMaxRequestsPerStep);
    m_queue.clear();
}

void CCustomBehaviourAccessoryManager::Serve(const CustomBehaviourRequest& request) {
    std::vector<CustomBehaviourTarget> targets;
    {
        ParkedSourceLift lift(request.source, request.parked != 0);
        if (request.kind == kCustomBehaviourEnd) {
            std::vector<QV::Lump*> left;
            if (request.targetCaches) request.targetCaches->TakeUnseen(request.actionIndex, &left);
            CustomBehaviour_TargetsFromLumps(left, &targets);
        } else {
            CustomBehaviour_GatherTargets(&targets, request.source, request.subspace, request.other,
                                          request.targetCaches, request.actionIndex);
        }
    }
    CustomBehaviour_ApplyEffects(targets, request.action, request.source, request.other, request.kind, &m_lastHits);
}

// ---- Gathering ------------------------------------------------------------------------------------------------

bool CustomBehaviour_IsCandidate(QV::Lump* lump, qvV3* centre) {
    if (!lump) return false;
    const std::uint32_t owner = CbOwnerType(lump);
    if (owner != kCbOwnerAccessory && owner != kCbOwnerPed && owner != kCbOwnerPedPart && owner != kCbOwnerPedProp) return false;
    if (CbOutOfWorld(lump)) return false;
    if (owner == kCbOwnerAccessory) {
        if (const CStandardAccessory* custom = StandardAccessoryOf(lump)) {
            if (custom->GetForceTarget()) {
                if (!PowerupTargets_AffectableCentre(lump, centre)) *centre = {};
                return true;
            }
            if (custom->GetDontTarget()) return false;
        }
    }
    // left out(dynamics): the body-controller test (qv_Lump_HasBodyController): no description of the
    // dynamics says what a body's controller object is; a lump with a body (its own or its template's) is a
    // candidate through its affectable centre, which takes every such lump.
    return PowerupTargets_AffectableCentre(lump, centre);
}

void CustomBehaviour_TestCandidate(QV::Lump* lump, CustomBehaviourCandidateContext* context) {
    QV_ASSERT_MSG(context, "CustomBehaviour_TestCandidate needs its context");
    qvV3 centre{};
    if (!CustomBehaviour_IsCandidate(lump, &centre)) return;
    // A ped's lump takes its ped (none once the ped is gone), tested at the ped's place; any other lump, and
    // a ped's lump outside, its accessory custom type, tested at its centre.
    const std::uint32_t owner = CbOwnerType(lump);
    const bool pedLump = owner == kCbOwnerPed || owner == kCbOwnerPedPart || owner == kCbOwnerPedProp;
    CPowerupVfxTarget* ped = pedLump ? PowerupPeds_FromLump(lump) : nullptr;
    // left out(game/peds): the player's mark of a ped's limbs and props (their owner link against a reference
    // lump of the ped manager): the ped manager's description keeps no such lump, so no limb or prop is
    // marked the player's.
    CustomBehaviourTarget target;
    target.lump = lump;
    bool accepted = false;
    if (QV::Lump* body = PowerupPeds_Lump(ped)) {
        qvM34 world{};
        body->GetWorldMatrix(&world);
        const qvV3 at{world.m[3][0], world.m[3][1], world.m[3][2]};
        accepted = context->subspace->TestPoint(context->source, nullptr, at, &target.offset, &target.factor, false,
                                                nullptr, 0.0f);
    }
    if (!accepted && Accessory_GetCustomType(lump)) {
        qvV3 local{};
        const qvV3* point = CbLocalCentre(lump, &local) ? &local : nullptr;
        accepted = context->subspace->TestObject(context->source, nullptr, lump, point, &target.offset, &target.factor,
                                                 false, nullptr, 0.0f);
    }
    if (!accepted) return;
    context->targets->push_back(target);
}

void CustomBehaviour_AddVehicles(std::vector<CustomBehaviourTarget>* targets, QV::Lump* source,
                                 CSubspaceShape* subspace, qvPhysicsObject* other) {
    IVehicleRace* race = Vehicles_GetRace();
    for (int i = 0; race && i < race->GetVehicleCount(); ++i) {
        CVehicle* vehicle = race->GetVehicle(i);
        if (!vehicle) continue;
        CustomBehaviourTarget target;
        if (!subspace->TestVehicle(source, nullptr, vehicle, &target.offset, &target.factor, false, nullptr, 0.0f))
            continue;
        const qvDynSimpleObject* body = vehicle->GetBody();
        if (other && body && static_cast<const qvPhysicsObject*>(body) == other) target.factor = 1.0f;
        target.lump = vehicle->GetVehicleLump();
        if (target.lump) targets->push_back(target);
    }
}

bool CustomBehaviour_CompareTargets(const CustomBehaviourTarget& a, const CustomBehaviourTarget& b) {
    return a.factor > b.factor;
}

void CustomBehaviour_TargetsFromLumps(const std::vector<QV::Lump*>& lumps, std::vector<CustomBehaviourTarget>* targets) {
    QV_ASSERT_MSG(targets, "the targets are written to a list");
    for (QV::Lump* lump : lumps) targets->push_back({lump, {}, 0.0f});
}

void CustomBehaviour_GatherTargets(std::vector<CustomBehaviourTarget>* targets, QV::Lump* source,
                                   CSubspaceShape* subspace, qvPhysicsObject* other, TargetCacheList* caches,
                                   std::uint32_t actionIndex) {
    QV_ASSERT_MSG(targets, "CustomBehaviour_GatherTargets needs its targets");
    if (!subspace) return;
    qvBox box{};
    if (!subspace->GetBounds(source, &box)) return;
    box.min = {box.min.x - 1.0f, box.min.y - 1.0f, box.min.z - 1.0f};
    box.max = {box.max.x + 1.0f, box.max.y + 1.0f, box.max.z + 1.0f};
    std::vector<QV::Lump*> lumps;
    PowerupTargets_LumpsInBox(box, &lumps);
    // A lump the octree and the body walk both report is tested once.
    std::vector<QV::Lump*> seen;
    CustomBehaviourCandidateContext context{targets, source, subspace};
    for (QV::Lump* lump : lumps) {
        if (std::find(seen.begin(), seen.end(), lump) != seen.end()) continue;
        seen.push_back(lump);
        CustomBehaviour_TestCandidate(lump, &context);
    }
    // Equal factors keep the order they were found in, so every machine serves them alike.
    std::stable_sort(targets->begin(), targets->end(), CustomBehaviour_CompareTargets);
    CustomBehaviour_AddVehicles(targets, source, subspace, other);
    if (!caches || !caches->Get(actionIndex)) return;
    for (auto it = targets->begin(); it != targets->end();) {
        if (TargetCacheEntry* entry = caches->Find(actionIndex, it->lump)) {
            entry->seen = 1;
            it = targets->erase(it);
        } else {
            caches->Insert(actionIndex, it->lump, 1, true);
            ++it;
        }
    }
}

// ---- Applying -------------------------------------------------------------------------------------------------

std::uint32_t CustomBehaviour_WeaponCode(std::uint32_t ownerType, std::uint32_t kind) {
    // The hit codes per owner type; the end codes follow 5 later, the every-step codes 10 later.
    std::uint32_t hit = 0;
    switch (ownerType & 0xFF) {
        case kCbOwnerAccessory: hit = 4; break;
        case kCbOwnerVehicle: hit = 2; break;
        case kCbOwnerPed: hit = 3; break;
        case kCbOwnerPedPart: hit = 6; break;
        default: return 0;  // ped props (50) included: no target class selects their slots
    }
    switch (kind) {
        case kCustomBehaviourHit: return hit;
        case kCustomBehaviourEveryStep: return hit + 10;
        case kCustomBehaviourEnd: return hit + 5;
        default: return 0;
    }
}

void CustomBehaviour_ApplyWeapon(const CustomBehaviourHit& hit) {
    const CWeaponAttachment* attachment = hit.slot ? hit.slot->attachment.get() : nullptr;
    QV::Lump* lump = hit.target.lump;
    if (!attachment || !attachment->GetWeapon() || !lump) return;
    QV::CDataObject info;
    info.FindOrCreateChild("is_hit_object")->SetBool(hit.info.isHitObject);
    info.FindOrCreateChild("is_solid")->SetBool(hit.info.isSolid);
    info.FindOrCreateChild("is_chain_reaction")->SetBool(hit.info.isChainReaction);
    // The attacker would be the source's managed instance's (AccessoryInstanceManager::Find), which nothing
    // sets: the weapons act for nobody.
    CVehicle* attacker = nullptr;
    const float factor = hit.target.factor;
    switch (CbOwnerType(lump)) {
        case kCbOwnerAccessory:
            WeaponHit_AccessoryInstance(*attachment, factor, attacker, lump, &hit.impactPoint, &info);
            break;
        case kCbOwnerVehicle:
            if (CVehicle* vehicle = Lump_GetVehicle(lump))
                WeaponHit_Vehicle(*attachment, factor, attacker, vehicle, &hit.impactPoint, &info);
            break;
        case kCbOwnerPed:
            if (CPowerupVfxTarget* ped = PowerupPeds_FromLump(lump))
                WeaponHit_Pedestrian(*attachment, factor, attacker, ped, &hit.impactPoint, &info);
            break;
        case kCbOwnerPedPart:
            WeaponHit_Lump(*attachment, factor, attacker, lump, &hit.impactPoint, &info);
            break;
        default:
            break;
    }
}

void CustomBehaviour_ApplyEffects(const std::vector<CustomBehaviourTarget>& targets,
                                  const CLuaCustomBehaviourAccessoryActionComponent* action, QV::Lump* source,
                                  qvPhysicsObject* other, std::uint32_t kind, std::vector<CustomBehaviourHit>* hits) {
    if (!action || !source) return;
    qvV3 position{source->localMatrix.m[3][0], source->localMatrix.m[3][1], source->localMatrix.m[3][2]};
    // A parked source is reported at its place.
    if (std::fabs(position.y) > CCustomBehaviourAccessoryManager::kParkedHeight)
        position.y += CCustomBehaviourAccessoryManager::kParkDepth;
    for (const CustomBehaviourTarget& target : targets) {
        QV::Lump* lump = target.lump;
        if (!lump || CbOutOfWorld(lump)) continue;
        const std::uint32_t code = CustomBehaviour_WeaponCode(lump->ownerType, kind);
        const CustomBehaviourWeaponSlot* slot = action->GetWeaponSlot(code);
        if (!slot) continue;
        if (CbOwnerType(lump) == kCbOwnerVehicle) {
            CVehicle* vehicle = Lump_GetVehicle(lump);
            if (!vehicle) continue;
            // left out(game/vehicles): a vehicle whose redirect flag is set and whose second gate flag is
            // clear is not affected; the vehicle's description keeps neither flag.
        }
        // A ped's body hits its ped, and none once the ped is gone.
        if (CbOwnerType(lump) == kCbOwnerPed && !PowerupPeds_FromLump(lump)) continue;
        CustomBehaviourHit hit;
        hit.slotCode = code;
        hit.slot = slot;
        hit.target = target;
        hit.impactPoint = position;
        hit.info.isHitObject = other && other->lump == lump;
        hit.info.isSolid = qv_Lump_IsSolid(lump);
        hit.info.isChainReaction = lump->name && source->name && strcasecmp(lump->name, source->name) == 0;
        CustomBehaviour_ApplyWeapon(hit);
        if (hits) hits->push_back(hit);
    }
}
