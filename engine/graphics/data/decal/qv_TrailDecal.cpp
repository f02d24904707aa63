// qvDecal: trail decals, their points, strip pieces and caps, and their hand-over between owners.
#include "engine/graphics/data/decal/qv_TrailDecal.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/qv_GraphicsDataState.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/time/qv_Time.h"

#include <cstdint>

namespace {

constexpr float kAttachedHalfWidth = 0.6f;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kColourOnly = 0x00FFFFFFu;

// Only the geometry is lifted. The stored points stay where the contact was, so AddPoint and the
// cap measure their distances between unlifted positions.
qvV3 Lifted(const qvDecalPoint& point) {
    qvV3 out;
    qv_V3_AddScaledTo(&out, point.position, point.normal, kDecalLift);
    return out;
}

}  // namespace

qvDecal::qvDecal() : m_handle(qv_GraphicsData_State().decals.liveTrails.Add(this)) {}

qvDecal::~qvDecal() {
    // The handle goes first, so FindLive answers null for this trail before its lump and model are
    // deleted.
    qv_GraphicsData_State().decals.liveTrails.Remove(m_handle);
    delete lump;
}

void* qvDecal::LiveHandle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_handle)); }

qvDecal* qvDecal::FindLive(void* handle) {
    const auto word = reinterpret_cast<std::uintptr_t>(handle);
    // A word wider than 32 bits cannot be a handle; without this check the cast would cut it down
    // to one that might name another trail.
    if (word > UINT32_MAX) return nullptr;
    return static_cast<qvDecal*>(qv_GraphicsData_State().decals.liveTrails.Find(static_cast<std::uint32_t>(word)));
}

bool qvDecal::Attach(QV::Lump* newLump) {
    auto* quads = newLump ? dynamic_cast<qvQuadArrayModel*>(newLump->GetObject()) : nullptr;
    if (!quads || lump) return false;
    lump = newLump;
    model = quads;
    capacity = quads->capacity;
    // The only place points is sized: AddPoint overwrites entries by index and keeps pointCount
    // within capacity.
    points.assign(static_cast<std::size_t>(capacity), qvDecalPoint{});
    for (int k = 0; k < kDecalUvRingSize; ++k) {
        // Record 0 covers v 0 to 0.125 and record 7 covers 0.875 to 1, so consecutive pieces meet
        // in the texture and piece 8 continues from the start.
        const float v0 = static_cast<float>(k) / kDecalUvRingSize;
        const float v1 = static_cast<float>(k + 1) / kDecalUvRingSize;
        uvRing[k] = {{{0, v0, 0, 0}, {1, v0, 0, 0}, {1, v1, 0, 0}, {0, v1, 0, 0}}};
    }
    uvRingCount = kDecalUvRingSize;
    halfWidth = kAttachedHalfWidth;
    return true;
}

float qvDecal::PointTime() { return qv_AR_IsPlayingBack() ? qv_AR_GetReplayTime() : qv_Time_GetGameTime(); }

