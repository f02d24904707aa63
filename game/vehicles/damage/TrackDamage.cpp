/*
 * Cuts a caterpillar track's links into sections and turns each into a loose physics part that can
 * be thrown off the vehicle and taken back. Set-up clones the links and gives a buildable section
 * its lump, shape and body, which then wait outside the physics world. A throw places that body at
 * the vehicle, adds it to the world with a blended velocity and hangs it in the level; a removal
 * only takes it out again, so the same section can be thrown repeatedly. While a section is out,
 * the wobble pass moves its link copies by the body's speed. Throws and removals are written as
 * small items to the replay and, in networked races, to the vehicle's damage log, and those items
 * drive the replay and undo functions. The shared structure body lock is held while a section
 * enters or leaves the world.
 */
#include "game/vehicles/damage/TrackDamage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/time/qv_Time.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A link's collision box is shrunk by at most this, and by at most this share of its smallest extent.
constexpr float kTrackLinkShrinkMax = 0.1f;
constexpr float kTrackLinkShrinkShare = 0.4f;
// The mass of a link when the set gives none.
constexpr float kTrackLinkDefaultMass = 2.0f;
constexpr std::uint32_t kTrackItemFlags = 0;

// The sub kind is packed above the low eight bits of the owner type, so a sub kind of 3 adds 0x300
// to the owner kind.
void LumpOwnedByVehicle(QV::Lump* lump, CVehicle* vehicle, int sub_kind) {
    lump->ownerType = static_cast<std::uint32_t>(kLumpOwner_Vehicle | (sub_kind << 8));
    lump->owner = vehicle;
}

CVehicle* VehicleOf(const TrackDamageSection* section) {
    return section && section->set && section->set->track ? section->set->track->Vehicle() : nullptr;
}

// Null when the section has no vehicle. The throw then treats the vehicle as standing still at the
// origin instead of failing.
qvPhysicsObject* VehicleBody(const TrackDamageSection* section) {
    CVehicle* vehicle = VehicleOf(section);
    return vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
}

bool Networked() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

