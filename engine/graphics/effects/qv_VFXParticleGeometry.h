// The geometry of drawn particles: the three packed vertex layouts of particle render data, the writers
// that append one particle's six vertices (two triangles) at an output cursor, and the camera-facing
// orientation of quads that do not rotate.
//
// A particle's six vertices come in the corner order bottom left, top right, bottom right, bottom left,
// top left, top right: the triangles (BL, TR, BR) and (BL, TL, TR). A quad spans -1..+1 along its first
// axis (left to right) and its second (bottom to top); a spark's bottom is at the particle and its top
// ahead of it along its motion. Texture coordinates come from the particle's scroll offsets: a
// coordinate that is 0 at a corner is the offset as stored, one that is 1 is the offset's half-float
// bits OR 0x3c00 (exactly 0 and 1 for zero offsets). Two-set layouts hold the same pair twice. Colour
// and flip-book words are copied unchanged into all six vertices.
//
//   layout        format word  bytes  fields
//   VFXVertex32   0x25284      32     position, packed normal, colour, flip-book word, uv, uv
//   VFXVertex28   0x25004      28     position, colour, flip-book word, uv, uv
//   VFXVertex20   0x22804      20     position, colour, uv
//
// A packed normal holds trunc(127 - 127 c) for each of x, y, z (-1 gives 254, 0 gives 127, 1 gives 0)
// and 0 in its last byte.
//
// Threads: pure functions over the caller's memory.
#pragma once

#include <cstdint>

#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

struct VFXVertex32 {
    float position[3];
    std::uint8_t normal[4];
    std::uint32_t colour;
    std::uint32_t flipBook;
    std::uint16_t uv0[2];
    std::uint16_t uv1[2];
};
struct VFXVertex28 {
    float position[3];
    std::uint32_t colour;
    std::uint32_t flipBook;
    std::uint16_t uv0[2];
    std::uint16_t uv1[2];
};
struct VFXVertex20 {
    float position[3];
    std::uint32_t colour;
    std::uint16_t uv0[2];
};
static_assert(sizeof(VFXVertex32) == 32 && sizeof(VFXVertex28) == 28 && sizeof(VFXVertex20) == 20);

// A quad's axes: X (first), Y (second), Z (not used by the corners).
struct VFXQuadBasis {
    qvV3 x{1.0f, 0.0f, 0.0f};
    qvV3 y{0.0f, 1.0f, 0.0f};
    qvV3 z{0.0f, 0.0f, 1.0f};
};

// The size triple: horizontal and vertical factors and the size (half extents size x x, y x size). The
// spark writers read it as (thinness, stretchiness, size).
struct VFXSizeTriple {
    float x = 1.0f;
    float y = 1.0f;
    float size = 0.0f;
};

using VFXHalfPair = VFXParticleSet::HalfPair;

}  // namespace QV

// Packs a direction as a vertex normal (the last byte 0).
void qv_VFX_PackDirection(const qvV3& direction, std::uint8_t out[4]);
// The spark's two packed directions: the view offset normalised (last byte 0) and the stretch normalised
// (last byte 255).
void qv_VFX_PackDirections(const qvV3& viewOffset, const qvV3& stretch, std::uint8_t view[4], std::uint8_t along[4]);

// Quad writers: corners P + (a hx) X + (b hy) Y in the corner order, assembled locally and copied to the
// cursor at once; the cursor advances by six vertices. The 32-byte writer packs the normal as given.
void qv_VFX_WriteQuad32(QV::VFXVertex32*& cursor, const QV::VFXQuadBasis& basis, const qvV3& position,
                        std::uint32_t colour, std::uint32_t flipBook, const qvV3& normal, const QV::VFXHalfPair& uv,
                        const QV::VFXSizeTriple& size);
void qv_VFX_WriteQuad28(QV::VFXVertex28*& cursor, const QV::VFXQuadBasis& basis, const qvV3& position,
                        std::uint32_t colour, std::uint32_t flipBook, const QV::VFXHalfPair& uv,
                        const QV::VFXSizeTriple& size);
void qv_VFX_WriteQuad20(QV::VFXVertex20*& cursor, const QV::VFXQuadBasis& basis, const qvV3& position,
                        std::uint32_t colour, const QV::VFXHalfPair& uv, const QV::VFXSizeTriple& size);

// Spark writers: the quad stretched along the velocity V seen down the camera's forward axis C (the
// camera matrix's Z row): side n = FastNormalise(0.02 V x C), half width W = n x thinness, length
// S = 0.02 V x (stretchiness + size); corners P - W, P + S + W, P + W, P - W, P + S - W, P + S + W. A
// velocity whose squares sum to exactly 0 puts every corner on P. The 32-byte writer's normal is the
// unit direction from the camera to the particle (viewOffset = particle - camera, not normalised).
void qv_VFX_WriteSparkQuad32(QV::VFXVertex32*& cursor, const qvV3& position, std::uint32_t colour,
                             std::uint32_t flipBook, const qvV3& viewOffset, const QV::VFXHalfPair& uv,
                             const QV::VFXSizeTriple& spark, const qvV3& velocity, const qvM34& camera);
