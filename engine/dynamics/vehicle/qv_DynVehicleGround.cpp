// The dynamics vehicle's ground pre-pass, suspension set-up and wheel accessors.
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicleState.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Tyre-lost offsets: a ray offset below this has no lost marker, one above has.
constexpr float kQvOffsetFound = 250.0f;
// The gap between the two limits is a dead band: an offset from 250 to 750 counts neither as found
// nor as lost, so qv_DynVehicle_SetTyreLost refuses to change it in either direction.
constexpr float kQvOffsetLost = 750.0f;
constexpr int kQvCollisionBox = 13;


bool QvFinite(float v) { return std::isfinite(v); }

// Names sort in byte order; a held contact without a name loses to any name, as does a name to an equal one.
bool QvNameWins(const char* offered, const char* held) {
    // Without both names there is nothing to compare, so the offered contact wins. The test also
    // keeps null out of strcmp.
    if (!offered || !held) return true;
    return std::strcmp(offered, held) <= 0;
}

// The cross product of two vectors in the ground plane: zero when they are parallel, which is how
// qv_DynVehicle_StaticLoads eliminates one of its two unknowns.
float QvCross2(float ax, float az, float bx, float bz) { return ax * bz - az * bx; }

// The root of the static-load quadratic: the first when positive, else the second; 0.5 when none.
float QvLoadRoot(float a, float b, float c) {
    float roots[2];
    if (qv_SolveQuadratic(roots, a, b, c) == 0) return 0.5f;
    return roots[0] > 0.0f ? roots[0] : roots[1];
}

// Turns a failed division (infinite or not a number) into an even split of 0.5 and a negative
// share into 0. Values above 1 pass unchanged; the callers normalise the resulting weights
// instead.
float QvClampFraction(float v) {
    if (!QvFinite(v)) return 0.5f;
    return v < 0.0f ? 0.0f : v;
}

// Shares the load between four wheels and the hitch by balancing moments about the centre of mass,
// with the hitch's weight fixed at 1. Wheels 0 and 2 each get e * f, wheels 1 and 3 each get e *
// (1 - f). With lx = -2, rx = 2, lz = rz = 1, hx = 0 and hz = -2, e is 2 and f is 0.5, so each
// wheel weighs 1, the sum is 5 and each wheel carries 0.2.
void QvStaticLoadsWithHitch(qvDynVehicle* v, const qvV3& centre) {
    qvV3 d[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) qv_V3_SubTo(&d[i], v->wheels[i].position, centre);
    const float hx = v->hitchPoint->x - centre.x, hz = v->hitchPoint->z - centre.z;
    const float lx = d[0].x + d[2].x, lz = d[0].z + d[2].z;  // left pair
    const float rx = d[1].x + d[3].x, rz = d[1].z + d[3].z;  // right pair
    const float dx = lx - rx, dz = lz - rz;
    // e f = -(e rx + hx) / dx into e (f dz + rz) + hz = 0, multiplied by dx: a linear equation in e.
    float e = QvClampFraction(QvLoadRoot(0.0f, rz * dx - rx * dz, hz * dx - hx * dz));
    // An e of 0 makes this division infinite or undefined; the clamp then yields 0.5, and the
    // weights are 0 whatever f is.
    float f = QvClampFraction(-(e * rx + hx) / (e * dx));
    float weight[kQvDynVehicleWheels] = {e * f, e * (1.0f - f), e * f, e * (1.0f - f)};
    float sum = 1.0f;  // the hitch's share
    for (float& w : weight) {
        // An f above 1 makes 1 - f negative. A wheel cannot pull on the ground, so its weight is
        // cut to 0 before the sum is taken.
        w = std::max(w, 0.0f);
        sum += w;
    }
    // The four fractions add up to less than 1, as the rest of the weight stays on the hitch.
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].staticFraction = weight[i] / sum;
}

const qvSubstanceSurface* QvSurfaceOf(const qvDynWheelContact& contact) {
    return contact.flags ? qv_SurfaceBumps_Get(contact.material) : qv_SurfaceBumps_Default();
}