qvV3 TrackAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 TrackScale(const qvV3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
qvV3 TrackCross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A direction of the body's frame turned into the world by the matrix's rotation rows.
qvV3 TrackTurn(const qvV3& v, const qvM34& m) {
    // Vectors are rows here, so each row of the matrix is where one local axis ends up. The
    // translation row is left out, since a direction has no place.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// The world velocity of the body at a point of its own frame: its velocity plus its spin across the arm.
qvV3 TrackVelocityAt(const qvPhysicsObject* body, const qvV3& local) {
    if (!body) return {};
    // The arm runs from the centre of mass, because the body's velocity is that of its centre of
    // mass. The spin is kept in the body's own frame, so it is turned into the world before the
    // cross product.
    const qvV3 arm = TrackTurn({local.x - body->centreOfMass.x, local.y - body->centreOfMass.y, local.z - body->centreOfMass.z},
                          body->worldMatrix);
    return TrackAdd(body->velocity, TrackCross(TrackTurn(body->omega, body->worldMatrix), arm));
}

// The box of a model's bounds carried by the matrix: the rotated extents accumulate per axis.
qvBox TrackPlacedBox(const qvBox& box, const qvM34& m) {
    const qvV3 c{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const qvV3 h{(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    const float hc[3] = {h.x, h.y, h.z};
    const qvV3 centre = TrackAdd(TrackTurn(c, m), qvV3{m.m[3][0], m.m[3][1], m.m[3][2]});
    // Absolute values keep the terms of a rotation from cancelling, so the result encloses the
    // turned box. Half extents of 1, 2, 0 after a quarter turn about z give 2, 1, 0.
    float extent[3] = {};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) extent[j] += std::fabs(hc[i] * m.m[i][j]);
    }
    return {{centre.x - extent[0], centre.y - extent[1], centre.z - extent[2]},
            {centre.x + extent[0], centre.y + extent[1], centre.z + extent[2]}};
}

// Asks only whether a body was built, not whether it is in the world; the section's inserted mark
// tells that.
bool Active(const TrackDamageSection* section) { return section && section->partLump && section->partLump->physicsObject; }

// Feeds two separate records. The replay event needs only a registered type, while the damage log
// also needs a networked race that is not recovering from a desync, a vehicle with a log and the
// replay-safe gate. A null section can reach the replay but not the log.
void RecordItem(CCaterpillarTrack* track, TrackDamageSection* section, bool inserted, bool at_rest) {
    std::uint8_t item[kTrackDamageItemSize];
    TrackDamage_WriteItem(item, section, inserted, at_rest);
    if (qvARSessionType* type = Vehicles_GetShared().trackDamageType) qv_AR_RecordEvent(type, track, item);
    if (!section) return;
    const IVehicleRace* race = Vehicles_GetRace();
    CVehicle* vehicle = track ? track->Vehicle() : nullptr;
    if (!race || !race->IsNetworked() || race->IsRecoveringDesync() || !vehicle ||
        !Vehicle_Car(vehicle)->GetDamageObject().damageLog)
        return;
    if (!Damage_IsReplaySafe()) return;
    Vehicle_Car(vehicle)->GetDamageObject().damageLog->Add(kDamageLogKind_TrackSection, section, item,
                                                           kTrackDamageItemSize);
}

void TrackReplay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                 float direction) {
    (void)type, (void)blend;
    if (!payload || !object) return;
    const auto* item = static_cast<const std::uint8_t*>(payload);
    auto* track = static_cast<CCaterpillarTrack*>(object);
    // The same function is registered for both playing and undoing, so the sign of the direction
    // decides; zero counts as backward.
    if (direction > 0.0f) {
        TrackDamage_ReplayForward(item, track);
    } else {
        TrackDamage_ReplayBackward(item, track);
    }
}

}  // namespace

// ---- Set-up ----

TrackDamageRange TrackDamage_DefaultRange(const CGameParameters* game) {
    // Throw-out values of 4, 2, 3 give va = 4, 2, 0 and vb = 2, 1, 0. The third value is left out
    // here because the throw reads it as the length its blend divides by. Without game parameters
    // the vectors are zero.
    TrackDamageRange range;
    const std::array<float, 3> t = game ? game->Damage_CaterpillarTrack_Damaged_ThrowOut : std::array<float, 3>{};
    const std::array<float, 3> s = game ? game->Damage_CaterpillarTrack_Damaged_TiltOut : std::array<float, 3>{};
    range.va = {t[0], t[0] * 0.5f, 0.0f};
    range.vb = {t[1], t[1] * 0.5f, 0.0f};
    range.wa = {0.0f, 0.0f, s[0]};
    range.wb = {0.0f, 0.0f, s[1]};
    return range;
}

void TrackDamage_Setup(TrackDamageSet* set, CCaterpillarTrack* track) {
    QV_ASSERT_MSG(set, "TrackDamage_Setup needs its set");
    set->track = track;
    // Destroys the former sections through their destructor, which takes their bodies out of the
    // world. Pointers to them, recorded items included, must not be used after this.
    set->sections.clear();
    const TrackDamageRange fallback = TrackDamage_DefaultRange(GameParameters_Current());
    // The track names only where its ranges begin; each throws with the game's vectors.
    std::vector<TrackDamageRange> ranges;
    // One section needs no break points: its single range ends at the last link. Without a track
    // there are no links, so that section gets its vectors but no body.
    if (set->sectionCount == 1 || !track) {
        ranges.push_back(fallback);
    } else {
        for (const std::int32_t first : track->BreakPoints()) {
            TrackDamageRange range = fallback;
            range.firstLink = first;
            ranges.push_back(range);
        }
        // A negative count asks for one section per break point. A smaller count keeps the first
        // ranges and the last one kept grows to the track's end: 2 of 5 ranges gives two sections
        // that still reach the last link.
        if (set->sectionCount < 0) set->sectionCount = static_cast<std::int32_t>(ranges.size());
        // A count beyond the track's ranges has nothing to build from.
        ranges.resize(std::min(ranges.size(), static_cast<std::size_t>(std::max(set->sectionCount, 0))));
    }
    const std::int32_t links = track ? track->GetInstanceCount() : 0;
    // The wobble pass makes the same choice from the number of sections, so the two tests must
    // stay in step: only a lone section has a distortion lump.
    const bool distortion = ranges.size() == 1;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto section = std::make_unique<TrackDamageSection>();
        section->set = set;
        const std::int32_t first = ranges[i].firstLink;
        // Each range stops where the next begins. Starts of 0, 12 and 30 on a track of 40 links
        // give links 0 to 11, 12 to 29 and 30 to 39.
        const std::int32_t end = i + 1 == ranges.size() ? links : ranges[i + 1].firstLink;
        section->firstLink = first;
        section->endLink = end;
        // An empty or backward range, or one past the last link, is not built. Its section is
        // still added with its vectors, and having no body it is passed over by throws, removals
        // and wobble.
        if (first >= 0 && first < end && end <= links) {
            TrackDamageSection_Build(section.get(), set, first, end, set->friction, set->massPerLink, distortion, ranges[i]);
        } else {
            section->va = ranges[i].va;
            section->vb = ranges[i].vb;
            section->wa = ranges[i].wa;
            section->wb = ranges[i].wb;
        }
        // The speed at which the wobble is fullest, the phase turns per second at that speed, the
        // size of the swing, and the random spread of the phase step.
        section->referenceSpeed = set->wobble[0];
        section->rate = set->wobble[1];
        section->amplitude = set->wobble[2];
        section->spread = set->wobble[3];
        set->sections.push_back(std::move(section));
    }
}

