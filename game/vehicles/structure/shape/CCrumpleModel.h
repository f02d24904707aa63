// game/vehicles/structure/shape: the structure's form as it crumples. Each part's crumple model and the
// part's side of crumpling, the impulse queue of the damage jobs, the part anchors that follow the crumpling
// body, the collision shape that follows the car (its tracker and adjuster, the mass geometry and the state
// record) and the debug display of the shape and the driver boxes.
//
// CCrumpleModel: the deformable form of one vehicle part. The part's render vertices are gathered into
// crumple points (one per group of vertices at exactly the same place, thinned out where they sit closer
// than the game's virtual point spacing) and virtual points that follow the crumple points that absorbed
// them. The damage code moves the crumple points and writes them back into the vertices; welds hang their
// pairs of points on it.
//
// Ownership: one per part with a lump, owned by the part (CreateForPart stores it there). A solid part's
// model holds no points of its own: only the extra points that welds add. The points and virtual points
// of one build live in one block each, in build order, each point's neighbours and vertex references in
// blocks of their own; extra points are allocations of their own. Vertex references point into the
// part's model, whose vertex storage must not be rebuilt while the crumple model lives.
//
// Build-time clusters exist from the build until SetUpZones (the weld set-up reads them in between).
//
// Threads: built on the loading thread, one part at a time. At run time the lock guards the re-sort of
// the points by z against the searches of other jobs; one job per zone moves points.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"

namespace QV {
class Lump;
class Model;
}  // namespace QV
class CCarStructure;
class CCrumpleModel;
class CVehiclePart;
class CWeld;
struct CCrumplePoint;
struct CCrumpleVirtualPoint;
struct VehicleCollisionRecord;

// The random offsets of a crumpling request: the 214013/2531011 generator's state and an amplitude. A
// request seeded alike moves its points alike on every machine.
struct CCrumpleJitter {
    std::uint32_t seed = 0;
    float amplitude = 0.0f;
    // Seeded from the part's index, the mechanics time and the zone of the job.
    static CCrumpleJitter ForZone(std::int32_t part_index, std::int32_t time_ms, std::int32_t zone, float amplitude);
    // One offset in [-|A|, |A|] per axis: three draws, for z, then y, then x.
    qvV3 Offset();
};

// A twist about an axis: the angle (degrees) is reached one length along the axis from its origin.
struct CCrumpleTwist {
    float angle = 0.0f;
    qvV3 axis{};  // unit length
    qvV3 origin{};
    float length = 1.0f;
};

// A push by distance from a plane, shaped by a second plane; see CCrumplePoint::PushByPlane.
struct CCrumplePlanePush {
    qvV3 normal{};
    float offset = 0.0f;
    float exponent = 1.0f;
    std::uint8_t invert = 0;
    float invertExponent = 1.0f;
    std::array<float, 2> falloff{};    // [0] below plane 1, [1] on or above it
    std::array<float, 2> magnitude{};
    qvV3 direction{};
    qvV3 secondDirection{};
    qvV3 normal2{};
    float offset2 = 0.0f;
    float deadZone = 0.0f;
    std::uint8_t invert2 = 0;
    float range = 0.0f;  // 0: no plane 2
    float magnitude2 = 0.0f;
    float selfFactor = 0.0f;
    float magnitude3 = 0.0f;
    float factor3 = 0.0f;
};

// What one settle pass of the structure hands every model it settles. Models settle in parallel, so the
// result flags are combined atomically.
struct CCrumpleSettleStep {
    float tolerance = 0.0f;
    std::atomic<std::uint32_t> resultFlags{0};
    std::uint32_t forceRelaxation = 0;
    std::uint32_t noClamp = 0;
};

// Where one model vertex lives: its x, y and z floats and its colour word (null without colours).
struct CrumpleVertexRef {
    float* x = nullptr;
    float* y = nullptr;
    float* z = nullptr;
    std::uint32_t* colour = nullptr;
};

struct CrumpleNeighbour {
    CCrumplePoint* point;
    float restLength;
};

