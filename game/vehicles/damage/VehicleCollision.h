// VehicleCollisionRecord: one contact of a vehicle body, in a form the damage code can queue and hand to
// jobs. The contact points are ordered around the contact normal into a patch with its plane, area, box
// and one 16-float edge record per patch edge; the record also carries the contact centre seen from both
// bodies, the force and the attribution results (who hit whom, the blame, the zone, the scaled damage).
//
// The record is a flat value: it owns no memory and is copied by value into per-vehicle lists and jobs.
// The references it holds (bodies, vehicles, accessory items, world surface entries) belong to the
// dynamics world and the game and are only valid for the frame that made the record.
//
// Threads: built and attributed by the thread that handles the vehicle's collisions; a built record is
// read-only afterwards and may be read by several damage jobs.
#pragma once

#include <array>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/ImpactZone.h"

class CCarStructure;
class CVehicle;
struct qvPhysicsObject;

inline constexpr int kVehicleCollisionMaxPoints = 32;
// One world surface entry of a collision report, as the dynamics hands it over.
inline constexpr int kVehicleCollisionSurfaceEntrySize = 72;
// The point type code that marks an accessory item of the other body.
inline constexpr std::uint32_t kVehicleCollisionAccessoryItemType = 6;

// One edge of the patch, from point a to point b with patch normal n.
struct VehicleCollisionEdge {
    qvV3 sideNormal;       // normalise((b - a) x n)
    float sideOffset;      // sideNormal . a
    qvV3 direction;        // d = normalise(a - b)
    float directionOffset; // d . a
    qvV3 backDirection;    // -d
    float backOffset;      // (-d) . b
    qvV3 delta;            // a - b
    float lengthSquared;   // |a - b|^2
};
static_assert(sizeof(VehicleCollisionEdge) == 16 * sizeof(float), "an edge record is 16 floats");

// A collision as the dynamics reports it to the vehicle: the points in the self body's frame and again in
// the other body's frame (world space without another body); per point an item reference, a world surface
// entry (kVehicleCollisionSurfaceEntrySize bytes each, from `surfaces`) and a type code. Every per-point
// array may be null; `points` is needed for any point count above 0.
struct VehicleCollisionReport {
    qvPhysicsObject* selfBody = nullptr;
    qvPhysicsObject* otherBody = nullptr;  // null for a collision with the world
    float force = 0.0f;
    qvV3 normal{};
    const qvV3* points = nullptr;
    const qvV3* otherPoints = nullptr;
    void* const* items = nullptr;
    const std::uint8_t* surfaces = nullptr;
    const std::uint32_t* types = nullptr;
    int count = 0;
};

struct VehicleCollisionRecord {
    qvPhysicsObject* selfBody = nullptr;
    qvPhysicsObject* otherBody = nullptr;
    qvPhysicsObject* otherBodyCopy = nullptr;
    CVehicle* selfVehicle = nullptr;
    CVehicle* otherVehicle = nullptr;  // the hitter
    float blame = 1.0f;                // of the self vehicle, -1..1
    qvV3 contactCentre{};              // self body frame
    float contactArea = 0.0f;
    std::uint8_t continuousForce = 0;
    std::uint8_t attackerInherited = 0;
    std::uint8_t attributed = 0;
    qvV3 contactNormal{};
    float contactPlaneOffset = 0.0f;
    qvV3 patchNormal{};
    float patchOffset = 0.0f;
    qvV3 reportNormal{};
    float damageAmount = 0.0f;
    float crushForce = 0.0f;
    float reportForce = 0.0f;
    qvV3 minimum{};  // of the reported points
    qvV3 maximum{};
    ImpactZone zone = 0;
    qvV3 otherContactCentre{};  // the other body's frame; zero without another body
    // The velocities (world) the two bodies began the colliding step with: their velocities before the
    // collision. Kept here because the damage frame that reads them runs in the rigs' pass of the next step,
    // when the next step's preparation has renewed the bodies' own. Zero without a body.
    qvV3 selfVelocityBefore{};
    qvV3 otherVelocityBefore{};
    CCarStructure* context = nullptr;
    std::uint8_t faked = 0;
    std::uint8_t landing = 0;
    std::int32_t pointCount = 0;
    std::int32_t edgeCount = 0;
    std::int32_t accessoryItemCount = 0;
    std::int32_t surfaceCount = 0;
    float finalForceToIgnore = 0.0f;
    float generalCrushForceFactor = 0.0f;
    std::array<VehicleCollisionEdge, kVehicleCollisionMaxPoints> edges{};
    std::array<qvV3, kVehicleCollisionMaxPoints> patchPoints{};
    std::array<const void*, kVehicleCollisionMaxPoints> surfaceEntries{};
    std::array<void*, kVehicleCollisionMaxPoints> accessoryItems{};
};

// Fills the record from the report (see the .cpp): the patch, its plane and edges, the box, the other
// contact centre and the item and surface lists. The damage amount already in the record is multiplied by
// the single-point or the polygon magnitude factor; the attribution's fields are left alone. False, and
// nothing written, for a report without points (the caller drops it).
bool VehicleCollision_Build(VehicleCollisionRecord* record, CCarStructure* context,
                            const VehicleCollisionReport& report);
// A fresh record from the report: no zone, not faked, no vehicles, blame 1, damage amount = report force,
// attributed. False for a report without points.
bool VehicleCollision_Init(VehicleCollisionRecord* record, CCarStructure* context,
                           const VehicleCollisionReport& report);
// A copy of the record whose patch is a square of side 2 x Damage_FakedCollisionSize around its contact
// centre, across its report normal; marked faked. Damage requests that are no collisions use it.
void VehicleCollision_FakePatch(VehicleCollisionRecord* out, const VehicleCollisionRecord& record);
// 0 within a tenth of the radius of the contact, rising to 1 at the radius and beyond.
float VehicleCollision_Falloff(const VehicleCollisionRecord& record, float radius, const qvV3& point);
// The crush force, by the self vehicle's impact factor, reaches the whole-body or the splitting threshold.
bool VehicleCollision_IsBigImpact(const VehicleCollisionRecord& record);
void VehicleCollision_ClassifyZone(VehicleCollisionRecord* record);
void VehicleCollision_Copy(VehicleCollisionRecord* record, const VehicleCollisionRecord& source);
void VehicleCollision_ClearFlags(VehicleCollisionRecord* record);

// Who hit whom: false when the collision can do the vehicle no damage (the record is dropped). Fills the
// vehicles, the blame, the zone and the continuous-force and inherited bytes, and records the hit in the
// impact details of the vehicle and of a touched accessory.
bool VehicleCollision_Attribute(VehicleCollisionRecord* record, CCarStructure* context);
// Scales the damage amount by the vehicles' factors, the race's factors for who hit whom, landings, falls,
// accessory multipliers, the blame and continuous force. Only after VehicleCollision_Attribute said true.
void VehicleCollision_ScaleDamage(VehicleCollisionRecord* record);
