/*
 * Finds what a powerup effect acts on and keeps one record per target, with its offset, strength,
 * distance and mass. A gathering picks one list by the target type, takes candidates from the
 * race, the ped hooks or a box search, tests them against the effect's shape in the owner's frame,
 * filters them by state and cuts the list to the maximum count. Later updates move the offsets of
 * the gathered records without searching again, so they rely on an earlier gathering. The lists
 * can also be filed in the dynamics history, under the address that the destructor uses to
 * withdraw them.
 */
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupPedHooks.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/targets/CPowerupVfxTarget.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/targets/PowerupTargetEvents.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Metres per second to miles per hour.
constexpr float kQvMphPerMetreSecond = 2.23694f;
// The accessory family of owner types (the low byte with the kind bits masked) and its plain accessory.
constexpr std::uint32_t kQvAccessoryFamilyMask = 0xF1;
// The mask drops bits 1 to 3 of the low byte, so the odd values 0x11 to 0x1F all belong to the
// family: 0x13 & 0xF1 = 0x11.
constexpr std::uint32_t kQvAccessoryFamily = 0x11;
// 17 is 0x11, the family value itself. It is compared with the whole low byte, so an owner type of
// 0x13 is in the family but is not a plain accessory.
constexpr std::uint32_t kQvOwnerAccessory = 17;
// A vehicle part's owner sub-type (the byte after the owner type).
constexpr std::uint32_t kQvOwnerSubTypeVehiclePart = 34;
// The accessory and part gatherings look a little beyond the shape's box.
constexpr float kQvGatherMargin = 1.0f;

// Records and filed snapshots are both stamped from this one clock, in milliseconds, so their
// times can be compared.
std::int32_t TargetsNow() { return qv_Time_GetMechanicsMs(); }

