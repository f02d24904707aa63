// The dynamics vehicle's ground: the pre-pass that finds each wheel's contact (a ray down the chassis'
// vertical axis from the wheel's attach point against the faces gathered around the body, or an
// ellipsoid search against them), the surface under each wheel, the suspension set-up from the static
// load each wheel carries, the wheel-collision box, and the small per-wheel accessors.
//
// The pre-pass runs under the vehicles lock (qv_DynVehicle_LockVehicles): the game's post-cast hook and
// the conveyor call-back are called under it.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

// The game vehicle's adjustment of the wheel contacts after the casts.
class qvIDynVehiclePostCastCallBack {
public:
    virtual ~qvIDynVehiclePostCastCallBack() = default;
    virtual void OnWheelsCast(qvDynVehicle* vehicle, int count, const qvV3* origins, const qvV3& direction,
                              qvDynWheelContact* contacts, float* distances) = 0;
};
void qv_DynVehicle_SetPostCastCallBack(qvIDynVehiclePostCastCallBack* callback);

// ---- The ground pre-pass ----------------------------------------------------------------------------------

// A wheel contact made from a face or a triangle (any non-zero flags word counts as a contact).
inline constexpr std::uint32_t kQvWheelContactHit = 0x1;
// Faces of collision objects with this option bit are met only by vehicles with kQvVehHitSkipped.
inline constexpr std::uint32_t kQvSkippedObject = 0x1000;

// One ray of a multi-ray face test: where it starts and how far it may go along the direction; what it met.
struct qvFaceRayProbe {
    qvV3 start{};
    float length = 0.0f;
    bool hit = false;
    float distance = 0.0f;  // along the direction (in its lengths)
    qvV3 point{};
    qvDynWheelContact contact;
};
struct qvFace;
// The wheel contact a face gives at a point of it.
qvDynWheelContact qv_DynVehicle_ContactFromFace(const qvFace& face, const qvV3& point);
// Casts every probe along the direction against one contact face: a probe hits when the face lies within
// its length; its distance, hit point and the face's contact record are filled then.
void qv_Face_MultiRayTest(const qvFace& face, const qvV3& direction, qvFaceRayProbe* probes, int count);

void qv_DynVehicle_ProbeGround(qvDynVehicle* vehicle);
// The second entry: the mount points refreshed and the triangle contact search alone (no rays, no moving
// surfaces, no jointed bodies).
void qv_DynVehicle_ProbeGroundTriangles(qvDynVehicle* vehicle);
// The mount points (attach points in world space) and the ray direction (minus the body's Y axis).
void qv_DynVehicle_MountPoints(const qvDynVehicle* vehicle, qvV3 mounts[kQvDynVehicleWheels], qvV3* direction);
// Ray contacts against the faces gathered around the vehicle's body; distances start at 1000.
void qv_DynVehicle_CastWheelRays(qvDynVehicle* vehicle, const qvV3 origins[kQvDynVehicleWheels], const qvV3& direction,
                                 float distances[kQvDynVehicleWheels]);
// Offers one hit to a wheel: it becomes the contact when nearer than the held one and within the
// suspension; an exact tie goes to the higher priority, then to the name that sorts first or equal.
// True when taken.
bool qv_DynVehicle_OfferContact(qvDynVehicle* vehicle, int wheel, float distance, const qvDynWheelContact& contact,
                                float* best);
// Contacts with the bodies jointed below the vehicle (recursively) whose collision flag 0x400 is set:
// each wheel's ray against the body's shape; a nearer hit within the suspension becomes the contact, with
// the body's velocity at the hit as the wheel's ground velocity. True when one did.
bool qv_DynVehicle_ChildContacts(qvDynVehicle* vehicle, const qvV3 origins[kQvDynVehicleWheels], const qvV3& direction);
// The ellipsoid search (flag 0x400): contact normals in body space.
void qv_DynVehicle_TriangleContacts(qvDynVehicle* vehicle, const qvV3 mounts[kQvDynVehicleWheels]);
// The scaled-distance to suspension-length rule of the ellipsoid search (length = 2 ry d - centre y); a
// length past the suspension top loses the contact and reads 2.
void qv_DynVehicle_TriangleLength(qvDynVehicle* vehicle, int wheel, float distance, float centre_y);

// ---- Suspension set-up ----------------------------------------------------------------------------------

// Static loads, springs and dampers for gravity g (a magnitude), the turning centre, the wheel-collision
// box, the forward sign and the body's inverse moments of inertia.
void qv_DynVehicle_SetUpSuspension(qvDynVehicle* vehicle, float gravity);
// Each wheel's share of the car's weight (they sum to 1, or to less with a hitch point).
void qv_DynVehicle_StaticLoads(qvDynVehicle* vehicle);
// The wheel-collision box rounded out to 0.1 and set on the lump as collision parameter 13 when it changed.
void qv_DynVehicle_UpdateWheelBounds(qvDynVehicle* vehicle);

// ---- Per-wheel accessors ----------------------------------------------------------------------------------

// Marks a lost tyre (adds 1000 to the ray offset) or finds it again; false when already so.
bool qv_DynVehicle_SetTyreLost(qvDynVehicle* vehicle, int wheel, bool lost);
bool qv_DynVehicle_IsTyreLost(const qvDynVehicle* vehicle, int wheel);
void qv_DynVehicle_SetWheelPosition(qvDynVehicle* vehicle, int wheel, const qvV3& position);
qvV3 qv_DynVehicle_GetWheelPosition(const qvDynVehicle* vehicle, int wheel);
void qv_DynVehicle_ClearContact(qvDynVehicle* vehicle, int wheel);
bool qv_DynVehicle_HasContact(const qvDynVehicle* vehicle, int wheel);
