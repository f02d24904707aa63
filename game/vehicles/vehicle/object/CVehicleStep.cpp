// The vehicle's step update: the ten rig callbacks of every mechanics step (the driver's controls into the
// rig's named controls, the per-step work, the frozen vehicle, the work after the world step and before
// rendering, the recorded control byte), the oil-pool slow-down of the wheels, the after-step reset and
// the motion history that recovery and the network read.
//
// Threads: PreStep runs inside the rig's step job and holds the vehicle step lock throughout (several
// rigs step at once; the oil-spill queue has its own lock). Everything else runs on the game-update
// thread.
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_Time.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/graphics/WaterSplash.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include "engine/audio/system/qv_SoundDefinition.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"

#include "game/vehicles/damage/CDummyParameterChangeRecorder.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The powerup that holds a car still while its hand brake is on.
constexpr const char* kQvInstantHandBrakePowerup = "InstantHandBrake";

// A wreck slower than this has come to rest and leaks its oil once.
constexpr float kQvWreckRestSpeed = 1.0f;
// Oil pools: a wheel within a quarter of the pool's radius of a thin pool loses its grip for 50 steps.
constexpr float kQvOilPoolReach = 0.25f;
constexpr float kQvOilPoolThinValue = 0.1f;
constexpr std::uint8_t kQvOilSteps = 50;
// The pools within this reach of the body are asked for.
constexpr float kQvOilPoolSearch = 3.0f;
// The control byte: "BRAKE" counts as pressed above this.
constexpr float kQvRecordedBrakeThreshold = 0.1f;
// The motion history's averages look at this many of the ring's samples.
constexpr int kQvMotionAverageSamples = 18;
constexpr float kQvMotionSmallestStart = 1e16f;
// The slippery wheel spin: traction held at this, the rear grip cut to this share of its base value.
constexpr float kQvSlipperyTraction = 1.0f;
constexpr float kQvSlipperyRearGripShare = 0.5f;
// The game event of a jump start, and the tutorial's gameplay event of a slippery wheel spin.
constexpr int kQvJumpStartGameEvent = 8;
constexpr int kQvWheelSpinTutorialEvent = 13;
// Detail levels above this always show the shadow and the skid marks; at it only for a shown owner.
constexpr int kQvDetailShownLevel = 3;

float LengthSquared(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

bool LumpHidden(const QV::Lump* lump) { return !lump || (lump->flags & kVehicleLumpHiddenFlag) || !(lump->flags & kVehicleLumpShownFlag); }

}  // namespace

// ---- Rig callbacks ----------------------------------------------------------------------------------------

void CVehicleStep::UpdateControls(qvDynRig* rig) {
    (void)rig;
    UpdateDriverControls();
}
void CVehicleStep::PreProcessDynamics(qvDynRig* rig) {
    (void)rig;
    PreStep();
}
void CVehicleStep::PostProcessDynamics(qvDynRig* rig) {
    (void)rig;
    PostStep();
}
void CVehicleStep::ReplayStep(qvDynRig* rig) {
    (void)rig;
    ReportStep();
}
void CVehicleStep::PostDynamics(qvDynRig* rig) {
    (void)rig;
    AfterWorldStep();
}
void CVehicleStep::Prerender(qvDynRig* rig) {
    (void)rig;
    PrerenderPrepare();
}
void CVehicleStep::PrerenderNonPeer(qvDynRig* rig) {
    (void)rig;
    PrerenderUpdate();
}
void CVehicleStep::PostPrerender(qvDynRig* rig) {
    (void)rig;
    RecordControls();
    RecordFlags();
    VehicleAnimationState_PlayPendingSound(&structure);
}

// ---- Controls -----------------------------------------------------------------------------------------

void CVehicleStep::UpdateDriverControls() {
    if (!m_owner || !m_owner->GetDriver()) {
        // Without a driver only the systems damage's ramp of lost control steps.
        m_systemsDamage->UpdateControlRamp();
        return;
    }
    m_slickStunt.Evaluate(Self());
    ReadControls(false);
}

float CVehicleState::ForwardSpeed() const {
    const qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    return dyn ? qv_DynVehicle_ForwardSpeed(dyn) : 0.0f;
}