void qv_VFX_WriteSparkQuad28(QV::VFXVertex28*& cursor, const qvV3& position, std::uint32_t colour,
                             std::uint32_t flipBook, const QV::VFXHalfPair& uv, const QV::VFXSizeTriple& spark,
                             const qvV3& velocity, const qvM34& camera);
void qv_VFX_WriteSparkQuad20(QV::VFXVertex20*& cursor, const qvV3& position, std::uint32_t colour,
                             const QV::VFXHalfPair& uv, const QV::VFXSizeTriple& spark, const qvV3& velocity,
                             const qvM34& camera);

// Camera-facing orientation of a quad that does not rotate: the basis is the camera's axis rows, the
// normal the unit direction from the particle at P to the camera ((1, 0, 0) at the camera), the size
// triple (aspect x, aspect y, size), a size that is not above 0 (negative or NaN) giving 0.
void qv_VFX_OrientToCamera(QV::VFXQuadBasis* basis, qvV3* normal, QV::VFXSizeTriple* size, const qvM34& camera,
                           const qvV3& position, const QV::VFXParticleSet& set, std::uint32_t particle);

// Rotations about the principal axes by degrees (the engine's polynomial degree sine), as 3x4 matrices
// with a zero translation: about X (1, 0, 0), (0, c, s), (0, -s, c); about Y (c, 0, -s), (0, 1, 0),
// (s, 0, c); about Z (c, s, 0), (-s, c, 0), (0, 0, 1).
qvM34 qv_VFX_RotationX(float degrees);
qvM34 qv_VFX_RotationY(float degrees);
qvM34 qv_VFX_RotationZ(float degrees);
// M = R x M (R applies first, row vectors); M keeps its translation row.
void qv_VFX_ComposeRotation(qvM34* m, const qvM34& r);
// The 3x3 forms are the maths library's qv_M33_SetRotateX/Y/Z and qv_M33_PreRotateX/Y/Z (the same
// polynomial degree sine).

// The rotation by degrees about a unit axis: (axis x sin(a/2), cos(a/2)), with the degree sine.
qvQuat qv_VFX_AxisAngleQuaternion(const qvV3& axis, float degrees);
// The same rotation as a matrix (row vectors), in the Rodrigues form with s = sin, c = cos, t = 1 - c:
// diagonal t a_i^2 + c; row i, column j: t a_i a_j + s a_k when (i, j, k) is in cyclic order, - s a_k
// otherwise (about Z: (c, s, 0), (-s, c, 0), (0, 0, 1), as qv_VFX_RotationZ).
qvM33 qv_VFX_AxisAngleMatrix(const qvV3& axis, float degrees);
// The rotation matrix of q times m (q's rotation applies after m's rows were formed: row r of the
// result is sum_k R[r][k] x m[k]).
qvM33 qv_VFX_QuatTimesM33(const qvQuat& q, const qvM33& m);

// The packed direction from a segment's first point to its second: unit length (the unit X axis when
// the squared length is at most 2^-46), each component as trunc(127 - 127 c), 255 in the last byte.
void qv_VFX_PackSegmentDirection(const qvV3& from, const qvV3& to, std::uint8_t out[4]);

// e^x by its series to the fifth power, 1 + x + x^2/2 + x^3/6 + x^4/24 + x^5/120, summed in this order
// with 1/24 and 1/120 formed from 1/6 (0.041666668 and 0.008333334): a drag factor without a library
// exponential. qv_VFX_Exp5(0) is exactly 1.
inline constexpr float kQvVfxSixth = 0.16666667f;
inline constexpr float kQvVfxTwentyFourth = kQvVfxSixth * 0.25f;
inline constexpr float kQvVfxHundredTwentieth = kQvVfxTwentyFourth * 0.2f;
inline float qv_VFX_Exp5(float x) {
    const float x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    return (((x2 * 0.5f + (x + 1.0f)) + x3 * kQvVfxSixth) + x4 * kQvVfxTwentyFourth) + x5 * kQvVfxHundredTwentieth;
}
// The series at -(a x b): the attenuation of a drag a over a time b.
inline float qv_VFX_Exp5(float a, float b) { return qv_VFX_Exp5(-(a * b)); }

// Where the ray from origin straight down the Y axis meets the triangle (p0, p0 + e1, p0 + e2), by its
// barycentric coordinates over the XZ plane (invDeterminant = 1 / (e1.z e2.x - e1.x e2.z); u runs along e1,
// v along e2): false when u
// is outside 0..1, v below 0 or u + v above 1 (NaN coordinates fail too). u and v are written either way.
bool qv_VFX_DownRayTriangle(const qvV3& origin, const qvV3& p0, const qvV3& e1, const qvV3& e2, float invDeterminant,
                            float* u, float* v);
// The point straight below (or above) point on the plane (n . x = d): false, out untouched, when the
// plane's normal has |y| below 0.001 (a plane that stands on edge).
bool qv_VFX_DownRayPlane(const qvV3& point, const qvPlane& plane, qvV3* out);