// Makes the whole part once, ready but outside the world, so that a throw has only to place it.
// Every early return leaves the section in a state that Destroy can take down.
void TrackDamageSection_Build(TrackDamageSection* section, TrackDamageSet* set, std::int32_t first, std::int32_t end,
                              float friction, float mass_per_link, bool distortion, const TrackDamageRange& range) {
    QV_ASSERT_MSG(section, "TrackDamageSection_Build needs its section");
    section->set = set;
    section->firstLink = first;
    section->endLink = end;
    section->linkCount = end - first;
    section->va = range.va;
    section->vb = range.vb;
    section->wa = range.wa;
    section->wb = range.wb;
    CCaterpillarTrack* track = set ? set->track : nullptr;
    CVehicle* vehicle = track ? track->Vehicle() : nullptr;
    // 1. The part lump, and the distortion lump the links hang under when distortion is on.
    section->partLump = new QV::Lump("Damaged track part Lump");
    QV::Lump* parent = section->partLump;
    if (distortion) {
        section->distortionLump = new QV::Lump("Damaged track distortion lump");
        section->partLump->AppendChild(section->distortionLump);
        parent = section->distortionLump;
    }
    // 2. The link copies and their collision forms.
    section->shape = qv_Shape_Create(QV_FORM_NULL);
    qvV3 sum{};
    for (std::int32_t k = first; k < end; ++k) {
        // A link without a lump leaves no copy, no form and nothing in the sum.
        QV::Lump* link = track ? track->GetInstanceLump(k) : nullptr;
        if (!link) continue;
        QV::Lump* copy = QV::Lump::CloneConstruct(*link);
        if (!copy) continue;
        // The copy must be drawn when the part is thrown, whatever state the track's own link is
        // in at set-up.
        copy->flags &= ~kCaterpillarTrackHiddenFlag;
        copy->SetMatrix(link->localMatrix);
        parent->AppendChild(copy);
        // The matrix is kept beside the copy because the wobble starts from it each frame; turning
        // the current matrix instead would let the tilts pile up.
        section->links.push_back({copy, link->localMatrix});
        sum = TrackAdd(sum, qvV3{link->localMatrix.m[3][0], link->localMatrix.m[3][1], link->localMatrix.m[3][2]});
        QV::LumpObject* object = link->GetObject();
        const QV::Model* model = object ? object->AsModel() : nullptr;
        // A link without a model still hangs in the part, and counts towards its centre and mass,
        // but adds nothing to collide with.
        if (!model) continue;
        const qvBox placed = TrackPlacedBox({model->boundMin, model->boundMax}, link->localMatrix);
        const float smallest = std::min({placed.max.x - placed.min.x, placed.max.y - placed.min.y, placed.max.z - placed.min.z});
        // A smallest extent of 0.2 shrinks by 0.08; from 0.25 upwards the cap of 0.1 takes over.
        // The share keeps a thin link's box from being shrunk away to nothing.
        const float h = std::min(kTrackLinkShrinkMax, kTrackLinkShrinkShare * smallest);
        if (qvForm* form = qv_Form_CreateRoundedBox(placed, h)) {
            section->shape->AppendForm(form);
            form->Release();  // the shape holds it now
        }
    }
    // 3. The shape finished (its hulls rebuilt with the loose parts' reduction, then its bounds), the
    // centre, and the body. A hull the reduction cannot rebuild keeps its form; the bounds still follow.
    const int reduced = qv_Shape_LimitHulls(section->shape, kPartBodyHullFine, kPartBodyHullCoarse, kPartBodyHullLimit);
    if (reduced != QV_HULL_SOLID && reduced != QV_HULL_FLAT) section->shape->UpdateBounds(true);
    // The mean of the links' positions. The throw takes the vehicle's velocity at this point, so a
    // spinning vehicle gives its sections different speeds.
    if (section->linkCount > 0) section->centre = TrackScale(sum, 1.0f / static_cast<float>(section->linkCount));
    qv_Lump_CreatePhysics(section->partLump, section->shape, nullptr);
    qvPhysicsObject* body = section->partLump->physicsObject;
    LumpOwnedByVehicle(section->partLump, vehicle, kLumpSubKind_DetachedPart);
    // Without a body the section stays inactive: it can be destroyed, but throws ignore it.
    if (!body) return;
    // Decided when the section is built, so the race must already be known as networked by the
    // time of set-up.
    if (Networked()) body->flags |= kQvPhysRecordState;
    // left out(game/vehicles): the body and lump numbers from the vehicle's two counters: bodies and lumps
    // carry no number that anything reads, so there is nothing to number.
    body->linearDamping = kTrackSectionLinearDamping;
    // Zero stands for no mass given. Ten links then weigh 10 * 2 = 20.
    const float per_link = mass_per_link != 0.0f ? mass_per_link : kTrackLinkDefaultMass;
    if (!section->shape->forms) return;  // no link has a model: nothing to weigh
    qv_Physics_SetMass(section->partLump, 0, static_cast<float>(section->linkCount) * per_link, 0.0f, nullptr, nullptr, false);
    // 4. The section's own friction.
    if (friction != 0.0f) {
        qvSubstanceDesc description{};
        // Starting from substance 0 keeps its other properties; only the two frictions and the
        // name differ.
        qv_Substance_GetDescription(&description, 0);
        description.staticFriction = friction;
        description.dynamicFriction = friction;
        // The name is written into the section's own storage, so the pointer in the description
        // outlasts this call.
        Vehicles_NameSubstance(section->substanceName.data());
        description.name = section->substanceName.data();
        const int slot = qv_Substance_Add(description);
        // With every slot taken the section slides as the default does.
        if (slot > 0) {
            section->substance = slot;
            body->substance = slot;
        }
    }
}