bool CVehicleStep::ReadControls(bool in_pre_step) {
    IVehicleDriver* driver = m_owner ? m_owner->GetDriver() : nullptr;
    if (!driver) return false;
    // A vehicle with network human input takes its step's controls from the network's records.
    if (in_pre_step && m_networkInput) return false;
    DriverControls controls{};
    if (!driver->FillControls(&controls, true)) return false;  // nothing new: the rig keeps its controls
    // A car near wasting loses its drive; a wasted one every control.
    float five[5] = {controls.steerLeft, controls.steerRight, controls.accelerate, controls.brake, controls.handbrake};
    m_systemsDamage->ScaleControls(five, ForwardSpeed());
    controls.steerLeft = five[0];
    controls.steerRight = five[1];
    controls.accelerate = five[2];
    controls.brake = five[3];
    controls.handbrake = five[4];
    if (HasFlag(kVehicleFlag_ForceHandBrake)) controls.handbrake = 1.0f;
    // A held race (its count-down) or a locked owner: the car waits on its hand brake, wheels straight.
    // (Right held at 1 would leave the wheels at full lock, and the car would veer off when let go.)
    const IVehicleRace* race = Vehicles_GetRace();
    if ((race && race->HoldsControls()) || m_owner->AreControlsLocked()) {
        controls.handbrake = 1.0f;
        controls.steerLeft = 0.0f;
        controls.steerRight = 0.0f;
    }
    if (controls.recover) {
        controls.steerLeft = 0.0f;
        controls.steerRight = 0.0f;
    }
    // The horn toggles the pursuit lights once per press.
    // left out(game/frontend): outside PreStep only for a car whose car-lot record has pursuit lights: the car
    // lot's own text gives its cars no pursuit-lights flag, so outside PreStep the horn toggles nothing.
    if (in_pre_step && controls.horn == 1 && m_controls[kVehicleControl_GameHorn]->GetInt() != 1) {
        const bool pursuit = m_controls[kVehicleControl_LightsPursuit]->GetInt() == 1;
        m_controls[kVehicleControl_LightsPursuit]->SetInt(pursuit ? 0 : 1);
        m_controls[kVehicleControl_LightsDeactivated]->SetInt(pursuit ? 1 : 0);
    }
    m_controls[kVehicleControl_Left]->SetFloat(controls.steerLeft);
    m_controls[kVehicleControl_Right]->SetFloat(controls.steerRight);
    m_controls[kVehicleControl_Throttle]->SetFloat(controls.accelerate);
    m_controls[kVehicleControl_Brake]->SetFloat(controls.brake);
    m_controls[kVehicleControl_HandBrake]->SetFloat(controls.handbrake);
    m_controls[kVehicleControl_AnalogSteering]->SetInt(controls.analogueSteering);
    m_controls[kVehicleControl_JumpStart]->SetInt(controls.doubleTap);
    m_controls[kVehicleControl_Activate]->SetInt(controls.powerup);
    m_controls[kVehicleControl_Recover]->SetInt(controls.recover);
    m_controls[kVehicleControl_GameHorn]->SetInt(controls.horn);
    m_controls[kVehicleControl_Repair]->SetInt(controls.repairRequest);
    m_controls[kVehicleControl_WheelSpin]->SetInt(controls.wheelSpin);
    m_controls[kVehicleControl_RecoverAxisX]->SetFloat(controls.manualPitch);
    m_controls[kVehicleControl_RecoverAxisZ]->SetFloat(controls.manualRoll);
    if (controls.flapDoors) {
        // Event 6 travels as an event in a networked race; otherwise it takes effect at once.
        if (race && race->IsNetworked()) {
            Self().QueueInputEvent(6, nullptr, 0);
        } else {
            Self().ApplyInputEvent(6, nullptr, 0);
        }
    }
    return true;
}

// ---- Per step ------------------------------------------------------------------------------------------

void CVehicleStep::KeepRepairedWhileWasted() {
    if (!HasFlag(kVehicleFlag_RepairUntilNotWasted)) return;
    // A replay shows the repairs it recorded, and a re-run of rewound ticks must not repair again.
    if (qv_AR_IsPlayingBack() || qv_Physics_GetResimulationMode() != 0) return;
    if (IsWrecked()) {
        Repair();
    } else {
        SetFlag(kVehicleFlag_RepairUntilNotWasted, false);
    }
}