float TargetsLength(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The translation is the fourth row of the world matrix. The lump must not be null.
qvV3 TargetsLumpPosition(QV::Lump* lump) {
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// True for a pooled lump of the accessory family whose type has a custom behaviour. The custom
// pointer is cleared first, so it is null on each false answer.
bool IsPooledAccessory(const QV::Lump* lump, CStandardAccessory** custom) {
    *custom = nullptr;
    if ((lump->ownerType & kQvAccessoryFamilyMask) != kQvAccessoryFamily || lump->poolIndex == 0) return false;
    qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump);
    if (!type || !type->customType) return false;
    *custom = dynamic_cast<CStandardAccessory*>(type->customType);
    // The answer stays true when the behaviour is not a CStandardAccessory, and the custom pointer
    // is then null. A caller that uses the pointer has to check it as well as the result.
    return true;
}

// The body's centre of mass in the world: its own body, else its type's template body placed where the
// lump is; false without either.
bool AffectableCentre(QV::Lump* lump, qvV3* out) {
    // A live body comes first because its matrix is where the object is now; the template holds no
    // placement of its own and borrows the lump's matrix below.
    if (const qvPhysicsObject* body = lump->physicsObject) {
        qv_V3_MulM34To(out, body->centreOfMass, body->worldMatrix);
        return true;
    }
    if (const qvPhysicsObject* body = qv_DynPool_TemplateBodyOf(lump)) {
        qvM34 world{};
        lump->GetWorldMatrix(&world);
        qv_V3_MulM34To(out, body->centreOfMass, world);
        return true;
    }
    // left out(dynamics): the answers of a breakable object of kind 771 and of the dynamics controller
    // (qv_Lump_GetAffectableCentre): no description of the dynamics says what either answers for a lump
    // without a body, which has no centre to aim at.
    return false;
}

// A joint link in use: one that holds some direction.
bool HoldsJoint(const qvPhysicsObject* body) { return body && body->joint && body->joint->type != 0; }

// Held by a joint: its body's link, or for a pooled lump without a body its template's (unless it broke free).
bool IsAttached(const QV::Lump* lump) {
    // With a body of its own, the lump is judged by that body's joint alone; the pool flags below
    // matter just for lumps without one.
    if (const qvPhysicsObject* body = lump->physicsObject) return HoldsJoint(body);
    // This must come before the two tests below: the type's template keeps its joint after one
    // instance has broken free, and would report that instance as still attached.
    if (lump->poolFlags & kQvLumpBrokenFree) return false;
    if (lump->poolFlags & kQvPoolJointed) return true;
    return HoldsJoint(qv_DynPool_TemplateBodyOf(lump));
}

// Heaviest first, ties by the lower lump id, which makes the order independent of how the walks
// found the lumps. Lumps without a body have mass 0, so they sort last and are the first to be
// cut.
template <class Record>
void SortByMassAndCut(std::vector<Record>& list, std::int32_t maxCount, bool dedupe) {
    // The removal of duplicates below needs this order: two records of one lump share mass and id,
    // so sorting brings them side by side.
    std::stable_sort(list.begin(), list.end(), [](const Record& a, const Record& b) {
        if (a.mass != b.mass) return a.mass > b.mass;
        return a.lumpId < b.lumpId;
    });
    if (dedupe) {
        // Of two neighbours with the same lump (found by both walks) the later goes.
        for (std::size_t i = 1; i < list.size();) {
            // The index stays put after an erase, so the next record is compared with the same
            // survivor and a run of three copies shrinks to one.
            if (list[i].SameTarget(list[i - 1])) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            else ++i;
        }
    }
    // A maximum of 0 or less means no limit. The cut follows the removal of duplicates, so copies
    // do not use up places.
    if (maxCount > 0 && list.size() > static_cast<std::size_t>(maxCount)) list.erase(list.begin() + maxCount, list.end());
}

// Keeps the nearest targets. With a maximum of 2, distances 9, 4 and 7 leave 4 and 7. A list that
// already fits returns early and keeps its gathering order, so callers cannot count on it being
// sorted.
void SortByDistanceAndCut(std::vector<PowerupTargetRecord>& list, std::int32_t maxCount) {
    if (maxCount <= 0 || list.size() <= static_cast<std::size_t>(maxCount)) return;
    std::stable_sort(list.begin(), list.end(), [](const PowerupTargetRecord& a, const PowerupTargetRecord& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.lumpId < b.lumpId;
    });
    list.erase(list.begin() + maxCount, list.end());
}

// Fills the fields shared by both record kinds; naming the target itself is left to the caller.
// The distance is derived from the offset, so (3, 0, 4) gives 5. A null lump gets id 0 and mass 0.
template <class Record>
void FillRecord(Record& record, QV::Lump* lump, float strength, const qvV3& offset) {
    record.enteredTime = TargetsNow();
    record.leftTime = 0;
    record.strength = strength;
    record.offset = offset;
    record.distance = TargetsLength(offset);
    record.remove = 0;
    record.lumpId = lump ? lump->uid : 0;
    record.mass = PowerupTargets_Mass(lump);
}

// The lumps the level octree and the body walk report in the box, in that order (a lump may come twice).
struct BoxWalk {
    std::vector<QV::Lump*> lumps;
};

// Octree items that carry no lump are skipped, so the walk's list holds no null from here.
void* OctreeItem(qvOctreeItem* item, void* user) {
    if (item->lump) static_cast<BoxWalk*>(user)->lumps.push_back(item->lump);
    return nullptr;
}

void BodyInBox(QV::Lump* lump, void* user) { static_cast<BoxWalk*>(user)->lumps.push_back(lump); }

// The shape's world box grown by the margin on each side: an x range of 2 to 6 becomes 1 to 7. It
// just preselects lumps; the shape test on each candidate's point decides. False when the shape
// gives no bounds, and the box is then not to be used.
bool ShapeBox(CSubspaceShape& shape, QV::Lump* ownerLump, qvBox* box) {
    if (!shape.GetBounds(ownerLump, box)) return false;
    box->min = {box->min.x - kQvGatherMargin, box->min.y - kQvGatherMargin, box->min.z - kQvGatherMargin};
    box->max = {box->max.x + kQvGatherMargin, box->max.y + kQvGatherMargin, box->max.z + kQvGatherMargin};
    return true;
}

}  // namespace

