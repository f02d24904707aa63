/*
 * Keeps a vehicle's collision shape in step with its moving, bending and lost parts. Init ties the
 * points of the polyhedral forms to parts through records and stores a full copy as the reference;
 * each Update clones that reference, drops the forms of lost parts, drives the points from their
 * anchors and derives the hulls again. The result becomes the live shape, and Apply gives it to
 * the physics body, refits the wheels and lifts the car out of the ground. Records are found by a
 * form's place in the list, so the reference must keep the form order that Build saw.
 */
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleWheelData.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Lowest heights start here on a vehicle.
constexpr float kShapeLowestStart = 100000.0f;
// Keeps a clamped point slightly inside the box instead of on its face.
constexpr float kShapeClampMargin = 0.01f;
// The wheel box fit: the ray towards the box's centre is this many times the way there, the upward ray
// this long, and a point moved onto the surface goes 1% further so that it ends inside.
constexpr float kShapeCentreRayScale = 50.0f;
constexpr float kShapeUpRayLength = 6.0f;
constexpr float kShapeSurfacePush = 1.01f;
// The side a wheel point stands out by without a tyre to measure.
constexpr float kShapeNoTyreWidth = 0.1f;

// Build and Update do their point work for these two types; a form of another type gets no records
// but still takes up a place.
bool IsPolyhedral(const qvForm* form) {
    return form->type == QV_FORM_POLYHEDRON || form->type == QV_FORM_ROUNDED_POLYHEDRON;
}

// The new shape gains its reference before the old one is released, so putting the same shape in
// again cannot destroy it. The slot owns its own reference, and the caller keeps and must release
// any it had.
void SetShape(qvShape** slot, qvShape* shape) {
    if (shape) shape->AddRef();
    if (*slot) (*slot)->Release();
    *slot = shape;
}

// The lowest y of a form's points.
float LowestY(const qvForm* form) {
    // A form without points returns this start value.
    float lowest = kShapeLowestStart;
    for (int i = 0; i < form->poly.num_points; ++i) lowest = std::min(lowest, form->poly.points[i].y);
    return lowest;
}

// The form's part (of its name) or an ancestor of it has left the car.
bool FormPartLost(const CCollisionShapeTracker* tracker, std::int32_t identifier) {
    // Several parts can stand under one form label, and losing one of them is enough to drop the
    // form. A label with no named part counts as not lost.
    const auto range = tracker->formParts.equal_range(identifier);
    for (auto it = range.first; it != range.second; ++it) {
        // A part in split state 6 went with the other half of a split car.
        if (VehiclePart_IsDetachedLineage(it->second) || it->second->split.state == kPartSplitState_OtherVehicle) {
            return true;
        }
    }
    return false;
}

// Walks the previous live shape beside a fresh clone of the reference: the live shape is the reference
// less its dropped forms, in the same order, so each kept form finds its earlier self further on.
struct PreviousForms {
    const qvForm* next;
    const qvForm* Match(const qvForm* form) {
        // The search starts after the last match and leaves the cursor alone when it fails. With
        // previous forms A and C, a B that finds nothing still lets C match afterwards. Calls must
        // therefore come in list order, once for each form.
        for (const qvForm* at = next; at; at = at->next) {
            if (at->label == form->label && at->type == form->type && at->poly.num_points == form->poly.num_points) {
                next = at->next;
                return at;
            }
        }
        return nullptr;
    }
};

// The x of a rounded hull's wheel point moves in by the radius, so that the rounding reaches the point.
qvV3 RoundedWheelPoint(qvV3 point, std::int32_t wheel, float radius) {
    // Wheels 0 and 2 are on the low x side. With a radius of 0.1, wheel 0 at x -0.8 is put at
    // -0.7, and the rounding reaches back to -0.8.
    point.x += (wheel == 0 || wheel == 2) ? radius : -radius;
    return point;
}

// A wheel record's form point: the wheel point, or a copy of the form's first point (which adds nothing
// to the form) when the wheel has none.
void PlaceWheelPoint(const CVehicle* vehicle, const CollisionPointRecord& record, qvForm* form, float floor_height) {
    qvV3 point{};
    // The slot is filled even when the wheel is gone, because the point count and the record's
    // index must stay as they were built. A copy of an existing point leaves the hull's outline
    // unchanged.
    if (!CollisionPoint_WheelPoint(vehicle, record.wheelIndex, floor_height, &point)) {
        form->poly.points[record.index] = form->poly.points[0];
        return;
    }
    if (form->type == QV_FORM_ROUNDED_POLYHEDRON) point = RoundedWheelPoint(point, record.wheelIndex, form->poly.rounding);
    form->poly.points[record.index] = point;
}

