// CTypeParameters: the parameter block of a powerup type (the "POWERUP" element's block): where a
// collected powerup goes, how long it lasts or how often it fires, its price and cap, its sounds, its HUD
// texts, and the categories, exclusivity groups and gifting tiers it belongs to. The powerup type, its
// instances, the pick-ups, the effects and the HUD read the members directly.
//
// The clear operations give 0, false, empty lists and the -1 ("not set") of Duration, MPDuration,
// PriceTier, Price and Cap; they leave the texts alone, so a new block holds empty texts. The defaults
// then store Scope 1 ("PLAYER"), the kind 1 (instant) and Accumulate -1 (decided by the kind).
//
// Lists are appended to with "Add_" and read with "Get_" and a 0-based index (an index outside the list
// raises a Lua error naming it); Lua has no accessor for a list's length.
//
// Kind: not a property (no script method). The powerup type derives it from StandardDuration, Duration,
// ActivationCount and TimeCharge after every "POWERUP" chunk.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include <cstdint>
#include <string>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

// Scope: where a collected powerup goes.
enum PowerupScope : std::int32_t {
    kScopeGlobal = 0,         // the race's global instances
    kScopePlayer = 1,         // the collecting vehicle's instances
    kScopeInstantaneous = 2,  // nowhere: it runs once, at once
};

// The kind of a powerup type.
enum PowerupKind : std::int32_t {
    kPowerupInstant = 1,
    kPowerupTimed = 2,
    kPowerupActivated = 3,
    kPowerupMomentary = 4,
    kPowerupActivatedFused = 5,
};

class CTypeParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CTypeParameters";
    // The value of Duration, MPDuration, PriceTier, Price, Accumulate and Cap that means "not set".
    static constexpr std::int32_t kNotSet = -1;

    CTypeParameters();
    static const PropertyClassInfo kClassInfo;

    std::int32_t Scope{};               // a PowerupScope
    std::string CallOut;                // the HUD icon's call-out text
    std::string SecondaryCallOut;       // the icon's secondary call-out (when not empty)
    std::string SecondaryIconImage;     // the icon's secondary image (when not empty)
    QvParamList_Text CategoryMembership;     // the categories the type belongs to
    QvParamList_Text ExclusivityMembership;  // exclusivity groups: a new award drops held types sharing one
    bool StandardDuration{};            // timed, lasting the race's standard powerup duration
    float Duration{};                   // seconds; -1: not set
    float MPDuration{};                 // seconds in a networked race when not negative
    std::int32_t ActivationCount{};     // activations of an activated type
    float TimeCharge{};                 // seconds of charge of a momentary type
    bool DontFireIfNoTargets{};         // an activation without targets is not used and plays FailSound
    bool DisableManualActivation{};     // the driver can neither select nor activate it
    bool AIUsable{};                    // computer players and cops may collect it
    bool DropWhenTrailerDetach{};       // held instances expire when the vehicle's trailer detaches
    std::string FailSound;
    std::string CollectAnnouncement;
    std::string CollectSound;
    std::string ActivateSound;
    std::string SustainSound;
    std::string DeactivateSound;
    std::string VfxActivateSound;
    std::int32_t PriceTier{};           // 1-based row of the general data's price tiers, used while Price is -1
    std::int32_t Price{};               // credits; -1: from PriceTier
    std::int32_t Accumulate{};          // 0 replace, other add up to Cap, -1 decided by the kind
    std::int32_t Cap{};                 // the most a vehicle may hold; negative: no bound
    bool HideFuse{};                    // the HUD shows no fuse on the icon
    QvParamList_S32 GiftingTiers;       // the gifting tiers that list the type
    bool DisallowInheritedCollisions{};  // collected only by the vehicle's own lump

    // Not a property: a PowerupKind.
    std::int32_t Kind{};

protected:
    void SetDefaults() override;
};
