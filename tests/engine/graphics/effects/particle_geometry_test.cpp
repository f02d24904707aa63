// The particle vertex writers and the camera-facing orientation: corner positions and order, texture
// coordinates from the scroll offsets, copied words, the cursor's advance, sparks and packed normals.
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv_particle_geometry_test {

using QV::VFXHalfPair;
using QV::VFXQuadBasis;
using QV::VFXSizeTriple;

// The four bytes all differ, so a swapped or lost byte in a copied colour would break the
// equality.
constexpr std::uint32_t kColour = 0x80FF0010u;
constexpr std::uint32_t kFlip = 0x03003202u;

// Builds the rows X, Y, forward and position. X and Y stay fixed whatever forward is passed, so
// the axes are orthonormal only for a forward of plus or minus Z.
qvM34 CameraAt(const qvV3& at, const qvV3& forward = {0.0f, 0.0f, 1.0f}) {
    qvM34 m{{{1, 0, 0}, {0, 1, 0}, {forward.x, forward.y, forward.z}, {at.x, at.y, at.z}}};
    return m;
}

// Six vertices and a seventh that no writer may touch.
template <class Vertex>
struct Block {
    // The fill pattern marks every byte as unwritten; SentinelIntact later looks for it in the
    // seventh vertex.
    Block() { std::memset(vertices, 0xAB, sizeof vertices); }
    // Compares raw bytes rather than fields, so a write that runs even one byte past the sixth
    // vertex can show up.
    bool SentinelIntact() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&vertices[6]);
        for (std::size_t i = 0; i < sizeof(Vertex); ++i)
            if (bytes[i] != 0xAB) return false;
        return true;
    }
    Vertex vertices[7];
};

// Checks a quad written with the identity basis at the origin and the size triple {1, 2, 0.5},
// whose corners lie at x = ±0.5 and y = ±1. The six vertices are two triangles that repeat the
// bottom left (0 and 3) and the top right (1 and 5). 0x3c00 is 1.0 as a half float, and v is 0 at
// the top and 1 at the bottom. It is a template because the three vertex layouts share these field
// names.
template <class Vertex>
void ExpectQuadCorners(const Vertex* v, const char* what) {
    const float corners[6][2] = {{-0.5f, -1.0f}, {0.5f, 1.0f}, {0.5f, -1.0f}, {-0.5f, -1.0f}, {-0.5f, 1.0f}, {0.5f, 1.0f}};
    const std::uint16_t uv[6][2] = {{0, 0x3c00}, {0x3c00, 0}, {0x3c00, 0x3c00}, {0, 0x3c00}, {0, 0}, {0x3c00, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].position[0], corners[i][0]) << what << " vertex " << i;
        EXPECT_EQ(v[i].position[1], corners[i][1]) << what << " vertex " << i;
        EXPECT_EQ(v[i].position[2], 0.0f) << what << " vertex " << i;
        EXPECT_EQ(v[i].uv0[0], uv[i][0]) << what << " vertex " << i;
        EXPECT_EQ(v[i].uv0[1], uv[i][1]) << what << " vertex " << i;
        EXPECT_EQ(v[i].colour, kColour) << what;
    }
}