// A pair of points that a weld holds together: seen from `self`, with the offset partner - self at set-up.
struct CCrumpleWeldLink {
    CWeld* weld;
    CCrumplePoint* self;
    CCrumplePoint* partner;
    CVehiclePart* partnerPart;
    qvV3 offset;
};

// Vertex reference count (bits 0-6) and hidden flag (bit 7) of a crumple point.
inline constexpr std::uint8_t kCrumplePointHidden = 0x80;
inline constexpr int kCrumplePointMaxVertexRefs = 127;
inline constexpr int kCrumpleVirtualMaxOwners = 4;
// Crumple point states.
inline constexpr std::uint8_t kCrumplePoint_Reset = 0;
inline constexpr std::uint8_t kCrumplePoint_Moved = 1;
inline constexpr std::uint8_t kCrumplePoint_Committed = 2;

struct CCrumplePoint {
    // A point at the position (rest there too), with no neighbours and no vertices. Weld points are made
    // by CCrumpleModel::CreateExtraPoint, which keeps them.
    explicit CCrumplePoint(const qvV3& at) : position(at), rest(at) {}
    CCrumplePoint() = default;
    CCrumplePoint(const CCrumplePoint&) = delete;
    CCrumplePoint& operator=(const CCrumplePoint&) = delete;

    int VertexRefCount() const { return refBits & 0x7F; }
    bool IsHidden() const { return (refBits & kCrumplePointHidden) != 0; }
    bool HasNoVertices() const { return VertexRefCount() == 0; }
    void AddWeldLink(CWeld* weld, CCrumplePoint* partner, CVehiclePart* partner_part, const qvV3& offset);

    // ---- Crumpling (damage/Crumpling.cpp): contributions are averaged at the next settle ----
    void AddPending(const qvV3& v);
    // A collision push of the pressure with the record's falloff over the extent; false when too weak.
    // The first push into the model in a crumple update makes its current shape the rest shape first.
    bool PushByCollision(const VehicleCollisionRecord& record, float pressure, float extent, CCrumpleModel* model);
    void Twist(const CCrumpleTwist& twist, CCrumpleJitter* jitter);
    void PushByPlane(const CCrumplePlanePush& push, CCrumpleJitter* jitter);
    void Jitter(CCrumpleJitter* jitter);
    // Moves the point by its averaged pending sum (kept inside the structure's crush limits in the clamped
    // form); false when nothing was pending.
    bool ApplyPending(CCarStructure* structure);
    bool ApplyPendingClamped(CCarStructure* structure);
    // Half the error of each stretched or squashed neighbour pair goes to the neighbour's pending sum.
    bool Relax(float tolerance);
    void StressWeldLinks(CCarStructure* structure, const qvV3& delta);
    // Tells the solid parts welded onto this point that it moved by the displacement (or is back at rest).
    void MoveWeldedParts(float displacement);

    qvV3 position{};
    std::uint8_t state = kCrumplePoint_Reset;
    // Widened from a byte: a vertex shared by hundreds of triangles must not wrap the count.
    std::uint16_t neighbourCount = 0;
    // Widened from a byte: a frame may queue up to 2048 impulses for one point.
    std::uint16_t pendingCount = 0;
    std::uint8_t refBits = 0;
    qvV3 rest{};
    float displacement = 0.0f;
    qvV3 pending{};
    std::unique_ptr<std::vector<CCrumpleWeldLink>> weldLinks;  // none until the first link
    std::vector<CCrumpleVirtualPoint*> dependants;
    CrumpleNeighbour* neighbours = nullptr;  // neighbourCount entries in the model's neighbour block
    CrumpleVertexRef* vertexRefs = nullptr;  // VertexRefCount() entries in the model's reference block
};