// Treats the two wheels of an axle as one track: when just one of them reaches the ground, its
// contact is lent to the other and both get the mean length. Wheels 0 and 1 form the first axle, 2
// and 3 the second.
void QvSingleTrackShare(qvDynVehicle* v, const qvV3 mounts[kQvDynVehicleWheels], const qvV3& down) {
    for (int axle = 0; axle < 2; ++axle) {
        qvDynVehicleWheel* pair[2] = {&v->wheels[axle * 2], &v->wheels[axle * 2 + 1]};
        const bool down0 = pair[0]->length < pair[0]->top, down1 = pair[1]->length < pair[1]->top;
        // With both wheels down or both up there is nothing to lend, and the lengths stay apart.
        if (down0 == down1) continue;
        const int from = down0 ? 0 : 1, to = 1 - from;
        qvDynVehicleWheel& other = *pair[to];
        other.contact = pair[from]->contact;
        other.surface = pair[from]->surface;
        // The length from the contact plane at the other wheel's own mount point, along the ray.
        const qvV3& n = other.contact.normal;
        const float along = qv_V3_Dot(n, down);
        // Solves n . (mount + t * down) = planeDistance for t. A ray parallel to the plane never
        // meets it, so the wheel's own length then goes into the mean.
        if (along != 0.0f) other.length = (other.contact.planeDistance - qv_V3_Dot(n, mounts[axle * 2 + to])) / along;
        const float mean = (pair[0]->length + pair[1]->length) * 0.5f;
        pair[0]->length = pair[1]->length = mean;
    }
}

}  // namespace

void qv_DynVehicle_SetPostCastCallBack(qvIDynVehiclePostCastCallBack* callback) {
    // A null pointer switches the hook off, as both ground searches test the loaded pointer before
    // they call it.
    qv_Dynamics_VehicleState().postCast.store(callback, std::memory_order_relaxed);
}

// ---- The pre-pass ---------------------------------------------------------------------------------------

void qv_DynVehicle_MountPoints(const qvDynVehicle* v, qvV3 mounts[kQvDynVehicleWheels], qvV3* direction) {
    QV_ASSERT_MSG(v && direction, "qv_DynVehicle_MountPoints needs its dyn vehicle and direction");
    // The matrix holds the body's axes in rows 0 to 2 and its position in row 3. The mounts come
    // out in world space, and the ray direction is the body's own up axis reversed, so it tilts
    // with the car.
    const qvM34& m = v->body->worldMatrix;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) qv_V3_MulM34To(&mounts[i], v->wheels[i].position, m);
    *direction = {-m.m[1][0], -m.m[1][1], -m.m[1][2]};
}

// Keeps the nearest contact for one wheel, with best as the running distance between calls. The
// caller must clear the contact's flags and wheelsOnGround first, because a wheel is counted when
// its flags turn from zero to set.
bool qv_DynVehicle_OfferContact(qvDynVehicle* v, int wheel, float distance, const qvDynWheelContact& contact,
                                float* best) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_OfferContact needs its dyn vehicle");
    qvDynVehicleWheel& w = v->wheels[wheel];
    // Both tests are negated so that a distance that is not a number is refused. With top 0.5 and
    // rayOffset 0.1, a hit must be nearer than 0.4. A lost tyre's offset of over 750 turns the
    // limit negative for any ordinary top, so that wheel finds no ground.
    if (!(distance <= *best) || !(distance < w.top - w.rayOffset)) return false;
    // At equal distance, as on an edge shared by two faces, the higher priority wins and then the
    // name. This makes the choice between differently named owners independent of the order of the
    // faces.
    if (distance == *best && w.contact.flags) {
        if (contact.priority < w.contact.priority) return false;
        if (contact.priority == w.contact.priority && !QvNameWins(contact.name, w.contact.name)) return false;
    }
    if (!w.contact.flags) ++v->wheelsOnGround;
    w.contact = contact;
    *best = distance;
    return true;
}

// Copies what the later steps need out of the face, so they can work from the contact alone. The
// priority is not set here and keeps its default.
qvDynWheelContact qv_DynVehicle_ContactFromFace(const qvFace& face, const qvV3& point) {
    qvDynWheelContact contact;
    contact.flags = kQvWheelContactHit | (face.flags & kQvFaceConveyor ? kQvWheelContactMoving : 0);
    contact.object = face.owner;
    contact.name = face.owner ? face.owner->GetName() : nullptr;
    contact.point = point;
    contact.normal = face.normal;
    contact.material = static_cast<std::int32_t>(face.surface);
    contact.faceMaterial = face.material;
    contact.planeDistance = face.planeDistance;
    return contact;
}

