// The crumple commit: moved crumple points are written into the model's vertices with their damage colours,
// the virtual points follow their owners, the model's box is recomputed, welded solid parts follow, and one
// change record per moved point goes to the action replay and the network damage log. Also the replay of
// change buffers and the convex collision shape of a crumple model.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/core/race/RaceActivity.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// The bounds start inside out at this size.
constexpr float kQvCommitBoundsStart = 10000.0f;
// Below this displacement a vertex shows no damage.
constexpr float kQvCommitNoDamage = 0.01f;
// The top byte is the alpha that carries the damage: 255 for an untouched vertex, 0 for a fully
// damaged one, with white below it in both. Hidden differs from fully damaged by its zero colour
// bytes.
constexpr std::uint32_t kQvColourUndamaged = 0xFFFFFFFFu;
constexpr std::uint32_t kQvColourFullyDamaged = 0x00FFFFFFu;
constexpr std::uint32_t kQvColourHidden = 0x00000000u;
// Offsets within a change record.
constexpr std::size_t kQvChangeOld = 0;
// A position takes 12 bytes, so the old one fills bytes 0 to 11, the point index 12 to 15, the new
// one 16 to 27 and the flags byte 28. Moving any offset changes the layout of recorded buffers.
constexpr std::size_t kQvChangePoint = 12;
constexpr std::size_t kQvChangeNew = 16;
constexpr std::size_t kQvChangeFlags = 28;
// The collision shape of a crumple model is a plain polyhedron.
constexpr int kQvCrumpleShapeFormKind = 2;

// The alpha falls linearly with displacement: 0.05 against a maximum of 0.2 gives 255 - 63.75, cut
// to 191, so the colour is 0xBFFFFFFF. The order of the tests matters when the maximum is 0: a
// displacement of 0.01 or more returns fully damaged before the division is reached.
std::uint32_t DamageColour(float displacement, float max_deflection) {
    if (displacement < kQvCommitNoDamage) return kQvColourUndamaged;
    if (displacement > max_deflection) return kQvColourFullyDamaged;
    const auto alpha = static_cast<std::uint32_t>(255.0f - 255.0f * displacement / max_deflection);
    return (alpha << 24) | 0x00FFFFFFu;
}

// A non-zero value on the structure overrides the game parameter. With neither available the
// result is 0, which makes DamageColour show each displacement from 0.01 up as full damage.
float MaxDeflection(const CCarStructure* structure) {
    if (structure && structure->maxDeflectionForDamageTexture != 0.0f) return structure->maxDeflectionForDamageTexture;
    const CGameParameters* game = GameParameters_Current();
    return game ? game->Damage_MaxDeflectionForDamageTexture : 0.0f;
}

// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// behaviour. Writing them little-endian keeps the buffer the same on every host.
void PutFloat(std::uint8_t* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    QV::LittleEndian::WriteU32(at, bits);
}

void PutU32(std::uint8_t* at, std::uint32_t value) { QV::LittleEndian::WriteU32(at, value); }
std::uint32_t GetU32(const std::uint8_t* at) { return QV::LittleEndian::ReadU32(at); }

