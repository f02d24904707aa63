// CVehicleServices: what the race and the game ask of a vehicle between its steps: placing it, its
// recovery position, wrecking it, its race set-up, repairs and resets, its centre-of-mass weights, its
// towing chain and the pedestrians surfing on it. Methods in vehicle/object/CVehicleServices.cpp.
#pragma once

#include "game/vehicles/vehicle/object/CVehicleState.h"

class CGameParameters;
class CVehiclePart;
class IAIVehicleDriver;
class IVehicleDriver;

class CVehicleServices : public CVehicleState {
public:
    // ---- Placement, recovery position and wrecking ----
    // Places the rig on a frame whose Z axis is the forward direction (null: the lump's current Z), X =
    // (0, 1, 0) x Z and Y = Z x X, raised so that the box's lowest point is not below the position. A
    // vertical or zero forward falls back to the lump's Z, then to (0, 0, 1).
    void PlaceAtMatrix(const qvV3& position, const qvV3* forward);
    // Places the rig at the position with the heading (degrees about y).
    void PlaceAt(float x, float y, float z, float heading);
    // The start placement of the race: a local human's goes to the race's start record; the rig is
    // placed at it, it becomes the start pose (what the recovery falls back to) and the last placement,
    // the vehicle counts as just placed, and the driver and the slick-stunt tracker start over.
    void SetStartPlacement(const qvM34& placement);
    // The rig's body restarts its per-frame motion state: velocities, and the rig's velocity snapshot and
    // current velocity, zero.
    void ResetDynamicsFrameState();
    // The local human's powerup deploy marker (the vehicle holds it for its life; null: none).
    void SetDeployMarker(std::unique_ptr<IVehicleDeployMarker> marker);
    // With a marker and an owner: the race's target entry of the owner's slot (1-based) goes with the
    // vehicle's world position to the marker; nothing out of range, for an empty entry or outside a race.
    void PlaceDeployMarker();
    // The owner's target entry filed in the race's target registry under kind 9, and the owner told to
    // take it up again; nothing without an owner, an entry or a race.
    void RegisterPlayerTarget();
    // Sends the recovery position as vehicle event 7, at most once per 1000 ms of game time and only while
    // the body's state flag (bit 26) is set. The At form takes the game time; true when an event went.
    void SyncRecoveryPosition();
    bool SyncRecoveryPositionAt(std::int32_t now_ms);
    // The stored recovery position and heading, or the body's position and heading when none is stored.
    void GetLastRecoveryPosition(qvV3* position, float* heading) const;
    // Flag bit 5 when the damage level reached 1.0 and the vehicle is not immortal.
    void MarkWreckCheck();
    // With bit 5: wrecked vehicles are wrecked, the others lose the bit.
    void RunPendingWreckCheck();
    // Wrecks now (when the owner allows) and clears bit 5.
    void ForceWreck();
    // Wrecks the vehicle when the owner allows (a vehicle without an owner always is); false otherwise.
    bool Wreck();

    // ---- Race set-up, repair and resets ----
    // At each race set-up: the HUD damage index of a local human (1 in a networked race, else the owner's
    // slot) into the systems damage and the "hud_damage_car[n]" setting (the vehicle name), the systems
    // damage's HUD state reset, "setup" to every rig attachment (last first).
    void RaceSetup();
    // Makes the reflection cube map of an owner that wants one, or remakes it when the graphics settings'
    // cube-map quality changed; nothing otherwise.
    void UpdateReflectionMap();
    // The first step of an instant repair: every wheel repaired free of charge.
    void RepairReset();
    // Full repair: the repair reset, the attachments reset (last first), the wheel counters cleared, the
    // structure's shape box and mass properties worked out again, the systems damage and the impact record
    // reset.
    void Repair() final;
    // Repairs the vehicle, then every vehicle down its towing chain.
    void RepairChain();
    // Every part's smash groups back to their undamaged materials, without smash sounds and never while a
    // replay or a re-simulation runs: a split half placed on the grid starts without the smashed glass of the car it came from.
    void ResetSmashState();
    // Whether a repair has parts to mend: this vehicle's, or the towed vehicle's.
    bool HasRepairableParts();
    // True when "[Vehicles]\" name "\car.cnt" opens for reading.
    static bool FolderHasModel(const char* name);
    // The other vehicle's body matrix in this vehicle's frame, and the distance between the two bodies'
    // boxes (0 when they overlap); false (nothing written) without both bodies.
    bool RelativeTo(CVehicle& other, qvM34* relative, float* distance);
    // Moves the vehicle up out of what it overlaps: while its box (x and z scaled by 0.67) placed at the
    // body meets the world, at most 10 tests, the body is stood upright keeping its heading and raised by
    // 0.5. True when the last test found it clear.
    bool LiftClearOfWorld() final;
    // Adds one to the owning player's profile value "triad_tokens"; false without a player or profile.
    bool AwardTriadToken();
    // Small queries.
    bool IsOutsideNetworkRace() const;
    bool HasPhysicsFlag26() const;
    bool IsActivateHeld() const;
    // The length of the vector of the larger absolute corner coordinates of the body's box.
    float BoxRadius() const;
    // The collision shape of the body (the root lump's physics object); null without a body.
    struct qvShape* RootShape() const;

