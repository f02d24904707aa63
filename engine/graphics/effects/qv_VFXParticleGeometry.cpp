/*
 * Turns one particle's state into six packed vertices and supplies the vector maths around that
 * step. A basis, normal and size, from qv_VFX_OrientToCamera or from the caller's own rotations,
 * go to a quad writer, which takes its positions from Corner; the spark writers derive theirs from
 * the velocity in SparkCorners. Both kinds share CornerUV, so their vertex order must agree. A
 * writer moves the caller's cursor on, so successive calls fill a buffer back to back, and the
 * caller must have room for six more vertices each time.
 */
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"

#include <cmath>
#include <cstring>

#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

using QV::VFXHalfPair;

// The share of the velocity that a spark spans when stretchiness plus size is 1: a speed of 10
// gives a length of 0.2.
constexpr float kSparkLength = 0.02f;
constexpr std::uint16_t kHalfOne = 0x3c00;
// Below this |normal y| a plane stands on edge and a vertical ray runs along it.
constexpr float kFlatNormal = 0.001f;

// The corner signs in vertex order (first axis, second axis).
constexpr float kCornerA[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
// Read in columns with kCornerA: index 0 is (-1, -1), bottom left, and index 1 is (1, 1), top
// right. SparkCorners fills its array in this same order, because CornerUV picks texture
// coordinates by index for both kinds of quad.
constexpr float kCornerB[6] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f};

// A corner's texture coordinates: the offset where the corner's coordinate is 0, the offset | 1.0 where
// it is 1. u is 1 on the right, v is 1 at the bottom.
void CornerUV(const VFXHalfPair& uv, int corner, std::uint16_t out[2]) {
    out[0] = kCornerA[corner] > 0.0f ? static_cast<std::uint16_t>(uv.u | kHalfOne) : uv.u;
    out[1] = kCornerB[corner] < 0.0f ? static_cast<std::uint16_t>(uv.v | kHalfOne) : uv.v;
}

// Maps -1..1 onto 254..0 and drops the fraction: 0.5 gives 63.5, stored as 63, while -1.5 gives
// 317.5 and is held at 254. The clamp keeps 255 out of the three components.
std::uint8_t PackComponent(float c) {
    float v = 127.0f - 127.0f * c;
    // Clamped in float first: a component a little outside -1..1 (or NaN) still converts defined.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 254.0f) v = 254.0f;
    return static_cast<std::uint8_t>(v);
}

void SetPosition(float out[3], const qvV3& p) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// The signs turn the half extents into one corner. With unit axes, size 2, x factor 0.5 and y
// factor 1, hx is 1 or -1 and hy is 2 or -2, so the quad is 2 wide and 4 high around p.
qvV3 Corner(const QV::VFXQuadBasis& basis, const qvV3& p, const QV::VFXSizeTriple& size, int corner) {
    const float hx = size.size * size.x * kCornerA[corner];
    const float hy = size.y * size.size * kCornerB[corner];
    return {p.x + hx * basis.x.x + hy * basis.y.x, p.y + hx * basis.x.y + hy * basis.y.y,
            p.z + hx * basis.x.z + hy * basis.y.z};
}

// The spark's corners in vertex order.
void SparkCorners(const qvV3& p, const QV::VFXSizeTriple& spark, const qvV3& velocity, const qvM34& camera,
                  qvV3 out[6], qvV3* stretch) {
    // These starting values serve a particle at rest: no width and no stretch, so the six corners
    // fall on p and the quad has no area, yet its vertices are still written and the cursor
    // arithmetic stays the same.
    qvV3 s = velocity, w{0.0f, 0.0f, 0.0f};
    if (velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z != 0.0f) {
        const qvV3 v{velocity.x * kSparkLength, velocity.y * kSparkLength, velocity.z * kSparkLength};
        const qvV3 c{camera.m[2][0], camera.m[2][1], camera.m[2][2]};
        // The side is perpendicular to both the motion and the view axis, which turns the quad's
        // face to the camera. For velocity (0, 10, 0) and forward (0, 0, 1), v is (0, 0.2, 0) and
        // n comes out as (1, 0, 0). Motion straight along the view axis has no cross product, and
        // the normalise then falls back to the X axis.
        const qvV3 n = qv_FastNormalise({v.y * c.z - v.z * c.y, v.z * c.x - v.x * c.z, v.x * c.y - v.y * c.x});
        w = {n.x * spark.x, n.y * spark.x, n.z * spark.x};
        // Size adds to the stretch and leaves the width alone. Stretchiness 1 and size 0.5 give
        // 1.5, so the v of (0, 0.2, 0) above becomes a stretch of (0, 0.3, 0).
        const float length = spark.y + spark.size;
        s = {v.x * length, v.y * length, v.z * length};
    }
    if (stretch) *stretch = s;
    const qvV3 bl{p.x - w.x, p.y - w.y, p.z - w.z};
    const qvV3 br{p.x + w.x, p.y + w.y, p.z + w.z};
    const qvV3 tl{p.x + s.x - w.x, p.y + s.y - w.y, p.z + s.z - w.z};
    const qvV3 tr{p.x + s.x + w.x, p.y + s.y + w.y, p.z + s.z + w.z};
    out[0] = bl;
    out[1] = tr;
    out[2] = br;
    out[3] = bl;
    out[4] = tl;
    out[5] = tr;
}

}  // namespace