float GetFloat(const std::uint8_t* at) {
    const std::uint32_t bits = QV::LittleEndian::ReadU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

qvV3 GetV3(const std::uint8_t* at) { return qvV3{GetFloat(at), GetFloat(at + 4), GetFloat(at + 8)}; }
void PutV3(std::uint8_t* at, const qvV3& v) {
    PutFloat(at, v.x);
    PutFloat(at + 4, v.y);
    PutFloat(at + 8, v.z);
}

// Changes the one flag bit and keeps the rest of refBits, which the point uses for other data.
void SetHidden(CCrumplePoint* p, bool hidden) {
    p->refBits = static_cast<std::uint8_t>(hidden ? (p->refBits | kCrumplePointHidden) : (p->refBits & ~kCrumplePointHidden));
}

// The write of one model's vertices, with the transform and colour choice made once for the whole model.
template <bool kMatrix, bool kColours>
struct VertexWriter {
    // Read only in the kMatrix forms; the others never touch it, so it may be null there.
    const qvM34* matrix;
    float maxDeflection;

    // A reference may lack any of its coordinate pointers, and a missing one is skipped.
    void Store(const CrumpleVertexRef& ref, const qvV3& at) const {
        if (ref.x) *ref.x = at.x;
        if (ref.y) *ref.y = at.y;
        if (ref.z) *ref.z = at.z;
    }
    qvV3 Place(const qvV3& p) const {
        if constexpr (kMatrix) {
            qvV3 out;
            qv_V3_MulM34To(&out, p, *matrix);
            return out;
        } else {
            return p;
        }
    }
    // Relies on p.displacement being current, which is why CommitPoint measures it before calling
    // here. Hidden wins over the damage colour, yet the vertices of a hidden point are still
    // moved, so they are in place when it is shown again.
    void WritePoint(const CCrumplePoint& p) const {
        const qvV3 at = Place(p.position);
        std::uint32_t colour = kQvColourUndamaged;
        if (p.IsHidden()) {
            colour = kQvColourHidden;
        } else if constexpr (kColours) {
            colour = DamageColour(p.displacement, maxDeflection);
        }
        for (int i = 0; i < p.VertexRefCount(); ++i) {
            const CrumpleVertexRef& ref = p.vertexRefs[i];
            Store(ref, at);
            if (ref.colour) *ref.colour = colour;
        }
    }
    // Hidden virtual points are only recoloured, whether dirty or not, and keep their last vertex
    // positions. Visible ones are rewritten only if an owner marked them dirty since the last
    // write.
    void WriteVirtual(CCrumpleVirtualPoint& v) const {
        if (v.hidden) {
            for (std::uint16_t i = 0; i < v.refCount; ++i) {
                if (v.vertexRefs[i].colour) *v.vertexRefs[i].colour = kQvColourHidden;
            }
            return;
        }
        if (!v.dirty) return;
        // Cleared before the weight test, so a point without weight is not tried again until one
        // of its owners moves.
        v.dirty = 0;
        // Owners without weight cannot place the point; it keeps its vertices where they are.
        if (v.ownerWeight == 0.0f) return;
        qvV3 sum{};
        for (std::uint8_t i = 0; i < v.ownerCount; ++i) qv_V3_Add(&sum, v.owners[i]->position);
        // The owners' plain sum is divided by the weight and shifted by the offset. Two owners at
        // x = 1 and x = 3 with weight 2 and offset 0.5 place the point at 4 / 2 - 0.5 = 1.5.
        const qvV3 position{sum.x / v.ownerWeight - v.offset.x, sum.y / v.ownerWeight - v.offset.y,
                            sum.z / v.ownerWeight - v.offset.z};
        std::uint32_t colour = kQvColourFullyDamaged;
        if constexpr (kColours) colour = DamageColour(qv_V3_Distance(position, v.rest), maxDeflection);
        // The transform comes after the displacement was measured, because the rest position is in
        // the owners' frame and not in the frame of the vertices.
        const qvV3 at = Place(position);
        for (std::uint16_t i = 0; i < v.refCount; ++i) {
            Store(v.vertexRefs[i], at);
            if (v.vertexRefs[i].colour) *v.vertexRefs[i].colour = colour;
        }
    }
};

}  // namespace

// ---- Change records -------------------------------------------------------------------------------------------

std::int32_t CrumpleChange_Count(const std::uint8_t* buffer) { return static_cast<std::int32_t>(GetU32(buffer)); }

// The buffer must hold at least its header, since the count is read before the size is looked at.
// A record that is cut off by the end of the buffer is refused whole, and on failure the output is
// left untouched.
bool CrumpleChange_Read(const std::uint8_t* buffer, std::size_t size, std::int32_t index, CCrumpleChangeRecord* out) {
    if (index < 0 || index >= CrumpleChange_Count(buffer)) return false;
    const std::size_t at = kCrumpleChangeHeaderBytes + static_cast<std::size_t>(index) * kCrumpleChangeRecordBytes;
    if (at + kCrumpleChangeRecordBytes > size) return false;
    const std::uint8_t* record = buffer + at;
    out->oldPosition = GetV3(record + kQvChangeOld);
    out->point = static_cast<std::int32_t>(GetU32(record + kQvChangePoint));
    out->newPosition = GetV3(record + kQvChangeNew);
    out->flags = record[kQvChangeFlags];
    return true;
}