void CVehicleStep::PreStep() {
    VehicleSharedState& shared = Vehicles_GetShared();
    qvLockGuard<qvMutex> step(shared.stepLock);
    structure.StepTimedParts();
    StepRecovery();
    // left out(physics): a wheel on the game's special substance sets the byte: no text says which substance
    // that is (the choice is left open) and nothing in the game marks one, so the byte stays clear.
    m_specialSurface = 0;
    // The step has taken the driver's controls: its one-step flags (a double tap) end here, so that a
    // press counts for this step and not for every step after it.
    if (ReadControls(true)) m_owner->GetDriver()->EndTick();
    // left out(game/vehicles): the driver's repair call-backs (the time since its repair request that sets a
    // held repair's rate, its figure-out-of-seat answer, OnRepairInterrupted before CancelRepairRequest): no
    // text describes the held repair of the "REPAIR" control that would ask them.
    // left out(game/ai): the driver's UpdateTimedEffects: no text says when the vehicle calls it, and the one
    // driver with timed effects (the computer's stun) steps them in every FillControls, so a second call per
    // step would play its concussion loop twice; IsRecoverHeld and the manual recovery input are what the
    // vehicle reads from the rig's "RECOVER" controls, which the driver's controls fill.
    if (m_controls[kVehicleControl_JumpStart]->GetInt() != 0 && HasFlag(kVehicleFlag_ForceHandBrake)) {
        // A jump start while the car is held at the start.
        IVehicleRace* race = Vehicles_GetRace();
        if (race) {
            race->PushPlayerGameEvent(kQvJumpStartGameEvent, m_owner);
            if (race->GetTutorialVehicle() == &Self()) race->QueueTutorialEvent(kQvJumpStartGameEvent, &Self());
        }
    }
    UpdateSlipperyWheelSpin();
    // A damaged car brakes, steers and drives as well as its systems' damage leaves it.
    if (qvDynVehicle* dyn = GetDynamicsVehicle()) {
        dyn->brakeEfficiency = m_systemsDamage->GetBrakeEfficiency();
        dyn->steeringEfficiency = m_systemsDamage->GetSteeringEfficiency();
        dyn->driveEfficiency = m_systemsDamage->GetDriveEfficiency();
    }
    qvDynSimpleObject* body = GetBody();
    if (body && GetSystemsDamageLevel() >= 1.0f && !HasFlag(kVehicleFlag_Immortal) && !HasFlag(kVehicleFlag_OilLeaked) &&
        std::sqrt(LengthSquared(body->velocity)) < kQvWreckRestSpeed) {
        Self().NoteInteraction();
        if (qv_Physics_GetResimulationMode() != 2) {
            Self().QueueOilSpill({0.0f, 0.0f, 0.0f});
            SetFlag(kVehicleFlag_OilLeaked, true);
        }
    }
    if (IVehicleRace* race = Vehicles_GetRace(); race && body) {
        const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        qvV3 pool{};
        float radius = 0.0f;
        qvColour colour{};
        if (race->FindPool(at, kQvOilPoolSearch, &pool, &radius, &colour)) ApplyOilPool(pool, radius, Vehicle_PoolSpillValue(colour));
    }
    for (int wheel = 0; wheel < kVehicleWheelCounters; ++wheel) {
        std::uint8_t& counter = m_wheelCounters[static_cast<std::size_t>(wheel)];
        if (counter == 0) continue;
        if (--counter != 0) continue;
        if (m_complicatedWheels) {
            CComplicatedWheel* record = m_complicatedWheels->FindWheel(wheel);
            if (record && record->gripFactor != 1.0f) record->ApplyGrip(1.0f);
        }
    }
    Self().FollowAttachmentAnchors();
    Self().UpdateTowingPowerup();
}

void CVehicle::UpdateTowingPowerup() {
    const IVehicleRace* race = Vehicles_GetRace();
    IPowerupServices* services = IPowerupServices::Get();
    if (!race || race->GetRaceState() != kVehicleRaceState_Racing || !services || !m_powerups) return;
    const bool towsLoad = m_towedTrailer && m_towedTrailer->GetLoad() != 0.0f;
    if (towsLoad && !IsComputerDriven(true) && !m_powerups->HasActive(kVehicleDetachTrailerPowerup)) {
        if (services->AwardByName(this, kVehicleDetachTrailerPowerup)) m_keepsDetachTrailer = 1;
    }
    if (m_keepsDetachTrailer && !m_towedTrailer) {
        // Used up already, it has nothing left to take away.
        if (m_powerups->HasActive(kVehicleDetachTrailerPowerup)) m_powerups->DropByName(kVehicleDetachTrailerPowerup);
        m_keepsDetachTrailer = 0;
    }
}