TEST(ParticleGeometry, QuadWritersPlaceTheCornersInOrderAndCopyTheWords) {
    const VFXQuadBasis identity;
    const VFXSizeTriple size{1.0f, 2.0f, 0.5f};
    const VFXHalfPair none{};
    {
        Block<QV::VFXVertex32> block;
        QV::VFXVertex32* cursor = block.vertices;
        qv_VFX_WriteQuad32(cursor, identity, {0, 0, 0}, kColour, kFlip, {0.0f, 0.0f, -1.0f}, none, size);
        // The writer moves the caller's pointer on by one quad, so successive calls can fill a
        // buffer back to back.
        EXPECT_EQ(cursor, block.vertices + 6);
        EXPECT_TRUE(block.SentinelIntact());
        ExpectQuadCorners(block.vertices, "32");
        for (const QV::VFXVertex32& v : block.vertices) {
            // The range loop also visits the sentinel, which holds only the fill pattern, so it
            // stops there.
            if (&v == &block.vertices[6]) break;
            EXPECT_EQ(v.flipBook, kFlip);
            EXPECT_EQ(std::memcmp(v.uv0, v.uv1, sizeof v.uv0), 0) << "both sets alike";
            // A component d packs as 127 x (1 - d): the 0s of (0, 0, -1) give 127 and the -1 gives
            // 254. The fourth byte is 0.
            const std::uint8_t normal[4] = {127, 127, 254, 0};
            EXPECT_EQ(std::memcmp(v.normal, normal, 4), 0);
        }
    }
    {
        Block<QV::VFXVertex28> block;
        QV::VFXVertex28* cursor = block.vertices;
        qv_VFX_WriteQuad28(cursor, identity, {0, 0, 0}, kColour, kFlip, none, size);
        EXPECT_EQ(cursor, block.vertices + 6);
        EXPECT_TRUE(block.SentinelIntact());
        ExpectQuadCorners(block.vertices, "28");
        EXPECT_EQ(block.vertices[4].flipBook, kFlip);
        EXPECT_EQ(block.vertices[4].uv1[1], block.vertices[4].uv0[1]);
    }
    {
        Block<QV::VFXVertex20> block;
        QV::VFXVertex20* cursor = block.vertices;
        qv_VFX_WriteQuad20(cursor, identity, {0, 0, 0}, kColour, none, size);
        EXPECT_EQ(cursor, block.vertices + 6);
        EXPECT_TRUE(block.SentinelIntact());
        ExpectQuadCorners(block.vertices, "20");
    }
    // An offset u of 0.25 (half 0x3400): the offset at left corners, the offset | 1.0 at right ones.
    Block<QV::VFXVertex20> offset;
    QV::VFXVertex20* cursor = offset.vertices;
    qv_VFX_WriteQuad20(cursor, identity, {0, 0, 0}, kColour, VFXHalfPair{0x3400, 0}, size);
    const bool right[6] = {false, true, true, false, false, true};
    // The OR joins bits, not values: 0x3400 | 0x3c00 is 0x3c00, so the right corners read 1.0
    // here, while the left ones keep 0.25.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(offset.vertices[i].uv0[0], right[i] ? (0x3400 | 0x3c00) : 0x3400) << i;
    // A turned basis and a centre: the corners follow the axes.
    VFXQuadBasis turned;
    turned.x = {0.0f, 1.0f, 0.0f};
    turned.y = {-1.0f, 0.0f, 0.0f};
    // The previous call left the cursor at the seventh vertex; without this reset the next six
    // would run past the block.
    cursor = offset.vertices;
    qv_VFX_WriteQuad20(cursor, turned, {10, 0, 0}, kColour, VFXHalfPair{}, size);
    // (10, 0, 0) + 0.5 x (0, 1, 0) + 1 x (-1, 0, 0) = (9, 0.5, 0).
    EXPECT_EQ(offset.vertices[1].position[0], 9.0f);   // top right: P + 0.5 X + 1 Y
    EXPECT_EQ(offset.vertices[1].position[1], 0.5f);
}

