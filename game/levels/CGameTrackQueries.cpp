// The questions other parts of the game put to the loaded level: whether a vehicle may be recovered at a
// point, the ground height below or above a point, distances to checkpoints, the checkpoint list's
// display operations, and which trigger a moving body hits.
//
// The respawn region casts the whole vertical line through the point (its lower and upper halves, the hit
// nearer the point taken), so that a point above a respawn floor is inside it. The ground height casts up
// from the point, which lies within a ground box and so below the ground's surface.
#include "game/levels/CGameTrack.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Model.h"
#include "game/levels/ITrackTrigger.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CCheckpoint.h"

namespace {

// The respawn hierarchy's surfaces count from both sides.
constexpr QV::LumpRayFilter kQvRespawnFilter = {QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
// Only the level's own lumps (group 16) carry ground. A point inside a ground box sits within the ground's
// slab, where the faces it can see face away from it: both sides count.
constexpr QV::LumpRayFilter kQvGroundFilter = {QV::kRayFilter_Owner | QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides,
                                               0, 0, 0x400000f0u, 16u, 0, 0};

qvV3 PositionOf(const QV::Lump* lump) {
    return {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
}

qvV3 WorldPosition(const QV::Lump& lump) {
    qvM34 world;
    lump.GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

float DistanceSquared(const qvV3& a, const qvV3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The hit on the vertical line through the point nearest to it, with its signed distance (up positive).
bool CastVerticalLine(QV::Lump* root, const qvV3& point, const QV::LumpRayFilter& filter, QV::LumpRayHit* hit,
                      float* signedDistance) {
    bool found = false;
    for (const float direction : {-1.0f, 1.0f}) {
        const QV::LumpRay ray{point, {0.0f, direction, 0.0f}, 1};
        QV::LumpRayHit candidate{};
        float distance = 0.0f;
        if (!QV::Lump::RayIntersectDetailed(root, ray, &filter, &candidate, &distance)) continue;
        if (found && !(distance < std::fabs(*signedDistance))) continue;
        found = true;
        *hit = candidate;
        *signedDistance = distance * direction;
    }
    return found;
}

bool Inside(const qvV3& p, const qvV3& lo, const qvV3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// The mesh part of a hit face, or null (a box face of a shape, a model without render geometry).
const QV::ModelPart* PartOfFace(const QV::Lump* lump, int face) {
    const QV::Model* model = lump && lump->object ? lump->object->GetModel() : nullptr;
    if (!model || !model->geometry || face < 0) return nullptr;
    const auto& faces = model->geometry->faces;
    if (static_cast<std::size_t>(face) >= faces.size()) return nullptr;
    const std::uint16_t part = faces[static_cast<std::size_t>(face)].part;
    return part < model->geometry->parts.size() ? &model->geometry->parts[part] : nullptr;
}

}  // namespace

bool CGameTrack::IsRecoveryBlocked(const qvV3& point) const {
    for (const RecoveryExclusion& exclusion : m_recoveryExclusions) {
        if (!exclusion.lump) continue;
        const float reach = exclusion.radius + 1.0f;
        if (DistanceSquared(PositionOf(exclusion.lump), point) < reach * reach) return true;
    }
    return IsOutsideRespawnRegion(point);
}

bool CGameTrack::IsOutsideRespawnRegion(const qvV3& point) const {
    if (!m_respawnLump) return false;
    QV::LumpRayHit hit{};
    float distance = 0.0f;
    if (!CastVerticalLine(m_respawnLump, point, kQvRespawnFilter, &hit, &distance)) return true;
    return !(hit.normal.y > 0.0f);
}

bool CGameTrack::GetGroundHeight(const qvV3& point, float* height, qvV3* normal) const {
    if (height) *height = kNoGroundHeight;
    if (!m_levelLump || !Inside(point, m_groundMin, m_groundMax)) return false;
    bool inBox = false;
    for (const qvBox& box : m_groundBoxes) {
        if (Inside(point, box.min, box.max)) {
            inBox = true;
            break;
        }
    }
    if (!inBox) return false;
    QV::LumpRayHit hit{};
    float distance = 0.0f;
    // Up from the point: a point in a ground box lies within the ground's slab, below its surface.
    const QV::LumpRay up{point, {0.0f, 1.0f, 0.0f}, 1};
    if (!QV::Lump::RayIntersectDetailed(m_levelLump, up, &kQvGroundFilter, &hit, &distance)) return false;
    const QV::ModelPart* part = PartOfFace(hit.lump, hit.face);
    if (!part || !(part->flags & kQvPartGround)) return false;
    // The surface's own normal: a face seen from below reports the side facing the ray.
    if (normal) *normal = hit.normal.y < 0.0f ? qvV3{-hit.normal.x, -hit.normal.y, -hit.normal.z} : hit.normal;
    if (height) *height = point.y + distance;
    return true;
}

float CGameTrack::DistanceToCheckpoint(const qvV3& point, int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_checkpoints.size()) return 0.0f;
    const QV::Lump* lump = m_checkpoints[static_cast<std::size_t>(index)]->BaseLump;
    if (!lump) return 0.0f;
    return std::sqrt(DistanceSquared(WorldPosition(*lump), point));
}

void CGameTrack::GetCheckpointPositions(std::vector<qvV3>* out) const {
    if (!out) return;
    for (const auto& checkpoint : m_checkpoints)
        out->push_back(checkpoint->BaseLump ? WorldPosition(*checkpoint->BaseLump) : qvV3{0.0f, 0.0f, 0.0f});
}

// ---- The checkpoint list ------------------------------------------------------------------------------------

void CGameTrack::RestoreCheckpointDisplay() {
    for (const auto& checkpoint : m_checkpoints) Checkpoint_RestoreDisplayState(*checkpoint);
}

void CGameTrack::ResetCheckpointDisplay() {
    for (const auto& checkpoint : m_checkpoints) {
        // A checkpoint starts shown.
        checkpoint->SavedDisplayState = kCheckpointShown;
        Checkpoint_SetDisplayState(*checkpoint, 0);
    }
}

void CGameTrack::SetCheckpointDisplayState(int index, std::int32_t state) {
    if (index >= 0 && static_cast<std::size_t>(index) < m_checkpoints.size()) {
        Checkpoint_SetDisplayState(*m_checkpoints[static_cast<std::size_t>(index)], state);
    }
}

void CGameTrack::HideCheckpoint(int index, bool hide) {
    if (index >= 0 && static_cast<std::size_t>(index) < m_checkpoints.size()) {
        Checkpoint_SetHidden(*m_checkpoints[static_cast<std::size_t>(index)], hide);
    }
}

void CGameTrack::EnableCheckpoint(int index, bool enable) {
    if (index >= 0 && static_cast<std::size_t>(index) < m_checkpoints.size()) {
        Checkpoint_SetEnabled(*m_checkpoints[static_cast<std::size_t>(index)], enable);
    }
}

void CGameTrack::HideAllCheckpointMarkers() {
    for (const auto& checkpoint : m_checkpoints) Checkpoint_SetDisplayState(*checkpoint, 0);
}

void CGameTrack::DisableAllCheckpoints() {
    for (const auto& checkpoint : m_checkpoints) Checkpoint_SetEnabled(*checkpoint, false);
}

// ---- Triggers -----------------------------------------------------------------------------------------------

int CGameTrack_FindTriggerHit(const std::vector<ITrackTrigger*>& triggers, float extraRadius, const qvM34& matrix,
                              const qvM34& other, const qvV3& point, void* user, std::int32_t* flag) {
    if (triggers.empty()) return -1;
    const auto place = [&point](const qvM34& m) {
        return qvV3{point.x * m.m[0][0] + point.y * m.m[1][0] + point.z * m.m[2][0] + m.m[3][0],
                    point.x * m.m[0][1] + point.y * m.m[1][1] + point.z * m.m[2][1] + m.m[3][1],
                    point.x * m.m[0][2] + point.y * m.m[1][2] + point.z * m.m[2][2] + m.m[3][2]};
    };
    const qvV3 world = place(matrix);
    const float radius = std::sqrt(DistanceSquared(world, place(other))) + extraRadius;
    std::int32_t current = flag ? *flag : 0;
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const ITrackTrigger* trigger = triggers[i];
        if (!trigger || !trigger->IsEnabled() || !trigger->SphereTest(world, radius)) continue;
        if (!trigger->DetailedTest(matrix, other, user, &current)) continue;
        if (flag) *flag = current;
        return static_cast<int>(i);
    }
    if (flag) *flag = current;
    return -1;
}
