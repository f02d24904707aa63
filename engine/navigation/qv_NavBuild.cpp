// The navigation builder: set-up, gathering and the clearance test, cover, the boundary grid, seeding,
// regions, encoding, join resolution and the end of a build (edges and intervals: qv_NavBuildEdges.cpp).
#include "engine/navigation/qv_NavBuild.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavBuilder.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <strings.h>

namespace qv_navbuild {

namespace {

// Records that a material's attribute bits give a direction.
constexpr std::uint32_t kDirectionBit = 0x10;
// Tested against a material's mFlags, not its mSurfaceFlags.
constexpr std::uint32_t kIgnoredMaterial = 0x8000;
// The clearance prism: each corner moved this far toward a point above the centre, and lifted as much.
constexpr float kPrismInset = 0.05f;
// Capacity of the one hit list that all clearance queries of a build reuse.
constexpr int kClearanceResults = 1000;
// How small triangles are reached: at most this many steps from an accepted one.
constexpr int kSmallTriangleDepth = 2;
// Cover rays start this far above the centre; cover spreads to ground more than this below it.
constexpr float kCoverRayLift = 0.01f;
constexpr float kCoverSpreadDepth = 1.0f;
// Triangles reaching further than this from their centre go to the grid's overflow list.
constexpr float kGridCellReach = 40.0f;
// What a face (u16 triangle count) and a region index (u16) can hold, and the join and pool buffers.
constexpr std::size_t kMaxFaceTriangles = 0xFFFF;
// Region indices thus end at 0xFFFE, which leaves 0xFFFF free for MakeBar to write as "no region".
constexpr std::size_t kMaxRegions = 0xFFFF;
constexpr std::size_t kMaxJoins = 0xFFFF;
constexpr std::size_t kMaxPools = 0xFFFF;

qvV3 Centre(const qvV3 v[3]) { return {(v[0].x + v[1].x + v[2].x) / 3.0f, (v[0].y + v[1].y + v[2].y) / 3.0f, (v[0].z + v[1].z + v[2].z) / 3.0f}; }

float HighestY(const qvV3 v[3]) { return std::max(v[0].y, std::max(v[1].y, v[2].y)); }
float LowestY(const qvV3 v[3]) { return std::min(v[0].y, std::min(v[1].y, v[2].y)); }

bool NameStartsWith(const QV::Material* material, const qvNavBuildParams& p) {
    // Without a prefix every material passes; the comparison below ignores case.
    if (!p.materialPrefix || p.prefixLength <= 0) return true;
    return strncasecmp(material->GetName().c_str(), p.materialPrefix, static_cast<std::size_t>(p.prefixLength)) == 0;
}

// Degrees from +z toward +x: (0, 1) gives 0, (1, 0) gives 90 and (-1, 0) gives -90.
float Heading(float x, float z) { return std::atan2(x, z) * 57.29578f; }

// The triangle's direction in degrees, [0, 360): the heading of its first edge, the heading of that edge's
// texture-coordinate step read as a horizontal vector, and the material's angle, summed.
float Direction(const Source& s, int triangle, const QV::Material* material, const qvV3 local[3]) {
    if (!(material->mSurfaceFlags & kDirectionBit) || !s.hasTexCoords) return kQvNavNoDirection;
    qvV3 edge;
    qv_V3_SubTo(&edge, local[1], local[0]);
    // Flattened in model space, before the matrix turns it, so a tilted source can still give the
    // world edge a height; Heading then ignores that.
    edge.y = 0.0f;
    const qvV2 uv0 = qv_Model_GetCornerUV(s.model, triangle, 0);
    const qvV2 uv1 = qv_Model_GetCornerUV(s.model, triangle, 1);
    const qvV3 step{uv1.x - uv0.x, 0.0f, uv1.y - uv0.y};
    qvV3 edgeWorld, stepWorld;
    qv_V3_MulM34RotationTo(&edgeWorld, edge, s.matrix);
    qv_V3_MulM34RotationTo(&stepWorld, step, s.matrix);
    const float a = Heading(edgeWorld.x, edgeWorld.z) + Heading(stepWorld.x, stepWorld.z) + material->mDirectionAngle;
    // Wraps negative sums too: -90 has floor(-0.25) = -1, which gives 270.
    return a - std::floor(a / 360.0f) * 360.0f;
}

// ---- The clearance test ------------------------------------------------------------------------------------

struct Prism {
    qvV3 bottom[3];
    qvV3 top[3];
};

// The inset and the lift keep the prism off the triangle it stands on and off walls that meet its
// edges; without them the ground itself could count as an obstacle.
Prism MakePrism(const qvV3 v[3], float height) {
    const qvV3 c = Centre(v);
    const qvV3 aim{c.x, c.y + height * 0.5f, c.z};
    Prism prism;
    for (int k = 0; k < 3; ++k) {
        qvV3 toward;
        qv_V3_SubTo(&toward, aim, v[k]);
        const float length = qv_V3_Length(toward);
        // A corner that coincides with the aim point has no direction to move in, and the test
        // avoids a division by zero.
        if (length > 0.0f) qv_V3_Scale(&toward, kPrismInset / length);
        prism.bottom[k] = {v[k].x + toward.x, v[k].y + toward.y + kPrismInset, v[k].z + toward.z};
        prism.top[k] = {prism.bottom[k].x, prism.bottom[k].y + height, prism.bottom[k].z};
    }
    return prism;
}

Prism Raised(const Prism& prism, float by) {
    Prism out = prism;
    for (int k = 0; k < 3; ++k) {
        out.bottom[k].y += by;
        out.top[k].y += by;
    }
    return out;
}

void AddPrism(qvBox* box, const Prism& prism) {
    for (int k = 0; k < 3; ++k) {
        qv_Box_AddPoint(box, prism.bottom[k]);
        qv_Box_AddPoint(box, prism.top[k]);
    }
}

// The clearance and headroom tests of a new record: false when solid geometry within the clearance prism
// removes it. The query box takes in the headroom band too, so that its candidates are the same for both.
bool TestClearance(Builder& b, Record& r) {
    const qvNavBuildParams& p = *b.params;
    const qvNavState& state = qv_NavState_Get();
    const Prism clearance = MakePrism(r.v, p.clearanceHeight);
    // With a clearance of 1.2 and a headroom of 1.8 the prism is raised by 0.6, so its top ends
    // 1.8 above the clearance prism's bottom. A band of zero or less skips the headroom test.
    const float band = p.headroomHeight - p.clearanceHeight;
    const Prism headroom = Raised(clearance, band > 0.0f ? band : 0.0f);
    qvBox box;
    qv_Box_SetEmpty(&box);
    AddPrism(&box, clearance);
    if (band > 0.0f) AddPrism(&box, headroom);
    qv_CollisionQuery_SetBox(&box, nullptr);
    // The list is shared between records, so the last record's hits must go first.
    b.hits->count = 0;
    // A full list keeps its first results; the test goes on with them.
    qv_Lump_QueryBox(b.map->worldRoot, b.hits, nullptr, p.sourceLumpMask, p.sourceLumpValue, 0, 0, nullptr, false);
    const float lowest = LowestY(r.v);
    for (int i = 0; i < b.hits->count; ++i) {
        const qvFace* face = qv_FaceList_At(b.hits, i);
        // The box query yields candidates only; this is the exact test.
        if (!PrismTouchesTriangle(clearance.bottom, clearance.top, face->vertices)) continue;
        const std::uint32_t word = SubstanceWord(face->owner, face->triangle, face->material);
        // Cover is recorded from one face. Once the record has cover bits, whether from here or
        // from its material, a further face is judged by passThroughBit alone.
        if ((word & state.coverBit) && !(r.flags & kQvNavRegion_CoverBits)) {
            const float h = (face->vertices[0].y + face->vertices[1].y + face->vertices[2].y) / 3.0f;
            // With a deepCoverDepth of 1.5 and a lowest corner at 2, cover at 3 is shallow (1.5 >
            // 1) and cover at 4 is deep.
            r.flags |= p.deepCoverDepth > h - lowest ? kQvNavRegion_ShallowCover : kQvNavRegion_DeepCover;
            r.coverHeight = h;
            // Kept for the whole build: PropagateCover uses it to skip ground that no recorded
            // cover lies above.
            b.highestCover = std::max(b.highestCover, h);
        } else if (!(word & state.passThroughBit)) {
            return false;
        }
    }
    if (band > 0.0f) {
        for (int i = 0; i < b.hits->count; ++i) {
            const qvFace* face = qv_FaceList_At(b.hits, i);
            if (!PrismTouchesTriangle(headroom.bottom, headroom.top, face->vertices)) continue;
            if (SubstanceWord(face->owner, face->triangle, face->material) & state.passThroughBit) continue;
            // AddTriangle set this bit in advance. One blocking face is enough to clear it, and
            // unlike the clearance test this does not remove the record.
            r.payload.modelTriangle &= ~kQvNavTriangle_Headroom;
            break;
        }
    }
    return true;
}

// ---- Gathering ---------------------------------------------------------------------------------------------

bool HasAcceptedNeighbour(const Source& s, int triangle) {
    // An adjacency entry holds the neighbouring triangle in its bits from 8 up, so 0x502 names
    // triangle 5, and 0xFFFFFFFF means no neighbour. A user word of 0 or more is the triangle's
    // record index, -1 means not accepted, and -2 means set aside as too small.
    if (s.adjacency.empty()) return false;
    for (int e = 0; e < 3; ++e) {
        const std::uint32_t entry = s.adjacency[static_cast<std::size_t>(triangle) * 3 + static_cast<std::size_t>(e)];
        if (entry != 0xFFFFFFFFu && s.userWords[entry >> 8] >= 0) return true;
    }
    return false;
}

// Makes the record of a triangle that passed GatherSource's tests, then may carry on into a small
// neighbour that was set aside earlier. Nothing is stored when the clearance test fails, so the
// triangle's user word keeps its old value.
void AddTriangle(Builder& b, std::uint16_t sourceIndex, int triangle, QV::Material* material, int depth) {
    Source& s = b.sources[sourceIndex];
    const qvNavBuildParams& p = *b.params;
    qvV3 local[3];
    qv_Model_GetTriangleVertices(s.model, triangle, &local[0], &local[1], &local[2]);
    Record r{};
    r.material = material;
    r.flags = p.storedMaterialBits & material->mSurfaceFlags;
    r.payload.modelTriangle = static_cast<std::uint32_t>(triangle) | kQvNavTriangle_Headroom;
    for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&r.v[k], local[k], s.matrix);
    r.payload.direction = Direction(s, triangle, material, local);
    // A clearance height of 0 turns the test off; the headroom bit then stays set and no cover is
    // found here.
    if (p.clearanceHeight != 0.0f && !TestClearance(b, r)) return;
    r.source = sourceIndex;
    r.placeRegion = -1;
    r.neighbours[0] = r.neighbours[1] = r.neighbours[2] = -1;
    // The size before the push is the new record's index. It has to be written before the
    // recursion below, which looks for triangles still at -2.
    s.userWords[static_cast<std::size_t>(triangle)] = static_cast<std::int32_t>(b.records.size());
    b.records.push_back(std::move(r));
    // An accepted triangle at depth 0 can bring in one at depth 1, and that one another at depth
    // 2, where the chain stops.
    if (depth >= kSmallTriangleDepth || s.adjacency.empty()) return;
    for (int e = 0; e < 3; ++e) {
        const std::uint32_t entry = s.adjacency[static_cast<std::size_t>(triangle) * 3 + static_cast<std::size_t>(e)];
        if (entry == 0xFFFFFFFFu || s.userWords[entry >> 8] != -2) continue;
        const int next = static_cast<int>(entry >> 8);
        if (QV::Material* m = qv_Model_GetFaceMaterial(s.model, next)) AddTriangle(b, sourceIndex, next, m, depth + 1);
        // One set-aside neighbour is followed per triangle, the first in edge order.
        return;
    }
}

// Walks the triangles in model order. A small triangle gets in when a neighbour was accepted
// before it; if the neighbour comes later, AddTriangle fetches it from the set-aside ones.
void GatherSource(Builder& b, std::uint16_t sourceIndex) {
    Source& s = b.sources[sourceIndex];
    const qvNavBuildParams& p = *b.params;
    const int triangles = qv_Model_GetFaceCount(s.model);
    for (int t = 0; t < triangles; ++t) {
        qvPlane plane;
        qv_Model_GetFacePlane(s.model, t, &plane, s.lump);
        qvV3 normal;
        qv_V3_MulM34RotationTo(&normal, plane.n, s.matrix);
        QV::Material* material = qv_Model_GetFaceMaterial(s.model, t);
        if (!material || (material->mFlags & kIgnoredMaterial)) continue;
        if (p.eligibleMaterialBits != 0 && !(p.eligibleMaterialBits & material->mSurfaceFlags)) continue;
        if (!NameStartsWith(material, p)) continue;
        // Written as negated comparisons so that a NaN normal is refused as well. Ground facing
        // downward is refused even when minNormalY is negative.
        if (!(normal.y >= p.minNormalY) || !(normal.y >= 0.0f)) continue;
        qvV3 v[3], e1, e2;
        qv_Model_GetTriangleVertices(s.model, t, &v[0], &v[1], &v[2]);
        qv_V3_SubTo(&e1, v[1], v[0]);
        qv_V3_SubTo(&e2, v[2], v[0]);
        // Measured on the untransformed vertices, so minTriangleArea is in the model's own units
        // and scaling in the source's matrix does not count.
        const float area = 0.5f * qv_V3_Length(qv_V3_CrossOf(e1, e2));
        if (area < p.minTriangleArea && !HasAcceptedNeighbour(s, t)) {
            // The loop has passed this triangle by now, so AddTriangle can take it later without
            // its being added twice.
            s.userWords[static_cast<std::size_t>(t)] = -2;
            continue;
        }
        AddTriangle(b, sourceIndex, t, material, 0);
    }
}

}  // namespace