// The wheel form gets one point more for each wheel slot whose wheel record has a hub part.
void AddWheelRecords(CCollisionShapeTracker* tracker, CCarStructure* structure, qvForm* form,
                     std::vector<CollisionPointRecord>& list, float floor_height) {
    // A vehicle without complicated wheels skips the loop below and adds nothing.
    const CComplicatedWheels* wheels = Vehicle_Car(tracker->vehicle)->GetComplicatedWheels();
    std::int32_t slots[kQvDynVehicleWheels];
    int count = 0;
    for (std::int32_t slot = 0; slot < kQvDynVehicleWheels && wheels; ++slot) {
        const CComplicatedWheel* record = wheels->FindWheel(slot);
        if (record && record->part) slots[count++] = slot;
    }
    const int first = form->poly.num_points;
    // An empty form has no first point for PlaceWheelPoint to fall back on, so it takes no wheel
    // points.
    if (count == 0 || first == 0) return;
    qv_Form_SetPointCount(form, first + count);
    if (form->poly.num_points != first + count) return;  // the hull cannot take more points
    for (int i = 0; i < count; ++i) {
        CollisionPointRecord record;
        record.type = kCollisionPoint_Wheel;
        // New points follow the existing ones: a form of 8 points with 4 hubs grows to 12, and the
        // wheel records get indices 8 to 11. A record's position in the list thus equals its point
        // index, as for the anchored ones.
        record.index = first + i;
        record.floorHeight = floor_height;
        record.structure = structure;
        record.wheelIndex = slots[i];
        PlaceWheelPoint(tracker->vehicle, record, form, floor_height);
        list.push_back(record);
    }
}

// A wheel form of the vehicle's shape has more points than its hull was made from.
bool TookWheelPoints(const CCollisionShapeTracker* tracker) {
    if (!tracker->vehicle) return false;
    // Places fit the records while the live shape still has every form that Build saw, as at the
    // end of Init; Update may drop forms later.
    int place = 0;
    for (const qvForm* form = tracker->shape ? tracker->shape->forms : nullptr; form; form = form->next, ++place) {
        if (!(form->label & kShapeFormWheels)) continue;
        const auto found = tracker->records.find(place);
        if (found == tracker->records.end()) continue;
        for (const CollisionPointRecord& record : found->second) {
            if (record.type == kCollisionPoint_Wheel) return true;
        }
    }
    return false;
}

// Without a race the reference may stand in for a failed shape; otherwise the race decides.
bool RaceAllowsRebuilds() {
    const IVehicleRace* race = Vehicles_GetRace();
    return !race || race->AllowsShapeRebuilds();
}

bool LogsDamage(const CVehicle* vehicle) {
    const IVehicleRace* race = Vehicles_GetRace();
    // A re-run step's shape change is logged as its first run's was: a later rewind takes it back.
    return vehicle && Vehicle_Car(vehicle)->GetDamageObject().damageLog && race && race->IsNetworked() &&
           !race->IsRecoveringDesync() && Damage_RunsStep();
}

// A split vehicle's cut shape keeps its heights: its paired points are not pulled back to the floor.
bool KeepsHeights(CVehicle* vehicle) {
    return vehicle && (Vehicle_Car(vehicle)->GetDamageObject().split ||
                       VehicleSplit_IsSplitting(&Vehicle_Car(vehicle)->GetDamageObject()));
}

}  // namespace

// The shape pointers are overwritten without a release, so a tracker that already holds shapes has
// to go through Destroy first.
void CollisionShapeTracker_Construct(CCollisionShapeTracker* tracker) { *tracker = CCollisionShapeTracker{}; }

// Gives up the tracker's references and empties its slots, so a second call finds nothing to
// release. The slot list is cleared along with the derivations it points into.
void CollisionShapeTracker_Destroy(CCollisionShapeTracker* tracker) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_Destroy needs its tracker");
    SetShape(&tracker->shape, nullptr);
    SetShape(&tracker->reference, nullptr);
    tracker->records.clear();
    tracker->formParts.clear();
    tracker->derivations.clear();
    tracker->derivationSlots.clear();
}

// Takes a reference of its own on the live shape. A tracker that already has a shape is left as it
// is, so a repeated call neither rebuilds the records nor writes out_centroid.
void CollisionShapeTracker_Init(CCollisionShapeTracker* tracker, qvShape* live, CCarStructure* structure,
                                CVehicle* vehicle, CVehiclePart* part, qvV3* out_centroid) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_Init needs its tracker");
    if (tracker->shape || !live) return;
    tracker->vehicle = vehicle;
    tracker->structure = structure;
    // Build walks tracker->shape, so the shape has to be stored before that call.
    SetShape(&tracker->shape, live);
    CollisionShapeTracker_Build(tracker, structure, part, out_centroid, CollisionShapeTracker_FloorHeight(vehicle));
    // The reference keeps every point the records name; the live shape's hulls are made again when the
    // wheel form took points, and may drop those that fall inside.
    qvShape* clone = qv_Shape_Clone(live);
    SetShape(&tracker->reference, clone);
    // SetShape took a reference for the slot; this gives back the one that came with the clone,
    // leaving the tracker as the single owner.
    clone->Release();
    tracker->shape->UpdateBounds(TookWheelPoints(tracker));
}

