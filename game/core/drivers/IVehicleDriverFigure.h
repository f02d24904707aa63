// IVehicleDriverFigure: the animated person in a vehicle's seat, as the vehicle makes and drives it. The
// figure needs the pedestrians' body types and sits above the vehicles, so the vehicle reaches it only
// through this face and a maker that the race's library installs at start-up; while no maker is installed
// a vehicle has no figures.
//
// Threads: made, stepped and destroyed on the game-update thread; AdvanceAnimation runs in the frame
// after the mechanics step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
namespace QV {
class IDynSubState;
class Lump;
}

// The figure's states.
enum DriverFigureState : std::int32_t {
    kDriverFigure_Seated = 0,
    kDriverFigure_Ejecting = 1,
    kDriverFigure_Flung = 2,
    kDriverFigure_Lying = 3,
};

class IVehicleDriverFigure {
public:
    virtual ~IVehicleDriverFigure() = default;
    // The per-step work (ejection, the flight, the walk back); from the vehicle's step.
    virtual void Update() = 0;
    // The per-frame pose after the step; seconds is the frame's elapsed time.
    virtual void AdvanceAnimation(float seconds) = 0;
    // Throws the figure out of the car with the launch offsets; false when it cannot go (no body, a
    // networked figure, gibbed).
    virtual bool Eject(float up, float forward) = 0;
    virtual void ReturnToSeat() = 0;
    // The vehicle was repaired: a thrown figure lies down where it is and waits to be put back.
    virtual void Settle() = 0;
    // Replaces the figure in its seat with the gib model; false when it cannot be done now.
    virtual bool Gib() = 0;
    virtual void Ungib() = 0;
    virtual void RequestRestore() = 0;
    virtual DriverFigureState GetState() const = 0;
    virtual bool IsGibbed() const = 0;
    // The figure's body lump (null for a figure without a ped type).
    virtual QV::Lump* GetFigureLump() const = 0;
    // The head's world position (the body's position while the pose is unknown); false without a body.
    virtual bool GetHeadPosition(qvV3* out) const = 0;
    // The figure's network record, which the vehicle's body records beside its own.
    virtual QV::IDynSubState* GetSubState() = 0;
    // The viewer's world position for this frame (the in-car camera's; null: none): a head the viewer
    // sits in folds away. Handed again every frame it counts.
    virtual void SetViewPoint(const qvV3* point) { (void)point; }
    // While the figure was thrown out less than the eject camera time ago, the camera lump is put at its
    // head, looking the head's way; false when it was not.
    virtual bool PlaceEjectCamera(QV::Lump* camera) { (void)camera; return false; }
    // The race session is over: no extra animation plays or waits.
    virtual void ResetAnimationChoice() {}
    // The race session is over: the figure's body lets go of the blood smear it was laying.
    virtual void DetachBodyDecal() {}
};

// What the vehicle hands to the maker for one seat.
struct DriverFigureRequest {
    CVehicle* vehicle = nullptr;
    QV::Lump* vehicleRoot = nullptr;
    QV::Lump* seatAnchor = nullptr;      // "driver" or "driver_01"
    QV::Lump* steeringWheel = nullptr;   // the first figure only; null when the part has come off
    int seat = 0;                        // 0 or 1
    std::string pedTypeOverride;         // the vehicle's forced ped type (may be empty)
    std::string figureName;              // the seat's ped type, "DRIVER_BODY" when the set-up names none
    std::string gibModel;                // "[#PEDS]\gibs\d_gibbed\d_gibbed"
    bool ejectable = true;               // false: the vehicle's set-up keeps this figure in its seat
};

using DriverFigureMaker = std::unique_ptr<IVehicleDriverFigure> (*)(const DriverFigureRequest& request);

// The maker slot: installed by the race's library at start-up, cleared at shut-down.
void DriverFigures_SetMaker(DriverFigureMaker maker);
DriverFigureMaker DriverFigures_GetMaker();
// A figure from the installed maker; null without one.
std::unique_ptr<IVehicleDriverFigure> DriverFigures_Make(const DriverFigureRequest& request);
