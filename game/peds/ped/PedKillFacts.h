// What the players' kill rules read of a killed pedestrian, and the face through which the pedestrian code
// tells the killing vehicle's player about the kill.
//
// The pedestrian code sits below the players: it gathers the facts here (PedKill_GatherFacts), finds the
// player behind the killing vehicle's owner (PedKill_KillerOf) and calls it through IPedKiller, which the
// game player implements. The facts are plain values read at the moment of the kill; nothing in them
// outlives the call.
//
// Threads: the race thread (the kill runs under the ped lock).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/MotionCode.h"

class CPed;
class CVehicle;
struct CImpactDetails;

// What the kill rules read of the pedestrian's impact record (all zero without one).
struct PedImpactFacts {
    bool hasRecord = false;
    bool attackerIsVehicle = false;  // the record names an attacking vehicle
    MotionCode attacker = 0;         // A
    MotionCode victim = 0;           // B
    qvV3 hitDirection{};             // unpacked
    std::int32_t hitTimeMs = 0;
    std::uint8_t k0 = 0;             // set: the kill stays out of the style rules
    std::uint8_t k1 = 0;
};

// Who struck, from the record's attacking object.
enum class PedKillAttacker : std::uint8_t {
    None,
    Accessory,
    Pedestrian,
    Vehicle,         // the body of a vehicle
    OwnPart,         // a part of the attacking vehicle (its lump's sub-kind 33)
    DetachedPart,    // a vehicle's part that hit on its own (sub-kind 34)
};

struct PedKillFacts {
    PedImpactFacts impact;
    PedKillAttacker attackerKind = PedKillAttacker::None;
    // A part attacker: its part record has the powerup flag; its nearest jointed parent flaps out (open
    // joints, not detached, its joint level past the flaps threshold).
    bool partIsPowerup = false;
    bool partFlapsOut = false;
    // A pedestrian attacker's type.
    bool attackerFemale = false;
    bool attackerAnimal = false;
    bool attackerElderly = false;

    qvV3 position{};
    // The body is parked below the world (hidden).
    bool detachedFromGround = false;
    // Pinned between a vehicle and the ground (the ped's settle handshake completed, its state 3) less than
    // a second before the kill.
    bool impaledRecently = false;
    // Fall tracking: armed, cancelled, the largest drop recorded, the highest point reached and the body's
    // height now.
    bool fallArmed = false;
    bool fallCancelled = false;
    float fallLargest = 0.0f;
    float fallHighest = 0.0f;
    float height = 0.0f;
    bool spam = false;
    std::int32_t brainState = -1;
    // The blood the body has lost and its type's "TotalBlood" (the hide-and-seek share).
    float hideAmount = 0.0f;
    float hideMaximum = 0.0f;
    // Seconds of game clock the pedestrian has been chased (negative: not chased).
    float chaseSeconds = -1.0f;
    // The body's damage look is the burnt one (raised by the burning and electrocution deaths).
    bool burning = false;

    // The pedestrian's own type.
    bool female = false;
    bool animal = false;
    bool elderly = false;
    float creditValue = 0.0f;
    std::u16string killBonus;        // empty: the type has none
    float killBonusChance = 0.0f;    // percent
};

// The facts of the ped as it is now. The impact record's attacker is classified by its lump's owner words.
PedKillFacts PedKill_GatherFacts(const CPed& ped);
// The record's part of the facts (null: none).
void PedKill_ReadImpact(const CImpactDetails* record, PedKillFacts* facts);

class IPedKiller {
public:
    virtual ~IPedKiller() = default;
    // The ped was killed by this player's vehicle (splatter: the kill's credit flag).
    virtual void OnPedestrianKilled(CPed& ped, bool splatter) = 0;
    // The crushed-against-something text, shown now.
    virtual void CheckCrushClamp() = 0;
    // The piledriver texts of the ped's last hit, shown now.
    virtual void CheckPiledriver(CPed& ped) = 0;
    // This player's car struck the ped: the player's ped-hit flag is raised with the colour of the ped's
    // blood (0xAARRGGBB), which the player's camera splashes over the screen.
    virtual void SetPedHitFlag(std::uint32_t bloodColour) { (void)bloodColour; }
};

// The player behind the vehicle's owner (null without a vehicle, an owner, or one that takes no kills).
IPedKiller* PedKill_KillerOf(CVehicle* vehicle);
