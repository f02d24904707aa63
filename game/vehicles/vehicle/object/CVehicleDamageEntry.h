// CVehicleDamageEntry: how damage enters a vehicle: the factors that scale what it takes and deals, basic
// and scripted damage, wheel damage, the credit for damage done and wrecks. Methods in
// vehicle/object/CVehicleDamageEntry.cpp.
#pragma once

#include "game/vehicles/vehicle/object/CVehicleServices.h"

class CVehicleDamageEntry : public CVehicleServices {
public:
    // ---- Damage factors and damage entry ----
    // How strongly the vehicle is hurt (armour form: hits by cars; defence form: everything else).
    float GetDamageIntakeFactor(bool armour_form) final;
    // How strongly the vehicle hurts others.
    float GetDamageOutputFactor() final;
    // Damage is ignored: the towed vehicle's says so, computer against computer far from the first
    // player's vehicle, flag bit 1 or the global damage hold.
    bool IsDamageSuppressed() final;
    // After any damage: the structure re-evaluates its parts and flag bit 5 is cleared.
    void AfterDamage();
    // Basic damage from a direction at a point, for this vehicle and down its towing chain (direction and
    // point carried into each towed vehicle's frame).
    void ApplyBasicDamage(const qvV3& direction, const qvV3& point) final;
    // The direction basic damage uses: the given one, or a random unit one for a zero direction (two draws
    // of the vehicle's seed).
    qvV3 BasicDamageDirection(const qvV3& direction);
    // One 15-bit draw (0..32767) of the vehicle's seed, the seed re-derived first when it is stale.
    std::uint32_t DrawSeed();
    // Appends a wheel-damage request for this vehicle and every vehicle down the chain (none for a vehicle
    // being destroyed); ApplyWheelDamage runs them.
    void QueueWheelDamage(const VehicleWheelDamageRequest& request);
    // Runs and empties the queued wheel-damage requests.
    void ProcessWheelDamageRequests();
    // One request on the complicated wheels (a negative wheel: wheels 0 to 3 in turn).
    void ApplyWheelDamage(const VehicleWheelDamageRequest& request);
    // Credits this vehicle's player with damage done to the victim: amount x the award's force at the race's
    // difficulty, added to the player's damage dealt. Nothing for damage to itself, nothing without a player
    // or game parameters, nothing for a credit of 0.
    void CreditDamageDone(const CVehicle* victim, VehicleAward award, float amount) final;
    // Credits the wreck to the attacker: per wrecked player the attacker of the higher player number stays.
    void RecordWreck(CVehicle* attacker) final;
    // Hands every registered wreck on and empties the register.
    static void ProcessWrecks();
    static void ClearWreckRegister();
    // The wreck's charge for the repair, its sound, the wreck-pending byte cleared.
    void OnWrecked();
    // The pending wreck check of this vehicle and its towed vehicle.
    void CheckWreck();
    // The dynamics wheels that are not out (wheels past the complicated wheels' list count as out).
    int CountWorkingWheels() const;

    // ---- Scripted damage (the script interface's damage methods) ----
    // The damage scale of scripted damage: 100 passes unscaled; 0 at or above the immunity threshold;
    // otherwise min(1, intake ^ exponent) x strength, times the other vehicle's output factor when asked.
    float DamageScale(float strength, CVehicle* other, bool use_other);
    // The same without the 100 rule and the other vehicle (the whole-body deformations).
    float DeformationScale(float strength);
    // Random crumpling of every crushable part by the deformation-scaled strength (nothing when that is
    // 0); the cause flag marks the damage as the script's.
    void CauseRandomBodyworkDamage(float strength, bool cause);
    // Splits the vehicle along the plane through the point of its box (fraction -1..1 per axis); deferred
    // to after the step while the world steps.
    void SplitInTwo(const qvV3& direction, float fraction);
    // The basic damage requests made while the world stepped, carried out after it.
    static void ProcessPendingBasicDamage();

    // ---- Sound ----
    // The sound of bodywork giving way, from any free voice of the emitter.
    void PlayBasicDamageSound();

protected:
    using CVehicleServices::CVehicleServices;

private:
    // Flag bit 1, the global hold, or computer against computer far from the first player's vehicle.
    bool SuppressesOwnDamage();
};