void CVehicleStep::StepRecovery() {
    const std::int32_t recover = m_controls[kVehicleControl_Recover]->GetInt();
    const bool aftertouch = HasFlag(kVehicleFlag_Aftertouch);
    {
        qvVehicleStateHold hold;
        m_recoveryController->Step(recover, aftertouch);
    }
    const qvDynSimpleObject* body = GetBody();
    if (!OwnerDriver() || !body) return;
    const int state = (m_flags & kVehicleFlag_WobbleMask) >> kVehicleFlag_WobbleShift;
    const bool eligible = !HasFlag(kVehicleFlag_ForceHandBrake) && recover != 0;
    const qvV3 stick{m_controls[kVehicleControl_RecoverAxisX]->GetFloat(), 0.0f, m_controls[kVehicleControl_RecoverAxisZ]->GetFloat()};
    const int next = m_recoveryController->UpdateWobble(state, eligible, stick, aftertouch, body->worldMatrix);
    m_flags = static_cast<std::uint16_t>((m_flags & ~kVehicleFlag_WobbleMask) | ((next << kVehicleFlag_WobbleShift) & kVehicleFlag_WobbleMask));
}

void CVehicleStep::UpdateSlipperyWheelSpin() {
    const bool spinning = m_controls[kVehicleControl_WheelSpin]->GetInt() != 0;
    IParameterChangeRecorder* recorder = DummyParameterChangeRecorder();
    if (spinning && !HasFlag(kVehicleFlag_Slippery)) {
        SetFlag(kVehicleFlag_Slippery, true);
        // Full traction on half the rear grip: the rear steps out while the button is held.
        Self().OverrideParameter(kQvSlipperyTraction, kQvVpTractionFactor, recorder);
        Self().OverrideParameter(GetBaseValue(kQvVpRearGrip) * kQvSlipperyRearGripShare, kQvVpRearGrip, recorder);
        IVehicleRace* race = Vehicles_GetRace();
        if (race && race->GetTutorialVehicle() == this) race->AddTutorialGameplayEvent(kQvWheelSpinTutorialEvent);
    } else if (!spinning && HasFlag(kVehicleFlag_Slippery)) {
        EndChange(kQvVpTractionFactor, kQvParameterChangeOverride, recorder);
        EndChange(kQvVpRearGrip, kQvParameterChangeOverride, recorder);
        SetFlag(kVehicleFlag_Slippery, false);
    }
}

float Vehicle_PoolSpillValue(const qvColour& colour) { return std::max({colour.r, colour.g, colour.b}); }

void CVehicleStep::ApplyOilPool(const qvV3& point, float radius, float value) {
    if (!(value < kQvOilPoolThinValue)) return;
    qvDynWheelsAttachment* attachment = m_wheelsAttachment;
    qvDynVehicle* dyn = attachment ? attachment->GetVehicle() : nullptr;
    if (!dyn) return;
    const float reach = radius * kQvOilPoolReach;
    for (int wheel = 0; wheel < kVehicleWheelCounters; ++wheel) {
        qvV3 world{};
        qv_DynVehicle_ToWorld(dyn, &world, dyn->wheels[wheel].position);
        const qvV3 d{world.x - point.x, world.y - point.y, world.z - point.z};
        if (!(LengthSquared(d) < reach * reach)) continue;
        if (m_complicatedWheels) {
            if (CComplicatedWheel* record = m_complicatedWheels->FindWheel(wheel)) record->ApplyGrip(kVehicleOilGrip);
        }
        m_wheelCounters[static_cast<std::size_t>(wheel)] = kQvOilSteps;
    }
}

void CVehicleStep::PostStep() {
    qvDynSimpleObject* body = GetBody();
    const bool frozen = HasFlag(kVehicleFlag_Frozen);
    const bool handBrake = m_controls[kVehicleControl_HandBrake]->GetFloat() != 0.0f;
    // A frozen vehicle, or one holding the "InstantHandBrake" powerup while its hand brake is on, stands.
    const bool instantHandBrake = m_powerups && m_powerups->HasActive(kQvInstantHandBrakePowerup);
    if ((handBrake || frozen) && (frozen || instantHandBrake)) {
        // On the first step of a press, the clamp's one-shot where the vehicle stands.
        if (!m_handBrakeHeld) {
            if (const QV::Lump* lump = GetVehicleLump()) {
                qvM34 world{};
                lump->GetWorldMatrix(&world);
                qv_SoundSet_PlayAtPoint(nullptr, "InstantHandbrake_single", qvV3{world.m[3][0], world.m[3][1], world.m[3][2]});
            }
        }
        if (body) body->velocity = {0.0f, 0.0f, 0.0f};
    }
    m_handBrakeHeld = (m_controls[kVehicleControl_HandBrake]->GetFloat() > 0.0f || frozen) ? 1 : 0;
}

