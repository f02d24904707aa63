// A complicated wheel's models: its lumps taken from the vehicle's structure, its six lump sets loaded
// from the wheel's folder, the tyre and rim collision shapes, the blade geometry, and which tyre and rim
// sets are shown.
#include <cmath>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/VehicleDataNames.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr const char* kQvWheelScript = "CComplicatedWheelParameters.lua";
constexpr float kQvWheelFullStage = 100.0f;
constexpr float kQvWheelPercent = 0.01f;
// Without a blade radius the blades reach over the middle 30 percent of the tyre's height, halved to a
// radius; without a tyre shape they get a small fixed one.
constexpr float kQvBladeTyreShare = 0.3f * 0.5f;
constexpr float kQvBladeDefaultRadius = 0.1f;

// The lump of a role table's part, else the fallback.
QV::Lump* WheelTableLump(const CVehiclePart* part, QV::Lump* fallback) {
    QV::Lump* lump = CCarStructure::LumpOf(part);
    return lump ? lump : fallback;
}

const char* WheelVehicleName(const CComplicatedWheels* wheels) {
    const CVehicle* vehicle = wheels ? wheels->GetVehicle() : nullptr;
    return vehicle ? Vehicle_Car(vehicle)->GetVehicleName().c_str() : "";
}

// The shape of a set's first lump, every form carried by the wheel transform; null without a lump.
qvShape* WheelSetShape(const CWheelLumpSet& set, const qvM34& transform) {
    QV::Lump* lump = set.GetFirstLump();
    if (!lump) return nullptr;
    qvShape* shape = qv_Shape_CreateHullFromHierarchyDefault(lump, nullptr);
    if (shape) qv_Shape_Transform(shape, transform);
    return shape;
}

bool WheelScriptExists(const std::string& script) {
    std::string found;
    if (!qv_Content_FindScript(script, found)) return false;
    // Without the content system the name is the file's own path.
    return qv_Content_IsEnabled() || qv_FileExists(found.c_str());
}

void ReleaseWheelShape(qvShape** shape) {
    if (*shape) (*shape)->Release();
    *shape = nullptr;
}

}  // namespace

CComplicatedWheel::~CComplicatedWheel() {
    DestroyDetachedTyre();
    DestroyLumpSets();
    ReleaseWheelShape(&tyreShape);
    ReleaseWheelShape(&rimShape);
    ReleaseWheelShape(&combinedShape);
}

void CComplicatedWheel::SetWheelPart(CVehiclePart* wheel_part) {
    part = wheel_part;
    if (!part) return;
    part->wheelIndex = number;
    if (!part->detachable) {
        qv_Log("%s: Wheel part %s is non-detachable (weld has no weakness). This is BAD and will cause MP desyncs "
               "and other problems.",
               WheelVehicleName(owner), part->name.c_str());
    }
}

QV::Lump* CComplicatedWheel::InitWheel(CVehicle* vehicle, CComplicatedWheels* wheels, std::int32_t n) {
    owner = wheels;
    number = n;
    currentRim = -1;
    currentTyre = -1;
    CCarStructure* structure = vehicle ? &Vehicle_Car(vehicle)->GetStructure() : nullptr;
    wheelLump = structure ? structure->GetWheelLump(n) : nullptr;
    // The models are turned as the wheel lump was in the file; the lump keeps only its place.
    qv_M34_SetIdentity(&wheelTransform);
    if (part && part->restMatrixCaptured) {
        wheelTransform = part->wheelRestMatrix;
        wheelTransform.m[3][0] = wheelTransform.m[3][1] = wheelTransform.m[3][2] = 0.0f;
    }
    sideSign = wheelTransform.m[0][0] > 0.0f ? 1.0f : -1.0f;
    if (wheelLump) {
        qvM34 placed;
        qv_M34_SetIdentity(&placed);
        placed.m[3][0] = wheelLump->localMatrix.m[3][0];
        placed.m[3][1] = wheelLump->localMatrix.m[3][1];
        placed.m[3][2] = wheelLump->localMatrix.m[3][2];
        wheelLump->SetMatrix(placed);
    }
    steeringLump = structure ? WheelTableLump(structure->GetSteeringPoint(n), wheelLump) : wheelLump;
    spinLump = structure ? WheelTableLump(structure->GetRotationPoint(n), wheelLump) : wheelLump;
    hubLump = structure ? WheelTableLump(structure->GetSuspensionPoint(n), wheelLump) : wheelLump;
    qv_M34_SetIdentity(&steeringRest);
    qv_M34_SetIdentity(&spinRest);
    qv_M34_SetIdentity(&hubRest);
    if (steeringLump) steeringRest = steeringLump->localMatrix;
    if (spinLump) spinRest = spinLump->localMatrix;
    if (hubLump) hubRest = hubLump->localMatrix;
    hubPreStep = hubRest;
    tyreDrop = 0.0f;
    axleBob = 0.0f;
    suspensionRate = SuspensionRate{};
    axleState = kAxle_Intact;
    tyreState = kTyre_Intact;
    derimSide = 0;
    ApplyGrip(1.0f);
    ownContact = part && part->parameters.WheelTracksGround ? 1 : 0;
    return wheelLump;
}