// Does not normalise. A longer direction is clamped per component, which bends it: (2, 1, 0) packs
// to the same bytes as (1, 1, 0). Pass unit vectors.
void qv_VFX_PackDirection(const qvV3& direction, std::uint8_t out[4]) {
    out[0] = PackComponent(direction.x);
    out[1] = PackComponent(direction.y);
    out[2] = PackComponent(direction.z);
    out[3] = 0;
}

void qv_VFX_PackDirections(const qvV3& viewOffset, const qvV3& stretch, std::uint8_t view[4], std::uint8_t along[4]) {
    qv_VFX_PackDirection(qv_FastNormalise(viewOffset), view);
    qv_VFX_PackDirection(qv_FastNormalise(stretch), along);
    // Must follow the packing call, which writes 0 into this byte.
    along[3] = 255;
}

void qv_VFX_WriteQuad32(QV::VFXVertex32*& cursor, const QV::VFXQuadBasis& basis, const qvV3& position,
                        std::uint32_t colour, std::uint32_t flipBook, const qvV3& normal, const QV::VFXHalfPair& uv,
                        const QV::VFXSizeTriple& size) {
    QV::VFXVertex32 local[6];
    std::uint8_t packed[4];
    // Packed once before the loop, since the six corners share one normal.
    qv_VFX_PackDirection(normal, packed);
    for (int i = 0; i < 6; ++i) {
        SetPosition(local[i].position, Corner(basis, position, size, i));
        std::memcpy(local[i].normal, packed, sizeof packed);
        local[i].colour = colour;
        local[i].flipBook = flipBook;
        CornerUV(uv, i, local[i].uv0);
        CornerUV(uv, i, local[i].uv1);
    }
    std::memcpy(cursor, local, sizeof local);
    cursor += 6;
}

// Same corners as the 32-byte writer, without a normal; the flip-book word and the second texture
// set remain.
void qv_VFX_WriteQuad28(QV::VFXVertex28*& cursor, const QV::VFXQuadBasis& basis, const qvV3& position,
                        std::uint32_t colour, std::uint32_t flipBook, const QV::VFXHalfPair& uv,
                        const QV::VFXSizeTriple& size) {
    QV::VFXVertex28 local[6];
    for (int i = 0; i < 6; ++i) {
        SetPosition(local[i].position, Corner(basis, position, size, i));
        local[i].colour = colour;
        local[i].flipBook = flipBook;
        CornerUV(uv, i, local[i].uv0);
        CornerUV(uv, i, local[i].uv1);
    }
    std::memcpy(cursor, local, sizeof local);
    cursor += 6;
}

void qv_VFX_WriteQuad20(QV::VFXVertex20*& cursor, const QV::VFXQuadBasis& basis, const qvV3& position,
                        std::uint32_t colour, const QV::VFXHalfPair& uv, const QV::VFXSizeTriple& size) {
    QV::VFXVertex20 local[6];
    for (int i = 0; i < 6; ++i) {
        SetPosition(local[i].position, Corner(basis, position, size, i));
        local[i].colour = colour;
        CornerUV(uv, i, local[i].uv0);
    }
    std::memcpy(cursor, local, sizeof local);
    cursor += 6;
}

