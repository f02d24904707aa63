// The lightning runtime of a tendril script: bolts and their branches, each a pool record of the script.
// A bolt is a path of points that walks from its start towards its target in random wandering steps; it
// strikes (the visible part grows along the path), fires (a bright pulse runs along it) and fades, and
// while it strikes or fires it sprouts branches from points of its own path (branches of branches down
// to the script's depth limit, at most three generations). Every generation of a bolt draws its path
// again: the step length, the end points and the wandering change it, while the bolt's own two generators
// restart from 0, so the shape of the shifts stays the same from frame to frame.
//
// Records: a script's pool holds at most 64, grown 8 at a time; a record is free (phase 0) or belongs to
// a running bolt or branch. Points live in the record (its capacity), so a branch's start may point at
// a point of its parent's path for as long as the parent runs (a parent frees its branches first).
//
// Threads: the tendrils run their bolts on the main thread; the pools share one lock (records are taken
// and given back under it). The global generator (the engine's current one) is the main thread's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvForwardLightSet;

struct qvDynamicVertexRange;

namespace QV {

class Material;
class VFXLightningScript;
namespace Graphics {
struct RenderContext;
}

// One point of a bolt's path: its position, the mesh radius there, its colours (ARGB) and its own V
// (0 for the bolts' paths).
struct VFXLightningPoint {
    qvV3 position{};
    float radius = 0.0f;
    std::uint32_t innerColour = 0;
    std::uint32_t outerColour = 0;
    float nodeV = 0.0f;
};

// A bolt's shape parameters: the main bolt's or its branches' set of the script.
struct VFXBoltShape {
    float shiftP = 0.0f;
    float shiftS = 0.0f;
    float cosFactor = 0.0f;
    float minCosAngle = 0.0f;
    float nearEnoughSquared = 0.0f;
    float ejectionTendFactor = 0.0f;
    float ejectionTendDistance = 0.0f;
};

enum VFXBoltPhase : std::int32_t { kBoltFree = 0, kBoltStrike = 1, kBoltFiring = 2, kBoltFade = 3 };

struct VFXLightningBolt {
    explicit VFXLightningBolt(std::uint32_t capacity) : points(capacity) {}

    VFXLightningBolt* parent = nullptr;
    std::int32_t phase = kBoltFree;
    float phaseTime = 0.0f;
    float age = 0.0f;
    float lifetime = 0.0f;
    const qvV3* start = nullptr;   // followed live; the owner keeps it valid while the bolt runs
    const qvV3* target = nullptr;  // the same; the default target when none was given
    qvV3 defaultTarget{0.0f, -5.0f, 0.0f};
    qvV3 direction{};
    std::int32_t startIndex = -1;  // the parent's point a branch starts at
    std::int32_t generation = 0;
    VFXBoltShape shape;
    float nextBranchTime = 0.0f;
    std::uint32_t primary = 0;    // the bolt's two generators (restarted for every path)
    std::uint32_t secondary = 0;
    std::uint32_t pointLimit = 0;
    std::uint32_t pointCount = 0;
    std::vector<VFXLightningPoint> points;  // the record's capacity
    std::vector<VFXLightningBolt*> children;
    // The profile along the path: radius and intensity from R0/I0 to R1/I1 over the points before the
    // split fraction (index 0) and after it (index 1).
    float radiusFrom[2] = {0.0f, 0.0f};
    float radiusTo[2] = {0.0f, 0.0f};
    float intensityFrom[2] = {0.0f, 0.0f};
    float intensityTo[2] = {0.0f, 0.0f};
    float split = 0.0f;
};

// A script's bolt records.
class VFXBoltPool {
public:
    static constexpr std::size_t kMaxRecords = 64;
    static constexpr std::size_t kGrowth = 8;

