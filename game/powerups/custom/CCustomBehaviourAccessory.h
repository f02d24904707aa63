// The custom-behaviour accessory types: standard accessories whose type folder may hold behaviour scripts,
// "on_break" (run when an instance breaks) and "on_update" (run every step while a weaponized managed
// instance is armed).
//
//   "ExplodingAccessory"  CCustomBehaviourAccessory          the scripts and the break handling
//   "ManagedAccessory"    CManagedCustomBehaviourAccessory   also a managed policy per instance
//
// The scripts load once per type, when the level's accessory types are prepared, into the Lua host of
// the race's custom-behaviour manager (which must be registered by then). Each script file found gets an
// entry in the type's event map (1 "on_break", 2 "on_update") pointing at the behaviour the manager
// registered last, so a script that registers nothing points at the one before it (or at -1, none).
// A break queues one request per action of the "on_break" behaviour that has a subspace; the manager
// serves them at the end of the same dynamics step.
//
// Keys of the managed type's description text: "break_fuse" (seconds; at least 0.04), "management_policy"
// ("explode_on_timer", "disappear_on_rest_after_timer", "weaponized_every_frame", compared exactly).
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

// What every managed instance of a managed type is made from: copied by each instance when it is made.
struct ManagedInstanceRecord {
    std::int32_t dueTime = 0;       // mechanics ms at which the fuse runs out
    std::int32_t creationTime = 0;  // mechanics ms at binding
    std::map<std::uint32_t, std::int32_t> events;  // the type's event map (2: the "on_update" behaviour)
};

enum ManagedAccessoryPolicy : std::int32_t {
    kManagedPolicyNone = 0,
    kManagedPolicyExplodeOnTimer = 1,
    kManagedPolicyDisappearOnRest = 2,
    kManagedPolicyWeaponized = 3,
};
// The policy a "management_policy" text names (exact text); none for anything else.
ManagedAccessoryPolicy ManagedAccessory_PolicyOf(const std::string& text);

class CManagedCustomBehaviourAccessory : public CCustomBehaviourAccessory {
public:
    static constexpr const char* kClassName = "ManagedAccessory";
    // A shorter fuse would go off before the instance's first step.
    static constexpr float kMinFuseSeconds = 0.04f;

    CManagedCustomBehaviourAccessory();
    ~CManagedCustomBehaviourAccessory() override;

    // The standard creation, then "break_fuse" and "management_policy" of the description text.
    int Initialise(void* argument) override;
    using CCustomBehaviourAccessory::Initialise;
    // The standard binding, then the instance record's times and events, then the managed instance of
    // the policy.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    // Nothing for a body without a lump; a break by another body also cuts the instance's fuse short.
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override;
    // The managed instance of the body's lump is told that it started moving or came to rest.
    void OnWoken(qvPhysicsObject* body) override;
    void OnFrozen(qvPhysicsObject* body) override;

    float GetBreakFuse() const { return m_breakFuse; }
    const std::string& GetManagementPolicy() const { return m_policy; }
    const ManagedInstanceRecord* GetInstanceRecord() const { return m_record.get(); }
    // The policy of the last instance bound (none before the first).
    ManagedAccessoryPolicy GetLastPolicy() const { return m_lastPolicy; }

private:
    std::unique_ptr<ManagedInstanceRecord> m_record;
    float m_breakFuse = 0.0f;
    std::string m_policy;
    ManagedAccessoryPolicy m_lastPolicy = kManagedPolicyNone;
};
