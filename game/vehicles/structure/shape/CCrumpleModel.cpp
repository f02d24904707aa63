/*
 * Turns the vertices and faces of a part's model into the points that crumple. Vertices at one
 * position become one cluster, a flood along the mesh edges sorts the clusters into kept and
 * merged ones, kept clusters become points and merged ones become virtual points placed from their
 * owners. Build runs these stages in a fixed order, because each stage reads indices or positions
 * the one before it wrote. SetUpZones drops the clusters, so lookups by cluster index have to come
 * before it. The lists hold raw pointers into blocks the model owns, and the z-sorted list is the
 * one member guarded by m_lock.
 */
#include "game/vehicles/structure/shape/CCrumpleModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/loading/PartChecks.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

// The driver-box colours a part's model may use.
constexpr std::size_t kCrumpleDriverBoxColours = 16;

namespace {

// Merging runs only on meshes with at least this many clusters.
constexpr std::size_t kQvCrumpleMinClustersToMerge = 8;
// Zones per part at most (one damage job each).
constexpr int kQvCrumpleMaxZones = 32;
// The nearest-point search widens its z window this often by this factor before giving up.
constexpr int kQvCrumpleNearestTries = 11;
// The eleventh try searches a window 1.5^10, about 58 times, as wide as the first.
constexpr float kQvCrumpleNearestGrowth = 1.5f;
// Points further than this (squared) are never the nearest.
constexpr float kQvCrumpleNearestLimitSq = 1.0e8f;
// The change buffer: a count word, then one record per point.
constexpr std::size_t kQvCrumpleChangeHeader = 4;
constexpr std::size_t kQvCrumpleChangeRecord = 32;

float DistanceSquared(const qvV3& a, const qvV3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

qvV3 Minus(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The first entry for a cluster wins and later ones are ignored. Repeats are normal, since two
// triangles sharing an edge both report it. Insertion order is kept, and the flood relies on that
// when it takes edges.front() as the first neighbour.
void AddUnique(std::vector<CrumpleClusterLink>& list, std::int32_t cluster, float length) {
    for (const CrumpleClusterLink& link : list) {
        if (link.cluster == cluster) return;
    }
    list.push_back({cluster, length});
}

// The flood that splits clusters into kept and merged ones. It follows the edges depth first, as a
// recursive visit would, but keeps its own stack: a large panel would otherwise run a worker thread's stack
// out. Each frame is one pending visit; `after` says what the visit does once the child it started is done.
class ClusterFlood {
public:
    // Holds a reference to the clusters, and frames refer to them by index, so nothing may add or
    // remove clusters while a flood runs.
    ClusterFlood(std::vector<CCrumpleCluster>& clusters, float spacing) : m_c(clusters), m_t(spacing) {}

    // The start cluster is kept and has no predecessor (-1), so it gets no link on entry. The
    // result lives in the clusters' states, links and members, so the stack is empty again
    // afterwards and the same object can run from another start.
    void Run(std::int32_t start) {
        Start(start, kCrumpleCluster_Kept, -1);
        while (!m_stack.empty()) Step();
    }

private:
    // kMergedAfterKept: a merged cluster started a kept neighbour and joins it on return.
    // kKeptAfterMerged: a kept cluster started a merged neighbour and takes it as a member on
    // return.
    enum After : std::uint8_t { kNothing, kMergedAfterKept, kKeptAfterMerged };
    // `from` is the kept cluster the visit came from, handed on unchanged through a run of merged
    // clusters. `edge` is the next edge to look at, and `linked` says that a merged cluster has
    // met a kept neighbour.
    struct Frame {
        std::int32_t cluster;
        std::int32_t from;
        std::int32_t mode;
        std::size_t edge;
        bool linked;
        After after;
        std::int32_t child;
    };

    CCrumpleCluster& C(std::int32_t index) { return m_c[static_cast<std::size_t>(index)]; }

    // Writes one direction only, so callers call it twice with the arguments swapped. The length
    // is the straight distance, which matters when the two clusters have merged ones between them
    // and share no mesh edge.
    void Link(std::int32_t a, std::int32_t b) {
        AddUnique(C(b).links, a, std::sqrt(DistanceSquared(C(a).position, C(b).position)));
    }
    // The length is 0 because BuildPoints reads just the cluster index of a member.
    void AddMember(std::int32_t member, std::int32_t into) { AddUnique(C(into).members, member, 0.0f); }

    // The state is set before any edge is followed, so a neighbour that leads back here finds the
    // cluster taken and does not start it again. A kept cluster is linked both ways with `from`,
    // which keeps the kept clusters connected across merged ones.
    void Start(std::int32_t cluster, std::int32_t mode, std::int32_t from) {
        C(cluster).state = mode;
        if (mode == kCrumpleCluster_Kept && from >= 0) {
            Link(cluster, from);
            Link(from, cluster);
        }
        m_stack.push_back({cluster, from, mode, 0, false, kNothing, -1});
    }

    // Starts a child visit from the top frame, noting what to do when it returns.
    void Descend(After after, std::int32_t child, std::int32_t mode, std::int32_t from) {
        // Both notes must be written before Start: its push_back can move the stack's storage, and
        // the new frame is then the top one. For the same reason Step must not touch its frame
        // reference after a call to Descend.
        m_stack.back().after = after;
        m_stack.back().child = child;
        Start(child, mode, from);
    }

    // Finishes the business of a child that has returned, then handles one edge or pops the frame.
    // Example: clusters A, B, C, D in a row 0.03 apart, spacing 0.05. A is kept and B merges into
    // it; B has a kept neighbour, so C may be merged too; C has none yet, so D is kept. D is
    // linked to A with length 0.09, B belongs to A and C belongs to D.
    void Step() {
        Frame& f = m_stack.back();
        const std::int32_t c = f.cluster;
        if (f.after == kMergedAfterKept) {
            // The state is read again because a visit further down may have promoted this cluster
            // to kept in the meantime; it then has links and must not become a member.
            if (C(c).state == kCrumpleCluster_Merged) AddMember(c, f.child);
            f.linked = true;
        } else if (f.after == kKeptAfterMerged) {
            if (C(f.child).state == kCrumpleCluster_Merged) AddMember(f.child, c);
        }
        f.after = kNothing;
        const std::vector<CrumpleClusterLink>& edges = C(c).edges;
        // The mode is what the visit began as, while the cluster's state can change from merged to
        // kept during it. The mode picks the walk, the state decides between membership and link.
        if (f.mode == kCrumpleCluster_Merged) {
            if (f.edge == edges.size()) {
                // Copied out first, since pop_back ends the life of the frame that f refers to.
                const bool linked = f.linked;
                const std::int32_t from = f.from;
                m_stack.pop_back();
                if (linked) return;
                // No kept neighbour took this one: its first neighbour becomes kept in its place (a cluster
                // without edges keeps itself, which a mesh cannot produce).
                const std::int32_t promote = edges.empty() ? c : edges.front().cluster;
                C(promote).promoted = 1;
                C(promote).state = kCrumpleCluster_Unvisited;
                // The promoted cluster takes over the popped frame's place and is linked to the
                // same `from`. While walking its own edges it finds the cluster that had no owner
                // and takes it as a member.
                Start(promote, kCrumpleCluster_Kept, from);
                return;
            }
            const CrumpleClusterLink e = edges[f.edge++];
            CCrumpleCluster& n = C(e.cluster);
            if (n.state == kCrumpleCluster_Unvisited) {
                // A neighbour may be merged as well only when this cluster already has a kept
                // neighbour, the edge is within the spacing and the neighbour is not welded.
                // Otherwise it is kept, and so becomes an owner for this one.
                if (f.linked && e.length <= m_t && !n.welded) {
                    Descend(kNothing, e.cluster, kCrumpleCluster_Merged, f.from);
                } else {
                    Descend(kMergedAfterKept, e.cluster, kCrumpleCluster_Kept, f.from);
                }
            } else if (n.state == kCrumpleCluster_Kept) {
                // If this cluster was promoted while its merged visit was still on the stack, the
                // two are both kept and need links instead of membership.
                if (C(c).state == kCrumpleCluster_Merged) {
                    AddMember(c, e.cluster);
                } else {
                    Link(c, e.cluster);
                    Link(e.cluster, c);
                }
                f.linked = true;
            }
            return;
        }
        if (f.edge == edges.size()) {
            m_stack.pop_back();
            return;
        }
        const CrumpleClusterLink e = edges[f.edge++];
        CCrumpleCluster& n = C(e.cluster);
        if (n.state == kCrumpleCluster_Unvisited) {
            // A merged run can begin only here, and the comparison is strict, so a spacing of 0
            // keeps all clusters. A welded cluster is never started as merged, so weld vertices
            // end up as real points.
            if (m_t > e.length && !n.welded) {
                Descend(kKeptAfterMerged, e.cluster, kCrumpleCluster_Merged, c);
            } else {
                Descend(kNothing, e.cluster, kCrumpleCluster_Kept, c);
            }
        } else if (n.state == kCrumpleCluster_Kept) {
            Link(c, e.cluster);
            Link(e.cluster, c);
        } else {
            // The neighbour is already merged and gains this cluster as a further owner, so one
            // merged cluster can follow several points.
            AddMember(e.cluster, c);
        }
    }

    std::vector<CCrumpleCluster>& m_c;
    float m_t;
    std::vector<Frame> m_stack;
};

// Equal z values are ordered by address, which gives a strict order and the same result each time
// the same points are sorted at the same positions.
bool StorageOrderZ(const CCrumplePoint* a, const CCrumplePoint* b) {
    if (a->position.z != b->position.z) return a->position.z < b->position.z;
    return a < b;
}

}  // namespace

// Swaps the lowest and the third byte and drops the top one, so 0xFF112233 becomes 0x332211. The
// result has the layout that Build gives the driver-box colours, so the two compare directly.
std::uint32_t Crumple_RepackVertexColour(std::uint32_t word) {
    return ((word & 0xFFu) << 16) | (word & 0xFF00u) | ((word >> 16) & 0xFFu);
}

// Plain colours mark neither a weld nor a driver box. A vertex without a colour is read as white
// in Build and so lands here too.
bool Crumple_IsPlainColour(std::uint32_t rgb) {
    return rgb == 0x000000u || rgb == 0xFEFEFEu || rgb == 0xFFFFFFu || rgb == 0x808080u;
}

// The list is allocated with the first link, so an unwelded point carries just an empty pointer.
void CCrumplePoint::AddWeldLink(CWeld* weld, CCrumplePoint* partner, CVehiclePart* partner_part, const qvV3& offset) {
    if (!weldLinks) weldLinks = std::make_unique<std::vector<CCrumpleWeldLink>>();
    weldLinks->push_back({weld, this, partner, partner_part, offset});
}

CCrumpleModel::CCrumpleModel(QV::Lump* lump, CVehiclePart* part) : m_lump(lump), m_part(part) {}

CCrumpleModel::~CCrumpleModel() { FreePointSet(); }

// The lists of raw pointers are emptied before the blocks they point into are released. Pointers
// handed out earlier, such as those in a GetPointsByZ copy, must not be used after this.
void CCrumpleModel::FreePointSet() {
    changeBuffer.clear();
    extraPoints.clear();
    points.clear();
    {
        qvLockGuard<qvSharedMutex> guard(m_lock);
        m_pointsByZ.clear();
    }
    virtualPoints.clear();
    committed.clear();
    clusters.clear();
    clusterOrder.clear();
    m_pointBlock.reset();
    m_neighbourBlock.reset();
    m_refBlock.reset();
    m_virtualBlock.reset();
    m_virtualRefBlock.reset();
}

// The part owns the model. A part that is not crushable still gets one, with no points, so code
// reading the part finds a model either way. The checks come last because they follow the finished
// build.
CCrumpleModel* CCrumpleModel::CreateForPart(QV::Lump* lump, CCarStructure* structure, CVehiclePart* part) {
    part->crumpleModel = std::make_unique<CCrumpleModel>(lump, part);
    CCrumpleModel* model = part->crumpleModel.get();
    if (part->IsCrushable()) {
        QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
        model->Build(structure, object ? object->GetModel() : nullptr);
    }
    PartChecks_Run(lump, structure, part);
    return model;
}

// Finds the first cluster with this z by bisection, then scans those sharing it. The match is
// exact: positions differing in the last bit are two clusters. The order rests on the positions
// AddVertex stored; Build later moves them to the world without sorting again, so the search
// belongs to the vertex stage.
std::int32_t CCrumpleModel::FindCluster(const qvV3& position) const {
    auto it = std::lower_bound(clusterOrder.begin(), clusterOrder.end(), position.z, [this](std::int32_t i, float z) {
        return clusters[static_cast<std::size_t>(i)].position.z < z;
    });
    for (; it != clusterOrder.end(); ++it) {
        const qvV3& p = clusters[static_cast<std::size_t>(*it)].position;
        if (p.z != position.z) break;
        if (p.x == position.x && p.y == position.y) return *it;
    }
    return -1;
}

// Returns the vertex's cluster, shared by all vertices at exactly this position, so the vertices a
// mesh doubles along a seam move together. One weld-coloured vertex is enough to mark the whole
// cluster as welded.
std::int32_t CCrumpleModel::AddVertex(const qvV3& position, CWeld* weld, const CrumpleVertexRef& ref) {
    std::int32_t index = FindCluster(position);
    if (index >= 0) {
        CCrumpleCluster& cluster = clusters[static_cast<std::size_t>(index)];
        cluster.vertexRefs.push_back(ref);
        if (weld) cluster.welded = 1;
    } else {
        index = static_cast<std::int32_t>(clusters.size());
        CCrumpleCluster cluster;
        cluster.position = position;
        cluster.vertexRefs.push_back(ref);
        cluster.creationIndex = index;
        cluster.welded = weld ? 1 : 0;
        clusters.push_back(std::move(cluster));
        const auto at = std::lower_bound(clusterOrder.begin(), clusterOrder.end(), position.z,
                                         [this](std::int32_t i, float z) {
                                             return clusters[static_cast<std::size_t>(i)].position.z < z;
                                         });
        // The order is kept in a list of indices, and the clusters stay where they were added,
        // because faces and welds already hold their indices.
        clusterOrder.insert(at, index);
    }
    if (weld) Weld_AddVertexIndex(weld, index, position);
    return index;
}

// Enters the three edges in both directions, which the flood needs: a merged cluster must find its
// kept neighbour in its own edges. Also raises the longest squared edge; the area is 0 unless
// asked for.
float CCrumpleModel::AddFace(std::int32_t a, std::int32_t b, std::int32_t c, bool want_area) {
    const std::int32_t ids[3] = {a, b, c};
    for (std::int32_t self : ids) {
        for (std::int32_t other : ids) {
            // A degenerate triangle would make a cluster its own neighbour.
            if (other == self) continue;
            CCrumpleCluster& cluster = clusters[static_cast<std::size_t>(self)];
            const qvV3& to = clusters[static_cast<std::size_t>(other)].position;
            AddUnique(cluster.edges, other, std::sqrt(DistanceSquared(cluster.position, to)));
        }
    }
    const qvV3& pa = clusters[static_cast<std::size_t>(a)].position;
    const qvV3& pb = clusters[static_cast<std::size_t>(b)].position;
    const qvV3& pc = clusters[static_cast<std::size_t>(c)].position;
    longestEdgeSquared = std::max({longestEdgeSquared, DistanceSquared(pb, pa), DistanceSquared(pc, pa),
                                   DistanceSquared(pc, pb)});
    if (!want_area) return 0.0f;
    const qvV3 u = Minus(pc, pa), v = Minus(pb, pa);
    const qvV3 cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    return 0.5f * std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
}

// Leaves each cluster either kept or merged. Without merging, or with fewer than 8 clusters, all
// are kept and the mesh edges serve as links.
void CCrumpleModel::MergeClusters(float spacing, bool merging) {
    if (!merging || clusters.size() < kQvCrumpleMinClustersToMerge) {
        for (CCrumpleCluster& cluster : clusters) {
            cluster.state = kCrumpleCluster_Kept;
            cluster.links = cluster.edges;
        }
        return;
    }
    const std::size_t n = clusters.size();
    std::size_t first = 0;
    while (first < n && !clusters[first].welded) ++first;
    // The walk begins at the first welded cluster, which is kept in any case, and wraps round:
    // with 8 clusters and the first weld at 5 the order is 5, 6, 7, 0 to 4. One run covers one
    // connected piece of the mesh, so the loop starts another for each piece still unvisited.
    if (first == n) first = 0;
    ClusterFlood flood(clusters, spacing);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (first + k) % n;
        if (clusters[i].state == kCrumpleCluster_Unvisited) flood.Run(static_cast<std::int32_t>(i));
    }
}

// Counts first and allocates once, because the list and the owners keep raw pointers into the
// blocks. Has to run before BuildPoints, which finds the virtual points through the index stored
// here.
void CCrumpleModel::BuildVirtualPoints() {
    std::size_t count = 0, refs = 0;
    for (const CCrumpleCluster& cluster : clusters) {
        if (cluster.state != kCrumpleCluster_Merged) continue;
        ++count;
        refs += cluster.vertexRefs.size();
    }
    m_virtualBlock = std::make_unique<CCrumpleVirtualPoint[]>(count);
    m_virtualRefBlock = std::make_unique<CrumpleVertexRef[]>(refs);
    virtualPoints.clear();
    virtualPoints.reserve(count);
    CrumpleVertexRef* ref = m_virtualRefBlock.get();
    for (CCrumpleCluster& cluster : clusters) {
        if (cluster.state != kCrumpleCluster_Merged) continue;
        CCrumpleVirtualPoint& point = m_virtualBlock[virtualPoints.size()];
        point.rest = cluster.position;
        point.vertexRefs = ref;
        point.refCount = static_cast<std::uint16_t>(std::min<std::size_t>(cluster.vertexRefs.size(), 0xFFFFu));
        ref = std::copy_n(cluster.vertexRefs.begin(), point.refCount, ref);
        // For a merged cluster pointIndex counts in virtualPoints, for a kept one in points, so
        // the state has to be checked before the index is used.
        cluster.pointIndex = static_cast<std::int32_t>(virtualPoints.size());
        virtualPoints.push_back(&point);
    }
}

// The first pass creates all points, the second connects them, since a neighbour can come later in
// the list than the point naming it.
void CCrumpleModel::BuildPoints() {
    std::size_t count = 0, neighbours = 0, refs = 0;
    for (const CCrumpleCluster& cluster : clusters) {
        if (cluster.state != kCrumpleCluster_Kept) continue;
        ++count;
        neighbours += cluster.links.size();
        refs += std::min<std::size_t>(cluster.vertexRefs.size(), kCrumplePointMaxVertexRefs);
    }
    m_pointBlock = std::make_unique<CCrumplePoint[]>(count);
    m_neighbourBlock = std::make_unique<CrumpleNeighbour[]>(neighbours);
    m_refBlock = std::make_unique<CrumpleVertexRef[]>(refs);
    points.clear();
    points.reserve(count);
    committed.clear();
    for (CCrumpleCluster& cluster : clusters) {
        if (cluster.state != kCrumpleCluster_Kept) continue;
        CCrumplePoint& point = m_pointBlock[points.size()];
        point.position = point.rest = cluster.position;
        cluster.pointIndex = static_cast<std::int32_t>(points.size());
        points.push_back(&point);
        // One entry per point in the same order as points, so an index into one fits the other.
        committed.push_back({cluster.position.x, cluster.position.y, cluster.position.z, 0.0f});
    }
    CrumpleNeighbour* neighbour = m_neighbourBlock.get();
    CrumpleVertexRef* ref = m_refBlock.get();
    for (CCrumpleCluster& cluster : clusters) {
        if (cluster.state != kCrumpleCluster_Kept) continue;
        CCrumplePoint& point = *points[static_cast<std::size_t>(cluster.pointIndex)];
        point.neighbours = neighbour;
        point.neighbourCount = static_cast<std::uint16_t>(std::min<std::size_t>(cluster.links.size(), 0xFFFFu));
        for (std::size_t k = 0; k < point.neighbourCount; ++k) {
            const CCrumpleCluster& other = clusters[static_cast<std::size_t>(cluster.links[k].cluster)];
            QV_ASSERT(other.state == kCrumpleCluster_Kept);
            *neighbour++ = {points[static_cast<std::size_t>(other.pointIndex)], cluster.links[k].length};
        }
        // Bit 7 of the count is the hidden flag, so a point keeps its first 127 vertices.
        if (cluster.vertexRefs.size() > static_cast<std::size_t>(kCrumplePointMaxVertexRefs)) {
            // A cluster with 130 vertices keeps 127 references. The first pass counted with the
            // same limit, so the block has exactly the room the copy below needs.
            cluster.vertexRefs.resize(kCrumplePointMaxVertexRefs);
        }
        point.refBits = static_cast<std::uint8_t>(cluster.vertexRefs.size());
        point.vertexRefs = ref;
        ref = std::copy(cluster.vertexRefs.begin(), cluster.vertexRefs.end(), ref);
        for (const CrumpleClusterLink& member : cluster.members) {
            const CCrumpleCluster& merged = clusters[static_cast<std::size_t>(member.cluster)];
            // A cluster can be noted as a member and promoted to kept later in the flood; it is
            // then a point of its own and is skipped here.
            if (merged.state != kCrumpleCluster_Merged) continue;
            CCrumpleVirtualPoint* virt = virtualPoints[static_cast<std::size_t>(merged.pointIndex)];
            point.dependants.push_back(virt);
            // A point beyond the owner limit still lists the virtual point as a dependant but has
            // no part in its mean. The weight follows the owners actually stored, so it is the
            // right divisor for that mean.
            if (virt->ownerCount < kCrumpleVirtualMaxOwners) {
                virt->owners[virt->ownerCount++] = &point;
                virt->ownerWeight = static_cast<float>(virt->ownerCount);
            }
        }
    }
}

// The offset is the mean of the owners' positions less the rest position. With owners at x 1.0 and
// 2.0 and a rest x of 1.4 it is 0.1, and the mean less the offset gives 1.4 back as long as no
// owner moves.
void CCrumpleModel::InitVirtualOffsets() {
    for (CCrumpleVirtualPoint* point : virtualPoints) {
        // A virtual point always has an owner; should one not, it stays where it is rather than at NaN.
        if (point->ownerCount == 0) continue;
        qvV3 sum{};
        for (int k = 0; k < point->ownerCount; ++k) {
            sum.x += point->owners[static_cast<std::size_t>(k)]->position.x;
            sum.y += point->owners[static_cast<std::size_t>(k)]->position.y;
            sum.z += point->owners[static_cast<std::size_t>(k)]->position.z;
        }
        const float w = point->ownerWeight;
        point->offset = {sum.x / w - point->rest.x, sum.y / w - point->rest.y, sum.z / w - point->rest.z};
    }
}

void CCrumpleModel::Build(CCarStructure* structure, QV::Model* model) {
    m_model = model;
    if (!model) {
        qv_Log("%s: Part '%s' has no model", structure->name.c_str(), m_part->name.c_str());
        return;
    }
    // The largest distance from the origin along x or y: bounds from (-0.9, -0.4) to (0.7, 1.1)
    // give 1.1.
    planExtent = std::max({std::fabs(model->boundMax.x), std::fabs(model->boundMax.y), std::fabs(model->boundMin.x),
                           std::fabs(model->boundMin.y)});
    const int vertex_count = qv_Model_GetVertexCount(model);
    // Maps vertex to cluster; -1 stands for a vertex without a position, and faces using it are
    // skipped.
    std::vector<std::int32_t> cluster_of(static_cast<std::size_t>(std::max(vertex_count, 0)), -1);
    clusters.reserve(cluster_of.size());
    clusterOrder.reserve(cluster_of.size());
    // The part's driver-box colours feed the boxes after those the structure already holds.
    std::vector<std::uint32_t> box_colours;
    for (const qvColour& colour : m_part->parameters.DriverBoxVertexColour) {
        if (box_colours.size() == kCrumpleDriverBoxColours) break;
        // Scales to a byte by cutting off, so 0.5 becomes 127, not 128. The lookup below is exact,
        // so the model's colour has to be that same byte.
        auto channel = [](float c) { return static_cast<std::uint32_t>(std::min(c, 1.0f) * 255.0f) & 0xFFu; };
        box_colours.push_back((channel(colour.r) << 16) | (channel(colour.g) << 8) | channel(colour.b));
    }
    // Read once before the loop, so all vertices of the part count their boxes from the same base.
    const int first_box = structure->GetDriverBoxCount();
    const qvM34& part_world = VehiclePart_GetWorldMatrix(m_part);
    for (int i = 0; i < vertex_count; ++i) {
        CrumpleVertexRef ref;
        qv_Model_GetVertexPointers(model, i, &ref.x, &ref.y, &ref.z, &ref.colour);
        if (!ref.x) continue;
        if (ref.colour) damageColouring = true;
        const std::uint32_t rgb = Crumple_RepackVertexColour(ref.colour ? *ref.colour : 0xFFFFFFFFu);
        const qvV3 position{*ref.x, *ref.y, *ref.z};
        CWeld* weld = nullptr;
        const auto box = std::find(box_colours.begin(), box_colours.end(), rgb);
        // A driver-box colour goes before a weld of the same colour. Such a vertex still becomes
        // part of a cluster below, as does one whose weld is not found, but without a weld.
        if (!Crumple_IsPlainColour(rgb) && box != box_colours.end()) {
            const int index = first_box + static_cast<int>(box - box_colours.begin());
            structure->GetDriverBox(index)->AddPoint(m_part, part_world, position);
        } else if (!Crumple_IsPlainColour(rgb)) {
            weld = PartWelds_FindByColour(m_part, rgb);
            if (!weld) {
                qv_Log("%s: Part '%s' contains vertex colour (%d, %d, %d) at (%f,%f,%f) in part space but no such "
                       "weld is defined in Structure.xml",
                       structure->name.c_str(), m_part->name.c_str(), static_cast<int>((rgb >> 16) & 0xFFu),
                       static_cast<int>((rgb >> 8) & 0xFFu), static_cast<int>(rgb & 0xFFu),
                       static_cast<double>(position.x), static_cast<double>(position.y),
                       static_cast<double>(position.z));
            }
        }
        cluster_of[static_cast<std::size_t>(i)] = AddVertex(position, weld, ref);
    }
    const bool want_area = structure->artStatistics != nullptr;
    const int face_count = qv_Model_GetFaceCount(model);
    float area = 0.0f;
    longestEdgeSquared = 0.0f;
    for (int f = 0; f < face_count; ++f) {
        std::uint32_t v[3];
        qv_Model_GetFaceIndices(model, f, v);
        std::int32_t c[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            c[k] = v[k] < cluster_of.size() ? cluster_of[v[k]] : -1;
            valid = valid && c[k] >= 0;
        }
        // A face naming a vertex the mesh does not have is skipped rather than read out of bounds.
        if (valid) area += AddFace(c[0], c[1], c[2], want_area);
    }
    // Twice the longest edge, which FindNearestPoint takes as its first half-width in z: a longest
    // edge of 0.3 gives 0.6.
    minimumBoxSize = 2.0f * std::sqrt(longestEdgeSquared);
    const qvM34& world = VehiclePart_GetWorldMatrix(m_part);
    // From here on positions are in the world. This comes after the vertices are clustered, which
    // compares raw model positions, and before the points are built, which copy these positions.
    for (CCrumpleCluster& cluster : clusters) qv_V3_MulM34(&cluster.position, world);
    const CGameParameters* game = GameParameters_Current();
    const IVehicleRace* race = Vehicles_GetRace();
    // Without game parameters the spacing is 0, which merges nothing; without a race, merging is
    // off altogether.
    MergeClusters(game ? game->Damage_MaxVirtualPointSpacing : 0.0f, race && race->MergesCrumplePoints());
    BuildVirtualPoints();
    BuildPoints();
    InitVirtualOffsets();
    {
        qvLockGuard<qvSharedMutex> guard(m_lock);
        m_pointsByZ = points;
        // A separate list is sorted, because pointIndex and the entries of committed follow the
        // order of points, which must therefore stay as built.
        std::sort(m_pointsByZ.begin(), m_pointsByZ.end(), StorageOrderZ);
    }
    // Room for a change of every point at once: 100 points take 4 + 32 * 100 = 3204.
    changeBuffer.assign(kQvCrumpleChangeHeader + kQvCrumpleChangeRecord * points.size(), 0);
    NoteVertexStorage();
    // The weakness directions are turned into the world to match the points, in place, so the
    // part's parameters hold world directions from here on. The fourth component is carried over
    // unchanged.
    for (qvV4& weakness : m_part->parameters.UnidirectionalWeakness) {
        qvV3 d{weakness.x, weakness.y, weakness.z};
        qv_V3_MulM34RotationTo(&d, d, world);
        weakness = {d.x, d.y, d.z, weakness.w};
    }
    for (qvV4& weakness : m_part->parameters.BidirectionalWeakness) {
        qvV3 d{weakness.x, weakness.y, weakness.z};
        qv_V3_MulM34RotationTo(&d, d, world);
        weakness = {d.x, d.y, d.z, weakness.w};
    }
    // The same pointer switched on the area sum above, so area is filled whenever this runs.
    // Denser parts get more stars: 5000 faces on one square metre print two.
    if (structure->artStatistics) {
        const float density = static_cast<float>(face_count) / area;
        const char* format = density > 8000.0f   ? "Crushable part %25s has %5d crumple points and %5d faces at ****%5.0f**** faces/m2\n"
                             : density > 6000.0f ? "Crushable part %25s has %5d crumple points and %5d faces at  ***%5.0f***  faces/m2\n"
                             : density > 4000.0f ? "Crushable part %25s has %5d crumple points and %5d faces at   **%5.0f**   faces/m2\n"
                             : density > 2000.0f ? "Crushable part %25s has %5d crumple points and %5d faces at    *%5.0f*    faces/m2\n"
                                                 : "Crushable part %25s has %5d crumple points and %5d faces at     %5.0f     faces/m2\n";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        qv_FPrintf(structure->artStatistics, format, m_part->name.c_str(), static_cast<int>(points.size()), face_count,
                   static_cast<double>(density));
#pragma GCC diagnostic pop
    }
    structure->crumplePointTotal += static_cast<std::int32_t>(points.size());
}

// Splits the points into ranges by the part's share of the vehicle. 250 points of 2000 at 5
// percent per task give 0.125 / 0.05 = 2.5, plus 1 and rounded down 3 zones: 0 to 83, 83 to 166
// and 166 to 250. The added 1 means there is at least one zone, so the division below cannot be by
// zero.
void CCrumpleModel::SetUpZones(std::int32_t vehicle_total, float percent_per_task) {
    const std::int32_t n = static_cast<std::int32_t>(points.size());
    zones.clear();
    // Written as a negated comparison so that a NaN percentage also ends in the single zone.
    if (n == 0 || vehicle_total <= 0 || !(percent_per_task > 0.0f)) {
        zones.push_back({0, n});
    } else {
        float f = (static_cast<float>(n) / static_cast<float>(vehicle_total)) / (percent_per_task * 0.01f);
        f += 0.5f;
        f += 0.5f;
        const std::int32_t count = static_cast<std::int32_t>(std::min(std::floor(f), static_cast<float>(kQvCrumpleMaxZones)));
        const std::int32_t per = n / count;
        // The last zone ends at n and so takes the remainder. With fewer points than zones, per is
        // 0 and the last zone holds them all.
        for (std::int32_t i = 0; i < count; ++i) zones.push_back({i * per, i + 1 == count ? n : (i + 1) * per});
    }
    // The clusters are needed only for building. After this PointOfCluster returns null and
    // ClusterPosition false for any index.
    clusters.clear();
    clusters.shrink_to_fit();
    clusterOrder.clear();
    clusterOrder.shrink_to_fit();
}

// Needed after points have moved in z: the bisections below assume a list sorted by current
// position.
void CCrumpleModel::SortByZ() {
    qvLockGuard<qvSharedMutex> guard(m_lock);
    // Its membership is always Points' (a model put together step by step has no copy yet).
    if (m_pointsByZ.size() != points.size()) m_pointsByZ = points;
    std::sort(m_pointsByZ.begin(), m_pointsByZ.end(), StorageOrderZ);
}

// Returns a copy, so the caller can walk it without holding the lock while another thread sorts.
// The points themselves are shared, not copied.
std::vector<CCrumplePoint*> CCrumpleModel::GetPointsByZ() const {
    qvSharedLockGuard guard(m_lock);
    return m_pointsByZ;
}

// Index of the first point at or above z, or the list's size when there is none. The lock ends
// with the call, so the index fits a copied list only if no sort came in between.
std::int32_t CCrumpleModel::LowerBoundZ(float z) const {
    qvSharedLockGuard guard(m_lock);
    const auto it = std::lower_bound(m_pointsByZ.begin(), m_pointsByZ.end(), z,
                                     [](const CCrumplePoint* p, float value) { return p->position.z < value; });
    return static_cast<std::int32_t>(it - m_pointsByZ.begin());
}

// Looks at the points in a z window around the position, from -w up to but not including +w. A
// point outside it is at least w away, so an answer nearer than w is the nearest of all. Null
// comes back for an empty list or when all candidates are beyond the distance limit.
CCrumplePoint* CCrumpleModel::FindNearestPoint(const qvV3& position) {
    qvSharedLockGuard guard(m_lock);
    const std::vector<CCrumplePoint*>& byz = m_pointsByZ;
    if (byz.empty()) return nullptr;
    const auto below = [](const CCrumplePoint* p, float value) { return p->position.z < value; };
    float w = minimumBoxSize;
    auto lo = byz.begin(), hi = byz.begin();
    for (int attempt = 0; attempt < kQvCrumpleNearestTries; ++attempt) {
        lo = std::lower_bound(byz.begin(), byz.end(), position.z - w, below);
        hi = std::lower_bound(byz.begin(), byz.end(), position.z + w, below);
        if (lo != hi) break;
        w *= kQvCrumpleNearestGrowth;
    }
    if (lo == hi) {
        // No point fell into even the widest window: the next one above it is returned, or the
        // last point when all lie below.
        const std::size_t at = std::min(static_cast<std::size_t>(hi - byz.begin()), byz.size() - 1);
        return byz[at];
    }
    CCrumplePoint* best = nullptr;
    float best_d = kQvCrumpleNearestLimitSq;
    for (auto it = lo; it != hi; ++it) {
        const float d = DistanceSquared((*it)->position, position);
        if (d < best_d) {
            best_d = d;
            best = *it;
        }
    }
    return best;
}

// Gives the weld points at the places where the model's vertices carry its colour. They are extra
// points outside the points list, so they have no place in the z order, the zones or the change
// buffer.
void CCrumpleModel::AddWeldVertices(CCarStructure* structure, QV::Model* model, CWeld* weld, std::uint32_t colour) {
    if (!model || !weld) return;
    m_model = model;
    const CGameParameters* game = GameParameters_Current();
    const std::int32_t tolerance = game ? game->Damage_WeldColourTolerance : 0;
    const std::uint32_t wanted = colour & 0xFFFFFFu;
    const int wr = static_cast<int>((wanted >> 16) & 0xFFu), wg = static_cast<int>((wanted >> 8) & 0xFFu),
              wb = static_cast<int>(wanted & 0xFFu);
    const qvM34& world = VehiclePart_GetWorldMatrix(m_part);
    const int count = qv_Model_GetVertexCount(model);
    for (int i = 0; i < count; ++i) {
        qvModelVertex vertex;
        qv_Model_GetVertex(model, i, &vertex);
        const std::uint32_t rgb = Crumple_RepackVertexColour(vertex.colour);
        if (Crumple_IsPlainColour(rgb)) continue;
        // The weld's word carries its alpha, so only an alpha-less colour can match exactly.
        if (rgb != colour) {
            const int r = static_cast<int>((rgb >> 16) & 0xFFu), g = static_cast<int>((rgb >> 8) & 0xFFu),
                      b = static_cast<int>(rgb & 0xFFu);
            // Each channel is tested on its own. With a tolerance of 2, a wanted (200, 10, 10)
            // accepts (202, 9, 10) and refuses (203, 10, 10); with 0 the three channels must be
            // equal.
            if (std::abs(r - wr) > tolerance || std::abs(g - wg) > tolerance || std::abs(b - wb) > tolerance) continue;
            qv_Log("%s: Vertices in weld in %s were only colour matched thanks to the tolerance. Looking for "
                   "(%d,%d,%d), found (%d,%d,%d).",
                   structure->name.c_str(), m_part->name.c_str(), wr, wg, wb, r, g, b);
        }
        qvV3 at;
        qv_V3_MulM34To(&at, vertex.position, world);
        // Vertices doubled at one position would otherwise give the weld the same place several
        // times.
        if (Weld_ContainsPoint(weld, at)) continue;
        Weld_AddPoint(weld, CreateExtraPoint(at), m_part);
    }
}

// Points are allocated one by one, so the pointer returned stays valid as the list grows, until
// FreePointSet.
CCrumplePoint* CCrumpleModel::CreateExtraPoint(const qvV3& at) {
    extraPoints.push_back(std::make_unique<CCrumplePoint>(at));
    return extraPoints.back().get();
}

// Sorted by rest position, so unlike the z list the order does not change as the points move.
CrumpleSortedCopies CCrumpleModel::BuildSortedCopies() const {
    CrumpleSortedCopies copies{points, points, points};
    const auto by = [](float qvV3::*axis) {
        return [axis](const CCrumplePoint* a, const CCrumplePoint* b) {
            if (a->rest.*axis != b->rest.*axis) return a->rest.*axis < b->rest.*axis;
            return a < b;
        };
    };
    std::sort(copies.byX.begin(), copies.byX.end(), by(&qvV3::x));
    std::sort(copies.byY.begin(), copies.byY.end(), by(&qvV3::y));
    std::sort(copies.byZ.begin(), copies.byZ.end(), by(&qvV3::z));
    return copies;
}

// Null for an index out of range and for a merged cluster, whose index counts in another list.
CCrumplePoint* CCrumpleModel::PointOfCluster(std::int32_t cluster) const {
    if (cluster < 0 || static_cast<std::size_t>(cluster) >= clusters.size()) return nullptr;
    const CCrumpleCluster& c = clusters[static_cast<std::size_t>(cluster)];
    if (c.state != kCrumpleCluster_Kept || c.pointIndex < 0) return nullptr;
    return points[static_cast<std::size_t>(c.pointIndex)];
}

// Part space while Build is still adding vertices, world space afterwards. On false, out is left
// untouched.
bool CCrumpleModel::ClusterPosition(std::int32_t cluster, qvV3* out) const {
    if (cluster < 0 || static_cast<std::size_t>(cluster) >= clusters.size()) return false;
    *out = clusters[static_cast<std::size_t>(cluster)].position;
    return true;
}

// Marks the real points only; virtual and extra points are left as they are.
void CCrumpleModel::MarkAllMoved() {
    for (CCrumplePoint* point : points) point->state = kCrumplePoint_Moved;
    changed = true;
}

void VehiclePart_BuildModels(CVehiclePart* part, CCarStructure* structure) {
    if (part->lump) CCrumpleModel::CreateForPart(part->lump, structure, part);
    // The reader keeps no part without a lump, so "no model" is a lump without a model to crumple.
    QV::LumpObject* object = part->lump ? part->lump->GetObject() : nullptr;
    const bool has_model = object && object->GetModel();
    if (!has_model && part->parameters.PhysicsProperty.empty() &&
        part->parameters.IndexedPhysicsProperty.empty()) {
        qv_Log("%s: Error processing %s - probably no model found", structure->name.c_str(), part->name.c_str());
    }
    // A part is built before its children, and Build numbers driver boxes from those already
    // present, so this order decides which box a part's colours feed.
    for (const auto& child : part->children) VehiclePart_BuildModels(child.get(), structure);
}