TEST(ParticleGeometry, SparksStretchAlongTheMotionSeenDownTheCamera) {
    const qvM34 camera = CameraAt({0, 0, 0});
    const VFXSizeTriple spark{0.1f, 1.0f, 0.5f};  // thinness, stretchiness, size
    Block<QV::VFXVertex32> block;
    QV::VFXVertex32* cursor = block.vertices;
    qv_VFX_WriteSparkQuad32(cursor, {0, 0, 10}, kColour, kFlip, {0, 0, 10}, VFXHalfPair{}, spark, {10, 0, 0}, camera);
    EXPECT_EQ(cursor, block.vertices + 6);
    EXPECT_TRUE(block.SentinelIntact());
    // S = 0.02 V (1 + 0.5) = (0.3, 0, 0); W = 0.1 x FastNormalise((0.2, 0, 0) x (0, 0, 1)) = about (0, -0.0998, 0).
    const float w = -0.1f * qv_FastInvSqrt(0.04f) * 0.2f;
    // An exact normalise would give 0.1. The expected side is built with the same fast inverse
    // square root as the writer's result, because the float comparison below is far tighter than
    // that 0.0002 gap.
    EXPECT_NEAR(w, -0.0998f, 1e-4f);
    // Vertices 0, 2 and 3 sit at the particle itself and 1, 4 and 5 at the far end of the stretch,
    // so only the latter carry the 0.3.
    const float xs[6] = {0.0f, 0.3f, 0.0f, 0.0f, 0.3f, 0.3f};
    const float ys[6] = {-w, w, w, -w, -w, w};  // P - W, P + S + W, P + W, P - W, P + S - W, P + S + W
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(block.vertices[i].position[0], xs[i], 1e-6f) << i;
        EXPECT_FLOAT_EQ(block.vertices[i].position[1], ys[i]) << i;
        EXPECT_EQ(block.vertices[i].position[2], 10.0f) << i;
        // Seen from the origin, the particle at (0, 0, 10) packs (0, 0, 1).
        const std::uint8_t normal[4] = {127, 127, 0, 0};
        EXPECT_EQ(std::memcmp(block.vertices[i].normal, normal, 4), 0) << i;
        EXPECT_EQ(block.vertices[i].flipBook, kFlip);
    }

    // Motion along the forward axis: the side falls back to X. No motion: every corner on P.
    Block<QV::VFXVertex28> along;
    QV::VFXVertex28* at = along.vertices;
    // Velocity and forward are parallel, so their cross product is zero and gives no side
    // direction. The stretch runs along Z only, which leaves x to show the fallback side alone.
    qv_VFX_WriteSparkQuad28(at, {0, 0, 0}, kColour, kFlip, VFXHalfPair{}, spark, {0, 0, 5}, camera);
    EXPECT_FLOAT_EQ(along.vertices[2].position[0], 0.1f) << "bottom right = P + (thinness, 0, 0)";
    Block<QV::VFXVertex20> still;
    QV::VFXVertex20* out = still.vertices;
    // Zero velocity also makes the cross product zero, but no fallback width appears: x stays
    // exactly 1, not 1 ± 0.1.
    qv_VFX_WriteSparkQuad20(out, {1, 2, 3}, kColour, VFXHalfPair{}, spark, {0, 0, 0}, camera);
    // A collapsed spark still takes six vertices, so the vertex count per particle does not depend
    // on its motion.
    EXPECT_EQ(out, still.vertices + 6);
    EXPECT_TRUE(still.SentinelIntact());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(still.vertices[i].position[0], 1.0f);
        EXPECT_EQ(still.vertices[i].position[1], 2.0f);
        EXPECT_EQ(still.vertices[i].position[2], 3.0f);
        EXPECT_EQ(still.vertices[i].colour, kColour);
    }
}

TEST(ParticleGeometry, CameraFacingQuadsAndPackedDirections) {
    struct Pack {
        qvV3 direction;
        std::uint8_t bytes[3];
    } const packs[] = {
        {{0, 0, 1}, {127, 127, 0}},
        {{1, 0, 0}, {0, 127, 127}},
        {{0, -1, 0}, {127, 254, 127}},
        {{0, 0, 1.5f}, {127, 127, 0}},  // beyond unit length: clamped, not wrapped
    };
    for (const Pack& p : packs) {
        // Filled with 9s so that the check for 0 in the fourth byte proves it was written.
        std::uint8_t out[4] = {9, 9, 9, 9};
        // For 1.5 the formula gives 127 x (1 - 1.5) = -63.5, which has no place in an unsigned
        // byte; the expected 0 is the value for a full 1.
        qv_VFX_PackDirection(p.direction, out);
        EXPECT_EQ(out[0], p.bytes[0]);
        EXPECT_EQ(out[1], p.bytes[1]);
        EXPECT_EQ(out[2], p.bytes[2]);
        EXPECT_EQ(out[3], 0);
    }

    QV::VFXParticleSet set(2);
    set.Resize(2);
    set.aspect[0] = {2.0f, 3.0f};
    const qvM34 camera = CameraAt({0, 0, -4});
    struct Size {
        float size;
        float expected;
    } const sizes[] = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    // Negative and NaN sizes must both come out as 0. NaN compares false with every number, so a
    // plain "below zero" test would let it through.
    for (const Size& s : sizes) {
        set.size[0] = s.size;
        VFXQuadBasis basis;
        qvV3 normal;
        VFXSizeTriple triple;
        qv_VFX_OrientToCamera(&basis, &normal, &triple, camera, {0, 0, 0}, set, 0);
        EXPECT_EQ(triple.size, s.expected) << s.size;
        EXPECT_EQ(triple.x, 2.0f);
        EXPECT_EQ(triple.y, 3.0f);
        // The camera is at z = -4 and the particle at the origin, so the normal points to -Z while
        // the basis keeps the camera's forward, +Z. The tolerance leaves room for approximate
        // normalisation.
        EXPECT_NEAR(normal.z, -1.0f, 2e-3f) << "towards the camera";
        EXPECT_EQ(basis.z.z, 1.0f);
    }
    VFXQuadBasis basis;
    qvV3 normal;
    VFXSizeTriple triple;
    // Particle and camera coincide, so their difference has no direction to normalise.
    qv_VFX_OrientToCamera(&basis, &normal, &triple, camera, {0, 0, -4}, set, 0);
    EXPECT_EQ(normal.x, 1.0f) << "a particle at the camera takes the fallback axis";
    // The squared length is about 1e-16. Such a vector counts as having no direction and becomes
    // the unit X axis instead of being scaled up along Z.
    const qvV3 tiny = qv_FastNormalise({0.0f, 0.0f, 1e-8f});
    EXPECT_EQ(tiny.x, 1.0f);
    EXPECT_EQ(tiny.z, 0.0f);
}

}  // namespace qv_particle_geometry_test