void CComplicatedWheel::LoadWheelModels(const std::string& folder) {
    // No folder named: nothing to load (the set-up has already said why).
    if (folder.empty()) return;
    if (!VehicleSetup_IsFolderName(folder)) {
        qv_Log("%s: Wheel #%d: wheel folder name \"%s\" is not the name of one folder; the wheel has no models",
               WheelVehicleName(owner), number, folder.c_str());
        return;
    }
    const std::string path = WheelModels_FolderPath(folder);
    if (parameters && WheelScriptExists(path + kQvWheelScript)) {
        // A failing script leaves the defaults (the Lua layer reports why); a folder without a script
        // simply keeps them.
        ParameterChunkRunner runner(CComplicatedWheelParameters::kClassName);
        runner.RunFile((path + kQvWheelScript).c_str(), CComplicatedWheelParameters::kClassName, parameters.get());
    }
    // Without wheel parameters (no game scripts) the sets load under their own names and materials.
    static const QvParamMap_Float_Text kNoStages;
    static const std::string kNone;
    const auto& stages = parameters ? parameters->PuncturedStage : kNoStages;
    const std::string& tyre_material = parameters ? parameters->MaterialName_Tyre : kNone;
    const std::string tyre_fallback = tyre_material.empty() ? std::string("TYRE") : tyre_material;
    const bool scroll = !(parameters && parameters->RotateTyre);
    const std::string& none = kNone;

    DestroyLumpSets();
    sets[kWheelSet_Rim].Load(this, path, folder, "RIM", nullptr, wheelTransform, true, false, none, none, 0.0f);
    sets[kWheelSet_DamagedRim].Load(this, path, folder, "RIM_DAMAGED", "RIM", wheelTransform, true, false, none, none, 0.0f);
    sets[kWheelSet_Tyre].Load(this, path, folder, "TYRE", nullptr, wheelTransform, true, scroll, tyre_material,
                              tyre_fallback, 0.0f);
    const float tyre_height = sets[kWheelSet_Tyre].GetHeight();

    // The punctured tyre: its 100 percent stage, then the other stages of the list.
    CWheelLumpSet& punctured = sets[kWheelSet_Punctured];
    const auto stage = stages.find(kQvWheelFullStage);
    const std::string full_stage = stage != stages.end() ? stage->second : std::string("TYRE_PUNCTURED100");
    if (punctured.Load(this, path, folder, full_stage.c_str(), nullptr, wheelTransform, true, scroll,
                       parameters ? parameters->MaterialName_Tyre_Punctured : kNone, tyre_fallback, tyre_height)) {
        const auto zero = stages.find(0.0f);
        const std::string zero_stage = zero != stages.end() ? zero->second : std::string("TYRE");
        WheelPart_CreateWithMaterial(punctured, folder, zero_stage.c_str(), wheelTransform, 0.0f);
        for (const auto& [percentage, name] : stages) {
            if (percentage == 0.0f || percentage == kQvWheelFullStage) continue;
            WheelPart_CreateWithMaterial(punctured, folder, name.c_str(), wheelTransform, percentage);
        }
        punctured.SortStages();
        punctured.SelectByPercentage(kQvWheelFullStage);
    }

    // The derimmed tyre: its own lump, and the whole tyre at 0 percent.
    CWheelLumpSet& derimmed = sets[kWheelSet_Derimmed];
    if (derimmed.Load(this, path, folder, "TYRE_DERIMMED", "TYRE", wheelTransform, true, scroll,
                      parameters ? parameters->MaterialName_Tyre_Derimmed : kNone, tyre_fallback, tyre_height)) {
        // The stage keeps the file matrix of what it loads as the set's saved matrix.
        WheelPart_CreateWithMaterial(derimmed, folder, "TYRE", wheelTransform, 0.0f);
        derimmed.SortStages();
        derimmed.SelectByPercentage(kQvWheelFullStage);
    }
    sets[kWheelSet_Detached].Load(this, path, folder, "TYRE_DETACHED", "TYRE", wheelTransform, false, scroll,
                                  parameters ? parameters->MaterialName_Tyre_Detached : kNone, tyre_fallback, 0.0f);

    // Collision shapes.
    ReleaseWheelShape(&tyreShape);
    ReleaseWheelShape(&rimShape);
    ReleaseWheelShape(&combinedShape);
    tyreShape = WheelSetShape(sets[kWheelSet_Tyre], wheelTransform);
    rimShape = WheelSetShape(sets[kWheelSet_Rim], wheelTransform);
    if (tyreShape && rimShape && tyreShape->forms) {
        combinedShape = qv_Shape_Clone(rimShape);
        if (combinedShape) {
            qv_Shape_AddFormTransformed(combinedShape, tyreShape->forms, nullptr, nullptr);
            combinedShape->UpdateBounds(true);
        }
    }

    CreateDetachedTyre();

    // The blades.
    float radius = parameters ? parameters->Blades_Radius : 0.0f;
    if (radius == 0.0f) {
        radius = tyreShape ? (tyreShape->bounds.max.y - tyreShape->bounds.min.y) * kQvBladeTyreShare : kQvBladeDefaultRadius;
    }
    bladeRadius = radius;
    bladeInner = {-radius, 0.0f, 0.0f};
    if (combinedShape) {
        const float reach = sideSign > 0.0f ? combinedShape->bounds.max.x : -combinedShape->bounds.min.x;
        bladeOuter = {reach - radius, 0.0f, 0.0f};
    }
    bladeWorld[0] = bladeWorld[1] = qvV3{};
}