void qv_Face_MultiRayTest(const qvFace& face, const qvV3& direction, qvFaceRayProbe* probes, int count) {
    for (int i = 0; i < count; ++i) {
        qvFaceRayProbe& probe = probes[i];
        // The limit goes in as the longest allowed distance and holds the hit distance afterwards.
        // A copy is used so that the probe's own length stays as given.
        float limit = probe.length;
        probe.hit = qv_Face_RayIntersect(probe.start, direction, face, &probe.point, &limit) != 0;
        if (!probe.hit) continue;
        probe.distance = limit;
        probe.contact = qv_DynVehicle_ContactFromFace(face, probe.point);
    }
}

// Finds the ground with one ray per wheel against the cached faces. The nearest contacts are
// chosen first, then the surface bumps and ray offsets are added, then the hook may change the
// result, and last the distances become the wheels' lengths.
void qv_DynVehicle_CastWheelRays(qvDynVehicle* v, const qvV3 origins[kQvDynVehicleWheels], const qvV3& direction,
                                 float distances[kQvDynVehicleWheels]) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_CastWheelRays needs its dyn vehicle");
    v->wheelsOnGround = 0;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        distances[i] = kQvWheelRayMiss;
        // Clearing the flags is enough to drop a contact. Its other fields keep old values, so
        // they mean something only while the flags are set.
        v->wheels[i].contact.flags = 0;
    }
    qvFaceList* faces = nullptr;
    if (v->lump) qv_Lump_GetCacheFaces(v->lump, &faces);
    const int count = faces ? faces->count : 0;
    for (int f = 0; f < count; ++f) {
        const qvFace* face = qv_FaceList_At(faces, f);
        if ((face->flags & kQvSkippedObject) && !(v->flags & kQvVehHitSkipped)) continue;
        qvFaceRayProbe probes[kQvDynVehicleWheels];
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            probes[i].start = origins[i];
            // The probe itself has no reach limit; qv_DynVehicle_OfferContact applies each wheel's
            // own.
            probes[i].length = kQvFloatMax;
        }
        qv_Face_MultiRayTest(*face, direction, probes, kQvDynVehicleWheels);
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            if (probes[i].hit) qv_DynVehicle_OfferContact(v, i, probes[i].distance, probes[i].contact, &distances[i]);
        }
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        // A wheel without a hit keeps the miss value exactly and also keeps its previous surface.
        if (distances[i] >= kQvWheelRayMiss) continue;
        w.surface = QvSurfaceOf(w.contact);
        // The bump height is added after the nearest face is chosen, so bumps do not decide which
        // face wins.
        distances[i] += qv_SurfaceBumps_Height(*w.surface, origins[i].x, origins[i].z);
        distances[i] += w.rayOffset;
    }
    // The pointer is loaded once, so the test and the call see the same hook even if another
    // thread replaces it in between.
    if (qvIDynVehiclePostCastCallBack* hook = qv_Dynamics_VehicleState().postCast.load(std::memory_order_relaxed)) {
        qvDynWheelContact contacts[kQvDynVehicleWheels];
        for (int i = 0; i < kQvDynVehicleWheels; ++i) contacts[i] = v->wheels[i].contact;
        hook->OnWheelsCast(v, kQvDynVehicleWheels, origins, direction, contacts, distances);
        for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].contact = contacts[i];
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].length = distances[i];
}

// Turns a scaled distance back into a length below the mount. The mount's height was divided by
// the radius but the faces' heights by twice the radius, so half the scaled mount height is taken
// off first. With radius 0.5, mount height 0.4 and ground at -0.1, the distance is 0.8 + 0.1 =
// 0.9, and (0.9 - 0.4) * 2 * 0.5 gives 0.5.
void qv_DynVehicle_TriangleLength(qvDynVehicle* v, int wheel, float distance, float centre_y) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_TriangleLength needs its dyn vehicle");
    qvDynVehicleWheel& w = v->wheels[wheel];
    const float ry = v->radii.y;
    w.length = (distance - 0.5f * (centre_y / ry)) * 2.0f * ry;
    // Ground beyond the wheel's full travel is no contact. The length 2.0 then stands for no
    // ground, as it does for zero radii.
    if (w.length > w.top) {
        w.contact.flags = 0;
        w.length = 2.0f;
    }
}