TEST(ParticleGeometry, RotationBuildersAgreeAndTheSeriesAndRaysHoldTheirLimits) {
    // The axis-angle matrix and quaternion about Z match the principal rotation, and turn X onto Y at 90.
    const qvV3 z{0.0f, 0.0f, 1.0f};
    const qvM33 m = qv_VFX_AxisAngleMatrix(z, 90.0f);
    const qvM34 r = qv_VFX_RotationZ(90.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], r.m[i][j], 1e-6f) << i << j;
    // The sine series up to x^7 gives about 0.99984 at 90 degrees, 1.6e-4 short of 1, which just
    // fits the tolerance.
    EXPECT_NEAR(m.m[0][1], 1.0f, 2e-4f) << "the seventh-order degree sine";
    const qvQuat q = qv_VFX_AxisAngleQuaternion(z, 90.0f);
    const qvM33 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Multiplying the identity by the quaternion yields its rotation as a matrix, which can then
    // be compared entry by entry.
    const qvM33 fromQuat = qv_VFX_QuatTimesM33(q, identity);
    // The half angle is 45 degrees, and its cosine comes from the sine at 135, where the series
    // gives about 0.701 instead of 0.707. Hence a wider tolerance than for the matrices.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(fromQuat.m[i][j], m.m[i][j], 1e-2f) << i << j;  // the sine at 135
    // A tilted axis stays where it is (to the polynomial sine's accuracy).
    const qvV3 a = qv_FastNormalise({1.0f, 2.0f, 2.0f});
    const qvM33 t = qv_VFX_AxisAngleMatrix(a, 37.0f);
    // Row vector times matrix, the same convention in which row 0 of the 90 degree matrix is the
    // image of X.
    const qvV3 moved{a.x * t.m[0][0] + a.y * t.m[1][0] + a.z * t.m[2][0], a.x * t.m[0][1] + a.y * t.m[1][1] + a.z * t.m[2][1],
                     a.x * t.m[0][2] + a.y * t.m[1][2] + a.z * t.m[2][2]};
    EXPECT_NEAR(moved.x, a.x, 1e-3f);
    EXPECT_NEAR(moved.y, a.y, 1e-3f);
    EXPECT_NEAR(moved.z, a.z, 1e-3f);

    EXPECT_EQ(qv_VFX_Exp5(0.0f), 1.0f);
    EXPECT_EQ(qv_VFX_Exp5(0.0f, 5.0f), 1.0f);
    // 1 - 1 + 1/2 - 1/6 + 1/24 - 1/120 = 0.366667, while e^-1 is 0.367879; the tolerance tells the
    // two apart.
    EXPECT_NEAR(qv_VFX_Exp5(-1.0f), 0.36666667f, 1e-6f) << "the fifth-order series, not e^-1";
    // The pair (2, 0.5) matches the single exponent -1, the negated product of the two.
    EXPECT_EQ(qv_VFX_Exp5(2.0f, 0.5f), qv_VFX_Exp5(-1.0f));

    std::uint8_t packed[4];
    // The segment runs along +Z, so it packs like (0, 0, 1), but the fourth byte is 255 where
    // qv_VFX_PackDirection writes 0.
    qv_VFX_PackSegmentDirection({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 3.0f}, packed);
    EXPECT_EQ(packed[0], 127);
    EXPECT_EQ(packed[1], 127);
    EXPECT_EQ(packed[2], 0);
    EXPECT_EQ(packed[3], 255);
    qv_VFX_PackSegmentDirection({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, packed);
    EXPECT_EQ(packed[0], 0) << "a point segment packs the unit X axis";

    // The triangle (0,0,0), (0,0,2), (2,0,0) seen from above: inside, on its edge, outside.
    const qvV3 p0{0.0f, 0.0f, 0.0f}, e1{0.0f, 1.0f, 2.0f}, e2{2.0f, 1.0f, 0.0f};
    // The inverse determinant of the two edges in the XZ plane, here 1 / (2 x 2 - 0 x 0) = 0.25.
    // The edges' y parts play no role in it.
    const float inv = 1.0f / (e1.z * e2.x - e1.x * e2.z);
    struct Ray {
        qvV3 origin;
        bool hit;
    };
    // With u = z / 2 and v = x / 2, a hit needs u >= 0, v >= 0 and u + v <= 1. The point (1, 1)
    // gives a sum of exactly 1 and counts as a hit; (1.5, 1) gives 1.25 and misses.
    for (const Ray& ray : {Ray{{0.5f, 9.0f, 0.5f}, true}, Ray{{1.0f, 9.0f, 1.0f}, true}, Ray{{1.5f, 9.0f, 1.0f}, false},
                           Ray{{-0.1f, 9.0f, 0.5f}, false}, Ray{{0.5f, 9.0f, -0.1f}, false}}) {
        float u = -1.0f, v = -1.0f;
        EXPECT_EQ(qv_VFX_DownRayTriangle(ray.origin, p0, e1, e2, inv, &u, &v), ray.hit) << ray.origin.x << "," << ray.origin.z;
        // Both coordinates are written on a miss too, so only the return value tells whether the
        // ray hit.
        EXPECT_NEAR(u, ray.origin.z / 2.0f, 1e-6f);
        EXPECT_NEAR(v, ray.origin.x / 2.0f, 1e-6f);
    }

    // A plane through (0, 1, 0) rising along X: the point below (2, 5, 3) is at y = 1 + 2.
    qvPlane slope;
    slope.n = qv_FastNormalise({-1.0f, 1.0f, 0.0f});
    // The plane is n · p = d, so d is the normal's dot product with (0, 1, 0). Taking n.y after
    // the fast normalise keeps the two in scale, and the length error cancels out.
    slope.d = slope.n.y * 1.0f;
    qvV3 below{0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(qv_VFX_DownRayPlane({2.0f, 5.0f, 3.0f}, slope, &below));
    // A tolerance of 0 demands equality: the ray goes straight down, so x and z must pass through
    // unchanged.
    EXPECT_NEAR(below.x, 2.0f, 0.0f);
    EXPECT_NEAR(below.y, 3.0f, 1e-5f);
    EXPECT_NEAR(below.z, 3.0f, 0.0f);
    qvPlane wall;
    // Solving for y would divide by 0.0005 and put the point at (0 - 2) / 0.0005 = -4000, so a
    // normal this flat is refused.
    wall.n = {1.0f, 0.0005f, 0.0f};
    wall.d = 0.0f;
    qvV3 untouched{7.0f, 7.0f, 7.0f};
    EXPECT_FALSE(qv_VFX_DownRayPlane({2.0f, 5.0f, 3.0f}, wall, &untouched)) << "a plane on edge has no point below";
    // On failure the output keeps the caller's value.
    EXPECT_EQ(untouched.x, 7.0f);
}