void CVehicleStep::StoreLocalHumanPosition() {
    IVehicleRace* race = Vehicles_GetRace();
    const qvDynSimpleObject* body = GetBody();
    if (!race || !body || !body->lump || GetPlayerKind() != kVehiclePlayer_LocalHuman) return;
    qvM34 world;
    body->lump->GetWorldMatrix(&world);
    race->SetLocalHumanPosition({world.m[3][0], world.m[3][1], world.m[3][2]});
}

namespace {
// The pedestrians' event of a sounding horn, and how long it is heard.
constexpr int kVehicleHornPedEvent = 3;
constexpr float kVehicleHornSeconds = 2.0f;
}  // namespace

void CVehicleStep::ReportStep() {
    StoreLocalHumanPosition();
    // left out(game/vehicles): the collision manager's shape rebuild over the parts handed to the driver: the
    // rebuild is the structure's pre-render step that is named without its steps, and no driver text says
    // what takes its result.
    // The tracks' damage, then their whine.
    if (m_complicatedWheels) m_complicatedWheels->GetTracks()->Update();
}

void CVehicleStep::AfterWorldStep() {
    // The step's contacts have touched the scrape: one that none touched lets go.
    m_scrape.Update();
    qvDynSimpleObject* body = GetBody();
    if (!body) return;
    // The horn is heard by the pedestrians around.
    if (m_controls[kVehicleControl_GameHorn] && m_controls[kVehicleControl_GameHorn]->GetInt() != 0 && body->lump) {
        if (IVehicleRace* race = Vehicles_GetRace()) {
            qvM34 world;
            body->lump->GetWorldMatrix(&world);
            race->AddPedEvent(kVehicleHornPedEvent, {world.m[3][0], world.m[3][1], world.m[3][2]}, &Self(),
                              kVehicleHornSeconds);
        }
    }
    // The driver figures' step: ejection, the flight and the walk back.
    for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) figure->Update();
    // The second state word's collision notes (the step's impact bit among them), then a contact with
    // another body this step.
    if (body->stateFlags2 & kQvState2CollisionNotes) {
        body->stateFlags2 &= ~kQvState2CollisionNotes;
        Self().NoteInteraction();
    }
    if (body->contactBits & kQvContactBody) Self().NoteInteraction();
    // A trailer's coupling: a requested detach, then the candidate the collisions offered.
    if (m_ownTrailer) m_ownTrailer->Update();
    StoreLocalHumanPosition();
    // The frame's damage: the collisions the step reported crush the car, the structure catches up.
    VehicleDamage_Update(&Self(), false);
}

bool CVehicleStep::PrerenderPrepare() {
    const qvDynSimpleObject* body = GetBody();
    const bool hidden = LumpHidden(body ? body->lump : nullptr);
    // left out(game/vehicles): ApplyCollisionBudget with the structure's part budget, which is never below 1,
    // so that every pre-render would show the model again and undo the in-car view's hiding of the car (no
    // text gives a budget of 0 a source); the replay's shape rebuild and the deferred part matrices, which
    // the structure's text names without their steps.
    return hidden;
}

