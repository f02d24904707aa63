// CMinimapManager: each level's minimap description, one CLuaMinimapScalingData per level name, filled by
// the level's Lua module "levels.<level>.minimap_definition". The module calls the global function
// "minimap_definition" with its own table first; from then on its assignments to "bounds" (min_bound and
// max_bound, two numbers each), "minimap_area", "max_minimap_area" and "speed_for_max_minimap_area" (keys
// in any case) land in the level's record instead of the table.
//
// The HUD controller owns the manager; records survive race restarts (a module that runs again overwrites
// its level's values). The Lua side holds the records by shared ownership, so a module table that
// outlives the manager writes into a record nobody reads rather than into freed memory.
//
// Threads: the main thread; registration and the Lua calls under the menus' Lua lock.
#pragma once

#include <map>
#include <memory>
#include <string>

struct lua_State;
namespace QV {
class CLua;
}

struct CLuaMinimapScalingData {
    float minBoundX = 0.0f;  // smallest world x the map image covers
    float minBoundZ = 0.0f;  // smallest world z
    float maxBoundX = 0.0f;
    float maxBoundZ = 0.0f;
    float minimapArea = 0.0f;             // visible map width at a standstill, world units
    float maxMinimapArea = 0.0f;          // visible map width fully zoomed out
    float speedForMaxMinimapArea = 0.0f;  // miles per hour of the full zoom-out
};

class IMinimapManagerUserInterface {
public:
    virtual ~IMinimapManagerUserInterface() = default;
    virtual void RegisterLuaFunction(QV::CLua* menus) = 0;
    virtual const CLuaMinimapScalingData& GetScalingData(const std::string& level) const = 0;
};

class CMinimapManager : public IMinimapManagerUserInterface {
public:
    CMinimapManager();

    // Sets the global "minimap_definition" in the state (replacing an earlier one); nothing without one.
    void RegisterLuaFunction(QV::CLua* menus) override;
    // The record of exactly that level name, else the all-zero default; valid for the manager's life.
    const CLuaMinimapScalingData& GetScalingData(const std::string& level) const override;

    // The level name of a module name: the text between "levels." and ".minimap_definition" (a name
    // without either part gives the rest of the name, and is reported).
    static std::string LevelNameOf(const std::string& moduleName);

    using Records = std::map<std::string, std::shared_ptr<CLuaMinimapScalingData>>;

private:
    CLuaMinimapScalingData m_default;
    std::shared_ptr<Records> m_records;
};