// Finds the ground as the nearest point of each cached triangle to each wheel, in body space
// scaled by the wheel radii. The distances stay in these scaled units until
// qv_DynVehicle_TriangleLength converts them at the end.
void qv_DynVehicle_TriangleContacts(qvDynVehicle* v, const qvV3 mounts[kQvDynVehicleWheels]) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_TriangleContacts needs its dyn vehicle");
    const qvV3 r = v->radii;
    v->wheelsOnGround = 0;
    float best[kQvDynVehicleWheels];
    qvV3 centres[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        best[i] = kQvWheelRayMiss;
        v->wheels[i].contact.flags = 0;
        centres[i] = v->wheels[i].position;  // the mount points in body space
    }
    // Zero radii leave nothing to scale by: no wheel can touch.
    if (r.x == 0.0f || r.y == 0.0f || r.z == 0.0f) {
        for (qvDynVehicleWheel& w : v->wheels) w.length = 2.0f;
        return;
    }
    // Points at or above the first wheel's mount height are ignored for all four wheels, so walls
    // and ceilings beside or over the mounts do not count as ground.
    const float wheel0_height = centres[0].y / (2.0f * r.y);
    qvFaceList* faces = nullptr;
    if (v->lump) qv_Lump_GetCacheFaces(v->lump, &faces);
    const int count = faces ? faces->count : 0;
    const qvM34& m = v->body->worldMatrix;
    for (int f = 0; f < count; ++f) {
        const qvFace* face = qv_FaceList_At(faces, f);
        if ((face->flags & kQvSkippedObject) && !(v->flags & kQvVehHitSkipped)) continue;
        qvV3 corners[3];
        for (int c = 0; c < 3; ++c) {
            qvV3 offset;
            qv_V3_SubTo(&offset, face->vertices[c], {m.m[3][0], m.m[3][1], m.m[3][2]});
            qvV3 local;
            // The transposed rotation is the inverse one, provided the body's matrix carries no
            // scale.
            qv_V3_MulM34RotationTransposedTo(&local, offset, m);
            corners[c] = {local.x / r.x, local.y / (2.0f * r.y), local.z / r.z};
        }
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            const qvV3 c{centres[i].x / r.x, centres[i].y / r.y, centres[i].z / r.z};
            qvV3 p;
            const float d = qv_Triangle_PointDistance(corners[0], corners[1], corners[2], c, &p);
            // The strict comparison keeps the earlier face at equal distance; priority and name
            // play no part here, unlike in the ray search.
            if (!(d < best[i]) || !(p.y < wheel0_height)) continue;
            qvDynVehicleWheel& w = v->wheels[i];
            if (!w.contact.flags) ++v->wheelsOnGround;
            best[i] = d;
            w.contact.flags = kQvWheelContactHit;
            w.contact.object = face->owner;
            w.contact.name = face->owner ? face->owner->GetName() : nullptr;
            w.contact.material = static_cast<std::int32_t>(face->surface);
            w.contact.faceMaterial = face->material;
            w.contact.planeDistance = face->planeDistance;
            w.contact.point = p;
            qvV3 n{(c.x - p.x) * r.x, (c.y - p.y) * 2.0f * r.y, (c.z - p.z) * r.z};
            w.contact.normal = n.Normalise();
        }
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        if (best[i] < 2.0f) {
            w.surface = QvSurfaceOf(w.contact);
            best[i] -= qv_SurfaceBumps_Height(*w.surface, mounts[i].x, mounts[i].z);
            best[i] += w.rayOffset;
        }
    }
    if (qvIDynVehiclePostCastCallBack* hook = qv_Dynamics_VehicleState().postCast.load(std::memory_order_relaxed)) {
        // The search itself needs no ray direction, but the hook expects one, so it is worked out
        // here and the second set of mounts is thrown away.
        qvV3 down;
        qvV3 unused[kQvDynVehicleWheels];
        qv_DynVehicle_MountPoints(v, unused, &down);
        qvDynWheelContact contacts[kQvDynVehicleWheels];
        for (int i = 0; i < kQvDynVehicleWheels; ++i) contacts[i] = v->wheels[i].contact;
        // In this mode the hook receives scaled distances, not lengths along the ray; the
        // conversion follows after it returns.
        hook->OnWheelsCast(v, kQvDynVehicleWheels, mounts, down, contacts, best);
        for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].contact = contacts[i];
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) qv_DynVehicle_TriangleLength(v, i, best[i], centres[i].y);
}