void qv_VFX_WriteSparkQuad32(QV::VFXVertex32*& cursor, const qvV3& position, std::uint32_t colour,
                             std::uint32_t flipBook, const qvV3& viewOffset, const QV::VFXHalfPair& uv,
                             const QV::VFXSizeTriple& spark, const qvV3& velocity, const qvM34& camera) {
    qvV3 corners[6];
    qvV3 stretch;
    // The stretch is asked for here because the direction packing needs it; the two smaller
    // layouts pass null instead.
    SparkCorners(position, spark, velocity, camera, corners, &stretch);
    std::uint8_t view[4], along[4];
    qv_VFX_PackDirections(viewOffset, stretch, view, along);
    for (int i = 0; i < 6; ++i) {
        QV::VFXVertex32& v = cursor[i];
        SetPosition(v.position, corners[i]);
        // This direction runs from the camera to the particle, the reverse of the normal that
        // qv_VFX_OrientToCamera produces.
        std::memcpy(v.normal, view, sizeof view);
        v.colour = colour;
        v.flipBook = flipBook;
        CornerUV(uv, i, v.uv0);
        CornerUV(uv, i, v.uv1);
    }
    cursor += 6;
}

void qv_VFX_WriteSparkQuad28(QV::VFXVertex28*& cursor, const qvV3& position, std::uint32_t colour,
                             std::uint32_t flipBook, const QV::VFXHalfPair& uv, const QV::VFXSizeTriple& spark,
                             const qvV3& velocity, const qvM34& camera) {
    qvV3 corners[6];
    SparkCorners(position, spark, velocity, camera, corners, nullptr);
    for (int i = 0; i < 6; ++i) {
        QV::VFXVertex28& v = cursor[i];
        SetPosition(v.position, corners[i]);
        v.colour = colour;
        v.flipBook = flipBook;
        CornerUV(uv, i, v.uv0);
        CornerUV(uv, i, v.uv1);
    }
    cursor += 6;
}

void qv_VFX_WriteSparkQuad20(QV::VFXVertex20*& cursor, const qvV3& position, std::uint32_t colour,
                             const QV::VFXHalfPair& uv, const QV::VFXSizeTriple& spark, const qvV3& velocity,
                             const qvM34& camera) {
    qvV3 corners[6];
    SparkCorners(position, spark, velocity, camera, corners, nullptr);
    for (int i = 0; i < 6; ++i) {
        QV::VFXVertex20& v = cursor[i];
        SetPosition(v.position, corners[i]);
        v.colour = colour;
        CornerUV(uv, i, v.uv0);
    }
    cursor += 6;
}

// Indexes size and aspect by particle without a range check, so particle must be below the set's
// count. The axis rows are copied as they are, so any scale in the camera matrix also scales the
// quad.
void qv_VFX_OrientToCamera(QV::VFXQuadBasis* basis, qvV3* normal, QV::VFXSizeTriple* size, const qvM34& camera,
                           const qvV3& position, const QV::VFXParticleSet& set, std::uint32_t particle) {
    QV_ASSERT_MSG(basis && normal && size, "qv_VFX_OrientToCamera needs its basis and normal and size");
    basis->x = {camera.m[0][0], camera.m[0][1], camera.m[0][2]};
    basis->y = {camera.m[1][0], camera.m[1][1], camera.m[1][2]};
    basis->z = {camera.m[2][0], camera.m[2][1], camera.m[2][2]};
    *normal = qv_FastNormalise({camera.m[3][0] - position.x, camera.m[3][1] - position.y, camera.m[3][2] - position.z});
    // A negative size would mirror the quad and flip its winding in neither axis alone but turn it
    // about its centre; taking 0 instead collapses it to a point.
    const float s = set.size[particle];
    *size = {set.aspect[particle].x, set.aspect[particle].y, s > 0.0f ? s : 0.0f};
}

// At 90 degrees c is about 0 and s about 1, so the Y row becomes Z and the Z row becomes -Y.
qvM34 qv_VFX_RotationX(float degrees) {
    const float c = qv_CosDeg(degrees), s = qv_SinDeg(degrees);
    return qvM34{{{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}, {0.0f, 0.0f, 0.0f}}};
}

// The sine's signs sit the other way round from the X and Z forms: at 90 degrees the X row becomes
// -Z and the Z row becomes X.
qvM34 qv_VFX_RotationY(float degrees) {
    const float c = qv_CosDeg(degrees), s = qv_SinDeg(degrees);
    return qvM34{{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {0.0f, 0.0f, 0.0f}}};
}

