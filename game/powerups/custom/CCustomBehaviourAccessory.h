// The custom-behaviour accessory types: standard accessories whose type folder may hold behaviour scripts,
// "on_break" (run when an instance breaks) and "on_update" (run every step while a weaponized managed
// instance is armed).
//
//   "ExplodingAccessory"  CCustomBehaviourAccessory          the scripts and the break handling
//   "ManagedAccessory"    CManagedCustomBehaviourAccessory   also a managed policy per instance
//                         (managed/CManagedCustomBehaviourAccessory.h, above the managed instances)
//
// The scripts load once per type, when the level's accessory types are prepared, into the Lua host of
// the race's custom-behaviour manager (which must be registered by then). Each script file found gets an
// entry in the type's event map (1 "on_break", 2 "on_update") pointing at the behaviour the manager
// registered last, so a script that registers nothing points at the one before it (or at -1, none).
// A break queues one request per action of the "on_break" behaviour that has a subspace; the manager
// serves them at the end of the same dynamics step.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/levels/accessories/CStandardAccessory.h"

// A behaviour script's module name from the full name the content look-up gives: lower case, the
// content root "data_core\content\" taken out, "\" turned into ".", the extensions ".lol" and ".lua"
// removed.
std::string CustomBehaviour_ModuleName(const std::string& fullName);

class CCustomBehaviourAccessory : public CStandardAccessory {
public:
    static constexpr const char* kClassName = "ExplodingAccessory";
    enum Event : std::uint32_t { kEventBreak = 1, kEventUpdate = 2 };
    static constexpr const char* kBreakScript = "on_break";
    static constexpr const char* kUpdateScript = "on_update";

    CCustomBehaviourAccessory() = default;
    ~CCustomBehaviourAccessory() override;

    using CStandardAccessory::Initialise;
    // The standard preparation, then the two scripts.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // Nothing: the instances of these types keep their state across the standard reset.
    void Reset() override {}
    // The body broke (other: the body that broke it, or none): the "on_break" actions are queued.
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override;

    // Finds the type folder's script of the event name and requires it in the manager's host; true when
    // a script file was found.
    bool LoadScript(qvDynAccessoryType* type, const char* eventName);
    const std::map<std::uint32_t, std::int32_t>& GetEventMap() const { return m_events; }

private:
    std::map<std::uint32_t, std::int32_t> m_events;
};