// The file's own helper behind a null check; on a false answer the output is left unwritten.
bool PowerupTargets_AffectableCentre(QV::Lump* lump, qvV3* out) { return lump && AffectableCentre(lump, out); }

// Appends to the list without clearing it. A lump with a live body that also sits in the octree
// can be reported by both walks, so callers that need each lump once must remove duplicates.
void PowerupTargets_LumpsInBox(const qvBox& box, std::vector<QV::Lump*>* out) {
    QV_ASSERT_MSG(out, "the lumps in a box are written to a list");
    BoxWalk walk;
    // The octree is the level lump's (the race's world root is the track above it, which has none: asked
    // for its octree, the walk found only the live bodies and missed every accessory at rest).
    const CGameTrack* track = CGameTrack::GetCurrent();
    QV::Lump* level = track ? track->GetLevelLump() : nullptr;
    // Without a current track, a level lump or its octree, this walk is skipped and the bodies
    // alone are reported.
    if (level && (level->flags & QV::Lump::HAS_OCTREE) && level->octree)
        qv_Octree_QueryBox(level->octree, box, nullptr, nullptr, nullptr, nullptr, nullptr, OctreeItem, &walk, 0, 0);
    qv_Physics_ForEachBodyInBox(box, BodyInBox, &walk);
    out->insert(out->end(), walk.lumps.begin(), walk.lumps.end());
}

// The template body is not consulted here, unlike for the centre of mass: a pooled lump at rest
// without its own body weighs 0.
float PowerupTargets_Mass(const QV::Lump* lump) { return lump && lump->physicsObject ? lump->physicsObject->mass : 0.0f; }

// Decides whether an accessory may be targeted and gives the point to aim at. The order of the
// tests matters: a forced target passes before the out-of-world, attachment and owner type tests
// are reached, and a type marked as no target is refused before them.
bool PowerupTargets_AccessoryCandidate(QV::Lump* lump, qvV3* position) {
    if (!lump) return false;
    CStandardAccessory* custom = nullptr;
    if (IsPooledAccessory(lump, &custom) && custom) {
        if (custom->GetForceTarget()) {
            // A forced target needs no centre of mass: without one it is still accepted, with a
            // zero position.
            if (!AffectableCentre(lump, position)) *position = {};
            return true;
        }
        if (custom->GetDontTarget()) return false;
    }
    // Lumps that are not pooled, or whose type has no standard behaviour, arrive here too and must
    // pass on the owner type alone.
    if ((lump->ownerType & 0xFF) != kQvOwnerAccessory) return false;
    if (lump->poolFlags & kQvLumpOutOfWorld) return false;
    // Accessories still held by a joint are left out; they become candidates once the joint is
    // gone or the lump is flagged as broken free.
    if (IsAttached(lump)) return false;
    return AffectableCentre(lump, position);
}

// The sub-type is the second byte of the owner type and the third byte must be zero: 0x2211 passes
// (0x22 is 34), 0x012211 does not. A part needs its own live body, with no fall back to a
// template.
bool PowerupTargets_PartCandidate(QV::Lump* lump, qvV3* position) {
    if (!lump) return false;
    const std::uint32_t subType = (lump->ownerType >> 8) & 0xFF;
    const std::uint32_t next = (lump->ownerType >> 16) & 0xFF;
    if (subType != kQvOwnerSubTypeVehiclePart || next != 0) return false;
    if (lump->poolFlags & kQvLumpOutOfWorld) return false;
    const qvPhysicsObject* body = lump->physicsObject;
    if (!body) return false;
    qv_V3_MulM34To(position, body->centreOfMass, body->worldMatrix);
    return true;
}

// The parameter blocks are kept by address and not copied, so the section must outlive this
// object.
CPowerupEffectTargets::CPowerupEffectTargets(const PowerupEffectTargetsSection& section)
    : m_targets(&section.targets.block),
      m_area(&section.areaOfEffect.block),
      m_rayCast(&section.rayCast.block),
      m_shape(&section.subspace.block, &section.sphere.block, &section.cone.block) {}