// One point's change in a commit: 32 bytes in the model's change buffer, after a 32-bit record count,
// little-endian: old position (12), the point's index in Points (4), new position (12), flags (1: bit 0
// hidden before, bit 1 hidden now), 3 zero bytes. The records only ever go back to the model that made them.
struct CCrumpleChangeRecord {
    qvV3 oldPosition{};
    std::int32_t point = 0;
    qvV3 newPosition{};
    std::uint8_t flags = 0;
};
inline constexpr std::uint8_t kCrumpleChange_WasHidden = 0x1;
inline constexpr std::uint8_t kCrumpleChange_Hidden = 0x2;
inline constexpr std::size_t kCrumpleChangeHeaderBytes = 4;
inline constexpr std::size_t kCrumpleChangeRecordBytes = 32;
// The record count of a change buffer, and its records one by one (false past the count or the bytes).
std::int32_t CrumpleChange_Count(const std::uint8_t* buffer);
bool CrumpleChange_Read(const std::uint8_t* buffer, std::size_t size, std::int32_t index, CCrumpleChangeRecord* out);
void CrumpleChange_Write(std::uint8_t* record, const CCrumpleChangeRecord& change);

struct CCrumpleVirtualPoint {
    std::array<CCrumplePoint*, kCrumpleVirtualMaxOwners> owners{};
    qvV3 offset{};  // mean of the owners at build time - rest
    float ownerWeight = 0.0f;
    qvV3 rest{};
    std::uint8_t dirty = 0;
    std::uint8_t hidden = 0;
    std::uint8_t ownerCount = 0;
    std::uint16_t refCount = 0;  // widened from a byte, as the neighbour count
    CrumpleVertexRef* vertexRefs = nullptr;
};

// A cluster link: another cluster (by index) and a length.
struct CrumpleClusterLink {
    std::int32_t cluster;
    float length;
};

inline constexpr std::int32_t kCrumpleCluster_Unvisited = 0;
inline constexpr std::int32_t kCrumpleCluster_Kept = 1;
inline constexpr std::int32_t kCrumpleCluster_Merged = 2;

// Build time only: the vertices at one position.
struct CCrumpleCluster {
    qvV3 position{};  // model space while vertices are gathered, car space afterwards
    std::uint8_t welded = 0;
    std::vector<CrumpleClusterLink> edges;
    std::vector<CrumpleClusterLink> members;  // merged clusters this kept one absorbed (length 0)
    std::vector<CrumpleClusterLink> links;    // kept clusters it is linked with
    std::vector<CrumpleVertexRef> vertexRefs;
    std::int32_t creationIndex = 0;
    std::int32_t pointIndex = -1;
    std::int32_t state = kCrumpleCluster_Unvisited;
    std::uint8_t promoted = 0;
};

// A zone: points [first, end) of Points, the unit of one crumpling job.
struct CrumpleZone {
    std::int32_t first;
    std::int32_t end;
};

// Copies of the points sorted by rest x, y and z (ties in storage order), for the damage-state record.
struct CrumpleSortedCopies {
    std::vector<CCrumplePoint*> byX;
    std::vector<CCrumplePoint*> byY;
    std::vector<CCrumplePoint*> byZ;
};

class CCrumpleModel {
public:
    CCrumpleModel(QV::Lump* lump, CVehiclePart* part);
    CCrumpleModel(const CCrumpleModel&) = delete;
    CCrumpleModel& operator=(const CCrumpleModel&) = delete;
    ~CCrumpleModel();

    // Makes the part's model (the part owns it from here) and builds it when the part is crushable.
    static CCrumpleModel* CreateForPart(QV::Lump* lump, CCarStructure* structure, CVehiclePart* part);
    void Build(CCarStructure* structure, QV::Model* model);

    // ---- Build steps (public so that their tests can drive them on their own) ----
    // The cluster at exactly the position (model space), or -1.
    std::int32_t FindCluster(const qvV3& position) const;
    // Adds the vertex to the cluster at its position (a new one when there is none); returns its index.
    std::int32_t AddVertex(const qvV3& position, CWeld* weld, const CrumpleVertexRef& ref);
    // Edges between the three clusters; the triangle's area when asked for (else 0).
    float AddFace(std::int32_t a, std::int32_t b, std::int32_t c, bool want_area);
    // Kept and merged clusters: every cluster kept unless merging is on and there are at least 8.
    void MergeClusters(float spacing, bool merging);
    void BuildVirtualPoints();
    void BuildPoints();
    void InitVirtualOffsets();

