// CManagedCustomBehaviourAccessory: the custom-behaviour accessory type "ManagedAccessory", whose every
// instance also gets a managed policy (CAccessoryManagedInstance) when it is placed: a standard accessory
// with the behaviour scripts of CCustomBehaviourAccessory, a fuse and the policy its description names.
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

#include "game/powerups/custom/CCustomBehaviourAccessory.h"
#include "game/powerups/managed/CAccessoryManagedInstance.h"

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
    // The standard detachment, then the body's delegate is the engine's default again: a body back in the
    // pool tells this type nothing more.
    void DetachBody(QV::Lump* lump) override;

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