// Leaves an empty shape in both slots instead of null, so Update still runs while a later Init
// does nothing. The vehicle pointer is kept.
void CollisionShapeTracker_Reset(CCollisionShapeTracker* tracker, CCarStructure* structure) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_Reset needs its tracker");
    tracker->structure = structure;
    tracker->records.clear();
    tracker->formParts.clear();
    qvShape* empty = qv_Shape_Create(0);
    SetShape(&tracker->shape, empty);
    empty->Release();
    qvShape* clone = qv_Shape_Clone(tracker->shape);
    SetShape(&tracker->reference, clone);
    clone->Release();
}

// Makes the records anew from the tracker's current shape: parts are filed by form label, points
// by form place. For a form, the anchored points come first, then wheel points, then pairing, and
// the mean last, since each step uses the points the earlier ones left.
void CollisionShapeTracker_Build(CCollisionShapeTracker* tracker, CCarStructure* structure, CVehiclePart* part,
                                 qvV3* out_centroid, float floor_height) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_Build needs its tracker");
    tracker->records.clear();
    tracker->formParts.clear();
    qvV3 centroidSum{};
    int centroidForms = 0;
    int place = 0;
    // The place advances in the loop header, so forms skipped by continue are still counted and
    // Update finds the same numbers.
    for (qvForm* form = tracker->shape ? tracker->shape->forms : nullptr; form; form = form->next, ++place) {
        CVehiclePart* root = structure ? structure->GetRootPart() : nullptr;
        if (form->name && root) {
            if (CVehiclePart* named = VehiclePart_FindByName(root, form->name)) {
                tracker->formParts.emplace(form->label, named);
            }
        }
        if (!IsPolyhedral(form)) continue;
        const bool rounded = form->type == QV_FORM_ROUNDED_POLYHEDRON;
        const float radius = rounded ? form->poly.rounding : 0.0f;
        // Only forms with the floor bit take the caller's height; the others use their own lowest
        // point as the floor, so their points have a limit that fits the form.
        const float formFloor =
            (form->label & kShapeFormFloorHeight) ? floor_height : LowestY(form) + (rounded ? radius : 0.0f);
        const qvBox& bounds = form->poly.bounds;
        const qvV3 centre{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                          (bounds.min.z + bounds.max.z) * 0.5f};
        std::vector<CollisionPointRecord>& list = tracker->records[place];
        for (int i = 0; i < form->poly.num_points; ++i) {
            const qvV3 point = form->poly.points[i];
            CollisionPointRecord record;
            record.type = kCollisionPoint_Anchored;
            record.index = i;
            record.floorHeight = formFloor;
            record.structure = structure;
            // A rounded hull's surface lies its radius out from the hull point, away from the centre.
            qvV3 offset{};
            if (rounded) {
                const qvV3 d{point.x - centre.x, point.y - centre.y, point.z - centre.z};
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Scales the direction to the radius: d of (3, 0, 4) has length 5, and a radius of
                // 0.1 gives (0.06, 0, 0.08). A point at the centre has no direction and keeps a
                // zero offset, which also avoids dividing by zero.
                if (length > 0.0f) offset = {d.x * radius / length, d.y * radius / length, d.z * radius / length};
            }
            if (structure) {
                // A part given by the caller takes precedence; the form's name is handed over only
                // when there is none.
                PartAnchor_Init(&record.anchor, structure, part, part ? nullptr : form->name, point,
                                rounded ? &offset : nullptr);
            }
            list.push_back(record);
        }
        // This has to wait until the loop above is done, because it raises num_points and the new
        // points would otherwise get anchored records as well.
        if (tracker->vehicle && (form->label & kShapeFormWheels)) {
            AddWheelRecords(tracker, structure, form, list, formFloor);
        }
        if (form->label & kShapeFormPairPoints) {
            // Rounded hulls get their pairs marked too, but only plain polyhedra have the pairs
            // drawn together.
            if (CollisionShapeTracker_PairPoints(list, form->poly.points, form->type == QV_FORM_POLYHEDRON)) {
                if (form->type == QV_FORM_POLYHEDRON) {
                    CollisionShapeTracker_AveragePairs(list, form->poly.points, KeepsHeights(tracker->vehicle));
                }
            }
        }
        if (form->label & kShapeFormFloorHeight) {
            qvV3 mean{};
            for (int i = 0; i < form->poly.num_points; ++i) {
                mean.x += form->poly.points[i].x;
                mean.y += form->poly.points[i].y;
                mean.z += form->poly.points[i].z;
            }
            if (form->poly.num_points > 0) {
                const float n = static_cast<float>(form->poly.num_points);
                // Each form counts once whatever its point count: means of 1 from 8 points and 2
                // from 4 points give 1.5, not the 1.33 of a mean over all 12.
                centroidSum.x += mean.x / n;
                centroidSum.y += mean.y / n;
                centroidSum.z += mean.z / n;
                ++centroidForms;
            }
        }
    }
    // With no floor form that has points, the centroid is zero rather than a division by zero.
    if (out_centroid) {
        *out_centroid = centroidForms > 0 ? qvV3{centroidSum.x / static_cast<float>(centroidForms),
                                                 centroidSum.y / static_cast<float>(centroidForms),
                                                 centroidSum.z / static_cast<float>(centroidForms)}
                                          : qvV3{};
    }
}

