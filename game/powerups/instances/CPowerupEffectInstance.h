// CPowerupEffectInstance: one effect of a held powerup, one per effect definition of its type, driven by
// its CPowerupTypeInstance: started with it, fired with it, stepped while it runs, finished with it. It
// keeps its own targets (CPowerupEffectTargets over the definition's blocks) and the fired mark that the
// continuous actions keep up while they report true.
//
// Scripts see it as "__LUA_PowerupEffectInstance_interface" (the first argument of every action).
//
// The undo events that name the instance (the sustain events) are taken out of the history when it goes.
//
// Threads: the game-update thread, inside the mechanics step.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"

class CPowerupEffectDefinition;
class CPowerupTypeInstance;
class CVehicle;

class CPowerupEffectInstance : public QV::CLuaClass<CPowerupEffectInstance> {
public:
    static constexpr const char* kLuaClassName = "__LUA_PowerupEffectInstance_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPowerupEffectInstance> kLuaMethods[];

    CPowerupEffectInstance(CPowerupTypeInstance* owner, CPowerupEffectDefinition* definition);
    ~CPowerupEffectInstance() override;
    CPowerupEffectInstance(const CPowerupEffectInstance&) = delete;
    CPowerupEffectInstance& operator=(const CPowerupEffectInstance&) = delete;

    // A fresh start clears the fired mark; then the pick-up actions, and for a fresh timed start (and
    // always for an instant type) the targets gathered and the start actions run on them.
    void Start(bool accumulating);
    // The targets' working state reset, then a due target search (a target-list event first for a list it
    // replaces, except for the activated kind); false when the type wants targets (DontFireIfNoTargets) and
    // none was found; else the start and fire actions, the search tried again (at most kFireTargetRetries
    // times) while no target is held, the offsets refreshed, and for the activated and instant kinds the
    // end actions.
    bool Fire();
    static constexpr int kFireTargetRetries = 10;
    // Timed and instant effects: the targets refreshed and the end actions; then the drop actions.
    void Finish();
    // The targets let go and the end actions run (the firing of a momentary powerup ended).
    void EndFiring();
    // The continuous step (targets updated, or only their offsets while an activated powerup keeps its
    // list; the continuous actions) and the periodic one.
    void RunContinuous();
    void RunPeriodic();

    bool IsFired() const { return m_fired; }
    void SetFired(bool fired) { m_fired = fired; }
    CPowerupTypeInstance* GetOwner() const { return m_owner; }
    CPowerupEffectDefinition* GetDefinition() const { return m_definition; }
    CPowerupEffectTargets& GetTargets() { return *m_targets; }
    // The number of targets the current lists hold.
    int GetTargetCount() const;

private:
    CVehicle* Vehicle() const;
    // Gathers when a search is due (no valid list, a subspace or a ray-cast gathering).
    void SearchIfDue();

    CPowerupTypeInstance* m_owner;
    CPowerupEffectDefinition* m_definition;
    std::unique_ptr<CPowerupEffectTargets> m_targets;
    bool m_fired = false;
};