bool CVehicleStep::PrerenderUpdate() {
    const qvDynSimpleObject* body = GetBody();
    const bool hidden = LumpHidden(body ? body->lump : nullptr);
    const bool frozen = body && body->frozenAtPreparation;
    // The HUD's damage panel follows the units' levels of an owned car.
    if (!frozen && m_owner && m_systemsDamage) m_systemsDamage->UpdateLevelDisplay();
    // The count-down of a scheduled recovery, for a shown vehicle with a driver.
    // The driver figures' pose for the frame.
    if (!hidden) {
        const float seconds = static_cast<float>(qv_Time_GetFrameDeltaMs()) * 0.001f;
        for (const std::unique_ptr<IVehicleDriverFigure>& figure : m_driverFigures) figure->AdvanceAnimation(seconds);
    }
    // The splash's wake follows the body.
    if (!frozen && !hidden && m_splash) m_splash->Update();
    if (!frozen && !hidden && OwnerDriver()) m_recoveryController->UpdateCountDown();
    // What the decal was given since the last frame is painted.
    if (!frozen && m_decal) m_decal->Refresh();
    // left out(game/vehicles): resetting the render helper record when an earlier mechanics step stamped it,
    // and releasing the object it holds (kept during a replay's playback): no text says what the record
    // holds or which step stamps it, so the vehicle keeps no such record.
    const bool shown = m_owner && m_owner->IsShown();
    const auto enabled = [shown](int level) {
        return level > kQvDetailShownLevel || (level == kQvDetailShownLevel && shown) ? 1 : 0;
    };
    if (!hidden) {
        if (m_shadow) m_shadow->Update();
        m_controls[kVehicleControl_ShadowsEnabled]->SetInt(enabled(m_shadowDetail));
    }
    if (frozen || hidden) return hidden;
    // The reflection's faces look out from where the car is now.
    if (m_reflection) m_reflection->FollowLump();
    m_controls[kVehicleControl_SkidmarksEnabled]->SetInt(enabled(m_skidMarkDetail));
    Self().UpdateEffectPoints();
    return false;
}

std::uint8_t CVehicleStep::GetControlByte() {
    std::uint8_t byte = 0;
    if (m_controls[kVehicleControl_Brake]->GetFloat() > kQvRecordedBrakeThreshold) byte |= 0x01;
    // The loader binds "GEAR"; a vehicle that was not loaded may still have one on its rig.
    const qvDynRigControl* gearControl = m_gear ? m_gear : m_rig.FindControl("GEAR");
    const std::int32_t gear = gearControl ? gearControl->GetInt() : 0;
    byte |= static_cast<std::uint8_t>(((gear + 1) * 2) & 0x1e);
    if (m_controls[kVehicleControl_LightsPursuit]->GetInt() & 1) byte |= 0x20;
    if (m_controls[kVehicleControl_LightsDeactivated]->GetInt() & 1) byte |= 0x40;
    return byte;
}

void CVehicleStep::RecordControls() {
    qvARSessionType* type = Vehicles_GetShared().vehicleParametersType;
    if (!type) return;
    // The recorder copies whole words of an item: the byte goes in a word of its own.
    const std::uint8_t item[4] = {GetControlByte(), 0, 0, 0};
    qv_AR_RecordEvent(type, &Self(), item);
}

std::uint8_t CVehicleStep::GetReplayFlagByte() const {
    std::uint8_t byte = 0;
    if (IsWrecked()) byte |= kVehicleReplayFlag_Wrecked;
    if (HasFlag(kVehicleFlag_UnderWater)) byte |= kVehicleReplayFlag_UnderWater;
    if (m_specialSurface != 0) byte |= kVehicleReplayFlag_SpecialSurface;
    if (HasFlag(kVehicleFlag_WallClimber)) byte |= kVehicleReplayFlag_WallClimber;
    return byte;
}

void CVehicleStep::RecordFlags() {
    qvARSessionType* type = Vehicles_GetShared().vehicleFlagsType;
    if (!type || !qv_AR_IsRecording()) return;
    qvARStagingBuffer* buffer = qv_AR_BeginRecord(type);
    if (!buffer) return;
    // As with the control byte, the item is a word of its own.
    const std::uint8_t item[4] = {GetReplayFlagByte(), 0, 0, 0};
    qv_AR_AddItem(buffer, &Self(), item);
    qv_AR_CommitRecord(buffer);
}

void CVehicleStep::ApplyReplayFlagByte(std::uint8_t byte) {
    m_replayWrecked = (byte & kVehicleReplayFlag_Wrecked) ? 1 : 0;
    SetFlag(kVehicleFlag_UnderWater, (byte & kVehicleReplayFlag_UnderWater) != 0);
    m_specialSurface = (byte & kVehicleReplayFlag_SpecialSurface) ? 1 : 0;
}

// ---- Around the step ---------------------------------------------------------------------------------------

