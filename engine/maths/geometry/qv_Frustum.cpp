// The view frustum: builders, corners, bounds and the sphere and box tests.
#include "engine/maths/geometry/qv_Frustum.h"

#include <cmath>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

void qv_Frustum_SetNormalised(qvPlane* plane, float nx, float ny, float nz, float d) {
    const float inv = 1.0f / std::sqrt(nx * nx + ny * ny + nz * nz);
    *plane = {{nx * inv, ny * inv, nz * inv}, d * inv};
}

// A box as its centre and half extents.
struct qvFrustumBox {
    qvV3 centre, half;
};

qvFrustumBox qv_Frustum_CentreAndHalf(const qvBox& box) {
    return {{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f},
            {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f}};
}

// Signed distance of the box centre and the box's projected radius on the plane.
void qv_Frustum_BoxExtent(const qvPlane& plane, const qvFrustumBox& box, float* s, float* r) {
    const qvV3& half = box.half;
    *r = half.x * std::fabs(plane.n.x) + half.y * std::fabs(plane.n.y) + half.z * std::fabs(plane.n.z);
    *s = qv_Plane_SignedDistance(plane, box.centre);
}

// The planes meeting at each corner: (near or far, left or right, top or bottom).
constexpr int kQvFrustumCornerPlanes[8][3] = {{0, 2, 5}, {0, 2, 4}, {0, 3, 4}, {0, 3, 5},
                                              {1, 2, 5}, {1, 2, 4}, {1, 3, 4}, {1, 3, 5}};

}  // namespace

void qv_Frustum_FromMatrix(qvFrustum* frustum, const qvM44& matrix) {
    QV_ASSERT_MSG(frustum, "qv_Frustum_FromMatrix needs its frustum");
    const float (*m)[4] = matrix.m;
    qvPlane* p = frustum->planes;
    qv_Frustum_SetNormalised(&p[0], m[0][2], m[1][2], m[2][2], -m[3][2]);
    qv_Frustum_SetNormalised(&p[1], m[0][3] - m[0][2], m[1][3] - m[1][2], m[2][3] - m[2][2], m[3][2] - m[3][3]);
    qv_Frustum_SetNormalised(&p[2], m[0][0] + m[0][3], m[1][0] + m[1][3], m[2][0] + m[2][3], -(m[3][0] + m[3][3]));
    qv_Frustum_SetNormalised(&p[3], m[0][3] - m[0][0], m[1][3] - m[1][0], m[2][3] - m[2][0], m[3][0] - m[3][3]);
    qv_Frustum_SetNormalised(&p[4], m[0][3] - m[0][1], m[1][3] - m[1][1], m[2][3] - m[2][1], m[3][1] - m[3][3]);
    qv_Frustum_SetNormalised(&p[5], m[0][1] + m[0][3], m[1][1] + m[1][3], m[2][1] + m[2][3], -(m[3][1] + m[3][3]));
    frustum->flags |= kQvFrustumPlanesBuilt;
}

void qv_Frustum_FromCorners(qvFrustum* frustum, const qvV3* c) {
    QV_ASSERT_MSG(frustum, "qv_Frustum_FromCorners needs its frustum");
    static const int kCornersOfPlane[6][3] = {{0, 1, 2}, {4, 5, 6}, {0, 1, 4}, {2, 3, 6}, {1, 2, 5}, {0, 3, 4}};
    // The winding of three corners depends on the handedness the corners were made with, so each plane
    // is turned to face the centre of the eight corners, which lies inside any proper frustum.
    qvV3 centre = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        qv_V3_Add(&centre, c[i]);
    }
    qv_V3_Scale(&centre, 0.125f);
    for (int i = 0; i < 6; ++i) {
        const int* k = kCornersOfPlane[i];
        qvPlane& plane = frustum->planes[i];
        qv_Plane_FromPointsExact(&plane, c[k[0]], c[k[1]], c[k[2]]);
        if (qv_Plane_SignedDistance(plane, centre) < 0.0f) {
            qv_V3_Negate(&plane.n);
            plane.d = -plane.d;
        }
    }
    frustum->flags |= kQvFrustumPlanesBuilt;
}

void qv_Frustum_GetCorners(const qvFrustum& frustum, qvV3* corners) {
    for (int i = 0; i < 8; ++i) {
        const int* k = kQvFrustumCornerPlanes[i];
        corners[i] = kQvV3Zero;
        qv_Plane_IntersectThreePlanes(frustum.planes[k[0]], frustum.planes[k[1]], frustum.planes[k[2]], &corners[i]);
    }
}

void qv_Frustum_GetBounds(const qvFrustum& frustum, qvBox* box) {
    qvV3 corners[8];
    qv_Frustum_GetCorners(frustum, corners);
    qv_Box_FromPoints(box, corners, 8);
}

bool qv_Frustum_PlaneTestSphere(const qvFrustum& frustum, int plane, const qvV3& centre, float radius) {
    return qv_Plane_SignedDistance(frustum.planes[plane], centre) + radius >= 0.0f;
}

bool qv_Frustum_PlaneTestBox(const qvFrustum& frustum, int plane, const qvBox& box) {
    float s, r;
    qv_Frustum_BoxExtent(frustum.planes[plane], qv_Frustum_CentreAndHalf(box), &s, &r);
    return !(s + r < 0.0f);
}

int qv_Frustum_TestSphere(const qvFrustum& frustum, const qvV3& centre, float radius, int* plane) {
    for (int i = 0; i < 6; ++i) {
        if (qv_Plane_SignedDistance(frustum.planes[i], centre) < -radius) {
            if (plane != nullptr) *plane = i;
            return 0;
        }
    }
    if (plane != nullptr) *plane = 6;
    return 2;
}

int qv_Frustum_TestBox(const qvFrustum& frustum, float margin, const qvBox& box) {
    const qvFrustumBox b = qv_Frustum_CentreAndHalf(box);
    if (margin != 0.0f) {
        const float reach = qv_V3_Distance(box.max, box.min) * 0.5f + margin;
        if (qv_Plane_SignedDistance(frustum.planes[0], b.centre) > reach * reach) {
            return 0;
        }
    }
    // The box's centre and half extents are worked out once, not once per plane.
    int result = 2;
    for (int i = 0; i < 6; ++i) {
        float s, r;
        qv_Frustum_BoxExtent(frustum.planes[i], b, &s, &r);
        if (s + r < 0.0f) {
            return 0;
        }
        result = s - r < 0.0f ? 1 : result;
    }
    return result;
}