// Safe after an explicit Destroy as well, since that leaves the pointers null and the substance
// zero, and a second run finds nothing to release.
TrackDamageSection::~TrackDamageSection() { TrackDamageSection_Destroy(this); }

void TrackDamageSection_Destroy(TrackDamageSection* section) {
    QV_ASSERT_MSG(section, "TrackDamageSection_Destroy needs its section");
    // Only a slot the section added itself is given back; zero means it was using the default
    // substance.
    if (section->substance > 0) qv_Substance_Remove(section->substance);
    section->substance = 0;
    section->substanceName.fill('\0');
    if (QV::Lump* lump = section->partLump) {
        // The order matters: the body leaves the world before it is destroyed, and the lump leaves
        // its parent, which after a throw is the level, before it is deleted.
        if (lump->physicsObject) {
            if (lump->physicsObject->world) qv_Physics_RemoveFromWorld(lump, ~0u);
            qv_Lump_DestroyPhysics(lump, true);
        }
        lump->Detach();
        delete lump;  // with the distortion lump and the link copies
    }
    section->partLump = nullptr;
    section->distortionLump = nullptr;
    // Gives up the section's own hold on the shape, taken when the shape was created, after the
    // body that used it is gone.
    if (section->shape) section->shape->Release();
    section->shape = nullptr;
    section->links.clear();
}

