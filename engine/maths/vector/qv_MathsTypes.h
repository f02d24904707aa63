// qv_MathsTypes: the plain value types every part of the engine computes geometry with, and the rules
// they share.
//
// Every type is a record of 32-bit floats in the order given, nothing else: no virtual functions, no
// ownership, so arrays of them are copied as raw memory. Points are row vectors: p' = p·M, and a·b
// is "a, then b". The frame is left-handed with Y up (a camera looks along its +Z row, +X to the right of
// the image). Every angle that crosses an interface is in degrees.
//
// Calling convention of the maths library: outputs and values changed in place are passed by pointer
// and come first; inputs are const references; an input that may be absent (null meaning identity or
// "not wanted") is a pointer. An operation that exists both in place and into an output uses the
// plain name for the in-place form and the suffix "To" for the output form; unless an operation says
// otherwise, the output may be one of the inputs. Nothing in the library allocates or locks.
#pragma once

#include <cstdint>

// ---- Value types --------------------------------------------------------------------------------

// The comparisons of the value types are plain IEEE comparisons, component by component: a NaN component
// makes two values unequal, and -0 equals 0 (qv_V2_Equal and qv_V3_Equal compare bits instead).
struct qvV2 {
    float x, y;

    bool operator==(const qvV2& other) const { return x == other.x && y == other.y; }
    bool operator!=(const qvV2& other) const { return x != other.x || y != other.y; }
    // Strictly greater (less) in both components; both false when a component is NaN. Not an ordering:
    // two values can be neither.
    bool operator>(const qvV2& other) const { return x > other.x && y > other.y; }
    bool operator<(const qvV2& other) const { return other.x > x && other.y > y; }
    qvV2& operator+=(const qvV2& other) {
        x += other.x;
        y += other.y;
        return *this;
    }
};

struct qvV3 {
    float x, y, z;

    // Unit length in place; a vector shorter than 2^-23 becomes (0, 0, 1).
    qvV3& Normalise();
    bool operator!=(const qvV3& other) const { return x != other.x || y != other.y || z != other.z; }
};

struct qvV4 {
    float x, y, z, w;
};

// Channels nominally 0 to 1.
struct qvColour {
    float r, g, b, a;

    // Unpacks a 0xAARRGGBB word (each byte times 1/255); returns this colour. SetFromARGB is the name the
    // material services call it by.
    qvColour& FromARGB(std::uint32_t word);
    qvColour& SetFromARGB(std::uint32_t word) { return FromARGB(word); }
    // The same from four bytes in memory order b, g, r, a (the little-endian layout of that word).
    qvColour& FromBGRABytes(const std::uint8_t* bytes);
    // Packs each channel as truncate(channel x 255) (qv_Colour.h has the rest of the colour helpers).
    std::uint32_t ToARGB() const;
    // For colours brighter than 1: scale = the largest channel, at least 1; each channel packed as
    // truncate(min(channel / scale, 1) x 255).
    void ToARGBWithScale(std::uint32_t* packed, float* scale) const;
    // out = a (1 - t) + b t, channel by channel.
    static void Lerp(const qvColour& a, const qvColour& b, float t, qvColour* out);
    void Copy(const qvColour& from) { *this = from; }
    // r, g and b raised to the power 2.2; alpha untouched.
    void ApplyGamma22();
};

// The points p with n·p = d; n is unit length unless an operation says otherwise. The signed distance
// n·p − d is positive on the side n points to.
struct qvBox;
struct qvM34;

// The setters return the plane; the plane stays an aggregate, so {n, d} builds one too (the operations
// are defined with the plane routines, engine/maths/geometry/qv_Plane.cpp).
struct qvPlane {
    qvV3 n;
    float d;

