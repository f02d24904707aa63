/*
 * Measures a part's model against minimum sizes and logs the parts that fall short or carry no
 * model. PartChecks_Run picks the crushable or the solid limits and compares them with the results
 * of PartChecks_Volume and PartChecks_Area.
 */
#include "game/vehicles/structure/loading/PartChecks.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"

float PartChecks_Volume(float dx, float dy, float dz) { return dx * dy * dz; }

// Finds the smallest extent and multiplies the other two: extents of 2, 0.1 and 3 give 2 * 3 = 6.
float PartChecks_Area(float dx, float dy, float dz) {
    if (dy > dx && dz > dx) return dy * dz;
    if (dx > dy && dz > dy) return dx * dz;
    return dx * dy;
}

void PartChecks_Run(QV::Lump* lump, const CCarStructure* structure, const CVehiclePart* part) {
    if (!lump || !structure || !part) return;
    const char* vehicle = structure->name.c_str();
    QV::LumpObject* object = lump->GetObject();
    QV::Model* model = object ? object->AsModel() : nullptr;
    if (model) {
        // Without game parameters there is nothing to measure against.
        const CGameParameters* game = GameParameters_Current();
        if (!game) return;
        const bool crushable = part->IsCrushable();
        const float min_volume = crushable ? game->PartChecking_MinCrushablePartVolume : game->PartChecking_MinSolidPartVolume;
        const float min_area = crushable ? game->PartChecking_MinCrushablePartArea : game->PartChecking_MinSolidPartArea;
        // The extents come from the model's own bounds. The lump's matrix is not applied, so a
        // scale on the lump does not count.
        const float dx = model->boundMax.x - model->boundMin.x;
        const float dy = model->boundMax.y - model->boundMin.y;
        const float dz = model->boundMax.z - model->boundMin.z;
        // Both measures must fall short, so a thin but broad panel can pass on its area: 1 by 0.01
        // by 1 has a volume of 0.01 but an area of 1.
        if (PartChecks_Volume(dx, dy, dz) < min_volume && PartChecks_Area(dx, dy, dz) < min_area) {
            qv_Log("%s: Warning:  %s appears to be too small to be a part", vehicle, part->name.c_str());
        }
        return;
    }
    if (part->parameters.PhysicsProperty.empty() && part->parameters.IndexedPhysicsProperty.empty()) {
        qv_Log("%s: ERROR!:  %s has no model - maybe it's a VFX or light or something, but it certainly shouldn't be a "
               "part! This will cause MP desyncs until it is fixed.",
               vehicle, part->name.c_str());
    }
}