// Links points that stand nearly above one another, looking at x and z only. Each record joins at
// most one pair, the first free match in list order. It expects fresh records, since marks from an
// earlier call are not cleared.
bool CollisionShapeTracker_PairPoints(std::vector<CollisionPointRecord>& records, const qvV3* points, bool polyhedron) {
    bool any = false;
    for (std::size_t a = 0; a < records.size(); ++a) {
        if (records[a].paired) continue;
        for (std::size_t b = a + 1; b < records.size(); ++b) {
            if (records[b].paired) continue;
            const qvV3& p = points[records[a].index];
            const qvV3& q = points[records[b].index];
            const float dx = p.x - q.x;
            const float dz = p.z - q.z;
            // Compared as squares, which saves the root; a distance exactly at the limit does not
            // pair.
            if (dx * dx + dz * dz >= kShapePairDistanceSquared) continue;
            records[a].paired = 1;
            records[b].paired = 1;
            // Only the first record names its partner, by list position, so AveragePairs handles
            // each pair once.
            records[a].partner = static_cast<std::int32_t>(b);
            if (polyhedron) {
                // At equal heights the first record counts as the lower one. Its present height is
                // stored so that later averaging can put it back.
                CollisionPointRecord& lower = q.y < p.y ? records[b] : records[a];
                lower.fixedHeight = 1;
                lower.fixedHeightValue = points[lower.index].y;
            }
            any = true;
            break;
        }
    }
    return any;
}

// Draws both points of a pair to their common middle in x and z, so the pair stands upright again
// after its anchors moved it apart: x of 1.00 and 1.04 both become 1.02. Pairs whose first record
// is a wheel point are left alone.
void CollisionShapeTracker_AveragePairs(const std::vector<CollisionPointRecord>& records, qvV3* points,
                                        bool keep_heights) {
    for (const CollisionPointRecord& record : records) {
        if (record.partner < 0 || record.type != kCollisionPoint_Anchored) continue;
        const CollisionPointRecord& other = records[static_cast<std::size_t>(record.partner)];
        qvV3& p = points[record.index];
        qvV3& q = points[other.index];
        const float x = (p.x + q.x) * 0.5f;
        const float z = (p.z + q.z) * 0.5f;
        p.x = q.x = x;
        p.z = q.z = z;
        if (keep_heights) continue;
        // The stored height belongs to the pair's lower point; the upper one keeps the height its
        // anchor gave it.
        if (record.fixedHeight) p.y = record.fixedHeightValue;
        if (other.fixedHeight) q.y = other.fixedHeightValue;
    }
}

