// IVehicleCar: the vehicle as its own parts reach it. The structure, the damage and the attachments hang
// on a car (CVehicle, above them) and read and drive its body, rig, wheels, owner, name, flags and damage
// object through this face; the vehicle's chain implements it (CVehicleState derives from it).
//
// They keep naming the vehicle as a CVehicle (a pointer to a type they never see whole) and take its face
// with Vehicle_Car where they act on it: the conversion is the vehicle object's, defined beside it.
//
// Cost: each call is an out-of-line conversion and a virtual call; the parts make them in their set-up,
// their damage and their per-step work, a few per wheel and part at most, against a step that solves the
// whole rig. The vehicle's chain implements each call as final, so that its own calls of the same names
// (the step's among them) stay direct and inline.
//
// Threads: as CVehicle (the game-update thread; the pre-step and the wheel passes inside the rig's job).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

#include "game/vehicles/car/VehicleDamageRecords.h"
#include "game/vehicles/car/VehicleDamageTraits.h"
#include "game/vehicles/car/VehicleRigControls.h"

class CCarStructure;
class CCollisionManager;
class CComplicatedWheels;
class CSystemsDamage;
class CTrailer;
class CVehicle;
class CVehiclePart;
class CWeldJoint;
class IVehicleOwner;
class VehicleDamageRandom;
class VehicleHitch;
struct CImpactDetails;
struct VehicleAttachmentRecord;
struct qvDynRigControl;
struct qvDynSimpleObject;
struct qvDynWheelContact;
class qvDynRig;
class qvDynWheelsAttachment;
struct qvDynVehicle;
namespace QV {
class Lump;
class Material;
}  // namespace QV

class IVehicleCar {
public:
    // ---- Identity and owner ----
    // The vehicle this is the face of.
    virtual CVehicle* Vehicle() = 0;
    virtual const std::string& GetVehicleName() const = 0;
    virtual IVehicleOwner* GetOwner() const = 0;
    // The vehicle's folder, ending in "\".
    virtual const std::string& GetFolder() const = 0;
    // The owner's kind, 0 without an owner.
    virtual int GetPlayerKind() const = 0;
    virtual bool IsHumanDriven() const = 0;                        // kinds 1 and 2
    virtual bool IsComputerDriven(bool include_police) const = 0;  // kind 3, and 4 when asked
    // An interaction with another car or the world now (network races hold off some events after it).
    virtual void NoteInteraction() = 0;

    // ---- Body, rig and wheels ----
    virtual qvDynRig& GetRig() = 0;
    virtual qvDynSimpleObject* GetBody() const = 0;
    virtual QV::Lump* GetRootLump() const = 0;
    // The lump of the rig's body (the vehicle lump), or null before the set-up.
    virtual QV::Lump* GetVehicleLump() const = 0;
    virtual void GetMatrix(qvM34* out) = 0;
    // The forward speed over the ground of the dynamics vehicle (0 without one).
    virtual float ForwardSpeed() const = 0;
    virtual const qvV3& GetAverageLinearVelocity() const = 0;
    virtual const qvV3& GetAverageAngularVelocity() const = 0;
    // The vehicle's box: two corners, minimum first.
    virtual void GetBounds(float out[6]) = 0;
    // Lifts the vehicle clear of the world where it stands; false when it cannot be.
    virtual bool LiftClearOfWorld() = 0;
    // The motion history one sample back (a rewound step).
    virtual void StepMotionHistoryBack() = 0;
    virtual qvDynRigControl* GetControlSlot(VehicleControl control) const = 0;
    virtual qvDynWheelsAttachment* GetWheelsAttachment() const = 0;
    virtual qvDynVehicle* GetDynamicsVehicle() const = 0;
    virtual CComplicatedWheels* GetComplicatedWheels() const = 0;
    virtual void SetComplicatedWheels(CComplicatedWheels* wheels) = 0;
    virtual bool IsWheelOut(int n) const = 0;
    // The ground probe's contacts of the wheels, as the complicated wheels cast them.
    virtual void OnWheelsCast(const qvDynVehicle* vehicle, const qvDynWheelContact* contacts, int count) = 0;

    // ---- Flags ----
    virtual std::uint16_t GetFlags() const = 0;
    virtual void SetFlags(std::uint16_t flags) = 0;

