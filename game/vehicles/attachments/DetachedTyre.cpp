// The tyre that comes off a wheel: a lump with its own body made from the wheel's tyre shape, kept out of
// the world until the tyre is launched, and with a substance of its own when it bounces differently from
// the default.
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The lump flags a detached tyre keeps from creation, and the ones it gets.
constexpr std::uint32_t kQvTyreKeptLumpFlags = 0xFF0022FFu;
constexpr std::uint32_t kQvTyreLumpFlags = 0x2200u;

bool TyreInNetworkedRace() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// Nothing moves while the past is shown again: a replay playing back or the network game re-simulating.
bool TyreReplayingOrResimulating() { return qv_AR_IsPlayingBack() || qv_Physics_GetResimulationMode() != 0; }

}  // namespace

void CComplicatedWheel::DestroyDetachedTyre() {
    RemoveDetachedTyre();
    if (detachedTyre) {
        // The detached set's lump may hang under it: it belongs to the set.
        if (QV::Lump* model = sets[kWheelSet_Detached].GetFirstLump(); model && model->parent == detachedTyre) model->Detach();
        if (detachedTyre->physicsObject) qv_Lump_DestroyPhysics(detachedTyre, true);
        delete detachedTyre;
        detachedTyre = nullptr;
    }
    if (detachedTyreSubstance != 0) qv_Substance_Remove(detachedTyreSubstance);
    detachedTyreSubstance = 0;
}

void CComplicatedWheel::CreateDetachedTyre() {
    DestroyDetachedTyre();
    if (!tyreShape) return;
    const std::string name = std::string("Detached tyre Lump for ") + (part ? part->name : std::string());
    detachedTyre = new QV::Lump(name.c_str());
    qv_Lump_CreatePhysics(detachedTyre, tyreShape, nullptr);
    qvPhysicsObject* body = detachedTyre->physicsObject;
    detachedTyre->flags = (detachedTyre->flags & kQvTyreKeptLumpFlags) | kQvTyreLumpFlags;
    if (!body) return;
    const float mass = Parameter(&CComplicatedWheelParameters::Physics_TyreMass, &CGameParameters::Physics_TyreMass);
    if (mass > 0.0f) qv_Physics_SetMass(detachedTyre, body->substance, mass, 0.0f, nullptr, nullptr, false);
    // left out(physics): the free-debris flag words, the shape record's flag and the settle values; they are
    // given only as bits and fields by position in a body record ours does not share, and no physics text
    // says what they mean, so the tyre is an ordinary loose body.
    detachedTyre->MakeWorldAbsolute();
    float restitution = Parameter(&CComplicatedWheelParameters::Physics_TyreRestitution,
                                  &CGameParameters::Physics_TyreRestitution);
    if (restitution == 0.0f && part) restitution = part->parameters.Restitution;
    if (restitution == 0.0f) return;
    qvSubstanceDesc description{};
    qv_Substance_GetDescription(&description, 0);
    description.restitution = restitution;
    char substance_name[kVehicleSubstanceNameChars];
    Vehicles_NameSubstance(substance_name);
    description.name = substance_name;
    const int slot = qv_Substance_Add(description);
    if (slot <= 0) {
        // Every substance slot is taken: the tyre bounces as the default does, and nothing is removed later.
        qv_Log("%s: Wheel #%d: no substance slot left for the detached tyre",
               owner && owner->GetVehicle() ? Vehicle_Car(owner->GetVehicle())->GetVehicleName().c_str() : "", number);
        return;
    }
    detachedTyreSubstance = slot;
    qv_Physics_SetSubstance(body, slot);
}

bool CComplicatedWheel::LaunchDetachedTyre(const qvM34& matrix, const qvV3& velocity, const qvV3& spin) {
    if (!detachedTyre || !detachedTyre->physicsObject) return false;
    qvLockGuard hold(Vehicles_GetShared().detachedTyreLock);
    qvPhysicsObject* body = detachedTyre->physicsObject;
    const bool live = !TyreReplayingOrResimulating();
    if (live) {
        detachedTyre->SetMatrix(matrix);
        body->worldMatrix = matrix;
        body->velocity = velocity;
        body->omega = spin;
    }
    CVehicle* vehicle = owner ? owner->GetVehicle() : nullptr;
    QV::Lump* car = vehicle ? Vehicle_Car(vehicle)->GetRootLump() : nullptr;
    qvPhysicsWorld* world = car && car->physicsObject ? car->physicsObject->world : nullptr;
    if (!world) return false;
    if (qv_Physics_AddToWorld(world, detachedTyre, nullptr, nullptr,
                              TyreInNetworkedRace() ? kLoosePartMaskNetworked : kLoosePartMaskLocal) != 0) {
        return false;
    }
    detachedTyreInWorld = true;
    // The tyre hangs in the world's lump tree beside the car, and carries the detached tyre's model.
    if (car->parent) car->parent->AttachChild(detachedTyre);
    if (QV::Lump* model = sets[kWheelSet_Detached].GetFirstLump()) {
        if (model->parent) model->Detach();
        detachedTyre->AttachChild(model);
    }
    // left out(physics): the body's active state and time stamp, its collision-enabled byte and flag 0x400,
    // and binding it to the vehicle's physics world for the dynamics controller; they are given only by
    // position in a body record ours does not share (a body added to the world moves and collides as it is).
    return true;
}

void CComplicatedWheel::RemoveDetachedTyre() {
    if (!detachedTyre) return;
    qvLockGuard hold(Vehicles_GetShared().detachedTyreLock);
    if (detachedTyre->parent) detachedTyre->Detach();
    if (detachedTyreInWorld && detachedTyre->physicsObject && detachedTyre->physicsObject->world) {
        qv_Physics_RemoveFromWorld(detachedTyre, kReturnedBodyKeptFlags);
    }
    detachedTyreInWorld = false;
}
