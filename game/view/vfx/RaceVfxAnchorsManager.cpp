/*
 * Loads a vehicle's own anchor definitions on demand, looks the anchor up with the defaults as
 * fallback, and flattens its points into plain records for the race.
 */
#include "game/view/vfx/RaceVfxAnchorsManager.h"
#include "engine/system/diag/qv_Assert.h"

bool RaceVfxAnchorsManager::FindVehicleAnchorPoints(const char* vehicle, const char* anchor,
                                                    std::vector<VehicleVfxAttachPoint>* out) {
    QV_ASSERT_MSG(out, "FindVehicleAnchorPoints needs its list");
    if (vehicle) m_manager.LoadVehicleAnchors(vehicle);
    CVfxAnchorPoints points;
    if (!m_manager.FindVehicleAnchor(vehicle, anchor, points)) return false;
    // Cleared only once the look-up has succeeded, so a false return leaves the caller's list as
    // it was.
    out->clear();
    for (const auto& [id, point] : points.points) {
        if (!point) continue;
        out->push_back({id, point->lump_name, point->offset, point->angle, static_cast<std::uint8_t>(point->order),
                        point->scale});
    }
    return true;
}

std::unique_ptr<IRaceVfxAnchors> VfxAnchors_MakeRaceManager() { return std::make_unique<RaceVfxAnchorsManager>(); }