// ---- Throwing and removing ----

void TrackDamageSection_ThrowVelocities(const TrackDamageSection& section, const qvV3& p, float tz, qvV3* velocity,
                                        qvV3* spin) {
    // Blends the front vectors va and wa into the rear ones vb and wb by e = p.z / tz. With p.z =
    // 1.5 and tz = 3, e is 0.5 and each side gives half. The share is not clamped: an e of 2 gives
    // twice the rear vectors minus the front ones.
    QV_ASSERT_MSG(velocity && spin, "TrackDamageSection_ThrowVelocities needs its velocity and spin");
    // A throw-out vector without a length along the vehicle gives no blend: the front vectors.
    const float e = tz != 0.0f ? p.z / tz : 0.0f;
    *velocity = TrackAdd(TrackScale(section.vb, e), TrackScale(section.va, 1.0f - e));
    *spin = TrackAdd(TrackScale(section.wb, e), TrackScale(section.wa, 1.0f - e));
}

// Expects the caller to hold the structure body lock. False means there was no body, or no world
// that would take it.
bool TrackDamageSection_Insert(TrackDamageSection* section, const qvV3* velocity, const qvV3* spin) {
    if (!Active(section)) return false;
    QV::Lump* lump = section->partLump;
    qvPhysicsObject* body = lump->physicsObject;
    const qvPhysicsObject* car = VehicleBody(section);
    qvM34 placement;
    qv_M34_SetIdentity(&placement);
    // The copies keep the links' local matrices, so the vehicle's matrix is the only placement the
    // part needs. Lump and body must both get it, or the drawn part and the simulated one would
    // start apart.
    if (car) placement = car->worldMatrix;
    lump->SetMatrix(placement);
    body->worldMatrix = placement;
    qvPhysicsWorld* world = car && car->world ? car->world : qv_Physics_GetDefaultWorld();
    const std::uint32_t kind = Networked() ? kLoosePartMaskNetworked : kLoosePartMaskLocal;
    if (!world || qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kind) != 0) return false;
    // The throw velocity is given in the vehicle's frame, so it is turned into the world before
    // the vehicle's own motion is added. With none given, the part simply moves on with the
    // vehicle.
    const qvV3 turned = velocity ? TrackTurn(*velocity, placement) : qvV3{};
    body->velocity = TrackAdd(turned, TrackVelocityAt(car, section->centre));
    // Stored without turning, because a body's spin is held in its own frame, and that frame is
    // the vehicle's at this moment.
    body->omega = spin ? *spin : qvV3{};
    qv_Physics_SetFrozen(lump, false);
    // The part hangs in the level beside the vehicle.
    CVehicle* vehicle = VehicleOf(section);
    QV::Lump* root = vehicle ? Vehicle_Car(vehicle)->GetRootLump() : nullptr;
    QV::Lump* level = root && root->parent ? root->parent : nullptr;
    // With no parent above the vehicle's root lump the race's world root serves. If that is
    // missing too, the body still moves in the physics world but its lump hangs nowhere.
    if (!level) {
        const IVehicleRace* race = Vehicles_GetRace();
        level = race ? race->GetWorldRoot() : nullptr;
    }
    if (level) level->AppendChild(lump);
    lump->MarkMatrixDirty();
    // Each throw begins its wobble from zero, so the copies do not start out tilted by an earlier
    // flight.
    section->phase = 0.0f;
    return true;
}

