/*
 * Builds and frees the per-substance effects records, which hang on a substance slot as its
 * untyped user data. A record is made on the first edit of a used slot, filled by the setters,
 * which keep each derived value in step with its source, and read later by the pickers. Deleting a
 * record also gives back its material reference.
 */
#include "engine/physics/substances/qv_SubstanceHitEffects.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

constexpr float kQvMetresPerSecondPerMph = 0.44704f;
// A cell count is taken from just above the texture's size, so that a cell size of exactly 1 / n gives n.
constexpr float kQvCellSpan = 1.00001f;

// A cell of 0.25 draws below 4.00004, so the floor is nearly always 0 to 3 and the corner 0, 0.25,
// 0.5 or 0.75. A zero cell gives 0 without a division or a draw.
float PickCellCoordinate(float cell) {
    const float count = cell != 0.0f ? kQvCellSpan / cell : 0.0f;
    if (count == 0.0f) return 0.0f;
    return std::floor(qv_RandomFloat(0.0f, count)) * cell;
}

}  // namespace

qvSubstanceHitEffects::~qvSubstanceHitEffects() {
    if (impactMarkMaterial) qv_Material_Release(impactMarkMaterial);
}

qvSubstanceHitEffects* qv_Substance_EditHitEffects(int slot) {
    if (!qv_Substance_IsUsed(slot)) return nullptr;
    auto* record = static_cast<qvSubstanceHitEffects*>(qv_Substance_GetUserData(slot));
    if (!record) {
        record = new qvSubstanceHitEffects();
        qv_Substance_SetUserData(slot, record);
    }
    return record;
}

void SurfaceEffect_SetRequiredVelocity(qvSubstanceHitEffects* record, float milesPerHour) {
    QV_ASSERT_MSG(record, "SurfaceEffect_SetRequiredVelocity needs its record");
    record->requiredVelocity = milesPerHour;
    // 10 mph is 4.4704 m/s, so the factor is about 0.2237; zero is kept out of the division.
    record->velocityFactor = milesPerHour != 0.0f ? 1.0f / (milesPerHour * kQvMetresPerSecondPerMph) : 0.0f;
}

void SurfaceEffect_SetImpactMark(qvSubstanceHitEffects* record, const std::string& name) {
    QV_ASSERT_MSG(record, "SurfaceEffect_SetImpactMark needs its record");
    record->impactMark = name;
    // The pointer is overwritten next, so the old reference must be given back here.
    if (record->impactMarkMaterial) qv_Material_Release(record->impactMarkMaterial);
    record->impactMarkMaterial = name.empty() ? nullptr : qv_Material_FindAndAddRef(name.c_str());
    record->impactMarkCellWidth = 1.0f;
    record->impactMarkCellHeight = 1.0f;
}

const std::string& SurfaceEffect_SkidSoundName(const qvSubstanceHitEffects& record) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string kDefault = kQvDefaultSkidSound;
    return record.skidSound.empty() ? kDefault : record.skidSound;
}

qvV2 SurfaceEffect_PickDecalCell(const qvSubstanceHitEffects& record) {
    qvV2 cell{};
    cell.x = PickCellCoordinate(record.impactMarkCellWidth);
    cell.y = PickCellCoordinate(record.impactMarkCellHeight);
    return cell;
}

void SurfaceEffects_DeleteAll() {
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) {
        auto* record = static_cast<qvSubstanceHitEffects*>(qv_Substance_GetUserData(slot));
        if (!record) continue;
        // Detached first, so the slot never points at a freed record.
        qv_Substance_SetUserData(slot, nullptr);
        delete record;
    }
}