    // ---- Centre-of-mass weights ----
    // A weighted point {x, y, z, weight} of the list the dynamics vehicle's centre-of-mass offset follows.
    void AddMassPoint(float weight, const qvV3& point);
    // A non-zero weight removes the entries exactly at the point and recomputes; a zero weight sets only the
    // weight of those entries. Other entries are untouched.
    void SetMassPointWeight(float weight, const qvV3& point);
    // The weighted mean into the dynamics vehicle's offset and the weights' sum as its extra mass; with a
    // zero sum the offset and the extra mass are 0 and the mass points count as unset.
    void RecomputeCentreOfMass();
    // The centre-of-mass check over the body's forms: a polyhedral form holding the wheels' test point
    // (their average attach point, a centimetre up) is marked as the wheels' form, a form holding the
    // centre of mass as its form. True when a floor-height form holds it; otherwise one log line and the
    // first floor-height form takes the centre-of-mass mark.
    bool CheckCentreOfMass();
    // Shown: the body's own forms (0x100000) take part in collisions and the hitched set (0x800000) does
    // not; not shown: the reverse. The shape's bounds follow, and its next rebuild starts from the same
    // choice. Nothing for a vehicle that keeps its forms.
    void SetStructureShown(bool shown);
    // The developers' switch for normals that follow the body's dents: flipped, with the structure's model
    // normals worked out again once; true when it is now on.
    bool ToggleDynamicNormals();

    // ---- Towing chain ----
    // The vehicle this one tows, and the one towing this one (null when none). The hitch links both; a
    // link that would close a loop is refused (false).
    CVehicle* GetTowedVehicle() const final { return m_towed; }
    bool LinkTowedVehicle(CVehicle* towed);
    // Clears the link to the towed vehicle; false when there was none.
    bool UnlinkTowedVehicle() final;
    // Flag bit 7: on halves the body's water value, off doubles it (at most 1.0); down the chain.
    void SetUnderwaterAbility(bool on);
    // Flag bit 9, down the chain.
    void SetWallClimber(bool on);
    // The split-half marker and "IS_SPLIT_HALF".
    void MarkSplitHalf();
    bool IsSplitHalf() const { return isHalf != 0; }
    // "RESET_SKIDS" to every rig attachment, last first.
    void ResetSkids();
    // One light the car structure declares: the first makes the vehicle's custom lights attachment (added
    // to the rig, which owns it); every light goes to it under the vehicle's name.
    void AddCustomLight(const char* kind, CVehiclePart* part, QV::Lump* lamp) final;
    IVehicleDriver* OwnerDriver() const;
    // The driver of a computer opponent (kind 3) when it is an AI driver, else null.
    IAIVehicleDriver* ComputerDriver() const;

    // ---- Pedestrian surfing ----
    // A pedestrian rides on the vehicle: after the minimum time the owner earns the bonus per second in
    // awards of 50, up to the maximum; a gap of 500 ms starts over. The At form takes the game time.
    void OnPedSurfing(const CGameParameters& game);
    void OnPedSurfingAt(const PedSurfingRules& rules, std::int32_t now_ms);

protected:
    using CVehicleState::CVehicleState;

private:
    // Every lump of the vehicle's hierarchy reflects the renderer's environment image of the index.
    void SetReflectionIndex(std::uint16_t index);
};
