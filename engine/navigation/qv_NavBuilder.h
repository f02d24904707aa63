// The navigation builder's working state (qv_NavBuild.h), shared by its step files: the triangle records,
// the per-source tables, the boundary grid and the buffers of the region being grown. Internal to the
// navigation library.
//
// A triangle record keeps, besides the payload that goes into the map, its world vertices, its builder
// marks (kMark_*), its region and place once collected, and per edge a growable list of intervals that say
// what covers which part of the edge.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/physics/octree/qv_SpatialGrid.h"

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace QV {
class Material;
}
struct qvFaceList;

namespace qv_navbuild {

// Builder marks; the edge-join classifier reads and sets the same bits (qvSpatialGrid's kNavTriangle_*).
inline constexpr std::uint32_t kMark_Taken = kNavTriangle_Queued;        // taken into the region being grown
inline constexpr std::uint32_t kMark_Reached = kNavTriangle_Border;      // met by a region it could not join: a later seed
inline constexpr std::uint32_t kMark_Collected = 0x4;                    // collected by a region
inline constexpr std::uint32_t kMark_Finished = kNavTriangle_ForcedBorder;  // its region is complete
static_assert(qv_FlagBits_Distinct({kMark_Taken, kMark_Reached, kMark_Collected, kMark_Finished}),
              "each builder mark has one bit");

inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
inline constexpr std::int32_t kNoSource = -1;
inline constexpr int kFullEdge = 255;

// What covers a part [start, end] (in 1/255 of the edge) of a triangle edge. It becomes a join unchanged:
// target record -> target triangle, source -> target face, value -> target region, until the joins are
// resolved.
struct Interval {
    std::uint8_t type;
    std::uint8_t start;
    std::uint8_t end;
    std::uint32_t target;  // a record, or kNoRecord
    std::int32_t source;   // the target's source, or kNoSource
    std::uint16_t value;   // 1 for an open precipice found by probing
};

struct Record {
    QV::Material* material;
    qvNavTriangle payload;
    qvV3 v[3];  // world space
    std::uint32_t marks;
    std::uint16_t source;
    std::uint16_t region;
    std::int32_t neighbours[3];  // the accepted record across each edge in its own model, or -1
    std::vector<Interval> intervals[3];
    std::uint32_t flags;  // material bits and cover bits
    float coverHeight;
    // Where the record went: region (-1: none), face within it, triangle within the face.
    std::int32_t placeRegion;
    std::uint32_t placeFace;
    std::uint32_t placeTriangle;
};

struct Source {
    QV::Lump* lump;
    QV::Model* model;
    qvM34 matrix;
    std::vector<std::uint32_t> adjacency;  // three per triangle; empty: no neighbours
    std::vector<std::int32_t> userWords;   // per triangle: -1, the record index, or -2 (too small)
    bool hasTexCoords;
    std::uint32_t savedUserWord;
};

struct GridEntry {
    qvGridLink link;  // first: the grid hands entries back by it
    std::uint32_t record;
};

struct Builder {
    qvNavMap* map;
    const qvNavBuildParams* params;
    qvNavSeedPredicate seed;
    qvNavProbePredicate probe;
    std::vector<Source> sources;
    std::vector<Record> records;
    float highestCover;
    qvFaceList* hits;  // the clearance query's results

    qvSpatialGrid grid;
    std::vector<GridEntry> entries;
    qvV3 largestHalfExtents;

    // The region being grown.
    std::vector<std::uint32_t> collected;
    std::deque<std::uint32_t> queue;
    int growing;
    std::vector<qvNavJoin> joins;
    std::vector<qvNavPool> pools;
    std::vector<std::uint32_t> perSource;
    bool regionFull;
    // Records marked reached and not taken, for the later seeding (smallest index first).
    std::set<std::uint32_t> reached;
};

// Step files.
void GatherTriangles(Builder& b);
void PropagateCover(Builder& b);
void MakeBoundaryGrid(Builder& b);
void GrowRegion(Builder& b, std::uint32_t record);
void CollectIntervals(Builder& b, std::uint32_t record);
void ResolveIntervals(Builder& b, std::uint32_t record, int edge);
bool EdgeOverlap(const Builder& b, const Record& r, int edge, const Record& q, float* height, int* start, int* end);

// Geometry and surface helpers.
// The substance-word bits of a model triangle: its render part's flags (the level loader's marks) and its
// material's substance flags (flag 1: cover, flag 2: pass-through).
std::uint32_t SubstanceWord(const QV::Lump* lump, int triangle, const QV::Material* material);
// Whether the convex prism (bottom b0..b2, top t0..t2 above them) and the triangle touch.
bool PrismTouchesTriangle(const qvV3 bottom[3], const qvV3 top[3], const qvV3 triangle[3]);
float MeanHeight(const Record& r);

}  // namespace qv_navbuild
