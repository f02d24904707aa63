// Vertex hiding: while a car is split both vehicles of the pair carry every part's whole geometry, and the
// materials of their crushable parts draw with the techniques that leave out the vertices cut away (the
// commit writes those with colour 0).
#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr const char* kHideDeferredTechnique = "VertexHide_D";
constexpr const char* kHideLightingTechnique = "VertexHide_F";

// Null names select the standard techniques ("Deferred", "Lighting").
void SetTechniques(QV::Material* material, const char* deferred, const char* lighting) {
    if (!material) return;
    material->SetDeferredTechnique(deferred);
    material->SetLightingTechnique(lighting);
}

void SetPartsHidden(CVehicleSplit* split, bool hide) {
    CVehicle* vehicle = split ? split->vehicle : nullptr;
    if (!vehicle) return;
    for (CVehiclePart* part : Vehicle_Car(vehicle)->GetStructure().partLists[kCarStructureList_PreOrder].parts) {
        // Solid parts never split: they keep their techniques.
        if (part->IsCrushable() && part->crumpleModel) PartModel_SetVertexHiding(part->crumpleModel.get(), hide);
    }
}

// Split or joined: the flag, and the stamp of the change in live play.
void MarkOne(CVehicleSplit* split, bool is_split) {
    split->split = is_split ? 1 : 0;
    if (Damage_IsReplaySafe()) split->stamp = qv_Time_GetMechanicsMs();
    SetPartsHidden(split, is_split);
}

QV::Lump* BodyLumpOf(CVehicle* vehicle) {
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    return body ? body->lump : nullptr;
}

// The twin starts its life in the world blamed on whoever last hit the car (or on the car itself), so that
// a wreck of the cut-off half is credited as a wreck of the car.
void InheritAttacker(CVehicleSplit* car, CVehicleSplit* twin) {
    CVehicle* twin_vehicle = twin->vehicle;
    CImpactDetails* record = twin_vehicle ? Vehicle_Car(twin_vehicle)->GetImpactDetails() : nullptr;
    if (!record) return;
    std::int32_t window = 0;
    CVehicle* attacker = ImpactDetails_GetRecentAttacker(Vehicle_Car(car->vehicle)->GetImpactDetails(), &window);
    if (!attacker) attacker = car->vehicle;
    *record = CImpactDetails{};
    ImpactDetails_RegisterHit(record, BodyLumpOf(twin_vehicle), attacker, nullptr, nullptr, 0.0f, nullptr, -1.0f, 0, 0);
}

}  // namespace

void PartModel_SetVertexHiding(CCrumpleModel* model, bool hide) {
    if (!model) return;
    const char* deferred = hide ? kHideDeferredTechnique : nullptr;
    const char* lighting = hide ? kHideLightingTechnique : nullptr;
    const QV::Model* render = model->GetModel();
    if (render && render->geometry) {
        // An empty slot is skipped; the ones after it still switch.
        for (QV::ModelPart& slot : render->geometry->parts) SetTechniques(slot.material, deferred, lighting);
    }
    if (QV::Lump* lump = model->GetLump()) SetTechniques(lump->GetMaterial(), deferred, lighting);
    // A part swapped to a damaged material while split keeps hiding.
    if (CVehiclePart* part = model->GetPart()) SmashData_SetStepTechniques(&part->smash, deferred, lighting);
}

void VehicleSplit_HideParts(CVehicleSplit* split) { SetPartsHidden(split, true); }
void VehicleSplit_ShowParts(CVehicleSplit* split) { SetPartsHidden(split, false); }

void VehicleSplit_MarkSplit(CVehicleSplit* split) {
    CVehicleSplit* car = VehicleSplit_CarRecord(split);
    if (!car) return;
    MarkOne(car, true);
    CVehicleSplit* twin = car->partner ? VehicleSplit_Of(car->partner) : nullptr;
    if (!twin || twin == car) return;
    InheritAttacker(car, twin);
    MarkOne(twin, true);
}

void VehicleSplit_MarkJoined(CVehicleSplit* split) {
    CVehicleSplit* car = VehicleSplit_CarRecord(split);
    if (!car) return;
    MarkOne(car, false);
    CVehicleSplit* twin = car->partner ? VehicleSplit_Of(car->partner) : nullptr;
    if (twin && twin != car) MarkOne(twin, false);
}

void SplitRecord_SetMaterialTechniques(CVehicleSplit* split, QV::Material* material) {
    if (!material) return;
    const bool hidden = split && split->split;
    SetTechniques(material, hidden ? kHideDeferredTechnique : nullptr, hidden ? kHideLightingTechnique : nullptr);
}