CPowerupEffectTargets::~CPowerupEffectTargets() {
    // A rewind after this goes must not write into the lists.
    qv_DynHistory_RemoveEventsOf(&m_lists);
}

std::int32_t CPowerupEffectTargets::GetTargetType() const { return m_targets->TargetType; }
std::int32_t CPowerupEffectTargets::GetAreaOfEffect() const { return m_area->AreaOfEffectType; }
bool CPowerupEffectTargets::IsSubspace() const { return m_area->AreaOfEffectType == kAreaSubspace; }

bool CPowerupEffectTargets::IsEmpty() const {
    return m_lists.peds.empty() && m_lists.vehicles.empty() && m_lists.accessories.empty() && m_lists.parts.empty();
}

// The parts list keeps its records here, so IsEmpty can still answer false afterwards; GatherParts
// clears that list itself when it next runs.
void CPowerupEffectTargets::ClearCurrent() {
    m_lists.peds.clear();
    m_lists.vehicles.clear();
    m_lists.accessories.clear();
}

// Peds do not count for the test: with nothing but peds gathered, no event is filed. The address
// of m_lists goes with the event and is the key by which the destructor finds it again, so the
// lists must not move while events are filed.
void CPowerupEffectTargets::FileSnapshot() {
    if (m_lists.accessories.empty() && m_lists.vehicles.empty() && m_lists.parts.empty()) return;
    qv_DynConfigEvent_Add(new CTargetListEvent(m_lists, &m_lists), TargetsNow());
}

// Miles per hour, signed by direction. The size is the body's full speed and the sign comes from
// the local z velocity: 10 m/s gives 22.4 forwards and -22.4 in reverse. Without an owner or a
// body it is 0.
float CPowerupEffectTargets::OwnerSpeed(CVehicle* owner) {
    const qvDynSimpleObject* body = owner ? owner->GetBody() : nullptr;
    if (!body) return 0.0f;
    const float speed = TargetsLength(body->velocity) * kQvMphPerMetreSecond;
    qvV3 local{};
    owner->GetLocalVelocity(&local);
    return local.z < 0.0f ? -speed : speed;
}

// Collects what the shape tests need from the owner: its lump as the frame, the ray's start and
// target flag, and its speed. A null owner gives a null lump, a zero start and speed 0.
CPowerupEffectTargets::Setup CPowerupEffectTargets::MakeSetup(CVehicle* owner) const {
    Setup setup;
    setup.ownerLump = owner ? owner->GetVehicleLump() : nullptr;
    float bounds[6] = {};
    if (owner) owner->GetBounds(bounds);
    const qvV3& n = m_rayCast->NormalisedRayOrigin;
    // The normalised origin scales the half sizes of the owner's bounds (three minima, then three
    // maxima). With z from -2 to 2, an origin z of 1 starts the ray 2 in front of the origin, and
    // 0.5 starts it 1 in front.
    setup.ray.start = {n.x * (bounds[3] - bounds[0]) * 0.5f, n.y * (bounds[4] - bounds[1]) * 0.5f,
                       n.z * (bounds[5] - bounds[2]) * 0.5f};
    IVehicleRace* race = Vehicles_GetRace();
    // A networked race overrides the effect's own ray flag with the world flag.
    setup.ray.targetFlag = race && race->IsNetworked() ? kRayWorld : m_rayCast->RayCastTargetFlag;
    setup.speed = OwnerSpeed(owner);
    return setup;
}

// Refreshes the list of the effect's target type; the other three lists keep what they held.
void CPowerupEffectTargets::Gather(CVehicle* owner) {
    QV_ASSERT_MSG(m_targets, "targets are gathered into the effect's target lists");
    switch (m_targets->TargetType) {
        case kTargetVehicle:
            GatherVehicles(owner);
            break;
        case kTargetPed:
            GatherPeds(owner);
            break;
        case kTargetAccessory:
            GatherAccessories(owner);
            break;
        case kTargetVehiclePart:
            GatherParts(owner);
            break;
        default:
            break;
    }
    // Set even when nothing was found or the target type is unknown: it says that a gathering ran,
    // not that there are targets.
    m_valid = true;
}

