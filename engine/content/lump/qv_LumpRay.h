// The records of lump ray casts: the ray, its optional filter and the detailed hit.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {

class Lump;
class Material;

// A ray (infinite) or a segment (direction is the whole segment; hits up to parameter 1.00001 count,
// a hair past the end point), in the space of the lump the cast starts at.
struct LumpRay {
    qvV3 origin;
    qvV3 direction;
    std::uint8_t infinite;
};

// Filter mode bits.
inline constexpr std::uint32_t kRayFilter_Owner = 0x1;          // test objects of matching owner type only
inline constexpr std::uint32_t kRayFilter_Material = 0x2;       // ignore faces whose material filter word fails
inline constexpr std::uint32_t kRayFilter_CullByFilter = 0x4;   // face sides decided by bit 0x8
inline constexpr std::uint32_t kRayFilter_BothSides = 0x8;
inline constexpr std::uint32_t kRayFilter_Shape = 0x10;         // shapes or model boxes instead of meshes
inline constexpr std::uint32_t kRayFilter_FirstHit = 0x20;      // the first hit found ends the cast
inline constexpr std::uint32_t kRayFilter_OctreeFlag = 0x40;    // passed on to octree casts
inline constexpr std::uint32_t kRayFilter_NoOctrees = 0x80;

struct LumpRayFilter {
    std::uint32_t mode;
    std::uint32_t materialMask, materialValue;
    std::uint32_t ownerMask, ownerValue;
    std::uint32_t shapeOwnerMask, shapeOwnerValue;
};

// What the detailed cast reports: face index, or -1..-6 for the +X, +Y, +Z, -X, -Y, -Z box faces.
struct LumpRayHit {
    Lump* lump;
    std::int32_t face;
    Material* material;
    qvV3 normal;
    float planeDistance;
    qvV3 points[3];
};

// Vetoes a candidate triangle hit (lump, face, parameter, hit point, matrix out, texture coordinates).
using LumpRayHitHook = bool (*)(Lump* lump, int face, float t, const qvV3& point, qvM34* matrix, const qvV2& uv);

}  // namespace QV
