// qv_Frustum: the six-plane view volume that rendering, shadows, visibility capture and effects use to
// decide whether an object can be seen.
//
// Planes, in order: 0 near, 1 far, 2 left, 3 right, 4 top, 5 bottom. A point is inside when all six
// signed distances n·p − d are 0 or more; the matrix builder makes every normal point into the volume.
// Corners, in order: 0 near-left-bottom, 1 near-left-top, 2 near-right-top, 3 near-right-bottom,
// 4 far-left-bottom, 5 far-left-top, 6 far-right-top, 7 far-right-bottom.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

enum : std::uint32_t {
    kQvFrustumPlanesBuilt = 2,  // set by both builders
};

struct qvFrustum {
    qvPlane planes[6];
    std::uint32_t flags;
};

// From a view-projection matrix (clip = p·m, depth range 0 to w); each plane normalised.
void qv_Frustum_FromMatrix(qvFrustum* frustum, const qvM44& m);
// Each plane the exact plane through three of the corners, its normal turned to face the centre of all
// eight, so that the planes face into the volume whichever handedness the corners were made with.
void qv_Frustum_FromCorners(qvFrustum* frustum, const qvV3* corners);
// The eight corners, each where three planes meet.
void qv_Frustum_GetCorners(const qvFrustum& frustum, qvV3* corners);
// The box of the eight corners.
void qv_Frustum_GetBounds(const qvFrustum& frustum, qvBox* box);
// True unless the sphere lies wholly behind the given plane.
bool qv_Frustum_PlaneTestSphere(const qvFrustum& frustum, int plane, const qvV3& centre, float radius);
// True unless the box lies wholly behind the given plane. The box tests compare the box's own extent
// with each plane: adding the plane normal's z to every distance (as though the box sat one unit
// further along z) would keep boxes just outside and cull boxes just inside.
bool qv_Frustum_PlaneTestBox(const qvFrustum& frustum, int plane, const qvBox& box);
// 0 (outside) as soon as a plane has the sphere wholly behind it, that plane's index going to plane
// (may be null); otherwise 2 (inside) with the index 6.
int qv_Frustum_TestSphere(const qvFrustum& frustum, const qvV3& centre, float radius, int* plane);
// 0 outside, 1 crossing, 2 inside. A non-zero margin first rejects a box whose centre lies beyond the
// near plane by more than the square of (half its diagonal + margin): a cheap distance cull.
int qv_Frustum_TestBox(const qvFrustum& frustum, float margin, const qvBox& box);