namespace {

// Jointed bodies deeper than this are not searched (a joint loop would never end).
constexpr int kQvChildDepth = 16;

// Walks the bodies jointed to the vehicle, depth first, and lets a drivable one replace a wheel's
// ground where its shape is nearer. It compares with the lengths already found, so it must run
// after the face search.
bool QvChildContacts(qvDynVehicle* v, QV::Lump* parent, const qvV3* origins, const qvV3& direction, int depth) {
    bool found = false;
    if (depth > kQvChildDepth) return false;
    for (QV::Lump* child = parent->physicsObject ? parent->physicsObject->firstChildLump : nullptr; child;
         child = child->physicsObject ? child->physicsObject->nextLump : nullptr) {
        qvPhysicsObject* body = child->physicsObject;
        // The link to the next sibling is held by the physics object, so the walk cannot go on
        // past a child without one.
        if (!body) break;
        if ((body->stateFlags2 & kQvState2Drivable) && body->shape) {
            const qvM34& m = body->worldMatrix;
            const qvV3 origin{m.m[3][0], m.m[3][1], m.m[3][2]};
            for (int i = 0; i < kQvDynVehicleWheels; ++i) {
                qvDynVehicleWheel& w = v->wheels[i];
                // A ray is top long, so a wheel without travel would give a ray of no length.
                if (!(w.top > 0.0f)) continue;
                qvV3 offset, start, along;
                qv_V3_SubTo(&offset, origins[i], origin);
                qv_V3_MulM34RotationTransposedTo(&start, offset, m);
                qv_V3_MulM34RotationTransposedTo(&along, direction, m);
                // The ray is moved into the child's space and spans exactly top, so t is a
                // fraction of it: t = 0.5 with top 0.8 is a distance of 0.4 before the offset.
                qvRay ray{start, {along.x * w.top, along.y * w.top, along.z * w.top}, false};
                float t = 0.0f;
                qvV3 point, normal;
                if (!qv_Shape_RayIntersect(*body->shape, ray, &t, &point, &normal)) continue;
                const float d = t * w.top + w.rayOffset;
                // A hit at the ray's very start does not count, and the child must be nearer than
                // the ground found so far, whether a face or another child.
                if (!(t > 0.0f) || !(d < w.length) || !(d < w.top)) continue;
                if (!w.contact.flags) ++v->wheelsOnGround;
                w.length = d;
                // Starting from an empty contact keeps the replaced face's material, plane and
                // priority from lingering in the child's contact.
                w.contact = qvDynWheelContact{};
                w.contact.flags = ~0u;
                w.contact.object = child;
                w.contact.name = child->GetName();
                qv_V3_MulM34To(&w.contact.point, point, m);
                qv_V3_MulM34RotationTo(&w.contact.normal, normal, m);
                w.surface = qv_SurfaceBumps_Default();
                // The ground moves with the child: its velocity at the hit.
                qvV3 centre, omega, lever;
                // The velocity at the hit is that of the centre of mass plus omega x lever. Omega
                // is kept in body space, so it is rotated to world space before the product.
                qv_V3_MulM34To(&centre, body->centreOfMass, m);
                qv_V3_MulM34RotationTo(&omega, body->omega, m);
                qv_V3_SubTo(&lever, w.contact.point, centre);
                w.groundVelocity = qv_V3_CrossOf(omega, lever);
                qv_V3_Add(&w.groundVelocity, body->velocity);
                w.hasGroundVelocity = true;
                found = true;
            }
        }
        // The recursive call stands before the || so that it runs even when a contact was already
        // found; the other way round, deeper bodies would be skipped.
        found = QvChildContacts(v, child, origins, direction, depth + 1) || found;
    }
    return found;
}

}  // namespace

bool qv_DynVehicle_ChildContacts(qvDynVehicle* v, const qvV3 origins[kQvDynVehicleWheels], const qvV3& direction) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ChildContacts needs its dyn vehicle");
    return v->lump ? QvChildContacts(v, v->lump, origins, direction, 0) : false;
}

// Refreshes just the triangle contacts and lengths. Previous lengths, ground velocities and
// jointed bodies are left to qv_DynVehicle_ProbeGround.
void qv_DynVehicle_ProbeGroundTriangles(qvDynVehicle* v) {
    if (!v->body) return;
    qvV3 mounts[kQvDynVehicleWheels];
    qvV3 direction;
    qv_DynVehicle_MountPoints(v, mounts, &direction);
    qv_DynVehicle_TriangleContacts(v, mounts);
}