bool CollisionShapeTracker_Update(CCollisionShapeTracker* tracker, bool force, qvShape** out_old,
                                  bool use_recent_impact, std::int32_t last_impact_ms, bool* out_changed) {
    (void)force;
    // Cleared before the first return, so the caller can test it whatever the result.
    if (out_old) *out_old = nullptr;
    if (!tracker->reference) return false;
    // Every anchor is brought up to date before the first form is driven, including those of forms
    // that are dropped below.
    for (auto& entry : tracker->records) {
        for (CollisionPointRecord& record : entry.second) {
            if (record.type == kCollisionPoint_Anchored) PartAnchor_Update(&record.anchor, nullptr);
        }
    }
    // While something an impact brought still touches the car, its points close in on their anchors
    // step by step instead of jumping into it. A time of 0 is no impact.
    bool clampToImpact = false;
    if (use_recent_impact && tracker->vehicle && tracker->structure && last_impact_ms != 0 &&
        qv_Time_GetMechanicsMs() - last_impact_ms < kShapeRecentImpactMs) {
        // This tests the shape the body carries at this moment, before the update replaces it.
        clampToImpact = CarStructure_ImpactTouchesVehicle(tracker->vehicle, tracker->structure->lastImpactPoint);
    }
    const bool onVehicle = tracker->vehicle != nullptr;
    // Starting from the reference rather than the last live shape keeps small errors from adding
    // up over many updates, and lets each form be judged afresh.
    qvShape* clone = qv_Shape_Clone(tracker->reference);
    PreviousForms previousForms{tracker->shape ? tracker->shape->forms : nullptr};
    // The clone keeps the reference's order: its place names each form's records. Dropped forms leave.
    std::size_t places = 0;
    for (const qvForm* form = clone->forms; form; form = form->next) ++places;
    // Grown before the loop takes addresses of its elements, because growing later could move them
    // and leave the slot list pointing at old memory.
    if (tracker->derivations.size() < places) tracker->derivations.resize(places);
    tracker->derivationSlots.clear();
    int place = 0;
    for (qvForm* form = clone->forms; form; ++place) {
        // Read before the form can be removed and released.
        qvForm* next = form->next;
        // On a vehicle a negative label drops the form outright, without a look at its parts.
        if (onVehicle && (form->label < 0 || FormPartLost(tracker, form->label))) {
            clone->RemoveForm(form);
            form->Release();
            form = next;
            continue;
        }
        // One slot for each kept form, in clone order, so the hull derivation meets the memory of
        // the same form as last time: if place 1 of 0, 1 and 2 is dropped, the slots are those of
        // 0 and 2.
        tracker->derivationSlots.push_back(&tracker->derivations[static_cast<std::size_t>(place)]);
        const auto found = tracker->records.find(place);
        if (found != tracker->records.end() && IsPolyhedral(form)) {
            std::vector<CollisionPointRecord>& list = found->second;
            // Without a recent impact there is no earlier form to close in from, and the points go
            // to their anchors directly.
            const qvForm* previous = clampToImpact ? previousForms.Match(form) : nullptr;
            float lowest = kShapeLowestStart;
            for (CollisionPointRecord& record : list) {
                if (record.type != kCollisionPoint_Anchored) continue;
                const bool held = PartAnchor_DriveFormPoint(&record.anchor, form, record.index, record.floorHeight,
                                                            onVehicle ? &lowest : nullptr, previous);
                if (held && out_changed) *out_changed = true;
            }
            // The wheel points stand no lower than the form's lowest point.
            for (const CollisionPointRecord& record : list) {
                if (record.type != kCollisionPoint_Wheel || !onVehicle) continue;
                // Skips a record whose point the form does not have, which would write past the
                // array.
                if (record.index >= form->poly.num_points) continue;
                // With a floor of 0.2 and a lowest driven point of 0.3 the wheel stops at 0.3. If
                // no anchored point reported a height, lowest is still at its start value and the
                // record's own floor is used.
                const float floor = lowest < kShapeLowestStart ? std::max(record.floorHeight, lowest) : record.floorHeight;
                PlaceWheelPoint(tracker->vehicle, record, form, floor);
            }
            if (form->type == QV_FORM_POLYHEDRON) {
                // Runs after all points are driven, since driving places the two points of a pair
                // separately.
                CollisionShapeTracker_AveragePairs(list, form->poly.points, KeepsHeights(tracker->vehicle));
            }
        }
        form = next;
    }
    // The wheels' blades and axle forms follow the wheels (an axle whose blade kind is none has none).
    if (CComplicatedWheels* wheels = onVehicle ? Vehicle_Car(tracker->vehicle)->GetComplicatedWheels() : nullptr) {
        wheels->PlaceAllBlades(clone);
    }
    // Comes after the last point move, because the hulls are derived from the points. A result
    // other than 0 means that at least part of the shape could not be made.
    if (qv_Shape_RederiveRemembered(clone, qv_Form_GetHullTolerance(), tracker->derivationSlots.data(),
                                    static_cast<int>(tracker->derivationSlots.size())) != 0) {
        clone->Release();
        // The live shape has not been touched yet, so returning here keeps the previous one in
        // use.
        if (!onVehicle || !RaceAllowsRebuilds()) return false;
        // The untouched reference stands in for a shape that cannot be made.
        clone = qv_Shape_Clone(tracker->reference);
        clone->UpdateBounds(true);
    }
    qvShape* old = tracker->shape;
    tracker->shape = clone;  // the clone's one reference moves to the tracker
    if (out_old && LogsDamage(tracker->vehicle)) {
        // The caller enters it in the log with the rest of the collision state it replaces.
        *out_old = old;
    } else if (old) {
        old->Release();
    }
    if (onVehicle) CollisionShapeTracker_Apply(tracker);
    return true;
}

// Puts in a ready-made shape without touching the reference or the records, so the next successful
// Update replaces it with one derived from the reference. The tracker takes its own reference.
void CollisionShapeTracker_SetLiveShape(CCollisionShapeTracker* tracker, qvShape* shape) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_SetLiveShape needs its tracker");
    SetShape(&tracker->shape, shape);
    CollisionShapeTracker_Apply(tracker);
}

void CollisionShapeTracker_Apply(CCollisionShapeTracker* tracker) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_Apply needs its tracker");
    CVehicle* vehicle = tracker->vehicle;
    qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetRig().GetBody() : nullptr;
    // A tracker without a body, or without a shape, has nothing to hand over.
    if (!body || !tracker->shape) return;
    // The wheel data's ground clearance: the wheel-collision box from the body's shape and the wheels' reach.
    if (qvDynVehicle* dyn = Vehicle_Car(vehicle)->GetDynamicsVehicle()) qvWheelData_Refresh(dyn);
    qv_Physics_SetShape(body, tracker->shape);
    // Fits against tracker->shape, the same shape the body has just received, and may move the
    // body at its end.
    CollisionShapeTracker_FitWheels(tracker);
    if (Damage_RunsStep()) body->flags |= kQvPhysGameBit400;
    // left out(game/vehicles): a vehicle that keeps per-form flags refreshes them on the new shape and is
    // told that its shape changed: the vehicle's text names the refresh and the reaction without their steps
    // (a trailer's hitched or unhitched choice is made on the reference shape as well as the live one).
}

