// CPowerupTargetsParameters: which kind of target a powerup effect gathers and acts on, and which
// candidates it drops (the "TARGET" element's block). The target gathering reads the members directly.
//
// Enumerated properties are set by name (compared without regard to case, in table order; another name
// changes nothing) and read back as the number. No defaults: a new block holds 0 and false everywhere.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include <cstdint>

#include "game/tuning/CParameterObject.h"

// TargetType: what the effect gathers (with kTargetNone or kTargetPlayer nothing is gathered).
enum PowerupTargetType : std::int32_t {
    kTargetNone = 0,
    kTargetVehicle = 1,
    kTargetPlayer = 2,
    kTargetPed = 3,
    kTargetAccessory = 4,
    kTargetVehiclePart = 5,
};

// Alive_Intact_Attached: the state filter of the gathering.
enum PowerupTargetState : std::int32_t {
    kTargetStateAll = 0,    // every candidate
    kTargetStateAlive = 1,  // a vehicle not wrecked, a live pedestrian, an accessory still attached
    kTargetStateDead = 2,   // only the others
};

class CPowerupTargetsParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CPowerupTargetsParameters";

    CPowerupTargetsParameters();
    static const PropertyClassInfo kClassInfo;

    std::int32_t TargetType{};  // a PowerupTargetType
    // Above 0: a longer gathered list is sorted (vehicles and pedestrians by distance, accessories by
    // mass) and cut to its first MaxCount entries; 0 or less: no limit.
    std::int32_t MaxCount{};
    std::int32_t Alive_Intact_Attached{};  // a PowerupTargetState
    // Candidates must pass the ray test too, and the targets are gathered again at every firing.
    bool RayCast{};
    // Trailer candidates are kept only with this set and when hitched to a towing vehicle.
    bool IncludeTrailers{};
    bool ExcludeHuman{};      // drops local and remote human players
    bool ExcludeOpponents{};  // drops computer opponents
    bool ExcludeCops{};       // drops police players
};