    // ---- Damage state ----
    // The systems damage level: 1.0 and above is a wreck; 0 until the vehicle has systems damage.
    virtual float GetSystemsDamageLevel() const = 0;
    // Systems damage at 1.0 or more, and not immortal.
    virtual bool IsWrecked() const = 0;
    virtual CSystemsDamage* GetSystemsDamage() const = 0;
    // The vehicle's own impact record (zeroed with the vehicle, never pooled).
    virtual CImpactDetails* GetImpactDetails() = 0;
    virtual VehicleDamageTraits& GetDamageTraits() = 0;
    virtual const VehicleDamageTraits& GetDamageTraits() const = 0;
    // The damage random generator of the vehicle (every machine of a race draws from it alike).
    virtual VehicleDamageRandom& GetDamageRandom() = 0;
    // The factors damage taken and damage dealt are scaled by, and whether damage is suppressed now.
    virtual float GetDamageIntakeFactor(bool armour_form) = 0;
    virtual float GetDamageOutputFactor() = 0;
    virtual bool IsDamageSuppressed() = 0;
    // A split in two along the plane through the point.
    virtual void ApplyBasicDamage(const qvV3& direction, const qvV3& point) = 0;
    // The vehicle is wrecked; the attacker (or null) is credited.
    virtual void RecordWreck(CVehicle* attacker) = 0;
    // Repairs the whole vehicle at once.
    virtual void Repair() = 0;
    // The material name a smash step names, resolved through the vehicle's paint job.
    virtual void ResolveMaterialName(std::string* out, const std::string& name) const = 0;
    // A replacement material a smash made: the vehicle keeps it while it lives.
    virtual void RegisterSmashMaterial(QV::Material* material) = 0;
    // A collision it made damaged the victim: the award credited to the vehicle's owner.
    virtual void CreditDamageDone(const CVehicle* victim, VehicleAward award, float amount) = 0;
    // The game time of the vehicle's last reset (placement, repair, a recorded structure state).
    virtual std::int32_t GetLastResetTime() const = 0;
    virtual void SetLastResetTime(std::int32_t time) = 0;
    // A part that leaves or rejoins the car's body raises the pending byte; a part put back marks the
    // change made at the mechanics time.
    virtual void SetStructureChangePending(bool on) = 0;
    virtual void MarkStructureChangedAt(std::int32_t time_ms) = 0;
    // How many more of its parts may come off as lasting debris (taken under the structure body lock).
    virtual std::int32_t& GetLoosePieceBudget() = 0;
    // Takes the joint of the whole vehicle into its slot and gives back the one it replaces.
    virtual std::unique_ptr<CWeldJoint> SetVehicleJoint(std::unique_ptr<CWeldJoint> joint) = 0;

    // ---- Towing ----
    // The vehicle towing this one, or this one.
    virtual CVehicle* TowingVehicle() = 0;
    virtual bool IsTrailer() const = 0;
    // The vehicle's own coupling (it is a trailer), and the coupling of the trailer it tows; null without.
    virtual CTrailer* GetTrailer() const = 0;
    virtual CTrailer* GetTowedTrailer() const = 0;
    // The trailer's coupling tows it (it hangs on a towing vehicle).
    virtual bool IsTowedTrailer() const = 0;
    // The link comes off: the one the vehicle hangs on when it is a towed trailer, else the one it tows.
    virtual void RequestTrailerLinkDetach() = 0;
    // The vehicle this one tows, or null.
    virtual CVehicle* GetTowedVehicle() const = 0;
    // Lets go of the vehicle it tows, and of the one towing it; false when there was none.
    virtual bool UnlinkTowedVehicle() = 0;
    virtual bool Unhitch() = 0;
    // A coupling of either vehicle was changed against the other too lately for their collision to count.
    virtual bool HitchProtects(const CVehicle* other) const = 0;
    virtual VehicleHitch& GetHitch() = 0;
    virtual const VehicleHitch& GetHitch() const = 0;

    // ---- Tuning parameters, lights and attached objects ----
    virtual float GetBaseValue(int kind) const = 0;
    virtual void SetParameterBase(int index, float value) = 0;
    // A light the structure declares on a part: the vehicle's custom lights take it.
    virtual void AddCustomLight(const char* kind, CVehiclePart* part, QV::Lump* lamp) = 0;
    virtual const std::vector<VehicleAttachmentRecord>& GetAttachmentRecords() const = 0;

    // ---- Structure and damage ----
    // The damage object the vehicle carries as its base, with the car structure it holds.
    virtual CCollisionManager& GetDamageObject() = 0;
    virtual const CCollisionManager& GetDamageObject() const = 0;
    virtual CCarStructure& GetStructure() = 0;
    virtual const CCarStructure& GetStructure() const = 0;
    // A split twin out of the world (loaded from its partner, the pair not active): it makes no sound.
    virtual bool IsIdleTwin() const = 0;

protected:
    IVehicleCar() = default;
    IVehicleCar(const IVehicleCar&) = default;
    IVehicleCar& operator=(const IVehicleCar&) = default;
    ~IVehicleCar() = default;
};

// The vehicle's car face (null for null).
IVehicleCar* Vehicle_Car(CVehicle* vehicle);
const IVehicleCar* Vehicle_Car(const CVehicle* vehicle);

// The vehicle that owns a lump (owner type 32), else null.
CVehicle* Lump_GetVehicle(const QV::Lump* lump);