// A full throw sets the part down without throw vectors and marks it at rest; otherwise it is
// flung by the blended ones. The inserted mark is set even if no world took the body, which is why
// Remove looks at the body's world for itself.
void TrackDamageSection_Throw(TrackDamageSection* section, bool full) {
    if (!Active(section)) return;
    {
        qvLockGuard<qvMutex> hold(Vehicles_GetShared().structureBodyLock);
        section->inserted = 1;
        if (full) {
            if (TrackDamageSection_Insert(section, nullptr, nullptr)) {
                section->partLump->physicsObject->stepCountdown = kTrackDamageRestValue;
            }
            section->atRest = 1;
        } else {
            const CGameParameters* game = GameParameters_Current();
            const float tz = game ? game->Damage_CaterpillarTrack_Damaged_ThrowOut[2] : 0.0f;
            qvV3 velocity{};
            qvV3 spin{};
            TrackDamageSection_ThrowVelocities(*section, TrackVelocityAt(VehicleBody(section), section->centre), tz, &velocity, &spin);
            TrackDamageSection_Insert(section, &velocity, &spin);
            section->atRest = 0;
        }
    }
    // Recorded once the lock is released, so the lock covers only the changes to the body and
    // lump. The full flag goes in as at rest, which lets an undone removal repeat the same kind of
    // throw.
    if (Damage_IsReplaySafe()) TrackDamage_RecordInserted(section->set ? section->set->track : nullptr, section, full);
}

void TrackDamageSection_Remove(TrackDamageSection* section) {
    // A section that is not out is left alone, so removing it twice makes only one record.
    if (!Active(section) || !section->inserted) return;
    {
        qvLockGuard<qvMutex> hold(Vehicles_GetShared().structureBodyLock);
        section->inserted = 0;
        QV::Lump* lump = section->partLump;
        // The body may be outside the world here if its insertion was refused.
        if (lump->physicsObject->world) qv_Physics_RemoveFromWorld(lump, ~0u);
        // Out of the world the part is not drawn either: the track shows its own links again.
        lump->Detach();
    }
    if (Damage_IsReplaySafe()) {
        TrackDamage_RecordRemoved(section->set ? section->set->track : nullptr, section, section->atRest != 0);
    }
}

namespace {

// Heard at the track's centre. Nothing is recorded without a vehicle, active crash sounds and a
// sound definition.
void RecordSound(TrackDamageSet* set, int sub_type) {
    CVehicle* vehicle = set->track ? set->track->Vehicle() : nullptr;
    if (!vehicle || !CrashSounds_AreActive()) return;
    CrashSounds& sounds = Vehicle_Car(vehicle)->GetStructure().crashSounds;
    if (!sounds.definition) return;
    CrashSounds_Record(&sounds, &Vehicle_Car(vehicle)->GetStructure(), sounds.definition, kTrackDamageSoundCategory,
                       sub_type, 0.0f, nullptr, &set->track->centre, 1.0f, 1.0f);
}

}  // namespace

void TrackDamage_ThrowAll(TrackDamageSet* set) {
    QV_ASSERT_MSG(set, "TrackDamage_ThrowAll needs its set");
    // One sound for the whole track, recorded before the loop rather than once per section.
    RecordSound(set, kTrackDamageSoundThrow);
    for (const auto& section : set->sections) TrackDamageSection_Throw(section.get(), false);
}

void TrackDamage_RemoveAll(TrackDamageSet* set) {
    QV_ASSERT_MSG(set, "TrackDamage_RemoveAll needs its set");
    RecordSound(set, kTrackDamageSoundRemove);
    for (const auto& section : set->sections) TrackDamageSection_Remove(section.get());
}

// ---- Wobble ----

float TrackDamage_WobbleFactor(float spread) {
    // With no spread the factor is exactly 1 and no random number is drawn.
    if (spread == 0.0f) return 1.0f;
    // A spread of 0.2 gives 0.8 for a raw value of 0, 1.0 for 16384 and 1.1 for 24576.
    const float u = static_cast<float>(qv_RandomRaw()) / 32768.0f;
    return 1.0f - spread + 2.0f * spread * u;
}

// Advances the phase and returns the present swing. With reference 10, speed 5, rate 2, r 1 and a
// step of 0.02 s the phase moves 7.2 degrees. From zero, with amplitude 4, that returns sin(7.2) *
// 0.5 * 4, about 0.25.
float TrackDamageSection_WobbleStep(TrackDamageSection* section, float speed, float dt, float r) {
    QV_ASSERT_MSG(section, "TrackDamageSection_WobbleStep needs its section");
    const float reference = section->referenceSpeed;
    // Written as a negated comparison so that zero, negative and NaN references all stop here,
    // before the divisions below.
    if (section->amplitude == 0.0f || !(reference > 0.0f)) return 0.0f;
    // Above the reference speed the wobble grows neither faster nor wider.
    const float s = std::min(reference, speed);
    section->phase += s * dt * r * section->rate * 360.0f / reference;
    section->phase = std::fmod(section->phase, 360.0f);
    // The remainder keeps the sign of the phase, so a backward step is lifted into the circle: -30
    // becomes 330.
    if (section->phase < 0.0f) section->phase += 360.0f;
    return std::sin(section->phase * 0.017453292f) * s / reference * section->amplitude;
}

