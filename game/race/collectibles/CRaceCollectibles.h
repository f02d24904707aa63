// CRaceCollectibles: the race's collectibles state. Before a level's powerup reference pickup is created
// it decides whether the pickup is kept back: a numbered collectible ("COLLECTIBLE_<n>") the first player's
// profile holds already, an upgrade token ("PUP_UPGRADETOKEN") that loses its random roll, or either of
// them outside single play ("force_upgrade_pups_on" treats network play as single play). A picked
// collectible is recorded in the player's profile ("collectibles.hidden_totems") and in the race's cache
// of collected names, which lasts as long as the race (across restarts) and is read from a profile only
// on its first use.
//
// Owned by the race (made by its constructor, deleted by CleanupOnce). The every-time set-up resets the
// counters and releases the kept records of the last run. No lock: the race's set-up and update threads
// use it one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/core/race/PickupCreationRecord.h"

namespace PlayerProfile {
class CProfile;
}
class CGamePlayer;

class CRaceCollectibles {
public:
    // The race's first player and its profile, and the set-up's mode, as the state reads them; tests give
    // their own.
    struct Context {
        bool minimal = false;
        bool networkPlay = false;          // the set-up's network mode is not single play
        bool forceUpgradePickups = false;  // "force_upgrade_pups_on"
        bool hasFirstPlayer = false;
        PlayerProfile::CProfile* profile = nullptr;  // the first player's, or null
    };

    // Left out (true): the record is taken over and kept until ReleaseSuppressed.
    bool ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record, const Context& context);
    // The upper-case names of the profile's collected collectibles (cached per profile).
    std::set<std::string> GetCollectedNames(PlayerProfile::CProfile& profile);
    // True: the token is left out. Draws once from the engine's time-seeded generator, or from the state
    // given.
    bool RollUpgradeToken(const Context& context);
    // The chance (0 to 1) that an upgrade token is placed.
    float ComputeUpgradeTokenChance(const Context& context) const;
    // A player picked the collectible up (its name upper-cased): recorded once in the profile and the cache.
    void OnCollectiblePicked(const std::string& name, PlayerProfile::CProfile* profile);
    // The kept records deleted (the set-up step "SetupETCollectibleLumps").
    void ReleaseSuppressed() { m_suppressed.clear(); }
    // The three counters of the run to 0 (the set-up step "SetupETCollectiblesManager").
    void ResetCounters() { m_tokenRolls = m_tokensPlaced = m_third = 0; }

    std::int32_t GetTokenRolls() const { return m_tokenRolls; }
    std::int32_t GetTokensPlaced() const { return m_tokensPlaced; }
    std::size_t GetSuppressedCount() const { return m_suppressed.size(); }
    // The generator state the token rolls draw from (null: a new time-seeded generator per roll).
    void SetRandomState(std::uint32_t* state) { m_randomState = state; }
    // The chance used instead of the balancing's, for a test (negative: none).
    void SetChanceOverride(float chance) { m_chanceOverride = chance; }

    // The first player's context of the current race.
    static Context CurrentContext(bool minimal, CGamePlayer* firstPlayer);

private:
    struct CacheRecord {
        bool stale = true;
        std::set<std::string> names;
    };

    std::int32_t m_tokenRolls = 0;
    std::int32_t m_tokensPlaced = 0;
    std::int32_t m_third = 0;
    std::map<std::string, CacheRecord> m_cache;  // by the profile's key
    std::vector<std::unique_ptr<PickupCreationRecord>> m_suppressed;
    std::uint32_t* m_randomState = nullptr;
    float m_chanceOverride = -1.0f;
};