void CVehicleStep::ProcessPendingOilSpills() {
    VehicleSharedState& shared = Vehicles_GetShared();
    // The spills are taken out under the lock and made after it: a spill's ray takes the vehicle-state lock,
    // which a rig's job holds while it queues.
    std::map<int, VehicleOilSpill> spills;
    {
        qvLockGuard<qvMutex> hold(shared.oilSpillLock);
        spills.swap(shared.oilSpills);
    }
    // A queued spill (a wreck at rest) keeps its pool under the vehicle.
    for (const auto& [index, spill] : spills) {
        if (spill.vehicle) spill.vehicle->SpillOil(spill.offset, spill.kind != 0);
    }
}

void CVehicleStep::ReclaimLooseParts() {
    for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
        if (part && part->lump && part->lump->parent != part->attachmentLump && VehiclePart_IsDetachedLineage(part))
            Part_ReturnLumpToVehicle(part, nullptr, false);
    }
}

void CVehicleStep::AfterStepReset() {
    structure.RequestStateRecord();
    if (qvDynSimpleObject* body = GetBody()) {
        body->velocityBefore = body->velocity;
        body->omegaBefore = body->omega;
    }
    Vehicles_GetShared().inStep = false;
    AddMotionSample(false);
}

void CVehicleStep::AddMotionSample(bool zero) {
    const qvDynSimpleObject* body = GetBody();
    const qvV3 linear = zero || !body ? qvV3{} : body->velocity;
    const qvV3 angular = zero || !body ? qvV3{} : body->omega;
    if (m_historyIndex < 0) {
        m_linearHistory.assign(kVehicleMotionSamples, linear);
        m_angularHistory.assign(kVehicleMotionSamples, angular);
        m_historyIndex = 0;
    } else {
        m_linearHistory[static_cast<std::size_t>(m_historyIndex)] = linear;
        m_angularHistory[static_cast<std::size_t>(m_historyIndex)] = angular;
        m_historyIndex = (m_historyIndex + 1) % kVehicleMotionSamples;
    }
    UpdateMotionAverages();
}

void CVehicleStep::StepMotionHistoryBack() {
    if (m_historyIndex < 0) return;
    m_historyIndex = m_historyIndex == 0 ? kVehicleMotionSamples - 1 : m_historyIndex - 1;
    UpdateMotionAverages();
}

void CVehicleStep::UpdateMotionAverages() {
    const auto average = [this](const std::vector<qvV3>& ring, qvV3* mean, qvV3* smallest) {
        qvV3 sum{};
        float least = kQvMotionSmallestStart;
        *smallest = qvV3{};
        int at = m_historyIndex;
        for (int i = 0; i < kQvMotionAverageSamples; ++i) {
            at = at == 0 ? kVehicleMotionSamples - 1 : at - 1;
            const qvV3& sample = ring[static_cast<std::size_t>(at)];
            sum = {sum.x + sample.x, sum.y + sample.y, sum.z + sample.z};
            const float length = LengthSquared(sample);
            if (length < least) {
                least = length;
                *smallest = sample;
            }
        }
        const float scale = 1.0f / static_cast<float>(kQvMotionAverageSamples);
        *mean = {sum.x * scale, sum.y * scale, sum.z * scale};
    };
    if (m_historyIndex < 0) return;
    average(m_linearHistory, &m_averageLinear, &m_smallestLinear);
    average(m_angularHistory, &m_averageAngular, &m_smallestAngular);
}

bool CVehicleStep::IsFitForRecoveryPoint(float sine_verticality) const {
    const std::int32_t onGround = m_controls[kVehicleControl_NumWheelsOnGround]->GetInt();
    const std::int32_t wheels = m_complicatedWheels ? m_complicatedWheels->GetWheelCount() : kVehicleWheelCounters;
    if (onGround <= 0 || onGround < wheels) return false;
    const qvDynSimpleObject* body = GetBody();
    if (!body || !(body->worldMatrix.m[1][1] > sine_verticality)) return false;
    if (body->contactBits & (kQvContactLevel | kQvContactBody)) return false;
    if (HasFlag(kVehicleFlag_UnderWater)) return false;
    if (const qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr) {
        for (int wheel = 0; wheel < kVehicleWheelCounters; ++wheel) {
            const CComplicatedWheel* record = m_complicatedWheels ? m_complicatedWheels->FindWheel(wheel) : nullptr;
            if (record && record->IsWheelOut()) continue;
            const qvDynWheelContact& contact = dyn->wheels[wheel].contact;
            if (contact.flags != 0 && contact.priority < 0) return false;
        }
    }
    return true;
}