void CPowerupEffectTargets::GatherVehicles(CVehicle* owner) {
    std::vector<PowerupTargetRecord>& list = m_lists.vehicles;
    list.clear();
    IVehicleRace* race = Vehicles_GetRace();
    const std::int32_t area = m_area->AreaOfEffectType;
    // A subspace shape needs an owner for its frame, so without one the effect falls back to the
    // whole field. This branch applies no filters and includes the owner; records get strength 0
    // and a zero offset.
    if (area == kAreaGlobal || (area == kAreaSubspace && !owner)) {
        for (int i = 0; race && i < race->GetVehicleCount(); ++i) {
            CVehicle* vehicle = race->GetVehicle(i);
            if (!vehicle) continue;
            PowerupTargetRecord record;
            FillRecord(record, vehicle->GetVehicleLump(), 0.0f, {});
            record.target = vehicle;
            list.push_back(record);
        }
    } else if (area == kAreaSelf) {
        // The list was cleared above, so a missing owner leaves it empty.
        if (!owner) return;
        // left out(game/vehicles): with RayCast set, CVehicle::RayTestFromSelf (origin NormalisedRayOrigin as
        // given, direction RayDirection, flag RayCastTargetFlag or 1 in a networked race) decides; the
        // vehicle's description gives no such test (what it casts against is not said), so the owner is
        // gathered as without RayCast.
        PowerupTargetRecord record;
        // The owner is its own target at full strength and zero distance.
        FillRecord(record, owner->GetVehicleLump(), 1.0f, {});
        record.target = owner;
        list.push_back(record);
    } else if (area == kAreaSubspace) {
        Setup setup = MakeSetup(owner);
        const CPowerupTargetsParameters& p = *m_targets;
        for (int i = 0; race && i < race->GetVehicleCount(); ++i) {
            CVehicle* vehicle = race->GetVehicle(i);
            // In the subspace case the owner is never its own target.
            if (!vehicle || vehicle == owner) continue;
            qvV3 offset{};
            float strength = 0.0f;
            // The test also writes the offset and strength that go into the record, so the filters
            // below run on vehicles already known to be in the shape.
            if (!m_shape.TestVehicle(setup.ownerLump, &m_referenceLump, vehicle, &offset, &strength, p.RayCast, &setup.ray,
                                     setup.speed))
                continue;
            const bool wrecked = vehicle->IsWrecked();
            // Any other value of the state parameter lets both wrecked and intact vehicles
            // through.
            if (p.Alive_Intact_Attached == kTargetStateAlive && wrecked) continue;
            if (p.Alive_Intact_Attached == kTargetStateDead && !wrecked) continue;
            const int kind = vehicle->GetPlayerKind();
            // A passive vehicle counts just when it is a trailer under tow and the effect includes
            // trailers; parked or uncoupled ones are dropped.
            if (kind == kVehiclePlayer_Passive) {
                const CTrailer* trailer = vehicle->GetTrailer();
                if (!p.IncludeTrailers || !trailer || !trailer->GetTowing()) continue;
            }
            // Local and remote humans are excluded together. The passive kind is matched by none
            // of these three filters, so the trailer rule above settles it.
            if (p.ExcludeHuman && (kind == kVehiclePlayer_LocalHuman || kind == kVehiclePlayer_RemoteHuman)) continue;
            if (p.ExcludeOpponents && kind == kVehiclePlayer_Computer) continue;
            if (p.ExcludeCops && kind == kVehiclePlayer_Police) continue;
            PowerupTargetRecord record;
            FillRecord(record, vehicle->GetVehicleLump(), strength, offset);
            record.target = vehicle;
            list.push_back(record);
        }
    }
    // Global records all have distance 0, so a cut there falls to the tie rule: eight vehicles
    // with a maximum of 3 leave the three lowest lump ids.
    SortByDistanceAndCut(list, m_targets->MaxCount);
}