// The full ground probe: it saves the old lengths, finds the faces, asks for conveyor velocities,
// lets jointed bodies take over, then averages the ground's motion. Each stage uses the contacts
// the one before it left.
void qv_DynVehicle_ProbeGround(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ProbeGround needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    if (!body) return;
    qvV3 mounts[kQvDynVehicleWheels];
    qvV3 direction;
    qv_DynVehicle_MountPoints(v, mounts, &direction);
    // Taken before the search overwrites the lengths. The cap makes a wheel that was off the
    // ground count as fully extended: length 2.0 with top 0.5 is saved as 0.5.
    for (qvDynVehicleWheel& w : v->wheels) w.previousLength = std::min(w.length, w.top);
    if (!body->world) {
        for (qvDynVehicleWheel& w : v->wheels) w.length = kQvWheelNoGround;
        return;
    }
    for (qvDynVehicleWheel& w : v->wheels) {
        // Just conveyors and jointed bodies set these, so without the reset a wheel that left one
        // would keep its old ground speed.
        w.groundVelocity = {};
        w.hasGroundVelocity = false;
    }
    if (v->flags & kQvVehTriangleContacts) {
        qv_DynVehicle_TriangleContacts(v, mounts);
    } else {
        float distances[kQvDynVehicleWheels];
        qv_DynVehicle_CastWheelRays(v, mounts, direction, distances);
    }
    // Moving surfaces: the conveyor's velocity at the contact, without its part along the normal.
    bool any = false;
    if (qvIConveyorCallBack* conveyor = qv_PhysForce_GetConveyorCallBack()) {
        for (qvDynVehicleWheel& w : v->wheels) {
            // Contacts on jointed bodies have all flag bits set, the moving one included. They are
            // made after this loop, so the conveyor hook is not asked about them.
            if (!(w.contact.flags & kQvWheelContactMoving)) continue;
            const qvConveyorFace face{w.contact.object, -1, {w.contact.point, w.contact.point, w.contact.point}};
            qvV3 velocity{};
            conveyor->GetSurfaceVelocity(&face, &velocity);
            // Leaves the sliding part alone, given a unit normal: velocity (3, 1, 0) on a normal
            // of (0, 1, 0) becomes (3, 0, 0).
            qv_V3_SubScaled(&velocity, w.contact.normal, qv_V3_Dot(velocity, w.contact.normal));
            w.groundVelocity = velocity;
            w.hasGroundVelocity = any = true;
        }
    }
    // left out(game/vehicles): telling the owner of a jointed body that a wheel stands on it; no text says
    // how the owner is told or what it does, so the owner is not told.
    if (qv_DynVehicle_ChildContacts(v, mounts, direction)) any = true;
    v->hasGroundReference = any;
    v->groundReference = {};
    if (any) {
        for (qvDynVehicleWheel& w : v->wheels) {
            if (!w.hasGroundVelocity) continue;
            qv_DynVehicle_ToBody(v, &w.groundVelocity, w.groundVelocity);
            // A mean over four wheels in which still ground counts as zero: two wheels on a belt
            // moving at 4 give a reference of 2.
            qv_V3_AddScaled(&v->groundReference, w.groundVelocity, 0.25f);
        }
    }
    // Runs last, so the contact lent across an axle may also be one from a jointed body.
    if (v->setup->Get(kQvVpStabilityFactorX) == 0.0f) QvSingleTrackShare(v, mounts, direction);
}

// ---- Suspension set-up ----------------------------------------------------------------------------------

