#include "game/vehicles/damage/ImpactMarks.h"

#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

bool ImpactMarks_Place(const qvSubstanceHitEffects& record, const qvV3& point, const qvV3& normal) {
    IVehicleRace* race = Vehicles_GetRace();
    if (!race || !record.impactMarkMaterial) return false;
    // The cell is drawn only for a mark that is left: the draw is the shared generator's.
    const qvV2 cell = SurfaceEffect_PickDecalCell(record);
    return race->AddLevelDecal(record.impactMarkMaterial, point, normal, record.impactMarkSize, cell);
}
