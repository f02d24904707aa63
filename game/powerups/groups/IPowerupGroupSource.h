// IPowerupGroupSource: what a powerup group needs of the table that owns it, so that the groups sit below
// the manager (the manager implements it): the loaded types, to resolve inclusions by name and category,
// and the race's generator, to draw an entry. The current race's category exclusion, which a group's
// type inclusions go through as they are read, is declared here too and defined by the manager.
//
// Threads: the groups' (the race's set-up thread for the types, the game-update thread for the draws).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPowerupType;

class IPowerupGroupSource {
public:
    virtual ~IPowerupGroupSource() = default;
    // The type of the name (upper-cased for the look-up), or null.
    virtual CPowerupType* FindType(const std::string& name) const = 0;
    // Every type in table order.
    virtual const std::vector<std::unique_ptr<CPowerupType>>& GetTypes() const = 0;
    // The next 15-bit draw.
    virtual std::int32_t DrawRandom() = 0;
};

// The current race's category exclusion: true, with the substitute, when the race's excluded categories
// replace the named type in that context (a PowerupExclusionKind); false without a race manager.
bool Powerups_ApplyCategoryExclusion(const std::string& name, std::string& substitute, std::int32_t context);