void CPowerupEffectTargets::GatherPeds(CVehicle* owner) {
    std::vector<PowerupTargetRecord>& list = m_lists.peds;
    list.clear();
    const PowerupPedHooks& hooks = PowerupPeds_Hooks();
    const std::int32_t area = m_area->AreaOfEffectType;
    // Without a collect hook, or for an area other than global or subspace, the list stays empty.
    if (!hooks.collect || (area != kAreaGlobal && area != kAreaSubspace)) return;
    std::vector<CPowerupVfxTarget*> peds;
    hooks.collect(&peds);
    // Without an owner there is no frame for the shape: every candidate is in, as for the global area.
    const bool everyone = area == kAreaGlobal || !owner;
    Setup setup = everyone ? Setup{} : MakeSetup(owner);
    const CPowerupTargetsParameters& p = *m_targets;
    for (CPowerupVfxTarget* ped : peds) {
        QV::Lump* lump = ped ? ped->GetLump() : nullptr;
        // The bodies keep no dynamics state word apart from the life state: every enabled body is a candidate.
        if (!lump || !(lump->flags & QV::Lump::ACTIVE)) continue;
        qvV3 offset{};
        float strength = 0.0f;
        // With everyone in, the shape is not asked, and strength and offset stay zero in the
        // record.
        if (!everyone && !m_shape.TestPoint(setup.ownerLump, &m_referenceLump, TargetsLumpPosition(lump), &offset, &strength,
                                            p.RayCast, &setup.ray, setup.speed))
            continue;
        // The state filter applies to the global area as well, unlike for vehicles. Whatever the
        // call does not accept as alive and free counts as dead here.
        const bool alive = PowerupPeds_IsAliveAndFree(ped);
        if (p.Alive_Intact_Attached == kTargetStateAlive && !alive) continue;
        if (p.Alive_Intact_Attached == kTargetStateDead && alive) continue;
        PowerupTargetRecord record;
        FillRecord(record, lump, strength, offset);
        record.target = ped;
        list.push_back(record);
    }
    SortByDistanceAndCut(list, p.MaxCount);
}

void CPowerupEffectTargets::GatherAccessories(CVehicle* owner) {
    std::vector<PowerupAccessoryTargetRecord>& list = m_lists.accessories;
    list.clear();
    // SELF and NA gather nothing; GLOBAL has no shape box to search, and without an owner there is no frame.
    if (m_area->AreaOfEffectType != kAreaSubspace || !owner) return;
    Setup setup = MakeSetup(owner);
    qvBox box{};
    // A shape without bounds gives no box to search, so nothing is gathered.
    if (!ShapeBox(m_shape, setup.ownerLump, &box)) return;
    std::vector<QV::Lump*> lumps;
    PowerupTargets_LumpsInBox(box, &lumps);
    const CPowerupTargetsParameters& p = *m_targets;
    for (QV::Lump* lump : lumps) {
        qvV3 position{};
        if (!PowerupTargets_AccessoryCandidate(lump, &position)) continue;
        // This record kind takes its lump when it is made, so no target is assigned further down
        // as in the other gatherings.
        PowerupAccessoryTargetRecord record(lump);
        qvV3 offset{};
        float strength = 0.0f;
        if (!m_shape.TestPoint(setup.ownerLump, &m_referenceLump, position, &offset, &strength, p.RayCast, &setup.ray,
                               setup.speed))
            continue;
        CStandardAccessory* custom = nullptr;
        // Detached means a pooled accessory whose free joint has broken. An accessory that is not
        // pooled counts as intact whatever its flags say.
        const bool detached = IsPooledAccessory(lump, &custom) && (lump->poolFlags & kQvLumpFreeJointBroken);
        if (p.Alive_Intact_Attached == kTargetStateAlive && detached) continue;
        if (p.Alive_Intact_Attached == kTargetStateDead && !detached) continue;
        FillRecord(record, lump, strength, offset);
        // A second copy of the shape's strength, because UpdateOffsets may overwrite the first
        // with the sustain value.
        record.shapeStrength = strength;
        list.push_back(record);
    }
    // Duplicates are removed here because the box search joins two walks and may report a lump
    // twice.
    SortByMassAndCut(list, p.MaxCount, true);
}