void qv_DynVehicle_StaticLoads(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_StaticLoads needs its dyn vehicle");
    const qvV3 centre = v->body ? v->body->centreOfMass : qvV3{};
    if (v->hitchPoint && v->setup->directCentreOfMass) {
        QvStaticLoadsWithHitch(v, centre);
        return;
    }
    // C = e (f P0 + (1 - f) P1) + (1 - e) (f P2 + (1 - f) P3) over (x, z), solved for e and f.
    const qvV3* p[kQvDynVehicleWheels] = {&v->wheels[0].position, &v->wheels[1].position, &v->wheels[2].position,
                                          &v->wheels[3].position};
    // With q, a, b and c measured from wheel 3, the equation reads q = e a + f b + e f c. Crossing
    // q - e a with b + e c removes f and leaves a quadratic in e.
    const float qx = centre.x - p[3]->x, qz = centre.z - p[3]->z;
    const float ax = p[1]->x - p[3]->x, az = p[1]->z - p[3]->z;
    const float bx = p[2]->x - p[3]->x, bz = p[2]->z - p[3]->z;
    const float cx = p[0]->x - p[1]->x - p[2]->x + p[3]->x, cz = p[0]->z - p[1]->z - p[2]->z + p[3]->z;
    // For wheels at x = -1 and 1, z = 1.5 and -1.5, and a centre at z = 0.3, c is zero and -6e +
    // 3.6 = 0 remains. So e is 0.6 and f is 0.5, which puts 0.3 on each wheel of the first axle
    // and 0.2 on each of the second.
    const float e = QvClampFraction(
        QvLoadRoot(-QvCross2(ax, az, cx, cz), QvCross2(qx, qz, cx, cz) - QvCross2(ax, az, bx, bz), QvCross2(qx, qz, bx, bz)));
    const float dx = bx + e * cx, dz = bz + e * cz;
    // Both axes give the same f, so the one with the larger divisor is used; the other may be
    // zero, as dz is for a rectangular wheel layout.
    const float f = QvClampFraction(std::fabs(dx) >= std::fabs(dz) ? (qx - e * ax) / dx : (qz - e * az) / dz);
    float fraction[kQvDynVehicleWheels] = {f * e, (1.0f - f) * e, f * (1.0f - e), (1.0f - f) * (1.0f - e)};
    float sum = 0.0f;
    for (float& x : fraction) {
        // A centre of mass outside the wheels' area gives negative shares. They are cut to 0 and
        // the rest scaled back to a sum of 1.
        x = std::max(x, 0.0f);
        sum += x;
    }
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].staticFraction = sum > 0.0f ? fraction[i] / sum : 0.25f;
}

// Derives the springs, dampers, turning centre and forward sign from the wheels' placing and the
// mass. The static loads come first, as the springs and the turning centre are built on them.
void qv_DynVehicle_SetUpSuspension(qvDynVehicle* v, float gravity) {
    qv_DynVehicle_StaticLoads(v);
    const float mass = qv_DynVehicle_Mass(v);
    const float root_g = std::sqrt(std::max(gravity, 0.0f));
    for (qvDynVehicleWheel& w : v->wheels) {
        // A give is never below 0.04 once applied; a hand-set 0 still must not divide.
        const float give = w.give > 0.0f ? w.give : 0.04f;
        // The spring balances the wheel's share of the weight when compressed by give: mass 1200,
        // share 0.25, gravity 10 and give 0.1 make 30000. The damping for the same numbers is 300
        // * sqrt(10 / 0.1) = 3000, the square root of the spring times the carried mass.
        w.spring = mass * w.staticFraction * gravity / give;
        w.damping = mass * w.staticFraction * root_g / std::sqrt(give);
    }
    float sum = 0.0f;
    qvV3 centre{};
    for (const qvDynVehicleWheel& w : v->wheels) {
        // The turning centre is the load-weighted mean of the unsteered wheels. If there are none,
        // or they carry nothing, the centre of mass takes its place.
        if (w.steered) continue;
        qv_V3_AddScaled(&centre, w.position, w.staticFraction);
        sum += w.staticFraction;
    }
    if (sum > 0.0f) qv_V3_Scale(&centre, 1.0f / sum);
    else centre = v->body ? v->body->centreOfMass : qvV3{};
    v->turningCentre = centre;
    qv_DynVehicle_UpdateWheelBounds(v);
    // Chosen once, while still zero, and kept through later set-ups. A steered wheel at z = 1.4
    // with the centre at -1.2 gives 1; without steered wheels the result is also 1.
    if (v->forwardSign == 0.0f) {
        float last_steered_z = centre.z;
        for (const qvDynVehicleWheel& w : v->wheels) {
            if (w.steered) last_steered_z = w.position.z;
        }
        v->forwardSign = last_steered_z < centre.z ? -1.0f : 1.0f;
    }
    if (qvPhysicsObject* body = v->body) {
        const qvV3& i = body->inertia;
        // An axis with no inertia gets an inverse of 0 rather than a division by zero.
        body->inverseInertia = {i.x != 0.0f ? 1.0f / i.x : 0.0f, i.y != 0.0f ? 1.0f / i.y : 0.0f,
                                i.z != 0.0f ? 1.0f / i.z : 0.0f};
    }
}

