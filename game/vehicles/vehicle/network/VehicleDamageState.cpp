// The vehicle's damage state encoding: the split tree of each deformable part, the leaves' quantised
// statistics, the buffer's check, and the regeneration of a part's deformation from its leaves.
#include "game/vehicles/vehicle/network/VehicleDamageState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The quantisation steps: box values and lengths are written against 65534 and read against 65535;
// the high bound of a box reaches extent / 65536 past its value, so that it takes the points on it.
constexpr float kQuant16 = 65534.0f;
constexpr float kDequant16 = 65535.0f;
constexpr float kHighEdge = 65536.0f;
constexpr float kQuant21 = 2097150.0f;
constexpr std::uint32_t kMask21 = 0x1FFFFFu;
constexpr std::uint16_t kBoxTop = 65534;
// The split tree: nodes below depth 4 split while the spread exceeds 0.75 of the mean length.
constexpr int kMaxDepth = 4;
constexpr float kSplitRatio = 0.75f;
constexpr int kMaxLeaves = 255;
// A part whose points moved less than this on average sends no deformation.
constexpr float kStillDeformed = 0.005f;
// Regeneration: the spread's share of the length range; bias below this squared length is none.
constexpr float kSpreadShare = 0.3f;
constexpr float kNoBiasSquared = 0.000001f;
constexpr float kShortestDirection = 0.001f;
// Every machine gives up redrawing a direction after this many draws, so the result stays the same.
constexpr int kDirectionRetries = 64;
constexpr float kDrawMax = 32767.0f;
// The heal after a load.
constexpr float kHealAmount = 0.04f;
constexpr int kHealSteps = 10;
constexpr float kHealAbove = 0.75f;
constexpr float kDetachSeverity = 100000.0f;

enum PartState : std::uint8_t { kState_None = 0, kState_FirstJoint = 1, kState_LaterJoint = 2, kState_Gone = 3 };