void CPowerupEffectTargets::GatherParts(CVehicle* owner) {
    std::vector<PowerupTargetRecord>& list = m_lists.parts;
    list.clear();
    // As for accessories, the self and global areas yield no parts.
    if (m_area->AreaOfEffectType != kAreaSubspace || !owner) return;
    Setup setup = MakeSetup(owner);
    qvBox box{};
    if (!ShapeBox(m_shape, setup.ownerLump, &box)) return;
    QV::Lump* head = nullptr;
    // Parts must have a live body to qualify, so the body list is enough and the octree is not
    // searched.
    qv_Physics_ListBodiesInBox(box, &head);
    std::vector<QV::Lump*> lumps;
    // The result is chained through the lumps' own listNext links, so it is copied out before the
    // shape tests run.
    for (QV::Lump* lump = head; lump; lump = lump->listNext) lumps.push_back(lump);
    const CPowerupTargetsParameters& p = *m_targets;
    // The intact or detached state parameter is not consulted for parts.
    for (QV::Lump* lump : lumps) {
        qvV3 position{};
        if (!PowerupTargets_PartCandidate(lump, &position)) continue;
        qvV3 offset{};
        float strength = 0.0f;
        if (!m_shape.TestPoint(setup.ownerLump, &m_referenceLump, position, &offset, &strength, p.RayCast, &setup.ray,
                               setup.speed))
            continue;
        PowerupTargetRecord record;
        FillRecord(record, lump, strength, offset);
        record.target = lump;
        list.push_back(record);
    }
    // One walk supplied the lumps, so no duplicates are looked for.
    SortByMassAndCut(list, p.MaxCount, false);
}

// Moves the gathered records along with their targets. Offset and, with a sustain value, strength
// change; distance, mass and the order of the list stay as gathered. Without an owner the offsets
// are taken from the world origin.
void CPowerupEffectTargets::UpdateOffsets(const CPowerupEffectDefinition& definition, CVehicle* owner) {
    qvV3 ownerPosition{};
    if (owner) {
        owner->NoteInteraction();
        if (QV::Lump* lump = owner->GetVehicleLump()) ownerPosition = TargetsLumpPosition(lump);
    }
    const float sustain = definition.parameters.block.SustainEffect;
    auto follow = [&](PowerupTargetFields& record, const qvV3& position) {
        // World axes, target minus owner: an owner at (10, 0, 5) and a target at (13, 0, 9) give
        // (3, 0, 4).
        record.offset = {position.x - ownerPosition.x, position.y - ownerPosition.y, position.z - ownerPosition.z};
        // A sustain value of 0 means none, and the strength found by the shape test is kept.
        if (sustain != 0.0f) record.strength = sustain;
    };
    switch (m_targets->TargetType) {
        case kTargetVehicle:
            for (PowerupTargetRecord& record : m_lists.vehicles) {
                // The vehicle is used directly, so each one in the list must still exist when this
                // runs.
                CVehicle* vehicle = record.Vehicle();
                qvV3 point{};
                vehicle->GetPowerupTargetPoint(&point);
                vehicle->NoteInteraction();
                follow(record, point);
            }
            break;
        case kTargetPed:
            for (PowerupTargetRecord& record : m_lists.peds) {
                // A ped whose lump is gone keeps its last offset and strength; accessories and
                // parts below behave the same way.
                if (QV::Lump* lump = PowerupPeds_Lump(record.Ped())) follow(record, TargetsLumpPosition(lump));
            }
            break;
        case kTargetAccessory:
            for (PowerupAccessoryTargetRecord& record : m_lists.accessories) {
                // The lump's origin is followed here, whereas the gathering measured to the centre
                // of mass, so the offset can shift slightly on the first update.
                if (QV::Lump* lump = record.Lump()) follow(record, TargetsLumpPosition(lump));
            }
            break;
        case kTargetVehiclePart:
            for (PowerupTargetRecord& record : m_lists.parts) {
                if (QV::Lump* lump = record.Part()) follow(record, TargetsLumpPosition(lump));
            }
            break;
        default:
            break;
    }
}