void CrumpleChange_Write(std::uint8_t* record, const CCrumpleChangeRecord& change) {
    QV_ASSERT_MSG(record, "CrumpleChange_Write needs its record");
    PutV3(record + kQvChangeOld, change.oldPosition);
    PutU32(record + kQvChangePoint, static_cast<std::uint32_t>(change.point));
    PutV3(record + kQvChangeNew, change.newPosition);
    record[kQvChangeFlags] = change.flags;
    // The change buffer is reused between commits, so the padding is zeroed to keep bytes of an
    // earlier commit out of the record.
    record[kQvChangeFlags + 1] = record[kQvChangeFlags + 2] = record[kQvChangeFlags + 3] = 0;
}

// ---- Welded parts -------------------------------------------------------------------------------------------

void CCrumplePoint::MoveWeldedParts(float moved_by) {
    // CommitPoint passes the point's displacement from its rest position, not the distance of the
    // latest move. Exactly 0 therefore means the point is back at rest, and then the partner is
    // told of the new shape without a test of the weld.
    if (!weldLinks) return;
    for (const CCrumpleWeldLink& link : *weldLinks) {
        CVehiclePart* own = link.weld ? link.weld->ownPart : nullptr;
        if (!own || !own->IsSolid() || !own->HasWelds() || !link.partnerPart) continue;
        CVehiclePart* parent = own->GetParent();
        // The partner is moved only if the solid part hangs from a parent that can be crushed or
        // that has no welds of its own.
        if (!parent || !(parent->IsCrushable() || !parent->HasWelds())) continue;
        if (moved_by == 0.0f) {
            VehiclePart_OnReshaped(link.partnerPart);
        } else {
            VehiclePart_OnReshapedTestWeld(link.partnerPart, link.weld, moved_by);
        }
    }
}

// ---- Vertex storage -----------------------------------------------------------------------------------------

void CCrumpleModel::NoteVertexStorage() {
    // Remembers the vertex count and the addresses of the first vertex's x and colour.
    // VertexStorageIntact compares them later to tell whether the pointers held in the vertex
    // references still lead into live storage. The bases are cleared first, so a model without
    // vertices leaves them null.
    m_vertexBase = nullptr;
    m_colourBase = nullptr;
    m_vertexCount = m_model ? qv_Model_GetVertexCount(m_model) : 0;
    if (m_vertexCount <= 0) return;
    float *x, *y, *z;
    std::uint32_t* colour;
    qv_Model_GetVertexPointers(m_model, 0, &x, &y, &z, &colour);
    m_vertexBase = x;
    m_colourBase = colour;
}

bool CCrumpleModel::VertexStorageIntact() const {
    const int count = m_model ? qv_Model_GetVertexCount(m_model) : 0;
    if (count != m_vertexCount) return false;
    // With no vertices then or now there are no addresses to compare.
    if (count <= 0) return true;
    float *x, *y, *z;
    std::uint32_t* colour;
    qv_Model_GetVertexPointers(m_model, 0, &x, &y, &z, &colour);
    return x == m_vertexBase && colour == m_colourBase;
}

// ---- Commit -------------------------------------------------------------------------------------------------