    // Splits Points into zones for the vehicle's total and frees the clusters. One zone holding every point
    // when there is nothing to split (no points, no total, no positive percentage).
    void SetUpZones(std::int32_t vehicle_total, float percent_per_task);
    // Re-sorts Points by z under the lock; equal z in storage order, so every machine gets the same order.
    void SortByZ();
    // The nearest point around the position's z (see the .cpp); null without points.
    CCrumplePoint* FindNearestPoint(const qvV3& position);
    // The first index of Points by z whose z is not below the value.
    std::int32_t LowerBoundZ(float z) const;
    // Every vertex of the weld's colour (or within the tolerance) becomes a weld point of the weld.
    void AddWeldVertices(CCarStructure* structure, QV::Model* model, CWeld* weld, std::uint32_t colour);
    // A new point at the position owned by the model among its extra points (a weld's point).
    CCrumplePoint* CreateExtraPoint(const qvV3& at);
    CrumpleSortedCopies BuildSortedCopies() const;

    // ---- Crumpling (damage/Crumpling.cpp) ----
    // The force of the record on this part: crush force x crushability x crush factor x scale through
    // the part's weaknesses, capped at Damage_MaxCrumpleObjectCrushForce; 0 when not positive.
    static float GetCrushForce(const VehicleCollisionRecord& record, const CVehiclePart* part, float crushability,
                               float scale);
    // Pushes the points inside the crush box of the collision along its report normal.
    void CrushFromCollision(const VehicleCollisionRecord& record, CVehiclePart* part, float scale);
    bool CrushByPoint(const VehicleCollisionRecord& record, float force);
    bool CrushByLine(const VehicleCollisionRecord& record, float force, const qvV3& p0, const qvV3& p1);
    bool CrushByContacts(const VehicleCollisionRecord& record, float force);
    // A box that catches nothing is widened once on its thin axes to twice the minimum box size.
    bool CrushBox(const VehicleCollisionRecord& record, const qvBox& box, float force, float extent);
    // Points by z [lo, hi) inside the box in x and y; true when any was pushed.
    bool PushPointsInBox(const VehicleCollisionRecord& record, const qvBox& box, std::int32_t lo, std::int32_t hi,
                         float pressure, float extent);
    // The request on the zone's points (zone -1: all of them).
    void Twist(std::int32_t zone, const CCrumpleTwist& twist, CCrumpleJitter* jitter);
    void PushByPlane(std::int32_t zone, const CCrumplePlanePush& push, CCrumpleJitter* jitter);
    void Jitter(std::int32_t zone, CCrumpleJitter* jitter);
    // One settle step of the model: pending sums applied, then neighbour relaxation; the result is OR-ed
    // into the step's flags.
    void Settle(CCarStructure* structure, std::int32_t skip_count, CCrumpleSettleStep* step, bool commit);
    bool Relax(float tolerance);
    bool ApplyAllPending(CCarStructure* structure, bool clamped);
    // The current shape becomes the neighbours' rest shape (hidden neighbours keep theirs when asked).
    void ResetRestLengths(bool skip_hidden);
    // Moves the zone's points back towards rest by the amount (or at once).
    void Repair(float amount, CCarStructure* structure, std::int32_t zone, bool restore_at_once);

    // ---- Commit (damage/CrumpleCommit.cpp) ----
    // Commits the moved points (collect only while a replay, rewind or re-simulation runs, the vertices
    // written later), records the change buffer under "Crumpling" and, in a networked race, in the
    // vehicle's damage log. The model's mean displacement; 0 without a render model.
    float CommitAndRecord(CCarStructure* structure, const qvM34* inverse_world);
    // Writes each moved point's vertices (through the matrix when not identity) with damage colours and
    // records its change; collecting only keeps the committed state. Recomputes the model's box; returns
    // the mean displacement (0 without points).
    float Commit(CCarStructure* structure, const qvM34* matrix, bool collect_only);
    // Rewrites every vertex from the current state, without records or bounds.
    void WriteVertices(CCarStructure* structure, const qvM34* inverse_world);
    void BeginReplayFrame();
    // Applies a change buffer's records (new positions and hidden flags, or the old ones) and marks the
    // model changed. Records naming no point of the model are skipped.
    void ApplyChangesForward(const std::uint8_t* buffer, std::size_t size);
    void ApplyChangesBackward(const std::uint8_t* buffer, std::size_t size);
    float GetMeanDisplacement() const;
    // A convex shape over the points (through the matrix when given); null when the hull fails.
    struct qvShape* BuildCollisionShape(const qvM34* matrix) const;
    // The part takes the model's box as its bounds; the model's centre goes to the box's middle.
    void UpdatePartBounds();
    // The model's vertex storage is where the build found it (a rebuilt storage would take the writes
    // through stale pointers).
    bool VertexStorageIntact() const;
    void NoteVertexStorage();