void CComplicatedWheel::BindWheel() {
    wishbone.owner = this;
    strut.owner = this;
    CVehicle* vehicle = owner ? owner->GetVehicle() : nullptr;
    QV::Lump* body = vehicle ? Vehicle_Car(vehicle)->GetRootLump() : nullptr;
    // The part's bounds are the tyre's, widened by the wheel's bounds factors (without any tuning to give
    // the factors the part keeps its own).
    if (part && (parameters || GameParameters_Current())) {
        const float x =
            Parameter(&CComplicatedWheelParameters::WheelBoundsXFactor, &CGameParameters::WheelBoundsXFactor);
        const float yz =
            Parameter(&CComplicatedWheelParameters::WheelBoundsYZFactor, &CGameParameters::WheelBoundsYZFactor);
        VehiclePart_SetWheelBounds(part, sets[kWheelSet_Tyre].GetFirstLump(), {x, yz, yz});
    }
    // The hub's rest place: the wheel lump for a strut, else the hub lump's parent.
    QV::Lump* rest_of = strut.defined ? wheelLump : (hubLump ? hubLump->parent : nullptr);
    if (rest_of && body) {
        qvM34 m;
        QV::Lump::GetRelativeMatrix(&m, rest_of, body);
        hubRestPosition = {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    wheelPosition = ContactPosition();
    if (detachedTyre && vehicle) detachedTyrePartId = Vehicle_Car(vehicle)->GetStructure().partIndexCounter++;
    gangedLeader = nullptr;
    if (suspensionSource >= 0 && suspensionSource != number && owner) {
        gangedLeader = owner->GetWheel(suspensionSource);
        if (gangedLeader) gangedLeader->gangedFollowers.push_back(this);
    }
}

float Wheel_TyreDrop(std::int32_t state, float tyre_height, float rim_height, const WheelTyreDropFactors& f) {
    const float w = (tyre_height - rim_height) * 0.5f;
    switch (state) {
        case kTyre_Punctured:
            return w * (1.0f - f.puncturedHeightPercentage * kQvWheelPercent) - f.rimOffset;
        case kTyre_Derimmed:
            return w * (1.0f - f.derimmedHeightPercentage * kQvWheelPercent + f.derimmedPenetrationPercentage * kQvWheelPercent) -
                   f.rimOffset;
        case kTyre_Off:
            return w - f.rimOffset;
        default:
            return 0.0f;
    }
}

float CComplicatedWheel::TyreDropForState(std::int32_t state) const {
    using W = CComplicatedWheelParameters;
    using G = CGameParameters;
    WheelTyreDropFactors factors;
    factors.rimOffset = Parameter(&W::Damaged_Tyre_Rim_Offset, &G::Damaged_Tyre_Rim_Offset);
    factors.puncturedHeightPercentage = Parameter(&W::PuncturedHeightPercentage, &G::PuncturedHeightPercentage);
    factors.derimmedHeightPercentage = Parameter(&W::DerimmedHeightPercentage, &G::DerimmedHeightPercentage);
    factors.derimmedPenetrationPercentage =
        Parameter(&W::DerimmedTyrePenetrationPercentage, &G::DerimmedTyrePenetrationPercentage);
    return Wheel_TyreDrop(state, sets[kWheelSet_Tyre].GetHeight(), sets[kWheelSet_Rim].GetHeight(), factors);
}

void CComplicatedWheel::ShowTyreSet(std::int32_t set, bool flag) {
    if (set < 0 || set >= kWheelSetCount) return;
    for (const std::int32_t tyre : {kWheelSet_Tyre, kWheelSet_Derimmed, kWheelSet_Punctured}) {
        sets[static_cast<std::size_t>(tyre)].GetHolder().Detach();
    }
    currentTyre = set;
    const bool rotate = parameters && parameters->RotateTyre;
    sets[static_cast<std::size_t>(set)].GetHolder().AttachTo(rotate ? wheelLump : hubLump);
    // A set that did not load has no width to give: the dynamics wheel keeps the one it has.
    if (number >= 0 && number < kComplicatedDynamicsWheels && owner && sets[static_cast<std::size_t>(set)].GetFirstLump()) {
        if (qvDynVehicle* dyn = owner->GetDynamicsVehicle()) {
            const std::int32_t source = rotationSource >= 0 && rotationSource < kComplicatedDynamicsWheels ? rotationSource : number;
            const float width = sets[static_cast<std::size_t>(set)].GetWidth();
            dyn->wheels[source].width[kQvWheelTyreWidth] = width;
            // The marks the tyre leaves: as wide as the tyre unless its parameters give them a width.
            const float marks = parameters ? parameters->SkidMarkWidth : 0.0f;
            dyn->wheels[source].width[kQvWheelMarkWidth] = marks > 0.0f ? marks : width;
        }
    }
    tyreDrop = TyreDropForState(tyreState);
    // left out(dynamics): clearing the dynamics vehicle's tyre-change value; no text says what reads it, so
    // the dynamics vehicle keeps none.
    PassTyreChange(flag);
}

void CComplicatedWheel::ShowRimSet(std::int32_t set) {
    if (set < 0 || set >= kWheelSetCount) return;
    if (currentRim >= 0) sets[static_cast<std::size_t>(currentRim)].GetHolder().Detach();
    currentRim = set;
    sets[static_cast<std::size_t>(set)].GetHolder().AttachTo(wheelLump);
}

void CComplicatedWheel::ResetModels() {
    for (CWheelLumpSet& set : sets) set.GetHolder().Detach();
    currentRim = -1;
    ShowRimSet(kWheelSet_Rim);
    ShowTyreSet(kWheelSet_Tyre, true);
}

void CComplicatedWheel::DestroyLumpSets() {
    for (CWheelLumpSet& set : sets) set.Destroy();
    currentRim = -1;
    currentTyre = -1;
    savedTyreParent = nullptr;
}