namespace {

// Commits one point; true when it changed (it moved since the last commit). The record and the vertex
// write are the writing forms' (a null writer only collects).
template <typename Writer>
bool CommitPoint(CCrumplePoint* p, std::int32_t index, qvV4* committed, float* total, const Writer* writer,
                 CCrumpleChangeRecord* record) {
    // A point that has not moved still adds its last displacement, because the total becomes the
    // mean over all points.
    if (p->state == kCrumplePoint_Committed) {
        *total += p->displacement;
        return false;
    }
    // Measured from the rest position, not from the last commit, so repeated small dents add up.
    // The total, the colour and the welded parts below all use this value.
    p->displacement = qv_V3_Distance(p->position, p->rest);
    *total += p->displacement;
    // BeginReplayFrame puts points in this state. One that no change record then moves is settled
    // here with a fresh displacement but no record and no vertex write.
    if (p->state == kCrumplePoint_Reset) {
        p->state = kCrumplePoint_Committed;
        return false;
    }
    const bool hidden = p->IsHidden();
    // Only marks the virtual points; they are placed after the loop over all points, when each
    // owner has its final position. A virtual point with three moved owners is thus computed once.
    for (CCrumpleVirtualPoint* dependant : p->dependants) {
        if (hidden) {
            dependant->hidden = 1;
        } else {
            dependant->dirty = 1;
            dependant->hidden = 0;
        }
    }
    p->state = kCrumplePoint_Committed;
    // The record must be filled before the committed entry is overwritten below, as that entry is
    // the source of the old position and, in w, of the old hidden state. Without a writer the
    // record is null too and stays unused.
    if (writer) {
        record->oldPosition = {committed->x, committed->y, committed->z};
        record->point = index;
        record->newPosition = p->position;
        // Both hidden states are kept so that the record can be replayed either way: a point that
        // was visible and is now hidden carries Hidden without WasHidden.
        record->flags = static_cast<std::uint8_t>((hidden ? kCrumpleChange_Hidden : 0) |
                                                  (committed->w != 0.0f ? kCrumpleChange_WasHidden : 0));
        writer->WritePoint(*p);
    }
    *committed = {p->position.x, p->position.y, p->position.z, hidden ? 1.0f : 0.0f};
    if (p->weldLinks) p->MoveWeldedParts(p->displacement);
    return true;
}

struct BoundsAccumulator {
    qvV3 min{kQvCommitBoundsStart, kQvCommitBoundsStart, kQvCommitBoundsStart};
    qvV3 max{-kQvCommitBoundsStart, -kQvCommitBoundsStart, -kQvCommitBoundsStart};
    // The first point replaces both inside-out corners: x = 3 gives min(10000, 3) and max(-10000,
    // 3), both 3. This holds for coordinates within 10000 of the origin on each axis.
    void Add(const qvV3& p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
};

// Records are packed without gaps while each keeps its point's index: if only points 2 and 7
// moved, they become records 0 and 1. There is no room check here, since Commit has sized the
// buffer for every point moving at once.
template <bool kMatrix, bool kColours>
std::int32_t WriteCommit(CCrumpleModel* model, const qvM34* matrix, float max_deflection, float* total,
                         BoundsAccumulator* bounds) {
    const VertexWriter<kMatrix, kColours> writer{matrix, max_deflection};
    std::uint8_t* out = model->changeBuffer.data() + kCrumpleChangeHeaderBytes;
    std::int32_t count = 0;
    for (std::size_t i = 0; i < model->points.size(); ++i) {
        CCrumpleChangeRecord record;
        if (CommitPoint(model->points[i], static_cast<std::int32_t>(i), &model->committed[i], total, &writer, &record)) {
            CrumpleChange_Write(out + static_cast<std::size_t>(count) * kCrumpleChangeRecordBytes, record);
            ++count;
        }
        // Unmoved and hidden points count as well, because the box is built anew in each commit.
        bounds->Add(model->points[i]->position);
    }
    for (CCrumpleVirtualPoint* v : model->virtualPoints) writer.WriteVirtual(*v);
    return count;
}

// Writes from the current positions and displacements without changing any point's state or making
// records. Virtual points left dirty by a commit that only collected are placed here.
template <bool kMatrix, bool kColours>
void WriteAll(CCrumpleModel* model, const qvM34* matrix, float max_deflection) {
    const VertexWriter<kMatrix, kColours> writer{matrix, max_deflection};
    for (const CCrumplePoint* p : model->points) writer.WritePoint(*p);
    for (CCrumpleVirtualPoint* v : model->virtualPoints) writer.WriteVirtual(*v);
}

// The mesh is being written: its busy flag is up until the render buffers are rebuilt.
void BeginMeshWrite(QV::Model* model) {
    if (model->geometry) model->geometry->flags |= QV::kModelGeometry_Busy;
}

void EndMeshWrite(QV::Model* model) {
    if (!model->geometry || !(model->geometry->flags & QV::kModelGeometry_Busy)) return;
    // The model is marked changed before its commit, so that the rebuild has a change to pick up.
    qv_Model_MarkChanged(model, 0);
    qv_Model_Commit(model, 2);
    // Whether or not the buffers could be rebuilt, the vertices keep their new values.
    model->geometry->flags &= ~QV::kModelGeometry_Busy;
}

}  // namespace

float CCrumpleModel::Commit(CCarStructure* structure, const qvM34* matrix, bool collect_only) {
    // Ends the replay frame, so the next BeginReplayFrame resets the points again. It stands
    // before the early return so that a model without points does so too.
    replayFrameBegun = false;
    if (points.empty()) return 0.0f;
    if (committed.size() < points.size()) committed.resize(points.size(), qvV4{0.0f, 0.0f, 0.0f, 0.0f});
    // Sized for the worst case, one record per point, and only ever grown, so later commits of the
    // same model need no allocation.
    if (changeBuffer.size() < kCrumpleChangeHeaderBytes + kCrumpleChangeRecordBytes * points.size()) {
        changeBuffer.assign(kCrumpleChangeHeaderBytes + kCrumpleChangeRecordBytes * points.size(), 0);
    }
    BoundsAccumulator bounds;
    float total = 0.0f;
    bool write = !collect_only && m_model;
    if (write && !VertexStorageIntact()) {
        // The vertex references point into storage that was rebuilt: writing through them would corrupt
        // memory. The points are committed without writing.
        if (!m_storageReported) {
            qv_Log("Crumple model of part '%s': the model's vertex storage changed since the build; its vertices "
                   "are no longer written",
                   m_part ? m_part->name.c_str() : "?");
            m_storageReported = true;
        }
        write = false;
    }
    std::int32_t count = 0;
    if (!write) {
        // The points, their committed positions and the welded parts advance as usual, but no
        // record is made. The count stays 0.
        for (std::size_t i = 0; i < points.size(); ++i) {
            CommitPoint<VertexWriter<false, false>>(points[i], static_cast<std::int32_t>(i), &committed[i], &total,
                                                    nullptr, nullptr);
            bounds.Add(points[i]->position);
        }
    } else {
        BeginMeshWrite(m_model);
        // An identity matrix is treated as none, which saves a multiplication per point. The
        // choice of form is made here once and not inside the vertex loops.
        const bool transform = matrix && !qv_M34_IsIdentity(*matrix);
        const float deflection = MaxDeflection(structure);
        if (transform) {
            count = damageColouring ? WriteCommit<true, true>(this, matrix, deflection, &total, &bounds)
                                    : WriteCommit<true, false>(this, matrix, deflection, &total, &bounds);
        } else {
            count = damageColouring ? WriteCommit<false, true>(this, matrix, deflection, &total, &bounds)
                                    : WriteCommit<false, false>(this, matrix, deflection, &total, &bounds);
        }
        EndMeshWrite(m_model);
    }
    // Written even when nothing moved; otherwise the header would still hold the count of the
    // previous commit.
    PutU32(changeBuffer.data(), static_cast<std::uint32_t>(count));
    if (count > 0) RaceActivity_Note(kRaceActivity_Crumple);

    // The box in the part's frame: the corner through the inverse world matrix, then each row's share of
    // the extent on the side it points to.
    if (m_model) {
        qvM34 m{};
        qv_M34_SetIdentity(&m);
        if (m_part) m = VehiclePart_GetInverseWorldMatrix(m_part);
        qvV3 lo, hi;
        qv_V3_MulM34To(&lo, bounds.min, m);
        hi = lo;
        const float extent[3] = {bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z};
        // Each row is the direction in which one edge of the box points after the transform. An x
        // extent of 2 with the row (0, -1, 0) gives e = -2 for y, which lowers lo.y by 2 and
        // leaves hi alone. This yields the enclosing box without transforming eight corners.
        for (int row = 0; row < 3; ++row) {
            for (int i = 0; i < 3; ++i) {
                const float e = m.m[row][i] * extent[row];
                if (e < 0.0f) {
                    qv_V3_ComponentRef(lo, i) += e;
                } else {
                    qv_V3_ComponentRef(hi, i) += e;
                }
            }
        }
        m_model->boundMin = lo;
        m_model->boundMax = hi;
    }
    // Points that did not move are part of the mean. The early return above rules out a division
    // by zero.
    return total / static_cast<float>(points.size());
}

float CCrumpleModel::CommitAndRecord(CCarStructure* structure, const qvM34* inverse_world) {
    if (!m_model) {
        changed = false;
        return 0.0f;
    }
    // A re-run of a rewound step crumples the car as the step's first run did (the vertices the collision
    // shape follows included); only a replay playing back and the rewind pass collect without writing.
    const bool replay = !Damage_RunsStep();
    float result;
    if (replay) {
        // The points are committed while the vertices stay behind, so the marks on the model and
        // on the structure note that a vertex write is still owed.
        result = Commit(structure, nullptr, true);
        vertexWritePending = true;
        if (structure) structure->crumpleVerticesPending = 1;
    } else {
        result = Commit(structure, inverse_world, false);
    }
    m_model->boundRadius = std::max(qv_V3_Length(m_model->boundMin), qv_V3_Length(m_model->boundMax));
    // Without points Commit returns before sizing the buffer, so its count must not be read. The
    // size covers the header and the counted records only, as the bytes after them may be left
    // from an earlier commit. With no moved point the header alone is recorded.
    if (!replay && !points.empty()) {
        const std::uint32_t size = static_cast<std::uint32_t>(kCrumpleChangeHeaderBytes) +
                                   static_cast<std::uint32_t>(kCrumpleChangeRecordBytes) *
                                       static_cast<std::uint32_t>(CrumpleChange_Count(changeBuffer.data()));
        CVehicle* vehicle = structure ? structure->vehicle : nullptr;
        DamageRecording_Record(DamageRecording_GetType(kDamageType_Crumpling), kDamageLogKind_Crumple, vehicle, this,
                               changeBuffer.data(), size);
    }
    changed = false;
    return result;
}

// Brings the vertices up to date after commits that only collected. It changes neither the box nor
// the change buffer.
void CCrumpleModel::WriteVertices(CCarStructure* structure, const qvM34* inverse_world) {
    if (points.empty() || !m_model) return;
    if (!VertexStorageIntact()) return;  // reported by the commit that found it
    BeginMeshWrite(m_model);
    const bool transform = inverse_world && !qv_M34_IsIdentity(*inverse_world);
    const float deflection = MaxDeflection(structure);
    if (transform) {
        damageColouring ? WriteAll<true, true>(this, inverse_world, deflection)
                        : WriteAll<true, false>(this, inverse_world, deflection);
    } else {
        damageColouring ? WriteAll<false, true>(this, inverse_world, deflection)
                        : WriteAll<false, false>(this, inverse_world, deflection);
    }
    EndMeshWrite(m_model);
}

// ---- Replay -------------------------------------------------------------------------------------------------

void CCrumpleModel::BeginReplayFrame() {
    // Several change buffers may be applied before one commit. Only the first call resets the
    // points; a second reset would wipe the Moved state set by the buffers already applied.
    if (replayFrameBegun) return;
    replayFrameBegun = true;
    for (CCrumplePoint* p : points) p->state = kCrumplePoint_Reset;
    for (const auto& p : extraPoints) p->state = kCrumplePoint_Reset;
}

namespace {

void ApplyChanges(CCrumpleModel* model, const std::uint8_t* buffer, std::size_t size, bool forward) {
    if (!buffer || size < kCrumpleChangeHeaderBytes) return;
    const std::int32_t count = CrumpleChange_Count(buffer);
    for (std::int32_t i = 0; i < count; ++i) {
        CCrumpleChangeRecord record;
        // Reading fails at the first record beyond the buffer's size, and later ones lie further
        // out, so the loop ends. An index that matches no point skips just that record.
        if (!CrumpleChange_Read(buffer, size, i, &record)) break;
        if (record.point < 0 || static_cast<std::size_t>(record.point) >= model->points.size()) continue;
        CCrumplePoint* p = model->points[static_cast<std::size_t>(record.point)];
        p->position = forward ? record.newPosition : record.oldPosition;
        SetHidden(p, (record.flags & (forward ? kCrumpleChange_Hidden : kCrumpleChange_WasHidden)) != 0);
        // Moved makes the next commit measure the point, mark its virtual points and pass the
        // change on to welded parts.
        p->state = kCrumplePoint_Moved;
    }
    model->changed = true;
}

}  // namespace

void CCrumpleModel::ApplyChangesForward(const std::uint8_t* buffer, std::size_t size) {
    ApplyChanges(this, buffer, size, true);
}

// Records hold absolute positions, so several buffers must be undone newest first. After moves
// from 1 to 2 and from 2 to 5, the buffer that holds the 1 has to be applied last.
void CCrumpleModel::ApplyChangesBackward(const std::uint8_t* buffer, std::size_t size) {
    ApplyChanges(this, buffer, size, false);
}

// Uses the displacements of the last commit; a point moved since then still counts with its old
// value.
float CCrumpleModel::GetMeanDisplacement() const {
    if (!m_model || points.empty()) return 0.0f;
    float total = 0.0f;
    for (const CCrumplePoint* p : points) total += p->displacement;
    return total / static_cast<float>(points.size());
}

// ---- Shape and bounds ---------------------------------------------------------------------------------------

qvShape* CCrumpleModel::BuildCollisionShape(const qvM34* matrix) const {
    // Hidden points are part of the shape too. The result is null when there are no points, too
    // many points, or the form cannot be built; otherwise the caller owns the returned reference.
    const int n = static_cast<int>(points.size());
    if (n <= 0 || n > kQvHullMaxCount) return nullptr;
    const int edges = qv_Hull_EdgeCapacity(n);
    const int faces = qv_Hull_PlaneCapacity(n);
    qvForm* form = qv_Form_New(kQvCrumpleShapeFormKind, n, edges, faces);
    if (!form) return nullptr;
    qvPolyhedron* poly = form->Polyhedron();
    if (!poly || !poly->points) {
        qv_Object_Release(form);
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        // Works on a copy, so the matrix does not move the model's own points.
        qvV3 p = points[static_cast<std::size_t>(i)]->position;
        if (matrix) qv_V3_MulM34(&p, *matrix);
        poly->points[i] = p;
    }
    // Set before the hull build, which needs to know how many points were filled in.
    poly->num_points = static_cast<std::int16_t>(n);
    // Any builder that yields a convex polyhedron over the points will do: the form's own hull build.
    if (qv_Form_UpdateDerived(form) != 0) {
        qv_Object_Release(form);
        return nullptr;
    }
    qvShape* shape = qv_Shape_CreateFromForm(form);
    form->Release();  // the shape took its own reference
    return shape;
}

// Reads the box that Commit stored in the model, so it has to run after the commit to pass on the
// new extent.
void CCrumpleModel::UpdatePartBounds() {
    if (!m_model || !m_part) return;
    VehiclePart_SetBounds(m_part, qvBox{m_model->boundMin, m_model->boundMax});
    m_part->boundsDirty = 1;
    // The midpoint of the box, for example 1 for an axis from -1 to 3. Commit updates only the two
    // corners, so the centre follows here.
    m_model->boundCentre = {(m_model->boundMin.x + m_model->boundMax.x) * 0.5f,
                            (m_model->boundMin.y + m_model->boundMax.y) * 0.5f,
                            (m_model->boundMin.z + m_model->boundMax.z) * 0.5f};
}