    // ---- Accessors ----
    CVehiclePart* GetPart() const { return m_part; }
    QV::Lump* GetLump() const { return m_lump; }
    QV::Model* GetModel() const { return m_model; }
    bool IsEmpty() const { return points.empty(); }
    int GetPointCount() const { return static_cast<int>(points.size()); }
    int GetZoneCount() const { return static_cast<int>(zones.size()); }
    float GetMinimumBoxSize() const { return minimumBoxSize; }
    float GetPlanExtent() const { return planExtent; }
    // The point that a cluster became (null for none or once the clusters are freed).
    CCrumplePoint* PointOfCluster(std::int32_t cluster) const;
    // A cluster's position while the clusters exist (the weld set-up compares with it).
    bool ClusterPosition(std::int32_t cluster, qvV3* out) const;
    void MarkAllMoved();
    // A copy of Points by z, taken under the lock.
    std::vector<CCrumplePoint*> GetPointsByZ() const;

    std::vector<CCrumplePoint*> points;  // kept points in build order
    std::vector<CCrumpleVirtualPoint*> virtualPoints;
    std::vector<std::unique_ptr<CCrumplePoint>> extraPoints;
    std::vector<qvV4> committed;  // position, and w = 1 when hidden
    std::vector<CrumpleZone> zones{CrumpleZone{0, 0}};
    std::vector<std::uint8_t> changeBuffer;  // a 4-byte count, then 32 bytes per point
    std::vector<CCrumpleCluster> clusters;
    std::vector<std::int32_t> clusterOrder;  // cluster indices by model-space z
    bool damageColouring = false;
    // Set by the per-zone jobs of one model at once, read after them: atomic.
    std::atomic<bool> changed{false};
    bool vertexWritePending = false;
    bool replayFrameBegun = false;
    float longestEdgeSquared = 0.0f;

private:
    void FreePointSet();

    QV::Lump* m_lump;
    CVehiclePart* m_part;
    QV::Model* m_model = nullptr;
    float minimumBoxSize = 0.0f;
    float planExtent = 0.0f;
    std::unique_ptr<CCrumplePoint[]> m_pointBlock;
    std::unique_ptr<CrumpleNeighbour[]> m_neighbourBlock;
    std::unique_ptr<CrumpleVertexRef[]> m_refBlock;
    std::unique_ptr<CCrumpleVirtualPoint[]> m_virtualBlock;
    std::unique_ptr<CrumpleVertexRef[]> m_virtualRefBlock;
    // Where the model's vertex storage was when the vertex references were taken.
    const float* m_vertexBase = nullptr;
    const std::uint32_t* m_colourBase = nullptr;
    int m_vertexCount = 0;
    bool m_storageReported = false;
    mutable qvSharedMutex m_lock;  // exclusive while Points by z is re-sorted, shared while searched
    std::vector<CCrumplePoint*> m_pointsByZ QV_GUARDED_BY(m_lock);
};

// The part-level entry of the build: every part with a lump gets its crumple model (pre-order); a part
// without one is reported unless it plays a physics role.
void VehiclePart_BuildModels(CVehiclePart* part, CCarStructure* structure);
// A model vertex colour word (red in the low byte) as 0xRRGGBB.
std::uint32_t Crumple_RepackVertexColour(std::uint32_t word);
// Colours that never mean a weld: black, white, almost white and mid grey.
bool Crumple_IsPlainColour(std::uint32_t rgb);
