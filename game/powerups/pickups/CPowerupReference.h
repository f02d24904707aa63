// CPowerupReference (factory name "Powerup"): a level accessory that gives a powerup. It behaves as a
// standard accessory and names, with the description key "type", a powerup type or group; when a vehicle
// breaks it (drives through it), the vehicle is offered that powerup, the statistic "most_encountered_pup"
// takes the type's call-out, and the pick-up may come back after "respawn_time" seconds (-1: never).
//
// Creating the template: the name (upper case; the description text when "type" is absent) is replaced by
// the race's excluded-category substitute for single pick-ups, then resolved (a group wins over a type of
// the same name; a type without a network id is numbered); every template lump joins group 64.
//
// The collector of a break (the other lump L of the contact):
//   L a vehicle's lump          that vehicle; for a detached part, the attacker its impact details name
//                               while the hit is recent and not the attacker's fault
//   anything else               the attacker L's impact details name while the hit is younger than
//                               Collision_TimeBetweenChainedCollisions, else the vehicle of L's nearest
//                               vehicle ancestor
// A towed trailer collects for its towing vehicle; a wrecked vehicle, a vehicle without a player and a cop
// collect nothing; a type with DisallowInheritedCollisions is collected only through the vehicle's own lump.
//
// Respawn (N: not collected by a human, meaningful with "respawn_if_not_collected_by_human_player"): the
// game's powerups mode 1 allows it (scaled by the race's powerup respawn factor outside networked races),
// mode 3 when the rules answer ".respawn_powerups", other modes not. When (allowed or N), respawn_time >= 0
// and (the flag is clear or N): the record's respawn time = now + respawn_time x scale in ms (saturated) and
// its collection time = now.
//
// Threads: created at level load; breaks arrive on the game-update thread inside the mechanics step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/levels/accessories/CStandardAccessory.h"

class CPowerupType;
class PowerupGroup;
class CVehicle;

// When a broken pick-up is due back, as the respawning accessory reads it.
struct PowerupRespawnRecord {
    std::int32_t respawnTime = 0;     // ms
    std::int32_t collectionTime = 0;  // ms
    bool pending = false;             // a respawn was asked for and not yet made
    QV::Lump* lump = nullptr;         // the pick-up to bring back
};

class CPowerupReference : public CStandardAccessory {
public:
    static constexpr const char* kFactoryName = "Powerup";
    // The group of every lump of a pick-up's template.
    static constexpr std::uint8_t kPickupGroup = 64;
    // The game's powerups modes that decide the respawn.
    static constexpr std::int32_t kRespawnMode = 1;
    static constexpr std::int32_t kRulesDecideMode = 3;

    CPowerupReference();
    ~CPowerupReference() override;

    // The standard accessory's, then "type", "respawn_time" and "respawn_if_not_collected_by_human_player".
    int Initialise(void* argument) override;
    // The template: see the header comment.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // The break of one of the pick-up's instances: the collector of the contact's other lump (null: no
    // contact, as when a managed instance expires) collects, then the respawn is decided.
    void OnBroken(QV::Lump* pickup, QV::Lump* other);
    // The break notices of the pick-up's body, each OnBroken: its breakable broke under a push (told by the
    // step with the pushing body, the car that drove through it), or it broke free or a managed instance
    // expired (with no other body). A break that both replaced the body and was told by the step counts
    // once.
    void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) override;
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override;

    // The collector a contact's other lump gives, before the towing and wreck rules; null for none.
    static CVehicle* FindCollector(QV::Lump* other);

    const std::string& GetPowerupName() const { return m_powerupName; }
    CPowerupType* GetResolvedType() const { return m_type; }
    PowerupGroup* GetResolvedGroup() const { return m_group; }
    float GetRespawnTime() const { return m_respawnTime; }
    bool GetRespawnIfNotCollectedByHuman() const { return m_respawnIfNotByHuman; }
    const PowerupRespawnRecord& GetRespawnRecord() const { return *m_respawn; }

private:
    void Collect(CVehicle* vehicle, QV::Lump* pickup, QV::Lump* other);
    void DecideRespawn(QV::Lump* pickup, bool notByHuman);

    std::string m_powerupName;
    std::unique_ptr<PowerupRespawnRecord> m_respawn;
    CPowerupType* m_type = nullptr;
    PowerupGroup* m_group = nullptr;
    float m_respawnTime = -1.0f;
    bool m_respawnIfNotByHuman = false;
    // The body whose break into pieces was told last and when: the step's notice of the same break that
    // follows is not a second collection.
    const qvPhysicsObject* m_toldBody = nullptr;
    std::int32_t m_toldTime = 0;
};