// Squeezes z by b and stretches y by b times the ratio of the shape's y extent to its x extent; x
// is left alone. Extents of 2 in x and 0.5 in y with b = 0.1 give a y scale of 1.025 and a z scale
// of 0.9. A negative b does the reverse.
qvM34 TrackDamage_DistortionMatrix(const qvBox& bounds, float b) {
    const float dx = bounds.max.x - bounds.min.x;
    qvM34 m;
    qv_M34_SetIdentity(&m);
    // A shape of no width has nothing to stretch against.
    m.m[1][1] = dx != 0.0f ? 1.0f + (bounds.max.y - bounds.min.y) * b / dx : 1.0f;
    m.m[2][2] = 1.0f - b;
    return m;
}

// Meant to run once per frame, since it steps the phase by the frame's time. A lone section is
// stretched as a whole through its distortion lump; with several, the links are tilted one by one.
void TrackDamage_Wobble(TrackDamageSet* set) {
    QV_ASSERT_MSG(set, "TrackDamage_Wobble needs its set");
    const float dt = static_cast<float>(qv_Time_GetFrameDeltaMs()) * 0.001f;
    const bool distortion = set->sections.size() == 1;
    for (const auto& owned : set->sections) {
        TrackDamageSection* section = owned.get();
        if (!Active(section) || section->amplitude == 0.0f) continue;
        const qvV3& v = section->partLump->physicsObject->velocity;
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float b = TrackDamageSection_WobbleStep(section, speed, dt, TrackDamage_WobbleFactor(section->spread));
        if (distortion && section->distortionLump) {
            // The matrix is built afresh from the swing and replaces the last one, so nothing adds
            // up from frame to frame.
            section->distortionLump->SetMatrix(TrackDamage_DistortionMatrix(section->shape->bounds, b));
            continue;
        }
        // Here the swing is an angle in degrees about the link's x axis. Its sign flips after each
        // link, so neighbours tilt against each other: a swing of 3 gives 3, -3, 3.
        float angle = b;
        for (TrackDamageLinkCopy& link : section->links) {
            const float c = std::cos(angle * 0.017453292f);
            const float s = std::sin(angle * 0.017453292f);
            qvM34 turn;
            qv_M34_SetIdentity(&turn);
            turn.m[1][1] = c;
            turn.m[1][2] = s;
            turn.m[2][1] = -s;
            turn.m[2][2] = c;
            qvM34 m;
            qv_M34_Mul(&m, turn, link.base);
            link.lump->SetMatrix(m);
            angle = -angle;
        }
    }
}

// ---- Records ----

void TrackDamage_CreateReplayType() {
    // A reference to the shared pointer, so registering fills the shared slot itself. A second
    // call finds it set and does nothing.
    qvARSessionType*& type = Vehicles_GetShared().trackDamageType;
    if (type) return;
    type = qv_AR_RegisterSessionType(kTrackDamageItemSize, nullptr, nullptr, TrackReplay, kTrackItemFlags,
                                     kDamageRecordReverse_Undo, TrackReplay, "Track_Damage", kDamageRecordSearchLimitMs);
}

void TrackDamage_ReleaseReplayType() {
    qvARSessionType*& type = Vehicles_GetShared().trackDamageType;
    if (type) qv_AR_UnregisterSessionType(type);
    // Cleared so that later events skip the replay and the type can be registered again.
    type = nullptr;
}