// Stretches the collision box of the wheels' lump down to the wheels at full travel, so that the
// face cache covers the ground they can reach.
void qv_DynVehicle_UpdateWheelBounds(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_UpdateWheelBounds needs its dyn vehicle");
    QV::Lump* lump = v->wheelCollisionLump;
    if (!lump || !lump->physicsObject || !lump->physicsObject->shape) return;
    qvBox box = lump->physicsObject->shape->bounds;
    float lowest = std::min(v->lowestPoint, box.min.y);
    for (const qvDynVehicleWheel& w : v->wheels) lowest = std::min(lowest, w.position.y - w.top);
    box.min.y = lowest;
    // Rounds outwards to tenths, so the box never shrinks below the true one and small changes
    // often leave it equal: a minimum of -0.43 becomes -0.5, a maximum of 0.81 becomes 0.9.
    qvBox rounded{{std::floor(10.0f * box.min.x) / 10.0f, std::floor(10.0f * box.min.y) / 10.0f,
                   std::floor(10.0f * box.min.z) / 10.0f},
                  {std::ceil(10.0f * box.max.x) / 10.0f, std::ceil(10.0f * box.max.y) / 10.0f,
                   std::ceil(10.0f * box.max.z) / 10.0f}};
    if (std::memcmp(&rounded, &v->wheelBox, sizeof(qvBox)) == 0) return;
    const qvBox& old = v->wheelBox;
    // Must be worked out before wheelBox is assigned, because old is a reference to it.
    const bool grew = rounded.min.x < old.min.x || rounded.min.y < old.min.y || rounded.min.z < old.min.z ||
                      rounded.max.x > old.max.x || rounded.max.y > old.max.y || rounded.max.z > old.max.z;
    v->wheelBox = rounded;
    // The parameter is the address of the vehicle's own wheelBox, not of the local box, which ends
    // with this call.
    qv_Lump_OverrideCollisionParameter(lump, kQvCollisionBox, reinterpret_cast<qvCollisionValue>(&v->wheelBox));
    // A larger box may reach faces the cache never gathered: gather again.
    if (grew) qv_Lump_InvalidateCache(lump);
}

// ---- Accessors ------------------------------------------------------------------------------------------

bool qv_DynVehicle_SetTyreLost(qvDynVehicle* v, int wheel, bool lost) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetTyreLost needs its dyn vehicle");
    QV_ASSERT(wheel >= 0 && wheel < kQvDynVehicleWheels);
    float& offset = v->wheels[wheel].rayOffset;
    if (lost) {
        // An already lost tyre returns false, so the offset is not added twice; the other branch
        // guards the subtraction in the same way.
        if (!(offset < kQvOffsetFound)) return false;
        offset += kQvTyreLostOffset;
    } else {
        if (!(offset > kQvOffsetLost)) return false;
        offset -= kQvTyreLostOffset;
    }
    // The flag is raised after a real change; the refused cases have returned before it.
    v->setup->MarkChanged();
    return true;
}

bool qv_DynVehicle_IsTyreLost(const qvDynVehicle* v, int wheel) { return v->wheels[wheel].rayOffset > kQvOffsetLost; }

void qv_DynVehicle_SetWheelPosition(qvDynVehicle* v, int wheel, const qvV3& position) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetWheelPosition needs its dyn vehicle");
    QV_ASSERT(wheel >= 0 && wheel < kQvDynVehicleWheels);
    v->wheels[wheel].position = position;
    // The static loads, springs and turning centre all depend on the wheel positions, so the
    // set-up has to be applied again.
    v->setup->MarkChanged();
}

qvV3 qv_DynVehicle_GetWheelPosition(const qvDynVehicle* v, int wheel) { return v->wheels[wheel].position; }

// The wheel's length and the count of wheels on the ground stay as the last probe left them.
void qv_DynVehicle_ClearContact(qvDynVehicle* v, int wheel) { v->wheels[wheel].contact.flags = 0; }

bool qv_DynVehicle_HasContact(const qvDynVehicle* v, int wheel) { return v->wheels[wheel].contact.flags != 0; }