std::uint32_t Round(float v) { return static_cast<std::uint32_t>(v + 0.5f); }
qvV3 Minus(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Plus(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Times(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// One deformable part: its points sorted three ways and the box of their rest positions.
struct MeshPart {
    CVehiclePart* part = nullptr;
    CCrumpleModel* model = nullptr;
    qvV3 b0{};
    qvV3 b1{};
    float diagonal = 0.0f;
    CrumpleSortedCopies sorted;

    float Extent(int axis) const { return qv_V3_Component(b1, axis) - qv_V3_Component(b0, axis); }
    const std::vector<CCrumplePoint*>& List(int axis) const {
        return axis == 0 ? sorted.byX : (axis == 1 ? sorted.byY : sorted.byZ);
    }
};

bool IsDeformable(const CVehiclePart* part) {
    return part->crumpleModel && part->IsCrushable() && !part->crumpleModel->points.empty();
}

MeshPart MakeMeshPart(CVehiclePart* part) {
    MeshPart mesh;
    mesh.part = part;
    mesh.model = part->crumpleModel.get();
    const std::vector<CCrumplePoint*>& points = mesh.model->points;
    mesh.b0 = mesh.b1 = points.front()->rest;
    for (const CCrumplePoint* p : points) {
        mesh.b0 = {std::min(mesh.b0.x, p->rest.x), std::min(mesh.b0.y, p->rest.y), std::min(mesh.b0.z, p->rest.z)};
        mesh.b1 = {std::max(mesh.b1.x, p->rest.x), std::max(mesh.b1.y, p->rest.y), std::max(mesh.b1.z, p->rest.z)};
    }
    mesh.diagonal = qv_V3_Distance(mesh.b1, mesh.b0);
    mesh.sorted = mesh.model->BuildSortedCopies();
    return mesh;
}

// Every part in part-list order (parents before children).
const std::vector<CVehiclePart*>& PartsOf(CVehicle* vehicle) {
    return vehicle->structure.partLists[kCarStructureList_PreOrder].parts;
}

std::vector<CVehiclePart*> DeformableParts(CVehicle* vehicle) {
    std::vector<CVehiclePart*> out;
    for (CVehiclePart* part : PartsOf(vehicle)) {
        if (IsDeformable(part)) out.push_back(part);
    }
    return out;
}

// ---- Quantisation ---------------------------------------------------------------------------------------

std::uint16_t QuantiseLength(float length, float diagonal) {
    return static_cast<std::uint16_t>(Round(std::clamp(length, 0.0f, diagonal) / diagonal * kQuant16));
}

std::uint32_t QuantiseComponent(float m, float diagonal) {
    const float clamped = std::clamp(m, -diagonal, diagonal);
    return Round((clamped + diagonal) / (2.0f * diagonal) * kQuant21) & kMask21;
}

float DequantiseComponent(std::uint32_t q, float diagonal) {
    return static_cast<float>(q) * (2.0f * diagonal) / kQuant21 - diagonal;
}

// The low bound of a box value on the axis. An axis of no extent decodes to B0.
float DecodeLow(const MeshPart& mesh, int axis, std::uint16_t q) {
    const float extent = mesh.Extent(axis);
    if (!(extent > 0.0f)) return qv_V3_Component(mesh.b0, axis);
    return qv_V3_Component(mesh.b0, axis) + static_cast<float>(q) / kDequant16 * extent;
}

// The high bound: the value plus extent / 65536, so that the points on it are inside. In single
// precision the top value plus that margin still lands on B1 itself, which would leave every point on the
// box's far face out of every leaf: the top reaches just past B1 instead.
float DecodeHigh(const MeshPart& mesh, int axis, std::uint16_t q) {
    const float extent = mesh.Extent(axis);
    const float b1 = qv_V3_Component(mesh.b1, axis);
    if (!(extent > 0.0f)) return qv_V3_Component(mesh.b0, axis);
    const float high = qv_V3_Component(mesh.b0, axis) + static_cast<float>(q) / kDequant16 * extent + extent / kHighEdge;
    return q >= kBoxTop ? std::max(high, std::nextafter(b1, INFINITY)) : high;
}

// ---- Leaves and their candidate points -----------------------------------------------------------------------

struct Leaf {
    std::array<std::uint32_t, 3> mean{};  // 21 bits each
    std::uint16_t meanLength = 0;
    std::uint16_t spread = 0;
    std::array<std::uint16_t, 3> lo{};
    std::array<std::uint16_t, 3> hi{};
};

// The leaf of the whole part box: 0 to 65534 on each axis, but 0 to 0 on an axis of no extent (every
// value on it quantises to 0).
Leaf WholeBoxLeaf(const MeshPart& mesh) {
    Leaf leaf;
    for (int axis = 0; axis < 3; ++axis) leaf.hi[static_cast<std::size_t>(axis)] = mesh.Extent(axis) > 0.0f ? kBoxTop : 0;
    return leaf;
}

void WriteLeaf(QV::ByteWriter<std::vector<std::uint8_t>>& w, const Leaf& leaf, bool record_only) {
    w.U32(leaf.mean[0] | ((leaf.mean[1] & 0x7FFu) << 21));
    w.U32((leaf.mean[1] >> 11) | (leaf.mean[2] << 10));
    w.U16(leaf.meanLength);
    w.U16(leaf.spread);
    if (record_only) return;
    for (int axis = 0; axis < 3; ++axis) {
        w.U16(leaf.lo[static_cast<std::size_t>(axis)]);
        w.U16(leaf.hi[static_cast<std::size_t>(axis)]);
    }
}

Leaf ReadLeaf(QV::ByteCursor& in, const MeshPart* mesh, bool record_only) {
    Leaf leaf = mesh ? WholeBoxLeaf(*mesh) : Leaf{};
    const std::uint32_t a = in.U32();
    const std::uint32_t b = in.U32();
    leaf.mean = {a & kMask21, (a >> 21) | ((b & 0x3FFu) << 11), (b >> 10) & kMask21};
    leaf.meanLength = in.U16();
    leaf.spread = in.U16();
    if (record_only) return leaf;
    for (int axis = 0; axis < 3; ++axis) {
        leaf.lo[static_cast<std::size_t>(axis)] = in.U16();
        leaf.hi[static_cast<std::size_t>(axis)] = in.U16();
    }
    return leaf;
}

// The points of a box: the index range of one sorted list, from the first point at or above the low
// bound to the first at or above the high bound. Points outside the box on the other two axes stay in.
struct Candidates {
    int axis = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t Count() const { return std::max(0, last - first); }
};

std::int32_t LowerBound(const std::vector<CCrumplePoint*>& list, int axis, float value) {
    const auto at = std::lower_bound(list.begin(), list.end(), value, [axis](const CCrumplePoint* p, float v) {
        return qv_V3_Component(p->rest, axis) < v;
    });
    return static_cast<std::int32_t>(at - list.begin());
}

Candidates FindCandidates(const MeshPart& mesh, const Leaf& leaf) {
    std::array<Candidates, 3> ranges;
    for (int axis = 0; axis < 3; ++axis) {
        const auto i = static_cast<std::size_t>(axis);
        const std::vector<CCrumplePoint*>& list = mesh.List(axis);
        ranges[i].axis = axis;
        ranges[i].first = LowerBound(list, axis, DecodeLow(mesh, axis, leaf.lo[i]));
        ranges[i].last = LowerBound(list, axis, DecodeHigh(mesh, axis, leaf.hi[i]));
    }
    const std::int32_t x = ranges[0].Count(), y = ranges[1].Count(), z = ranges[2].Count();
    // z when it holds points and fewer than every other axis that holds any; otherwise x when y holds
    // none, or x holds some and no more than y; otherwise y.
    if (z > 0 && (x == 0 || z < x) && (y == 0 || z < y)) return ranges[2];
    if (y == 0 || (x > 0 && x <= y)) return ranges[0];
    return ranges[1];
}

// The statistics of the box's candidates into the leaf; with no candidates the leaf keeps what it held.
// Whether the quantised mean length is not 0.
bool ComputeStatistics(const MeshPart& mesh, Leaf* leaf) {
    const Candidates range = FindCandidates(mesh, *leaf);
    const std::int32_t n = range.Count();
    if (n > 0) {
        const std::vector<CCrumplePoint*>& list = mesh.List(range.axis);
        // Summed in double precision in list order: thousands of single-precision terms would drift by
        // more than a quantisation step, and a state loaded and saved again must give the values it had.
        double sum[3] = {0.0, 0.0, 0.0};
        double length_sum = 0.0;
        for (std::int32_t i = range.first; i < range.last; ++i) {
            const CCrumplePoint* p = list[static_cast<std::size_t>(i)];
            const qvV3 d = Minus(p->position, p->rest);
            sum[0] += d.x;
            sum[1] += d.y;
            sum[2] += d.z;
            length_sum += qv_V3_Length(d);
        }
        const double count = static_cast<double>(n);
        const double mean_length = length_sum / count;
        double variance = 0.0;
        for (std::int32_t i = range.first; i < range.last; ++i) {
            const CCrumplePoint* p = list[static_cast<std::size_t>(i)];
            const double e = static_cast<double>(qv_V3_Length(Minus(p->position, p->rest))) - mean_length;
            variance += e * e;
        }
        const float d = mesh.diagonal;
        leaf->mean = {QuantiseComponent(static_cast<float>(sum[0] / count), d),
                      QuantiseComponent(static_cast<float>(sum[1] / count), d),
                      QuantiseComponent(static_cast<float>(sum[2] / count), d)};
        leaf->meanLength = QuantiseLength(static_cast<float>(mean_length), d);
        leaf->spread = QuantiseLength(static_cast<float>(std::sqrt(variance / count)), d);
    }
    return leaf->meanLength != 0;
}

float Ratio(const Leaf& leaf) {
    return static_cast<float>(leaf.spread) / static_cast<float>(leaf.meanLength);
}

// ---- The split tree ---------------------------------------------------------------------------------------

struct TreeBuild {
    const MeshPart* mesh;
    std::int32_t budget;
    std::vector<Leaf> leaves;
};

// The axis of the smallest value: x only when strictly smallest, then y when strictly smaller than the
// others, else z.
int ChooseAxis(const std::array<float, 3>& value) {
    if (value[0] < value[1] && value[0] < value[2]) return 0;
    if (value[1] < value[0] && value[1] < value[2]) return 1;
    return 2;
}

void Visit(TreeBuild* build, const Leaf& node, int depth) {
    if (depth < kMaxDepth && build->budget > 1 && Ratio(node) > kSplitRatio) {
        std::array<std::array<Leaf, 2>, 3> halves;
        std::array<float, 3> value{};
        for (int axis = 0; axis < 3; ++axis) {
            const auto i = static_cast<std::size_t>(axis);
            const std::uint16_t mid = static_cast<std::uint16_t>((node.lo[i] + node.hi[i]) / 2);
            halves[i] = {node, node};
            halves[i][0].hi[i] = mid;
            halves[i][1].lo[i] = mid;
            // A half that holds no deformation drops the node: it is neither split nor kept.
            if (!ComputeStatistics(*build->mesh, &halves[i][0]) || !ComputeStatistics(*build->mesh, &halves[i][1])) {
                return;
            }
            value[i] = std::min(Ratio(halves[i][0]), Ratio(halves[i][1]));
        }
        const auto axis = static_cast<std::size_t>(ChooseAxis(value));
        Visit(build, halves[axis][0], depth + 1);
        Visit(build, halves[axis][1], depth + 1);
        return;
    }
    if (build->budget > 0 && static_cast<int>(build->leaves.size()) < kMaxLeaves) {
        --build->budget;
        build->leaves.push_back(node);
    }
}

float DeformationAmount(const CCrumpleModel& model) {
    float total = 0.0f;
    for (const CCrumplePoint* p : model.points) total += qv_V3_Distance(p->position, p->rest);
    return total / static_cast<float>(model.points.size());
}

std::vector<Leaf> BuildLeaves(const MeshPart& mesh, std::int32_t budget) {
    TreeBuild build{&mesh, budget, {}};
    // A degenerate part box quantises nothing: the part sends no deformation.
    if (!(mesh.diagonal > 0.0f) || DeformationAmount(*mesh.model) <= kStillDeformed) return {};
    Leaf root = WholeBoxLeaf(mesh);
    if (!ComputeStatistics(mesh, &root)) return {};
    Visit(&build, root, 1);
    return build.leaves;
}

// ---- Part states --------------------------------------------------------------------------------------

std::uint8_t StateOf(const CVehiclePart* part) {
    if (part->detached) return kState_Gone;
    for (const auto& weld : part->welds) {
        const WeldJointSet* set = weld->jointSet.get();
        if (set && set->current >= 0) return set->current == 0 ? kState_FirstJoint : kState_LaterJoint;
    }
    return kState_None;
}

void ApplyState(CVehiclePart* part, std::uint8_t state) {
    switch (state) {
    case kState_Gone:
        // The root has nothing to leave.
        if (part->detached || !part->parent) return;
        if (VehiclePart_Detach(part, nullptr, nullptr, false, 0, kDetachSeverity)) {
            VehiclePart_PostEvent(part, kPartEvent_Detached, 0);
        }
        return;
    case kState_FirstJoint:
    case kState_LaterJoint:
        VehiclePart_SelectJoint(part, state - kState_FirstJoint);
        return;
    default:
        return;
    }
}

// ---- Regeneration -------------------------------------------------------------------------------------

std::uint32_t Fnv1a(std::uint32_t hash, std::uint32_t word) {
    std::uint8_t bytes[4];
    QV::LittleEndian::WriteU32(bytes, word);
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * qvHash_FNV32Prime;
    return hash;
}

std::uint32_t LeafSeed(const MeshPart& mesh, const Candidates& range, std::int32_t time_ms) {
    std::uint32_t hash = qvHash_NameSeed;
    hash = Fnv1a(hash, static_cast<std::uint32_t>(mesh.part->index));
    hash = Fnv1a(hash, static_cast<std::uint32_t>(range.axis));
    hash = Fnv1a(hash, static_cast<std::uint32_t>(range.first ^ range.last));
    return Fnv1a(hash, static_cast<std::uint32_t>(time_ms));
}

void Regenerate(const MeshPart& mesh, const Leaf& leaf, std::int32_t time_ms) {
    const Candidates range = FindCandidates(mesh, leaf);
    if (range.Count() == 0) return;
    const float d = mesh.diagonal;
    const float b = static_cast<float>(leaf.meanLength) / kDequant16 * d;
    const float a = std::min(kSpreadShare * (static_cast<float>(leaf.spread) / kDequant16 * d), b);
    const qvV3 m{DequantiseComponent(leaf.mean[0], d), DequantiseComponent(leaf.mean[1], d),
                 DequantiseComponent(leaf.mean[2], d)};
    const float m_length_squared = qv_V3_LengthSquared(m);
    const bool biased = m_length_squared >= kNoBiasSquared;
    qvV3 u{0.0f, 1.0f, 0.0f};
    float w = 0.0f;
    if (biased) {
        const float m_length = std::sqrt(m_length_squared);
        u = Times(m, 1.0f / m_length);
        w = b > 0.0f ? std::min(1.0f, m_length / b) : 1.0f;
    }
    std::uint32_t state = LeafSeed(mesh, range, time_ms);
    const std::vector<CCrumplePoint*>& list = mesh.List(range.axis);
    for (std::int32_t i = range.first; i < range.last; ++i) {
        qvV3 v{};
        float v_length = 0.0f;
        int tries = 0;
        for (;;) {
            const float r1 = static_cast<float>(qv_Random_Step(&state));
            const float r2 = static_cast<float>(qv_Random_Step(&state));
            // The engine's own sine and cosine: every machine draws the same directions.
            float sine = 0.0f, cosine = 1.0f;
            qv_SinCosDegrees(r1 / kDrawMax * 360.0f, &sine, &cosine);
            const float z = 1.0f - 2.0f * r2 / kDrawMax;
            const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
            v = {cosine * ring, sine * ring, z};
            if (biased) v = Plus(Times(u, w), Times(v, 1.0f - w));
            v_length = qv_V3_Length(v);
            if (v_length >= kShortestDirection) break;
            if (++tries >= kDirectionRetries) {
                // The draws that cancel the bias out have run long enough: every machine takes the bias
                // direction (or straight up without one) alike.
                v = u;
                v_length = 1.0f;
                break;
            }
        }
        const float r3 = static_cast<float>(qv_Random_Step(&state));
        const float length = (b - a + 2.0f * a * r3 / kDrawMax) / v_length;
        CCrumplePoint* point = list[static_cast<std::size_t>(i)];
        point->position = Plus(point->rest, Times(v, length));
        point->state = kCrumplePoint_Moved;
    }
    mesh.model->changed = true;
}

// The block of one deformable part: its count, then its leaves (regenerated unless only checked).
bool ReadPartBlock(QV::ByteCursor& in, const MeshPart* mesh, std::int32_t time_ms) {
    std::uint8_t count = 0;
    if (!in.ReadU8(&count)) return false;
    if (count == 0) return true;
    const bool record_only = count == 1;
    const std::size_t bytes = record_only ? kVehicleDamageState_RecordBytes : kVehicleDamageState_LeafBytes * count;
    if (in.Left() < bytes) return false;
    for (int i = 0; i < count; ++i) {
        const Leaf leaf = ReadLeaf(in, mesh, record_only);
        if (mesh) Regenerate(*mesh, leaf, time_ms);
    }
    return true;
}

float WastedLevel(CVehicle* vehicle) {
    const CSystemsDamage* systems = vehicle->GetSystemsDamage();
    return systems ? systems->wreckLevel : 0.0f;
}

// The systems damage takes the new state in: marked changed now (unless a replay plays back or damage is
// being re-run) and evaluated.
void EvaluateSystems(CVehicle* vehicle) {
    CSystemsDamage* systems = vehicle->GetSystemsDamage();
    if (!systems) return;
    systems->MarkDamaged(true, false);
    systems->Evaluate();
}

}  // namespace

std::size_t VehicleDamageState_HeaderSize(std::size_t parts) { return (parts + 3) / 4 + 2; }

int VehicleDamageState_Save(CVehicle* vehicle, std::uint32_t limit, std::vector<std::uint8_t>* buffer) {
    QV_ASSERT_MSG(buffer, "VehicleDamageState_Save needs its buffer");
    buffer->clear();
    const std::vector<CVehiclePart*>& parts = PartsOf(vehicle);
    const std::size_t header = VehicleDamageState_HeaderSize(parts.size());
    if (limit < header) return kVehicleDamageState_NoRoom;
    std::vector<std::uint8_t> out;
    out.reserve(limit);
    QV::ByteWriter<std::vector<std::uint8_t>> w(out);
    w.U16(Round(std::clamp(WastedLevel(vehicle), 0.0f, 1.0f) * kQuant16));
    std::vector<std::uint8_t> states((parts.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        states[i / 4] = static_cast<std::uint8_t>(states[i / 4] | (StateOf(parts[i]) << (2 * (i % 4))));
    }
    w.Bytes(states.data(), states.size());
    for (CVehiclePart* part : DeformableParts(vehicle)) {
        const std::size_t left = limit - out.size();
        if (left < 1) break;
        const MeshPart mesh = MakeMeshPart(part);
        const std::vector<Leaf> leaves =
            BuildLeaves(mesh, static_cast<std::int32_t>((left - 1) / kVehicleDamageState_LeafBytes));
        w.U8(static_cast<std::uint8_t>(leaves.size()));
        for (const Leaf& leaf : leaves) WriteLeaf(w, leaf, leaves.size() == 1);
    }
    *buffer = std::move(out);
    return 0;
}

bool VehicleDamageState_Check(CVehicle* vehicle, const std::uint8_t* buffer, std::size_t length) {
    if (!buffer) return false;
    const std::size_t header = VehicleDamageState_HeaderSize(PartsOf(vehicle).size());
    if (length < header) return false;
    QV::ByteCursor in(buffer, length);
    in.Skip(header);
    for (std::size_t i = 0, n = DeformableParts(vehicle).size(); i < n && in.Left() > 0; ++i) {
        if (!ReadPartBlock(in, nullptr, 0)) return false;
    }
    return in.Left() == 0;
}

int VehicleDamageState_Load(CVehicle* vehicle, const std::uint8_t* buffer, std::size_t length) {
    if (!VehicleDamageState_Check(vehicle, buffer, length)) {
        qv_Log("VehicleDamageState_Load: bad buffer for %s", vehicle->GetVehicleName().c_str());
        return kVehicleDamageState_BadBuffer;
    }
    vehicle->RestartMotionHistory();
    vehicle->NoteJumped();
    // Collisions and requests still queued belong to the state being replaced.
    vehicle->collisions.clear();
    VehicleDamage_ClearRequestQueue(vehicle);
    vehicle->RepairChain();

    // The damage the state's regeneration makes is marked as such while it runs; the cause before it comes
    // back afterwards.
    const std::uint8_t cause = vehicle->damageCause;
    vehicle->damageCause = kVehicleDamageCause_Regenerated;

    const std::vector<CVehiclePart*>& parts = PartsOf(vehicle);
    QV::ByteCursor in(buffer, length);
    const float target = static_cast<float>(in.U16()) / kQuant16;
    std::vector<std::uint8_t> states((parts.size() + 3) / 4, 0);
    in.ReadBytes(states.data(), states.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ApplyState(parts[i], static_cast<std::uint8_t>((states[i / 4] >> (2 * (i % 4))) & 3u));
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    for (CVehiclePart* part : DeformableParts(vehicle)) {
        if (in.Left() == 0) break;
        const MeshPart mesh = MakeMeshPart(part);
        ReadPartBlock(in, &mesh, now);
    }
    VehicleDamage_UpdateStructure(vehicle, true, false);
    vehicle->damageCause = cause;
    EvaluateSystems(vehicle);
    for (int step = 0; step < kHealSteps; ++step) {
        const float level = WastedLevel(vehicle);
        if (!(level > target && level > kHealAbove)) break;
        VehicleDamage_HealStep(vehicle, kHealAmount);
        EvaluateSystems(vehicle);
    }
    return 0;
}

void VehicleDamage_RoundTripState(CVehicle* vehicle) {
    std::vector<std::uint8_t> buffer;
    if (VehicleDamageState_Save(vehicle, kVehicleDamageState_DamageLimit, &buffer) != 0) return;
    VehicleDamageState_Load(vehicle, buffer.data(), buffer.size());
}