// Recomputes the wheel points from the hubs, brings them inside the wheel box, and writes them
// back before checking the ground. A vehicle without dynamics data is left alone.
void CollisionShapeTracker_FitWheels(CCollisionShapeTracker* tracker) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_FitWheels needs its tracker");
    CVehicle* vehicle = tracker->vehicle;
    qvDynVehicle* dyn = vehicle ? Vehicle_Car(vehicle)->GetDynamicsVehicle() : nullptr;
    if (!dyn) return;
    if (const CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels()) {
        for (std::int32_t n = 0; n < kQvDynVehicleWheels; ++n) {
            const CComplicatedWheel* record = wheels->FindWheel(n);
            // The hub points must be current first, since the wheel points below are computed from
            // them.
            if (record && record->part) VehiclePart_UpdateWheelHubPoints(record->part);
        }
    }
    bool movable[kQvDynVehicleWheels];
    qvWheelData_ComputeWheelPoints(dyn, kQvWheelPointsFromHubs, movable);
    qvV3 points[kQvDynVehicleWheels];
    // The fit works on copies, so the dynamics data holds the old positions until each wheel is
    // moved by MoveWheelPoint.
    for (int i = 0; i < kQvDynVehicleWheels; ++i) points[i] = dyn->wheels[i].position;
    CollisionShapeTracker_FitWheelPoints(tracker->shape, points, movable);
    // Each suspension top keeps its give above the point it hangs from.
    for (int i = 0; i < kQvDynVehicleWheels; ++i) qv_DynVehicle_MoveWheelPoint(dyn, i, points[i]);
    // Measured last, because the sinking depends on where the wheels ended up.
    CollisionShapeTracker_LiftOutOfGround(tracker);
}