    qvPlane& Zero();
    qvPlane& Set(float nx, float ny, float nz, float offset);
    qvPlane& SetNormalDistance(const qvV3& normal, float offset);
    // d = n·p with n as given.
    qvPlane& SetNormalPoint(const qvV3& normal, const qvV3& point);
    // n = a × b normalised, (0, 0, 1) when its length is below 2^-23.
    qvPlane& SetCrossDistance(const qvV3& a, const qvV3& b, float offset);
    qvPlane& SetCrossPoint(const qvV3& a, const qvV3& b, const qvV3& point);
    // n·p − d
    float Distance(const qvV3& point) const;
    // 0 wholly behind, 1 wholly in front, 2 crossing or touching.
    int ClassifyBox(const qvBox& box) const;
    bool CrossesBox(const qvBox& box) const { return ClassifyBox(box) == 2; }
    // The foot of the perpendicular, p − n (n·p − d) / (n·n), for a normal of any length.
    qvV3* Project(qvV3* destination, const qvV3& point) const;
    qvPlane& Flip();
    // n' = n R by the matrix's three axis rows (not renormalised); d carried unchanged, the rows being
    // taken about the origin.
    qvPlane& Rotate(const qvM34& matrix);
    // n' = n inverse(transpose(R)) without a singularity check, d unchanged, then both divided by |n'|.
    qvPlane& Transform(const qvM34& matrix);
    // As Transform for a matrix whose 3x3 part may be singular: false, the plane unchanged, when it is or
    // when the carried normal has no length.
    bool TryTransform(const qvM34& matrix);
};

// Axis-aligned box: minimum corner, then maximum corner.
struct qvBox {
    qvV3 min, max;
};

// A segment (unbounded false: hits need t in [0, 1]) or a ray (unbounded true: any t ≥ 0) through
// the points start + t·delta.
struct qvRay {
    qvV3 start;
    qvV3 delta;
    bool unbounded;
};

// Matrices are rows of floats, m[row][column].
struct qvM22 {  // 2x2
    float m[2][2];
};
struct qvM23 {  // 2D affine: rows X axis, Y axis, translation
    float m[3][2];
};
struct qvM33 {  // rows X, Y, Z axis
    float m[3][3];
};
struct qvM34 {  // 3D affine: rows X, Y, Z axis and translation; stands for the 4x4 with a last column (0,0,0,1)
    float m[4][3];
};
// The column-vector form of a qvM34 handed to the GPU: row i is (X_i, Y_i, Z_i, T_i), with an implied
// fourth row (0, 0, 0, 1); it transforms a column p as R·p + t.
struct qvM34Columns {
    float m[3][4];
};
struct qvM44 {  // translation in the fourth row
    float m[4][4];

    // this · rhs
    qvM44 operator*(const qvM44& rhs) const;
};

static_assert(sizeof(qvV2) == 8 && sizeof(qvV3) == 12 && sizeof(qvV4) == 16 && sizeof(qvColour) == 16);
static_assert(sizeof(qvPlane) == 16 && sizeof(qvBox) == 24);
static_assert(sizeof(qvM22) == 16 && sizeof(qvM23) == 24 && sizeof(qvM33) == 36 && sizeof(qvM34) == 48);
static_assert(sizeof(qvM34Columns) == 48 && sizeof(qvM44) == 64);

// ---- Shared constants -------------------------------------------------------------------------------

inline constexpr float kQvDegToRad = 0.017453292f;
inline constexpr float kQvRadToDeg = 57.29578f;
inline constexpr float kQvPi = 3.1415927f;
inline constexpr float kQvHalfPi = 1.5707964f;

// Smallest length or magnitude treated as non-zero (2^-23).
inline constexpr float kQvEpsilon = 1.1920929e-7f;
// Smallest squared length of a normal or cross product treated as non-zero (2^-46).
inline constexpr float kQvEpsilonSquared = 1.4210855e-14f;
static_assert(kQvEpsilon == 0x1p-23f && kQvEpsilonSquared == 0x1p-46f, "the two thresholds are exact powers of two");
// Smallest squared length of the capsule test (parallel ray and axis, zero-length ray).
inline constexpr float kQvCapsuleEpsilon = 1e-7f;
// Margin of the 2D crossing tests and of the cross product's fallback.
inline constexpr float kQvCrossMargin = 0.001f;
// Two points closer than this coincide.
inline constexpr float kQvCoincideDistance = 0.004f;
// The largest float: the empty box spans +this to −this.
inline constexpr float kQvFloatMax = 3.4028235e38f;

inline constexpr qvV3 kQvV3Zero = {0.0f, 0.0f, 0.0f};
inline constexpr qvV3 kQvV3XAxis = {1.0f, 0.0f, 0.0f};
inline constexpr qvV3 kQvV3YAxis = {0.0f, 1.0f, 0.0f};
inline constexpr qvV3 kQvV3ZAxis = {0.0f, 0.0f, 1.0f};

// Addresses of the shared two-float constants (0.5, 0.5), (0, 1) and (1, 0).
const qvV2* qv_V2_Half();
const qvV2* qv_V2_UnitY();
const qvV2* qv_V2_UnitX();
