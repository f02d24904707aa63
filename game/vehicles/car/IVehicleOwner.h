// IVehicleOwner: the face of the game player that owns a vehicle, as the vehicle code reaches it.
//
// The players sit above the vehicles; the player implements this face and hands itself to the vehicle in
// the creation record. The vehicle never owns it. A vehicle without an owner takes the "no owner" rules
// (no player-dependent set-up sections, the small decal, no deploy marker).
//
// Operations join this face as the vehicle code that calls them lands.
#pragma once

#include <cstdint>
#include <string>

class CGameRulesPlayerState;
namespace QV {
class NetworkPlayer;
}
class IVehicleDriver;
struct VehicleRaceTarget;

// Player kinds: who drives the vehicle.
enum VehiclePlayerKind : int {
    kVehiclePlayer_LocalHuman = 1,
    kVehiclePlayer_RemoteHuman = 2,
    kVehiclePlayer_Computer = 3,
    kVehiclePlayer_Police = 4,   // computer-driven
    kVehiclePlayer_Passive = 5,  // trailers and towed halves
};

struct CImpactDetails;
struct VehicleCollisionRecord;

class IVehicleOwner {
public:
    virtual ~IVehicleOwner() = default;
    virtual int GetPlayerKind() const = 0;
    // The player's slot in the race, 0-based.
    virtual int GetSlotIndex() const = 0;
    // The player's driver, or null before the player made one.
    virtual IVehicleDriver* GetDriver() const = 0;
    // The player's side of the game rules (its recorded properties), which the race's game events name.
    // Not pure: a player outside the rules has none.
    virtual CGameRulesPlayerState* GetRulesState() const { return nullptr; }
    // Repairs cost this player nothing. Not pure: a player that does not say is not charged.
    virtual bool HasFreeRepairs() const { return true; }
    // Tells the player a repair was free, when it has free repairs left. Not pure: a player that says nothing.
    virtual void AnnounceFreeRepair() {}
    // Takes the price of a repair from the player's credits; false when the player cannot pay.
    virtual bool ChargeForRepair(int price, int reason) {
        (void)price;
        (void)reason;
        return true;
    }
    // Whether the player lets its vehicle be wrecked now. Not pure: a player that does not say allows it.
    virtual bool MayBeWrecked() { return true; }
    // The player's driver level (the computer driver's skill, 0 and up); -1 when the player has none.
    virtual int GetDriverLevel() const { return -1; }
    // Awards credits (the player rounds them to its steps of 50); the amount awarded. Not pure: a player
    // that keeps no credits awards nothing.
    virtual int AwardCredits(int amount) {
        (void)amount;
        return 0;
    }
    // Shows the localised text of the key to the player as an announcement of that kind.
    virtual void AnnounceBonus(const char* text_key, int kind) {
        (void)text_key;
        (void)kind;
    }
    // Queues a pending bonus of the kind with the localised text of the key for the player; it is
    // announced when the player accepts it.
    virtual void QueueBonus(const char* text_key, int kind) { (void)text_key, (void)kind; }
    // Records the amount on the player's statistic of the number.
    virtual void RecordStat(int stat, int amount) { (void)stat, (void)amount; }
    // A time award (whole seconds count). Not pure: a player that keeps no time ignores it.
    virtual void AwardTime(float seconds) { (void)seconds; }
    // The player found the named collectible. Not pure: a player that collects nothing ignores it.
    virtual void OnCollectible(const std::string& name) { (void)name; }
    // A local human collected a powerup of the type: the profile's set of collected powerups takes it.
    virtual void NoteCollectedPowerup(const std::string& name) { (void)name; }
    // The player's HUD draws its powerup selection again. Not pure: a player without a HUD.
    virtual void InvalidatePowerupSelection() {}
    // An impact of this force on the vehicle: a local human's pad rumbles (nothing for other owners).
    virtual void RumbleOnImpact(float force) { (void)force; }
    // The player's identifier in the race, and its local screen index (0-based) on this machine.
    virtual int GetPlayerId() const { return GetSlotIndex(); }
    virtual int GetLocalIndex() const { return 0; }
    // The engine's network player of this participant in a network race. Not pure: null elsewhere.
    virtual const QV::NetworkPlayer* GetNetworkPlayerRecord() const { return nullptr; }
    // The game time (ms) of the vehicle's wreck, noted for a local human player's wreck fade.
    virtual void NoteWreckTime(std::int32_t time_ms) { (void)time_ms; }
    // The player has locked its vehicle's controls (hand brake on, no steering). Not pure: a player that
    // does not say never locks them.
    virtual bool AreControlsLocked() const { return false; }
    // The owner's vehicle keeps a reflection cube map of its surroundings. Not pure: the local human's
    // car does (it is the one seen up close); the others are not worth their extra views.
    virtual bool WantsReflections() const { return GetPlayerKind() == kVehiclePlayer_LocalHuman; }
    // The player is shown: the view follows its car, so the middle detail level keeps its shadow and its
    // skid marks. Not pure: the local human's car is the one the view shows.
    virtual bool IsShown() const { return GetPlayerKind() == kVehiclePlayer_LocalHuman; }
    // The player's rules property "race_completed": its powerups no longer take requests. Not pure: a
    // player outside the rules never completes.
    virtual bool IsRaceCompleted() const { return false; }
    // ---- What the vehicle's impacts tell the player (not pure: a player that does not listen) ----
    // The damage this player's vehicle dealt to another, in credits' terms.
    virtual void AddDamageDealt(float amount) { (void)amount; }
    // The impact bonuses for a hit on a victim: the hit's value (the damage credit it earned), the victim's
    // impact record and the collision, both read only now.
    virtual void OnVehicleImpact(float impactValue, const CImpactDetails* victim,
                                 const VehicleCollisionRecord& record) {
        (void)impactValue, (void)victim, (void)record;
    }
    // A computer driver remembers the hit's value and time.
    virtual void QueueAIHitMemory(float value, float time) { (void)value, (void)time; }
    // The computer driver remembers a collision with another player's vehicle, with the blame.
    virtual void NoteAICollision(IVehicleOwner* other, float blame) { (void)other, (void)blame; }
    // The computer driver is concussed with the strength (not limited to 1).
    virtual void ConcussDriver(float strength) { (void)strength; }
    // ---- Credits, announcements and wrecks (not pure: a player that keeps no credits and shows nothing) ----
    // Shows an already localised text to this player as an announcement of the kind (0 plain, 7 free
    // recovery, 15 stolen car).
    virtual void Announce(const std::u16string& text, int kind) { (void)text, (void)kind; }
    // Adds the amount (negative: takes it) to the player's credits when its account accepts it.
    virtual void AddCredits(int amount) { (void)amount; }
    // Whether the player can pay the price. A player that keeps no credits can pay anything.
    virtual bool CanAfford(int price) const {
        (void)price;
        return true;
    }
    // Charges a cost of the kind (1: a recovery) with its announcement; whether it was paid.
    virtual bool ChargeCredits(int amount, int kind) {
        (void)amount, (void)kind;
        return true;
    }
    // Records this player's wreck: the attacker's player (or null), the credits awarded for it and the
    // time bonus.
    virtual void RecordWreckStatistics(IVehicleOwner* attacker, int credits, float time) {
        (void)attacker, (void)credits, (void)time;
    }
    // Shows the wasted announcements of this player's wreck by the attacker's player (null: none).
    virtual void AnnounceWreck(IVehicleOwner* attacker) { (void)attacker; }
    // The player announcer's recovery count-down: the value shown (0: none), a new value of the kind (25
    // recovery, 26 suicide; an unchanged value is ignored, 0 shows the end of the count-down), and the
    // kind's count-down announcement for 0.
    virtual int GetCountDown() const { return 0; }
    virtual void SetCountDown(int value, int kind) { (void)value, (void)kind; }
    virtual void ShowCountDown(int kind) { (void)kind; }
    // The input slot of a local player who plays with a game pad (rumble goes there); -1 otherwise.
    virtual int GetRumbleSlot() const { return -1; }
    // ---- The player as a target (not pure: a player that is nobody's target) ----
    // The player's target entry, or null.
    virtual VehicleRaceTarget* GetTargetEntry() const { return nullptr; }
    // The player takes up its target entry again (after the vehicle filed it).
    virtual void RefreshTarget() {}
};