void qvDecal::AddPoint(const qvV3& position, const qvV3& normal, std::uint32_t /*reserved*/, std::int32_t sourceId) {
    if (!model || capacity < 1) return;
    // 1. A new source starts a new run.
    if (!breakPending && sourceId != lastSourceId && pointCount > 0) breakPending = true;
    lastSourceId = sourceId;
    // 2. A new point, or the head fixed, or the head moved.
    if (newRun || breakPending || pointCount == 0) {
        ++pointCount;
        newRun = false;
    } else if (pointCount >= 2) {  // a lone head (pointCount 1) is only moved
        // Both positions are stored ones, so d is measured before this contact is written. With
        // minSpacing 1, a head 0.6 from its predecessor is moved to the new contact; one 1.2 away
        // stays fixed and the contact becomes a new point.
        const float d = qv_V3_Distance(points[static_cast<std::size_t>(pointCount - 1)].position,
                                       points[static_cast<std::size_t>(pointCount - 2)].position);
        if (d > kDecalBreakDistance) {
            // The contact is dropped here. The pending break makes the next call append a point
            // that starts a run.
            breakPending = true;
            return;
        }
        if (d > minSpacing) ++pointCount;
    }
    // 3. A full trail stops growing.
    if (pointCount > capacity) {
        // Keeps pointCount - 1 a valid index for later calls. The contact is dropped.
        pointCount = capacity;
        return;
    }
    // 4. The point.
    const int i = pointCount - 1;
    qvDecalPoint& point = points[static_cast<std::size_t>(i)];
    point = {position, normal, kOpaqueWhite, PointTime()};
    // 5. - 6. The first point of a run draws nothing.
    if (breakPending) {
        ++breakCount;
        // BuildPieces passes this colour on as the near end of the run's first piece, which gives
        // the fade-in. No quad is written now, so quad i - 1 keeps the cap of the run before.
        point.colour &= kColourOnly;
        lastBreakIndex = i;
        // Makes the next call append a second point instead of moving this one.
        newRun = true;
        breakPending = false;
        return;
    }
    // A lone point has nothing to join, and BuildPieces would read index -1.
    if (i < 1) {
        newRun = true;
        breakPending = false;
        return;
    }
    // 7. - 8. The last piece and the cap after it.
    if (model->geometry) model->geometry->flags |= kModelGeometry_Rebuild;
    BuildPieces(i);
    qv_Model_FlushEdits(model);
    if (lump) lump->MarkMatrixDirty();
    breakPending = false;
}

// Rewrites quads i - 1 and i from the two newest points. Both exist because AddPoint keeps i below
// capacity, which is the model's quad count.
void qvDecal::BuildPieces(int i) {
    QV_ASSERT_MSG(i >= 1 && static_cast<std::size_t>(i) < points.size(), "a piece joins a point of the trail to the one before it");
    const qvDecalPoint& before = points[static_cast<std::size_t>(i - 1)];
    const qvDecalPoint& head = points[static_cast<std::size_t>(i)];
    // False for the first piece of a run: after a break at point 4, i = 5 gives false and i = 6
    // gives true.
    const bool join = i > lastBreakIndex + 1;
    const qvV3 a = Lifted(before);
    const qvV3 b = Lifted(head);
    // The tile follows the head's index: for i = 8 the piece takes tile 0 and the cap tile 1. When
    // point 9 is laid, the real piece replacing that cap takes tile 1 again.
    model->SetSegmentRecorded(i - 1, a, b, before.normal, head.normal, before.colour, head.colour, halfWidth, join,
                              &uvRing[i % kDecalUvRingSize], lump);
    // The cap reaches half the width beyond the head, along the last step, and fades out. A head on the
    // point before it has no step: its cap has no length.
    qvV3 step;
    qv_V3_SubTo(&step, head.position, before.position);
    const float length = qv_V3_Length(step);
    qvV3 c = b;
    // Scales the step to halfWidth: a step of 1.2 with halfWidth 0.6 is multiplied by 0.5. The
    // length check also keeps a zero step from dividing by zero.
    if (length > 0.0f) qv_V3_AddScaled(&c, step, halfWidth / length);
    model->SetSegmentRecorded(i, b, c, head.normal, head.normal, head.colour, head.colour & kColourOnly, halfWidth, join,
                              &uvRing[(i + 1) % kDecalUvRingSize], lump);
}

int qvDecal::RecordState() {
    if (!model) return 30;
    ModelStateRecord record;
    record.usedCount = model->usedCount;
    record.radius = model->boundRadius;
    record.centre = model->boundCentre;
    return ModelRecord::RecordState(record, LiveHandle());
}

// The state has to be recorded before Reset, because RecordState reads the model's live counters
// and sphere.
void qvDecal::SetOwner(ISmearOwner* newOwner) {
    if (owner) {
        RecordState();
        ISmearOwner* old = owner;
        // Cleared before the callback, so the old owner already sees the trail without an owner,
        // and a nested SetOwner would not notify it twice.
        owner = nullptr;
        old->OnSmearReleased(this);
    }
    pointCount = 0;
    // Makes the next AddPoint start a run with a transparent point, whatever newRun was left at.
    breakPending = true;
    breakCount = 0;
    lastBreakIndex = 0;
    if (model) model->Reset();
    if (lump) lump->Detach();
    owner = newOwner;
}