void GatherTriangles(Builder& b) {
    // All sources are gathered first, because a triangle's neighbour may be accepted after the
    // triangle itself.
    for (std::size_t i = 0; i < b.sources.size(); ++i) GatherSource(b, static_cast<std::uint16_t>(i));
    // Each record's accepted neighbours, now that every user word is final.
    for (Record& r : b.records) {
        const Source& s = b.sources[r.source];
        if (s.adjacency.empty()) continue;
        // The headroom bit shares this word and must be masked off to get the triangle index.
        const std::size_t t = r.payload.modelTriangle & kQvNavTriangle_IndexMask;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t entry = s.adjacency[t * 3 + static_cast<std::size_t>(e)];
            // Edges left at -1 have no accepted neighbour in the same model, which is what puts a
            // record into the boundary grid.
            if (entry != 0xFFFFFFFFu && s.userWords[entry >> 8] >= 0) r.neighbours[e] = s.userWords[entry >> 8];
        }
    }
}

// ---- Cover and the boundary grid ---------------------------------------------------------------------------

void PropagateCover(Builder& b) {
    const qvNavState& state = qv_NavState_Get();
    std::vector<std::uint32_t> spread;
    for (std::uint32_t i = 0; i < b.records.size(); ++i) {
        Record& r = b.records[i];
        // When no cover was recorded, highestCover is still -FLT_MAX and no rays are cast.
        if (!(r.flags & kQvNavRegion_CoverBits) && HighestY(r.v) < b.highestCover) {
            const qvV3 c = Centre(r.v);
            // Roofs face up: the upward ray must meet them from behind.
            const QV::LumpRayFilter filter{QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
            const QV::LumpRay ray{{c.x, c.y + kCoverRayLift, c.z}, {0.0f, 1.0f, 0.0f}, 1};
            QV::LumpRayHit hit{};
            float distance = 0.0f;
            if (QV::Lump::RayIntersectDetailed(b.map->worldRoot, ray, &filter, &hit, &distance) && hit.face >= 0 &&
                (SubstanceWord(hit.lump, hit.face, hit.material) & state.coverBit)) {
                r.flags |= kQvNavRegion_DeepCover;
                r.coverHeight = (hit.points[0].y + hit.points[1].y + hit.points[2].y) / 3.0f;
            }
        }
        // Also takes in records that got their cover in TestClearance, so the spreading starts
        // from all covered ground.
        if (r.flags & kQvNavRegion_CoverBits) spread.push_back(i);
    }
    while (!spread.empty()) {
        const Record& from = b.records[spread.back()];
        // The reference above points into the records, not into this stack, so it survives the
        // pop.
        spread.pop_back();
        for (const std::int32_t n : from.neighbours) {
            if (n < 0) continue;
            Record& to = b.records[static_cast<std::size_t>(n)];
            // With cover at 10, a neighbour whose highest corner is at 8.5 is covered and one at
            // 9.5 is not. The bits are set before the push, so a record enters the stack at most
            // once and the loop ends even where neighbours form a ring.
            if ((to.flags & kQvNavRegion_CoverBits) || !(HighestY(to.v) < from.coverHeight - kCoverSpreadDepth)) continue;
            to.flags |= kQvNavRegion_DeepCover;
            to.coverHeight = from.coverHeight;
            spread.push_back(static_cast<std::uint32_t>(n));
        }
    }
}

void MakeBoundaryGrid(Builder& b) {
    qvBox world;
    QV::Lump::GetHierarchyBounds(b.map->worldRoot, &world, nullptr);
    qvSpatialGrid_InitFine(&b.grid, world);
    // One entry per record, at the same index. The grid is given pointers to the links inside, so
    // the vector must not be resized while the grid is in use.
    b.entries.assign(b.records.size(), GridEntry{});
    b.largestHalfExtents = {0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < b.records.size(); ++i) {
        const Record& r = b.records[i];
        // A record with accepted neighbours on all three edges has no open edge and stays out of
        // the grid.
        if (r.neighbours[0] >= 0 && r.neighbours[1] >= 0 && r.neighbours[2] >= 0) continue;
        qvBox box;
        qv_Box_FromPoints(&box, r.v, 3);
        const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
        const qvV3 half{box.max.x - centre.x, box.max.y - centre.y, box.max.z - centre.z};
        GridEntry& entry = b.entries[i];
        entry.record = i;
        if (half.x > kGridCellReach || half.y > kGridCellReach || half.z > kGridCellReach) {
            // Skips the update of largestHalfExtents, so one huge triangle does not widen the
            // reach assumed for those filed by their centre.
            qvSpatialGrid_InsertOverflow(&b.grid, &entry.link);
            continue;
        }
        qvSpatialGrid_InsertPoint(&b.grid, &entry.link, centre);
        // Bounds how far a triangle in the cells can extend from the point it is filed under.
        b.largestHalfExtents = {std::max(b.largestHalfExtents.x, half.x), std::max(b.largestHalfExtents.y, half.y),
                                std::max(b.largestHalfExtents.z, half.z)};
    }
}

// ---- Regions -----------------------------------------------------------------------------------------------

namespace {

void Process(Builder& b, std::uint32_t index) {
    // While this is above zero GrowRegion queues records instead of processing them, which keeps
    // large regions from recursing deeply.
    ++b.growing;
    Record& r = b.records[index];
    // BuildRegion appends the region once it is complete, so the present count is the index it
    // will get.
    r.region = static_cast<std::uint16_t>(b.map->regions.size());
    // Taken means claimed, possibly still queued; Collected means it has become part of a region.
    // EncodeEdge relies on the difference.
    r.marks |= kMark_Taken | kMark_Collected;
    ++b.perSource[r.source];
    b.collected.push_back(index);
    r.payload.edges[0] = r.payload.edges[1] = r.payload.edges[2] = 0;
    CollectIntervals(b, index);
    for (int e = 0; e < 3; ++e) ResolveIntervals(b, index, e);
    --b.growing;
}

// With a limit of 100, a total of 99 still admits one more and 100 does not. Meeting the caller's
// limit is normal and goes unlogged; the hard limit is logged once per region, through regionFull.
bool RegionHasRoom(Builder& b, std::size_t more) {
    const std::int32_t limit = b.params->maxRegionTriangles;
    const std::size_t total = b.collected.size() + more;
    if (limit > 0 && total >= static_cast<std::size_t>(limit)) return false;
    if (total >= kMaxFaceTriangles) {
        if (!b.regionFull) qv_Log("Navigation build: a region reached %zu triangles and ends there", kMaxFaceTriangles);
        b.regionFull = true;
        return false;
    }
    return true;
}

// A join for the interval, or kQvNavEdge_Bar when the region's joins are full.
std::uint32_t AppendJoin(Builder& b, const Interval& in) {
    if (b.joins.size() >= kMaxJoins) {
        if (!b.regionFull) qv_Log("Navigation build: a region has %zu joins; further joins are bars", kMaxJoins);
        b.regionFull = true;
        return kQvNavEdge_Bar;
    }
    qvNavJoin join{};
    join.type = in.type;
    join.start = in.start;
    join.end = in.end;
    // For now this is a record index and targetFace a source index; ResolveJoins replaces both
    // with places in the finished map.
    join.targetTriangle = in.target;
    join.targetFace = static_cast<std::uint16_t>(in.source);
    join.targetRegion = in.value;
    b.joins.push_back(join);
    return kQvNavEdge_JoinBase + static_cast<std::uint32_t>(b.joins.size() - 1);
}

// Reduces an edge's intervals to one code. A single interval becomes a target record index, a
// precipice code, a join or a bar; otherwise the intervals become joins gathered in a pool. It
// must run after the region has stopped growing, as it asks which targets were collected.
std::uint32_t EncodeEdge(Builder& b, Record& r, int edge) {
    std::vector<Interval>& list = r.intervals[edge];
    for (Interval& in : list) {
        if (in.type != QV_NAV_JOIN_SAME_REGION || in.target == kNoRecord) continue;
        Record& target = b.records[in.target];
        // A target not collected was left out when the region ended, so the interval now leads to
        // another region and the target is noted as a possible seed.
        if (target.marks & kMark_Collected) continue;
        in.type = QV_NAV_JOIN_NEW_REGION;
        target.marks |= kMark_Reached;
        if (!(target.marks & kMark_Taken)) b.reached.insert(in.target);
    }
    if (list.size() == 1) {
        const Interval& in = list[0];
        const bool otherSource = in.source != static_cast<std::int32_t>(r.source);
        // A plain code can only name a triangle of the same face, and a region has one face per
        // source. Targets in another region or source therefore need a join, as does a precipice
        // whose value is 0.
        if (in.type == QV_NAV_JOIN_NEW_REGION || (in.type == QV_NAV_JOIN_SAME_REGION && otherSource) ||
            (in.type == QV_NAV_JOIN_PRECIPICE && in.value == 0)) {
            return AppendJoin(b, in);
        }
        // Still a record index; ResolveJoins turns it into a triangle number.
        if (in.type == QV_NAV_JOIN_SAME_REGION) return in.target;
        if (in.type == QV_NAV_JOIN_PRECIPICE) return kQvNavEdge_PrecipiceBase + in.value;
        return kQvNavEdge_Bar;
    }
    // Room for the whole list is checked beforehand, so AppendJoin cannot answer with a bar inside
    // the loop below and put a false index into the pool.
    if (b.pools.size() >= kMaxPools || b.joins.size() + list.size() > kMaxJoins) {
        if (!b.regionFull) qv_Log("Navigation build: a region's joins or pools are full; further edges are bars");
        b.regionFull = true;
        return kQvNavEdge_Bar;
    }
    qvNavPool pool;
    // Pools hold bare join indices, so the join base is masked off.
    for (const Interval& in : list) pool.joins.push_back(static_cast<std::uint16_t>(AppendJoin(b, in) & kQvNavEdge_IndexMask));
    b.pools.push_back(std::move(pool));
    return kQvNavEdge_PoolBase + static_cast<std::uint32_t>(b.pools.size() - 1);
}

// Grows one region from the seed, encodes its edges, then sorts its triangles into one face per
// source and appends it to the map. The work lists in the builder are reset here and shared with
// GrowRegion and EncodeEdge.
void BuildRegion(Builder& b, std::uint32_t seed) {
    std::fill(b.perSource.begin(), b.perSource.end(), 0u);
    b.collected.clear();
    b.joins.clear();
    b.pools.clear();
    b.regionFull = false;
    GrowRegion(b, seed);
    if (b.collected.empty()) return;
    for (const std::uint32_t index : b.collected) {
        Record& r = b.records[index];
        for (int e = 0; e < 3; ++e) r.payload.edges[e] = EncodeEdge(b, r, e);
    }
    const Record& first = b.records[seed];
    qvNavRegion region{};
    // The seed's flags and cover height stand for the whole region.
    region.flags = first.flags;
    region.coverHeight = first.coverHeight;
    const std::int32_t regionIndex = static_cast<std::int32_t>(b.map->regions.size());
    for (std::size_t s = 0; s < b.sources.size(); ++s) {
        if (b.perSource[s] == 0) continue;
        qvNavFace face{};
        face.sourceIndex = static_cast<std::uint16_t>(s);
        qvBox box;
        qv_Box_SetEmpty(&box);
        for (const std::uint32_t index : b.collected) {
            Record& r = b.records[index];
            if (r.source != s) continue;
            // These three place fields are the record's final address, which ResolveJoins reads.
            r.placeRegion = regionIndex;
            r.placeFace = static_cast<std::uint32_t>(region.faces.size());
            // The triangle's position in its face, taken before the push.
            r.placeTriangle = static_cast<std::uint32_t>(face.triangles.size());
            face.triangles.push_back(r.payload);
            for (const qvV3& v : r.v) qv_Box_AddPoint(&box, v);
        }
        face.boundsMin = box.min;
        face.boundsMax = box.max;
        region.faces.push_back(std::move(face));
    }
    region.joins = std::move(b.joins);
    region.pools = std::move(b.pools);
    b.joins.clear();
    b.pools.clear();
    b.map->regions.push_back(std::move(region));
}

void FinishRegion(Builder& b) {
    for (const std::uint32_t index : b.collected) b.records[index].marks |= kMark_Finished;
}

bool RoomForRegions(const Builder& b) {
    if (b.map->regions.size() < kMaxRegions) return true;
    qv_Log("Navigation build: the map reached %zu regions and ends there", kMaxRegions);
    return false;
}

// Seeds first from untaken records that the predicate accepts, then from those noted in reached,
// for which the predicate is not asked.
void SeedRegions(Builder& b) {
    for (std::uint32_t i = 0; i < b.records.size(); ++i) {
        const Record& r = b.records[i];
        if (r.marks & kMark_Taken) continue;
        Source& s = b.sources[r.source];
        if (!s.model || !b.seed(s.model, static_cast<int>(r.payload.modelTriangle & kQvNavTriangle_IndexMask))) continue;
        // Stopping here is harmless to the joins already made: a target without a region becomes a
        // bar in ResolveJoins.
        if (!RoomForRegions(b)) return;
        BuildRegion(b, i);
        FinishRegion(b);
    }
    // Records that a region met but could not take seed regions of their own, the first one first.
    while (!b.reached.empty()) {
        // Read afresh on each pass, since BuildRegion can add to the set.
        const std::uint32_t i = *b.reached.begin();
        b.reached.erase(b.reached.begin());
        const Record& r = b.records[i];
        // Another region may have taken the record since it was noted.
        if (!(r.marks & kMark_Reached) || (r.marks & kMark_Taken)) continue;
        if (!RoomForRegions(b)) return;
        BuildRegion(b, i);
        FinishRegion(b);
    }
}

// A join whose target no region holds, or (same region) this region does not hold, becomes a bar.
void MakeBar(qvNavJoin& join) {
    join.type = QV_NAV_JOIN_BAR;
    join.targetTriangle = 0xFFFF;
    join.targetFace = 0xFFFF;
    join.targetRegion = 0xFFFF;
}

// Replaces record indices with places in the map. It waits for all regions because a join can lead
// to one built later, and it must run once only: a second pass would read triangle numbers as
// record indices.
void ResolveJoins(Builder& b) {
    for (std::size_t r = 0; r < b.map->regions.size(); ++r) {
        qvNavRegion& region = b.map->regions[r];
        for (qvNavJoin& join : region.joins) {
            const bool targeted = join.type == QV_NAV_JOIN_SAME_REGION || join.type == QV_NAV_JOIN_NEW_REGION ||
                                  (join.type == QV_NAV_JOIN_PRECIPICE && join.targetRegion == 0);
            if (!targeted) continue;
            const Record* target = join.targetTriangle < b.records.size() ? &b.records[join.targetTriangle] : nullptr;
            // placeRegion stays -1 for a record that no region took.
            const bool placed = target && target->placeRegion >= 0 &&
                                (join.type != QV_NAV_JOIN_SAME_REGION || target->placeRegion == static_cast<std::int32_t>(r));
            if (!placed) {
                MakeBar(join);
                continue;
            }
            join.targetRegion = static_cast<std::uint16_t>(target->placeRegion);
            join.targetFace = static_cast<std::uint16_t>(target->placeFace);
            join.targetTriangle = target->placeTriangle;
        }
        for (qvNavFace& face : region.faces) {
            for (qvNavTriangle& t : face.triangles) {
                for (std::uint32_t& code : t.edges) {
                    // Codes below the precipice base are the record indices EncodeEdge returned;
                    // the others are already final.
                    if (code < kQvNavEdge_PrecipiceBase) code = b.records[code].placeTriangle;
                }
            }
        }
    }
}

// Puts the lumps' user words back and frees what the build made, however the build ends.
class BuildScope {
public:
    explicit BuildScope(Builder& b) : m_b(b) {}
    // Clears both pointers to the builder, which is a local of qv_Nav_Build and would otherwise be
    // left dangling in the map and the shared state.
    ~BuildScope() {
        for (Source& s : m_b.sources) s.lump->userWord = s.savedUserWord;
        qvSpatialGrid_FreeCells(&m_b.grid);
        if (m_b.hits) qv_FaceList_Free(m_b.hits);
        m_b.hits = nullptr;
        m_b.map->builder = nullptr;
        qv_NavState_Get().activeBuild = nullptr;
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    Builder& m_b;
};

// Prepares one Source per map source, in the same order, and borrows each lump's user word for the
// length of the build.
void SetUp(Builder& b) {
    b.sources.reserve(b.map->sources.size());
    for (std::size_t i = 0; i < b.map->sources.size(); ++i) {
        Source s{};
        s.lump = b.map->sources[i].lump;
        s.model = s.lump->object ? s.lump->object->AsModel() : nullptr;
        // Saved before the word is overwritten below; BuildScope writes it back.
        s.savedUserWord = s.lump->userWord;
        s.adjacency = qv_Model_BuildTriangleAdjacency(s.model);
        s.userWords.assign(static_cast<std::size_t>(qv_Model_GetFaceCount(s.model)), -1);
        // The lookups index three entries per triangle. Adjacency of any other size is dropped,
        // and the source's triangles then count as having no neighbours.
        if (s.adjacency.size() != s.userWords.size() * 3) s.adjacency.clear();
        // False only for geometry that has faces but no uv0 set; Direction then gives no
        // direction.
        s.hasTexCoords = s.model && (!s.model->geometry || s.model->geometry->faces.empty() || !s.model->geometry->uv0.empty());
        b.sources.push_back(std::move(s));
        // The user word names the source during the build (qv_Nav_GetLumpUserPointer).
        b.sources.back().lump->userWord = static_cast<std::uint32_t>(i + 1);
    }
    // The world matrices of the sources, from the same walk that collected them.
    struct Walk {
        Builder* b;
        std::size_t next;
    } walk{&b, 0};
    QV::Lump::FindWithWorldMatrix(
        b.map->worldRoot,
        [](QV::Lump* lump, const qvM34& matrix, void* user) -> void* {
            auto* w = static_cast<Walk*>(user);
            // Matches sources strictly in order: a lump met out of turn is passed over, so this
            // walk has to visit lumps in the order in which the sources were collected.
            if (w->next < w->b->sources.size() && w->b->sources[w->next].lump == lump) w->b->sources[w->next++].matrix = matrix;
            return w->next < w->b->sources.size() ? nullptr : w;
        },
        *qv_M34_Identity(), &walk);
    b.perSource.assign(b.sources.size(), 0u);
    // Lower than any ground, so cover found later always raises it.
    b.highestCover = -FLT_MAX;
    b.hits = qv_FaceList_Create(kClearanceResults, 0);
    // Constructed even though a build without records ends before MakeBoundaryGrid, because
    // BuildScope frees the cells in either case.
    qvSpatialGrid_Construct(&b.grid);
}

}  // namespace

// Claims a record for the current region. The outermost call processes it and then drains the
// queue in first-in, first-out order, so the region spreads outward from its seed; calls made
// during Process only add to the queue.
void GrowRegion(Builder& b, std::uint32_t index) {
    // Queued records count as members already, so the queue cannot outgrow the region's limit.
    if (!RegionHasRoom(b, b.queue.size())) return;
    // Set before queueing, so that the record is recognisable as claimed while it waits.
    b.records[index].marks |= kMark_Taken;
    if (b.growing > 0) {
        b.queue.push_back(index);
        return;
    }
    Process(b, index);
    while (!b.queue.empty()) {
        const std::uint32_t next = b.queue.front();
        b.queue.pop_front();
        if (!RegionHasRoom(b, 0)) {
            // Gives the claim back, so that the record can still join or seed another region.
            b.records[next].marks &= ~kMark_Taken;
            continue;
        }
        Process(b, next);
    }
}

}  // namespace qv_navbuild

// Stands in when the caller passes no seed predicate, making every untaken record a possible seed.
bool qv_Nav_SeedAny(QV::Model*, int) { return true; }

// A ready-made probe predicate with the same answer for every triangle. Unlike the seed predicate,
// a missing probe is not replaced by a default.
int qv_Nav_ProbePrecipice(QV::Lump*, int) { return kQvNavProbePrecipice; }

// Runs the whole build and hands the finished map to the caller, who owns it. With no usable
// triangles the result is a map without regions, not null.
qvNavMap* qv_Nav_Build(QV::Lump* worldRoot, qvNavSeedPredicate seedPredicate, qvNavProbePredicate probePredicate,
                       const qvNavBuildParams* params) {
    using namespace qv_navbuild;
    // Builds run one at a time, since activeBuild and the lumps' user words are shared. Declared
    // first, the lock is released last, after BuildScope has put both back.
    qvLockGuard<qvMutex> hold(qv_NavState_Get().buildLock);
    struct MapDeleter {
        void operator()(qvNavMap* m) const { qv_Nav_Destroy(m); }
    };
    // Destroys the map if the build is left by an exception; release() ends that on the normal
    // paths.
    std::unique_ptr<qvNavMap, MapDeleter> holder(qv_Nav_NewMap());
    qvNavMap* map = holder.get();
    qv_Nav_SetParams(map, params, worldRoot);
    qv_Nav_CollectSources(map, worldRoot);
    Builder b{};
    b.map = map;
    // Points at the map's own parameters, not at the caller's.
    b.params = &map->params;
    b.seed = seedPredicate ? seedPredicate : qv_Nav_SeedAny;
    b.probe = probePredicate;
    map->builder = &b;
    qv_NavState_Get().activeBuild = &b;
    // Must exist before SetUp starts changing user words, and comes after the holder and the
    // builder so that it is destroyed before them.
    BuildScope scope(b);
    SetUp(b);
    GatherTriangles(b);
    if (b.records.empty()) return holder.release();
    PropagateCover(b);
    MakeBoundaryGrid(b);
    b.collected.reserve(b.records.size());
    SeedRegions(b);
    ResolveJoins(b);
    return holder.release();
}

// Gives the adjacency of a lump that is a source of the running build, and null otherwise. User
// words are source index + 1, so 0 means none; comparing the lump as well rejects a word that
// merely happens to fall in range.
const std::uint32_t* qv_Nav_GetLumpUserPointer(const QV::Lump* lump) {
    const auto* b = static_cast<const qv_navbuild::Builder*>(qv_NavState_Get().activeBuild);
    if (!b || !lump || lump->userWord == 0 || lump->userWord > b->sources.size()) return nullptr;
    const qv_navbuild::Source& s = b->sources[lump->userWord - 1];
    return s.lump == lump && !s.adjacency.empty() ? s.adjacency.data() : nullptr;
}
