// game/vehicles/vehicle/scripting: the vehicle as Lua scripts see it. The script class's method table and
// the bodies of its methods, and the geometry of the scripted damage commands.
//
// The names of the vehicle script class's methods after the 420 tuning accessors, in table order (the
// class's method table is kept in VehicleLuaInterface.cpp). The full table holds 503 methods: rows 0 to
// 419 are the handling table's (game/tuning/HandlingMethod.h), rows 420 to 502 these.
#pragma once

#include <array>
#include <string_view>

inline constexpr int kVehicleLuaOtherMethodCount = 83;
inline constexpr int kVehicleLuaMethodCount = 420 + kVehicleLuaOtherMethodCount;

inline constexpr std::array<std::string_view, kVehicleLuaOtherMethodCount> kVehicleLuaOtherMethodNames = {
    "QueryImpSupport", "GetLump", "GetDynamics", "GetDriver", "SetLastHitBy", "AwardPowerup", "RevokePowerup",
    "DeterministicRandom", "AddAttachment", "AddWheelModule", "GetNumberOfWheelsOnGround", "ModifyTRIAD",
    "FlapEverythingOpen", "FlapEverythingOpenAround", "FlapEverythingClosed", "FlapEverythingToggle",
    "DetachEverything", "DetachEverythingAround", "SmashEverything", "SmashEverythingAround",
    "CauseRandomSystemsDamage", "CauseRandomBodyworkDamage", "WholeBodyDeformation_Banana",
    "WholeBodyDeformation_Twister", "WholeBodyDeformation_ProgressiveConcertina",
    "WholeBodyDeformation_TotalConcertina", "ActionCamIncident", "SplitInTwo", "HasBeenThrownThroughTheAir",
    "GamePadVibrate", "MakeCameraShake", "CauseWheelDamage", "CauseWheelDamageAround", "RepairWheelDamage",
    "set_force_hand_brake", "GetGamesRulesPlayer", "ForceRecovery", "GetPowerups", "InstantRepair",
    "SetUnderwaterAbility", "SpawnObjectFromPowerUp", "ObjectSetTargetAndVelocity", "DynamicsAttach",
    "DynamicsDetach", "DetachTrailer", "DynamicsDetachByName", "AwardTimeToPlayer", "AwardCreditsToPlayer",
    "PedsShowOnMap", "PerformRecover", "SetCollisionEffect", "remove_all_powerups", "eject_driver",
    "GetDriverLump", "GetDriverHeadPosition", "SetAudioTurboLevel", "SetEngineAudioLimiter",
    "AwardPowerupFromGiftTier", "GetIsAI", "GetIsCop", "AwardCollectible", "AwardUpgradeToken", "CancelRecovery",
    "SetPaintJob", "UnsetPaintJob", "SetFrozen", "Concuss", "TriggerOilSpill", "IsWasted", "GetName",
    "AreWeEligibleForRecover", "GetHealth", "GetWastedLevel", "IsHUDShowingDamage", "SetRepairNagSuppression",
    "SetRecoverNagSuppression", "GetNumberOfPowerups", "GetHudHandler", "SetSuperOffensiveFlag",
    "ClearSuperOffensiveFlag", "GetId", "CheckIsntSelf", "SyncRecoveryPosition",
};

namespace vehicle_lua_detail {
constexpr bool NamesAreUniqueAndPlain() {
    for (std::size_t i = 0; i < kVehicleLuaOtherMethodNames.size(); ++i) {
        // A name beginning "__" would become a metamethod instead of a method.
        if (kVehicleLuaOtherMethodNames[i].starts_with("__")) return false;
        for (std::size_t j = i + 1; j < kVehicleLuaOtherMethodNames.size(); ++j) {
            if (kVehicleLuaOtherMethodNames[i] == kVehicleLuaOtherMethodNames[j]) return false;
        }
    }
    return true;
}
}  // namespace vehicle_lua_detail

static_assert(kVehicleLuaOtherMethodNames[0] == "QueryImpSupport" &&
                  kVehicleLuaOtherMethodNames[kVehicleLuaOtherMethodCount - 1] == "SyncRecoveryPosition",
              "rows 420 and 502 of the vehicle's script methods");
static_assert(vehicle_lua_detail::NamesAreUniqueAndPlain(), "the vehicle's script methods need unique plain names");