// The section's address comes first, the two flags sit at bytes 8 and 9, and the remaining bytes
// are zero. The address must fit in the first eight bytes, and it means something only in this run
// of the game while the section lives.
void TrackDamage_WriteItem(std::uint8_t* out, TrackDamageSection* section, bool inserted, bool at_rest) {
    QV_ASSERT_MSG(out, "TrackDamage_WriteItem needs its bytes");
    std::memset(out, 0, kTrackDamageItemSize);
    std::memcpy(out, &section, sizeof section);
    out[8] = inserted ? 1 : 0;
    out[9] = at_rest ? 1 : 0;
}

void TrackDamage_ReadItem(const std::uint8_t* in, TrackDamageSection** section, bool* inserted, bool* at_rest) {
    QV_ASSERT_MSG(in && inserted && at_rest, "TrackDamage_ReadItem needs its bytes and inserted and at rest");
    // Copied bytewise because an item's bytes need not be aligned for a pointer.
    std::memcpy(section, in, sizeof *section);
    *inserted = in[8] != 0;
    *at_rest = in[9] != 0;
}

void TrackDamage_RecordInserted(CCaterpillarTrack* track, TrackDamageSection* section, bool at_rest) {
    RecordItem(track, section, true, at_rest);
}

void TrackDamage_RecordRemoved(CCaterpillarTrack* track, TrackDamageSection* section, bool at_rest) {
    RecordItem(track, section, false, at_rest);
}

// A recorded throw passes false as the first value and a recorded removal passes true, which asks
// the track to take the section back.
void TrackDamage_ReplayForward(const std::uint8_t* item, CCaterpillarTrack* track) {
    TrackDamageSection* section = nullptr;
    bool inserted = false;
    bool at_rest = false;
    TrackDamage_ReadItem(item, &section, &inserted, &at_rest);
    // Played forward a throw always flies, whatever it was recorded with.
    if (track) track->ApplyRemoteBreak({!inserted, section, false});
}

// The first value is the opposite of the forward one: a recorded throw is taken back and a
// recorded removal is thrown again.
void TrackDamage_ReplayBackward(const std::uint8_t* item, CCaterpillarTrack* track) {
    TrackDamageSection* section = nullptr;
    bool inserted = false;
    bool at_rest = false;
    TrackDamage_ReadItem(item, &section, &inserted, &at_rest);
    // Undone, a removal throws the section again as it was recorded.
    if (track) track->ApplyRemoteBreak({inserted, section, at_rest});
}

// Acts on the section directly instead of going through the track. Throw and Remove write their
// own records as usual, if the replay-safe gate lets them.
void TrackDamage_UndoLogEntry(const std::uint8_t* item) {
    TrackDamageSection* section = nullptr;
    bool inserted = false;
    bool at_rest = false;
    TrackDamage_ReadItem(item, &section, &inserted, &at_rest);
    if (!section) return;
    if (inserted) {
        TrackDamageSection_Remove(section);
    } else {
        TrackDamageSection_Throw(section, at_rest);
    }
}

// ---- Damaged link copies ----

QV::Lump* TrackLinkDamage_Create(float* holder, QV::Lump* parent, QV::Lump* source, float value) {
    // The copy starts hidden and waits for Show. The holder receives its value only once a copy
    // exists, so a null result leaves it untouched. Without a parent the copy hangs nowhere and
    // the caller has the only pointer to it.
    if (!source) return nullptr;
    QV::Lump* copy = QV::Lump::CloneConstruct(*source);
    if (!copy) return nullptr;
    // The source's owner is taken to be a vehicle without a check, so only lumps owned by a
    // vehicle, or by nothing, may be passed in.
    LumpOwnedByVehicle(copy, static_cast<CVehicle*>(source->owner), kLumpSubKind_TrackLinkCopy);
    copy->flags |= kCaterpillarTrackHiddenFlag;
    if (parent) parent->AppendChild(copy);
    if (holder) *holder = value;
    return copy;
}

void TrackLinkDamage_Show(QV::Lump* copy, const qvM34& matrix) {
    if (!copy) return;
    copy->flags &= ~kCaterpillarTrackHiddenFlag;
    copy->SetMatrix(matrix);
}

// Only the flag changes: the copy stays in place and can be shown again with a new matrix.
void TrackLinkDamage_Hide(QV::Lump* copy) {
    if (copy) copy->flags |= kCaterpillarTrackHiddenFlag;
}