// At 90 degrees the X row becomes Y and the Y row becomes -X.
qvM34 qv_VFX_RotationZ(float degrees) {
    const float c = qv_CosDeg(degrees), s = qv_SinDeg(degrees);
    return qvM34{{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
}

void qv_VFX_ComposeRotation(qvM34* m, const qvM34& r) {
    QV_ASSERT_MSG(m, "qv_VFX_ComposeRotation needs its matrix");
    // The copy carries the translation row through, and it leaves m's old rows readable until the
    // whole product is formed. Writing into m directly would feed finished rows into later ones.
    // The translation of r is ignored.
    qvM34 out = *m;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            out.m[i][k] = r.m[i][0] * m->m[0][k] + r.m[i][1] * m->m[1][k] + r.m[i][2] * m->m[2][k];
    *m = out;
}

qvQuat qv_VFX_AxisAngleQuaternion(const qvV3& axis, float degrees) {
    qvQuat q;
    qv_Quat_FromAxisAngle(&q, axis, degrees);
    return q;
}

// The axis must have unit length: at 90 degrees about Z, t is 1 and the last diagonal entry is 1,
// but an axis of length 2 would make it 4. At 0 degrees t and s vanish and the identity remains.
qvM33 qv_VFX_AxisAngleMatrix(const qvV3& a, float degrees) {
    const float s = qv_SinDeg(degrees), c = qv_CosDeg(degrees), t = 1.0f - c;
    qvM33 m;
    m.m[0][0] = t * a.x * a.x + c;
    m.m[0][1] = t * a.x * a.y + s * a.z;
    m.m[0][2] = t * a.x * a.z - s * a.y;
    m.m[1][0] = t * a.x * a.y - s * a.z;
    m.m[1][1] = t * a.y * a.y + c;
    m.m[1][2] = t * a.y * a.z + s * a.x;
    m.m[2][0] = t * a.x * a.z + s * a.y;
    m.m[2][1] = t * a.y * a.z - s * a.x;
    m.m[2][2] = t * a.z * a.z + c;
    return m;
}

// Uses the same product order as qv_VFX_ComposeRotation, with the rotation on the left, but
// returns a new matrix and leaves m alone.
qvM33 qv_VFX_QuatTimesM33(const qvQuat& q, const qvM33& m) {
    qvM33 r;
    qv_M33_FromQuat(&r, q);
    qvM33 out;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            out.m[row][c] = r.m[row][0] * m.m[0][c] + r.m[row][1] * m.m[1][c] + r.m[row][2] * m.m[2][c];
    return out;
}

void qv_VFX_PackSegmentDirection(const qvV3& from, const qvV3& to, std::uint8_t out[4]) {
    qv_VFX_PackDirection(qv_FastNormalise({to.x - from.x, to.y - from.y, to.z - from.z}), out);
    // Set after packing, which clears it. A segment from the origin to (0, 3, 0) gives the bytes
    // 127, 0, 127, 255.
    out[3] = 255;
}

bool qv_VFX_DownRayTriangle(const qvV3& origin, const qvV3& p0, const qvV3& e1, const qvV3& e2, float invDeterminant,
                            float* u, float* v) {
    QV_ASSERT_MSG(u && v, "qv_VFX_DownRayTriangle needs its number u and number v");
    const float tx = origin.x - p0.x;
    const float tz = origin.z - p0.z;
    *u = (e2.x * tz - e2.z * tx) * invDeterminant;
    *v = (e1.z * tx - e1.x * tz) * invDeterminant;
    return *u >= 0.0f && *u <= 1.0f && *v >= 0.0f && *u + *v <= 1.0f;
}

bool qv_VFX_DownRayPlane(const qvV3& point, const qvPlane& plane, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_VFX_DownRayPlane needs its vector");
    // Written as a negated comparison so that a NaN normal is refused too, before the division
    // below.
    if (!(std::fabs(plane.n.y) >= kFlatNormal)) return false;
    // Dividing by the normal's y turns the perpendicular distance into a vertical one. For normal
    // (0.6, 0.8, 0), d 0 and the point (0, 4, 0), the distance 3.2 becomes t = 4 and the result
    // lies at height 0. A point under the plane has a negative t and moves up.
    const float t = qv_Plane_SignedDistance(plane, point) / plane.n.y;
    *out = {point.x, point.y - t, point.z};
    return true;
}
