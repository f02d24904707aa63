// qvDecalPools: the engine's decal service, one object per process (made by the game's decal manager),
// that owns ready-made decal geometry, so that placing a decal never builds a model. It holds three
// stocks:
//   cards         one small textured card model per tile of the splat atlas ("asplat", 2 x 2 units);
//   quadPool      free lumps named "Multiquad", each carrying a 50-quad qvQuadArrayModel whose quads show
//                 random tiles of the quad atlas (scattered splats);
//   trianglePool  free lumps named "Multitri", each carrying a 50-triangle qvTriArrayModel (decals
//                 projected onto the scene's triangles, qv_DecalProjection.cpp).
// Callers take a lump from a pool, fill it with decal geometry found around a point in the scene, attach
// it to the scene themselves (with flags that keep it out of later decal queries) and give it back when
// the decal is retired; a returned lump is the first to be taken again. While a lump is in a pool the
// pool owns it; taken out, it belongs to the caller until it is returned.
//
// Scene queries collect the triangles of a lump's subtree that meet a box (the collision queries of the
// physics library) into a face list in the calling thread's scratch block, and test rays against them.
// queryGroupA and queryGroupB are the mask and value every query filters the lumps' group words with
// (qv_CollisionQuery_GatherFaces's owner filter).
//
// Random numbers come from the engine's current generator; a random index below n is (n x r) >> 15, and
// n = 1 gives 0 without drawing.
//
// Threads: the pools are not locked; callers serialise their use (the decal manager holds its own lock).
// Project also holds the global vehicle-state lock throughout.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class Material;
class Model;
}  // namespace QV
struct qvFaceList;

// A tile atlas: columns and rows (floats, truncated where counts are needed), the first tile used and how
// many are used from there.
struct qvDecalTiles {
    float columns = 4.0f;
    float rows = 4.0f;
    std::int32_t firstTile = 0;
    std::int32_t tileCount = 16;
};

inline constexpr int kDecalPoolLumps = 50;
inline constexpr int kDecalPoolElements = 50;
// Scatters collect at most this many triangles.
inline constexpr int kDecalScatterHits = 100;

class qvDecalPools {
public:
    // The defaults, the singleton pointer, and the replay's edit type (registered when the replay is set up
    // and the type is not yet registered).
    qvDecalPools();
    // Clear, and the singleton pointer cleared when it is this object.
    ~qvDecalPools();
    qvDecalPools(const qvDecalPools&) = delete;
    qvDecalPools& operator=(const qvDecalPools&) = delete;

    static qvDecalPools* GetInstance();
    static void SetInstance(qvDecalPools* pools);
    static void ClearInstance();

    // The cards (whole rows of cardTiles' atlas until there are tileCount of them), the two pools, and the
    // replay's state type.
    void Initialise();
    // kDecalPoolLumps "Multiquad" lumps, each with a clone of one initialised quad array with random tiles
    // of quadTiles; the same with triangle arrays ("Multitri", no tiles). Lumps are appended to the pools.
    void CreateQuadPool();
    void CreateTrianglePool();
    // Deletes every lump in either pool and releases every card.
    void Clear();

    // Puts a lump back: its model loses its first part's material and every count. 1; 0 (nothing done)
    // unless the lump carries a quad array model.
    int ReturnQuadLump(QV::Lump* lump);
    // The same for a lump carrying a model (its index count 0); anything else is not taken.
    void ReturnTriangleLump(QV::Lump* lump);
    // Detaches the lump from the scene and puts it back as it is.
    void ReleaseTriangleLump(QV::Lump* lump);

    // A new lump "Decal" carrying a random card, laid flat on the triangle of hits nearest to position,
    // 0.005 above it, turned about the surface normal by a random angle; its X and Z axes scaled by size
    // (the card's plane is its X and Y). Null when there are no hits, no triangle is nearer than 5000, or
    // the position projected onto that triangle's plane lies more than 0.01 from the triangle.
    QV::Lump* PlaceCard(float size, const qvV3& position, const qvFaceList* hits);
    // Takes a Multiquad lump and fills it with splat quads on the triangles of root's subtree within
    // size/2 of position: near-vertical walls only (ScatterWallSplats) or any surface
    // (ScatterSurfaceSplats). With pushDistance, position first moves off the surfaces nearer than that,
    // along their mean normal, by pushDistance (in place). The lump, bounded by the sphere of radius
    // size/2 round position, or null (the pool as it was) when the pool is empty, nothing is in the box or
    // no splat was placed.
    QV::Lump* ScatterSplats(float size, float quadSize, qvV3* position, float pushDistance, QV::Lump* root, bool wallsOnly);
    // The fillers: random rays from origin of length size/2 against the hits. Walls: at most 80 rays and 15
    // splats of 3 x 3 reaching up near-vertical triangles (|n.y| < 0.25) whose edges are all at least 3
    // long. Surfaces: at most 200 rays and 50 splats standing on their corner, half a diagonal of quadSize
    // shrinking with distance, on triangles whose edges are at least that long. Both write positions and
    // normals only and refresh the model; the number of rays used.
    int ScatterWallSplats(QV::Lump* lump, const qvFaceList* hits, const qvV3& origin, float size);
    int ScatterSurfaceSplats(QV::Lump* lump, const qvFaceList* hits, const qvV3& origin, float size, float quadSize);

    // Copies the scene triangles round position into target (or the last Multitri lump) as one decal of
    // the given size: lifted 0.01 off their surface, with texture coordinates mapping the decal texture
    // onto the square of side size round position, the second set tileOffset ((0, 0) without). Without a
    // frame the decal is laid top-down; with one (rows X, Y, Z; Z out of the surface) triangles are mapped
    // in the frame and those running far outside the square are clipped to it. Only triangles facing at
    // least threshold along the up (or Z) axis take part. The lump (not attached to the scene), or null
    // with nothing changed: no pool lump and no target, no triangles, and with refuseOverflow more than
    // max(capacity + 10, minHitCapacity) triangles or fewer free triangles than triangles found. A model
    // that fills up keeps what was written.
    QV::Lump* Project(float size, const qvV3& position, QV::Lump* root, QV::Material* material, float threshold,
                      const qvM33* frame, QV::Lump* target, const qvV2* tileOffset);
    // Project with the frame of a unit surface normal turned by angle degrees about it, no material.
    QV::Lump* ProjectAlongNormal(float size, const qvV3& position, const qvV3& normal, float angle, QV::Lump* root,
                                 QV::Lump* target, const qvV2* tileOffset, float threshold);

    qvDecalTiles quadTiles;
    qvDecalTiles cardTiles;
    std::vector<QV::Model*> cards;       // one reference each
    std::vector<QV::Lump*> quadPool;     // owned while listed
    std::vector<QV::Lump*> trianglePool;  // owned while listed
    std::int32_t queryGroupA = 0;
    std::int32_t queryGroupB = 0;
    std::int32_t minHitCapacity = 40;
    bool refuseOverflow = true;

private:
    // A random card, or null without cards.
    QV::Model* RandomCard();
};

// One Sutherland-Hodgman pass of a polygon (positions and first texture coordinates) against a texture
// coordinate bound: axis 0 clips u, 1 clips v; the lower pass keeps coordinates >= 0, the upper pass
// those < 1. Crossings are interpolated and put exactly on the bound. The number of points written
// (at most count + 1).
int qv_ClipPolygonToTexRange(int axis, bool upperBound, const qvV3* points, const qvV2* uvs, int count, qvV3* outPoints,
                             qvV2* outUVs);