    // The first free record, made or remade for the capacity; grows the pool by 8 (up to 64) when none is
    // free; null when all 64 are in use.
    VFXLightningBolt* Acquire(std::uint32_t capacity);
    // The record becomes free.
    void Release(VFXLightningBolt* bolt);
    // At least count records (at most 64), the new ones of the capacity.
    void Resize(std::size_t count, std::uint32_t capacity);
    std::size_t GetCount() const;
    std::size_t GetInUse() const;

private:
    std::vector<std::unique_ptr<VFXLightningBolt>> m_records;
};

// ---- Meshes ----------------------------------------------------------------------------------------------
//
// A bolt's points become a mesh every frame: a ring of facets swept along the path, closed into a tube
// (a triangle list, drawn back to front along the camera's axis with the nearer facets first) or a star of
// flat fins from the path (one triangle strip per facet). Colours, normals, tangents and texture
// coordinates follow the script's mesh flags (VFXLightningScript::Flag).

// A mesh vertex as the renderer reads vertex format 0x5184 (64 bytes): position, normal (from the path
// out to the vertex; zero at a star's centre), tangent, w 1, the colour twice (red and blue exchanged),
// and the texture coordinates twice.
struct VFXLightningVertex {
    qvV3 position;
    qvV3 normal;
    qvV3 tangent;
    float w;
    std::uint32_t colour0;
    std::uint32_t colour1;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(VFXLightningVertex) == 64, "the lightning vertex is 64 bytes");
inline constexpr std::uint32_t kQvLightningVertexFormat = 0x5184;
inline constexpr int kQvLightningMaxPoints = 128;
inline constexpr int kQvLightningMaxFacets = 32;

// A built mesh: its vertices in the renderer's transient memory and, for a star, the triangles of each
// facet's strip (2 x points - 2; 0 for a tube).
struct VFXLightningRenderItem {
    qvDynamicVertexRange* range = nullptr;
    std::uint32_t vertices = 0;
    std::uint32_t stripLength = 0;
};

// What the builder reads of the view: the camera's position and forward axis.
struct VFXLightningCamera {
    qvV3 position{0.0f, 0.0f, 0.0f};
    qvV3 forward{0.0f, 0.0f, 1.0f};
};

// The script's mesh settings (radius -1: each point's own).
struct VFXLightningMeshSettings {
    float radius = -1.0f;
    std::uint32_t flags = 0;
    std::int32_t facets = 1;
    float tiling = 1.0f;
    float vOffset = 0.0f;
    float staticSpin = 0.0f;
    float dynamicSpin = 0.0f;
};

// The vertices of a mesh of count points (clamped to 128) into out (room vertices at least
// qv_Lightning_MeshVertexCount); the count written, 0 for fewer than 2 points. *stripLength gets the
// star's strip length (0 for a tube).
std::uint32_t qv_Lightning_WriteMesh(const VFXLightningCamera& camera, const VFXLightningPoint* points, int count,
                                     const VFXLightningMeshSettings& settings, VFXLightningVertex* out, std::uint32_t room,
                                     std::uint32_t* stripLength);
// The vertices a mesh of count points (clamped to 128) and the settings needs.
std::uint32_t qv_Lightning_MeshVertexCount(int count, const VFXLightningMeshSettings& settings);
// The mesh written into a transient block handed to the renderer; an empty item for fewer than 2 points
// or when no block could be had.
VFXLightningRenderItem qv_Lightning_BuildMesh(const VFXLightningCamera& camera, const VFXLightningPoint* points, int count,
                                              const VFXLightningMeshSettings& settings);
// Draws a built mesh through the material: the cached sampler 8 + 2 (flags 0xC000, U from across or
// the centre) + 4 (flag 0x10000, V along the length) bound as its sampler; with the tube flag
// (0x10000000) one triangle list of the whole block, else strips of stripLength + 2 vertices, one after
// the other (none when the block is shorter than one strip).
void qv_VFX_DrawStrips(const Graphics::RenderContext& pass, const VFXLightningRenderItem& item, std::uint32_t flags,
                       Material& material, const qvForwardLightSet* lights = nullptr);

}  // namespace QV

// Grows the bolt pool of the tendril script of the name (loaded when it is not yet) for count more
// tendrils, and returns that script; null (nothing grown) for an unknown name or without a manager.
QV::VFXLightningScript* qv_VFX_ReserveTendrilBolts(const char* name, std::int32_t count);