// Finds the wheel that sits deepest below its contact plane and raises the whole body once, along
// its own up axis, by an amount based on that wheel.
void CollisionShapeTracker_LiftOutOfGround(CCollisionShapeTracker* tracker) {
    QV_ASSERT_MSG(tracker, "CollisionShapeTracker_LiftOutOfGround needs its tracker");
    CVehicle* vehicle = tracker->vehicle;
    const qvDynVehicle* dyn = vehicle ? Vehicle_Car(vehicle)->GetDynamicsVehicle() : nullptr;
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetRig().GetBody() : nullptr;
    if (!dyn || !body) return;
    const qvM34& m = body->worldMatrix;
    const qvV3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
    float largest = 0.0f;
    for (const qvDynVehicleWheel& wheel : dyn->wheels) {
        // A wheel without contact has no plane to measure against.
        if (!wheel.contact.flags) continue;
        const qvV3& p = wheel.position;
        const qvV3 world{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                         p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                         p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
        const qvV3& n = wheel.contact.normal;
        // Signed distance to the contact plane: with normal (0, 1, 0), plane distance 0 and the
        // wheel at world y -0.05 this is -0.05, below the ground.
        const float height = n.x * world.x + n.y * world.y + n.z * world.z - wheel.contact.planeDistance;
        const float facing = n.x * up.x + n.y * up.y + n.z * up.z;
        // Sinking is weighted by how far the car's up axis follows the normal: 0.1 deep at a
        // facing of 0.8 counts as 0.08. A car on its side or roof gets no lift, as its up axis
        // would not lead out of the ground.
        if (height < 0.0f && facing > 0.0f) largest = std::max(largest, -height * facing);
    }
    const float lift = CollisionShapeTracker_LiftFor(largest);
    if (!(lift > 0.0f)) return;
    qvM34 moved = m;
    // Only the position changes; the rotation rows are copied as they were.
    moved.m[3][0] += up.x * lift;
    moved.m[3][1] += up.y * lift;
    moved.m[3][2] += up.z * lift;
    Vehicle_Car(vehicle)->GetRig().SetMatrix(moved);
}

// Adds a clearance so the wheel ends above the plane instead of on it, and caps the result so one
// call cannot throw the car upwards. No sinking gives no lift, not even the clearance.
float CollisionShapeTracker_LiftFor(float largest_sinking) {
    if (!(largest_sinking > 0.0f)) return 0.0f;
    return std::min(largest_sinking + kShapeLiftClearance, kShapeMaxLift);
}

qvV3 CollisionShapeTracker_ClampIntoBox(const qvV3& point, const qvBox& box) {
    qvV3 p = point;
    // For a box from -0.8 to 0.8, an x of 1.0 becomes 0.79. std::clamp needs its low limit below
    // its high one, so the box must be at least 0.02 wide in x and z.
    p.x = std::clamp(p.x, box.min.x + kShapeClampMargin, box.max.x - kShapeClampMargin);
    p.z = std::clamp(p.z, box.min.z + kShapeClampMargin, box.max.z - kShapeClampMargin);
    // Height has a lower limit only; a point above the box stays above it.
    p.y = std::max(p.y, box.min.y + kShapeClampMargin);
    return p;
}

// Ensures that wheels on opposite sides do not share an x, nor front and rear wheels a z, as far
// as the pass limit allows, then puts them in order. Bit 0 of a wheel's number is its side and bit
// 1 its axle. The moves push wheels 0, 1 and 2 outwards from the middle; wheel 3 is never nudged.
void CollisionShapeTracker_SeparateWheels(qvV3 wheels[4]) {
    const float moves[3][2] = {{-kShapeWheelSeparationStep, kShapeWheelSeparationStep},
                               {kShapeWheelSeparationStep, kShapeWheelSeparationStep},
                               {-kShapeWheelSeparationStep, -kShapeWheelSeparationStep}};
    for (int pass = 0; pass < kShapeWheelSeparationPasses; ++pass) {
        bool moved = false;
        for (int i = 0; i < 3 && !moved; ++i) {
            for (int j = i + 1; j < 4 && !moved; ++j) {
                const int differ = i ^ j;
                // Wheels 0 and 1 differ in side, so only an equal x matters; 0 and 3 differ in
                // both bits, so either coordinate counts.
                const bool sameX = (differ & 1) && wheels[i].x == wheels[j].x;
                const bool sameZ = (differ & 2) && wheels[i].z == wheels[j].z;
                if (!sameX && !sameZ) continue;
                wheels[i].x += moves[i][0];
                wheels[i].z += moves[i][1];
                // One nudge ends the pass, because the moved wheel may now coincide with another
                // and all pairs must be checked again.
                moved = true;
            }
        }
        if (!moved) break;
    }
    // Restores the layout after fitting and nudging: the even wheels at the lower x, and wheels 0
    // and 1 at the higher z. Coordinates are swapped one by one, so the wheels keep their numbers.
    if (wheels[0].x > wheels[1].x) std::swap(wheels[0].x, wheels[1].x);
    if (wheels[2].x > wheels[3].x) std::swap(wheels[2].x, wheels[3].x);
    if (wheels[0].z < wheels[2].z) std::swap(wheels[0].z, wheels[2].z);
    if (wheels[1].z < wheels[3].z) std::swap(wheels[1].z, wheels[3].z);
}

// Init hands this height to Build, which applies it to forms with the floor bit. It follows the
// ride height, and without dynamics data a fixed value means no floor.
float CollisionShapeTracker_FloorHeight(const CVehicle* vehicle) {
    const qvDynVehicle* dyn = vehicle ? Vehicle_Car(vehicle)->GetDynamicsVehicle() : nullptr;
    if (!dyn) return kShapeTrackerNoFloor;
    return dyn->height - kShapeFloorBelowRide + kShapeFloorClearance;
}

const qvForm* CollisionShapeTracker_FindWheelBox(const qvShape* shape) {
    constexpr std::int32_t kBoth = kShapeFormFloorHeight | kShapeFormWheels;
    for (const qvForm* form = shape ? shape->forms : nullptr; form; form = form->next) {
        // Both bits are required, so a form that has just one of them is passed over; the first
        // full match wins.
        if ((form->label & kBoth) == kBoth) return form;
    }
    return nullptr;
}

// Clamps the point to the box's bounds and, if it is still outside the hull itself, moves it
// through the surface, preferably straight up. A form without bounds returns the point unchanged.
qvV3 CollisionShapeTracker_FitIntoWheelBox(const qvForm& box, const qvV3& point) {
    const qvBox* bounds = box.Bounds();
    if (!bounds) return point;
    const qvV3 p = CollisionShapeTracker_ClampIntoBox(point, *bounds);
    const qvV3 centre{(bounds->min.x + bounds->max.x) * 0.5f, (bounds->min.y + bounds->max.y) * 0.5f,
                      (bounds->min.z + bounds->max.z) * 0.5f};
    const qvV3 towards{(centre.x - p.x) * kShapeCentreRayScale, (centre.y - p.y) * kShapeCentreRayScale,
                       (centre.z - p.z) * kShapeCentreRayScale};
    // A point at the very centre has no direction to cast along: it is as inside as it can be.
    if (towards.x == 0.0f && towards.y == 0.0f && towards.z == 0.0f) return p;
    float t = 0.0f;
    // No hit on the way to the centre leaves the clamped point as the answer.
    if (qv_Form_RayIntersect(box, qvRay{p, towards, false}, &t, nullptr, nullptr) == 0) return p;
    qvV3 direction = towards;
    const qvV3 up{0.0f, kShapeUpRayLength, 0.0f};
    float upT = 0.0f;
    // Going up is preferred because it keeps the wheel's x and z; the way to the centre remains
    // for when nothing lies above.
    if (qv_Form_RayIntersect(box, qvRay{p, up, false}, &upT, nullptr, nullptr) != 0) {
        direction = up;
        // A hit fraction belongs to its own ray, so t has to change along with the direction.
        t = upT;
    }
    // An upward hit at t 0.05 moves the point 0.05 * 6 * 1.01 = 0.303.
    const float s = kShapeSurfacePush * t;
    return {p.x + direction.x * s, p.y + direction.y * s, p.z + direction.z * s};
}

// Only movable wheels are pulled into the box, but the separation afterwards can shift or swap the
// others too, and it runs even without a box. The result tells whether a box was found.
bool CollisionShapeTracker_FitWheelPoints(const qvShape* shape, qvV3 points[4], const bool movable[4]) {
    const qvForm* box = CollisionShapeTracker_FindWheelBox(shape);
    if (box) {
        for (int i = 0; i < 4; ++i) {
            if (movable[i]) points[i] = CollisionShapeTracker_FitIntoWheelBox(*box, points[i]);
        }
    }
    CollisionShapeTracker_SeparateWheels(points);
    return box != nullptr;
}

// Gives the point on the wheel's side, pushed out from the hub along the hub's x axis, and no
// lower than the floor. When it returns false, for a wheel that is out or has no hub part, out is
// not written.
bool CollisionPoint_WheelPoint(const CVehicle* vehicle, std::int32_t wheel, float floor_height, qvV3* out) {
    if (!vehicle || wheel < 0 || wheel >= kQvDynVehicleWheels || Vehicle_Car(vehicle)->IsWheelOut(wheel)) return false;
    const CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels();
    const CComplicatedWheel* record = wheels ? wheels->FindWheel(wheel) : nullptr;
    if (!record || !record->part) return false;
    const qvDynVehicle* dyn = Vehicle_Car(vehicle)->GetDynamicsVehicle();
    // With a tyre on, a hub at x 0.7 whose x axis is (1, 0, 0) and a width of 0.2 gives 0.9;
    // without one it gives 0.8.
    const float d = dyn && record->tyreState != kTyre_Off ? dyn->wheels[wheel].width[0] : kShapeNoTyreWidth;
    const qvM34& m = VehiclePart_GetWorldMatrix(record->part);
    *out = {m.m[0][0] * d + m.m[3][0], m.m[0][1] * d + m.m[3][1], m.m[0][2] * d + m.m[3][2]};
    out->y = std::max(out->y, floor_height);
    return true;
}

// ---- The car structure's side ----

bool CarStructure_ImpactTouchesVehicle(const CVehicle* vehicle, const qvV3& impact_point) {
    // A missing vehicle, body or shape counts as not touching.
    const qvPhysicsObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    return body && body->shape && qv_Shape_ContainsPoint(*body->shape, impact_point);
}

void CarStructure_SetUpCollisionShape(CCarStructure* structure, qvShape* shape) {
    if (!shape) return;
    const qvBox& box = shape->bounds;
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    // The measures come from the shape as it was passed in, before Init below can add wheel points
    // and update its bounds.
    structure->rootBox = box;
    structure->rootBoxCentre = centre;
    structure->collisionMin = box.min;
    structure->collisionMax = box.max;
    structure->collisionCentre = centre;
    const qvV3 half{box.max.x - centre.x, box.max.y - centre.y, box.max.z - centre.z};
    // Distance from the centre to a corner: half sizes of 2, 1 and 2 give a radius of 3.
    structure->radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    const CGameParameters* game = GameParameters_Current();
    const float f = game ? game->Damage_CrushLimitsMulFactor : 1.0f;
    // Scaled about the frame's origin, not the box centre: with a factor of 0.5, z from -2 to 3
    // becomes -1 to 1.5. Without game parameters the limits equal the box.
    structure->crushLimits = {{box.min.x * f, box.min.y * f, box.min.z * f},
                              {box.max.x * f, box.max.y * f, box.max.z * f}};
    if (const qvPhysicsObject* body = structure->vehicle ? Vehicle_Car(structure->vehicle)->GetBody() : nullptr) {
        structure->vehicleMass = body->mass;
    }
    // The first call sets up the tracker; later ones refresh only the measures above and leave its
    // records and shapes alone.
    if (!structure->shapeTracker.shape) {
        CollisionShapeTracker_Init(&structure->shapeTracker, shape, structure, structure->vehicle, nullptr, nullptr);
    }
}

// Refuses a vehicle other than the one the tracker was set up for. out_keep_pending is handed to
// the update, which only ever sets it to true.
bool CarStructure_RebuildCollisionShape(CCarStructure* structure, CVehicle* vehicle, bool use_recent_impact,
                                        bool* out_keep_pending) {
    QV_ASSERT_MSG(structure, "CarStructure_RebuildCollisionShape needs its structure");
    CCollisionShapeTracker* tracker = &structure->shapeTracker;
    if (!tracker->reference || tracker->vehicle != vehicle) return false;
    // What a new shape replaces, for the network damage log's collision state entry (the update hands the
    // old shape back only while the log records, so only then is the state taken).
    const bool logs = LogsDamage(vehicle);
    // Captured before the update, so that the log entry describes the state being replaced.
    const CCarStructure::ShapeState before = logs ? structure->CaptureShapeState() : CCarStructure::ShapeState{};
    qvShape* old = nullptr;
    const bool updated = CollisionShapeTracker_Update(tracker, structure->rebuildRequest != 0, logs ? &old : nullptr,
                                                      use_recent_impact, structure->lastImpactTime, out_keep_pending);
    if (old) {
        CCarStructure::ShapeState state = before;
        state.shape = old;
        structure->RecordShapeChange(state);
        // This call owns the reference the update passed out, and gives it up once the change is
        // recorded.
        old->Release();
    }
    return updated;
}

// An active step lets points close in gradually after a recent impact; the caller gets no word of
// points that were held.
bool CarStructure_StepCollisionShape(CCarStructure* structure, CVehicle* vehicle, bool active) {
    return CarStructure_RebuildCollisionShape(structure, vehicle, active, nullptr);
}
