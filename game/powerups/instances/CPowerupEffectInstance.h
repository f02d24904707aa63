// CPowerupEffectInstance: one effect of a held powerup, one per effect definition of its type, driven by
// its CPowerupTypeInstance: started with it, fired with it, finished with it.
//
// What is here is the driving side and its gates: which steps a start, a fire and a finish take, and the
// fired mark the instance and the HUD read. The work itself (gathering targets, running the action lists,
// the effect's working copies of its definition's blocks) is the effect code's.
//
// Threads: the game-update thread, inside the mechanics step.
#pragma once

class CPowerupEffectDefinition;
class CPowerupTypeInstance;

class CPowerupEffectInstance {
public:
    CPowerupEffectInstance(CPowerupTypeInstance* owner, CPowerupEffectDefinition* definition);
    virtual ~CPowerupEffectInstance() = default;
    CPowerupEffectInstance(const CPowerupEffectInstance&) = delete;
    CPowerupEffectInstance& operator=(const CPowerupEffectInstance&) = delete;

    // A fresh start clears the fired mark; then the pick-up actions, and for a fresh timed start (and
    // always for an instant type) the targets and the effect on them.
    void Start(bool accumulating);
    // Whether the effect fired: false when its type wants targets (DontFireIfNoTargets) and none was
    // found.
    bool Fire();
    // The end actions of a timed or instant effect on its refreshed targets, then the drop actions.
    void Finish();
    // The targets let go and the end actions run (the firing of a momentary powerup ended).
    void EndFiring();
    // The continuous step (targets refreshed or gathered again, continuous actions) and the periodic one.
    void RunContinuous();
    void RunPeriodic();

    bool IsFired() const { return m_fired; }
    void SetFired(bool fired) { m_fired = fired; }
    CPowerupTypeInstance* GetOwner() const { return m_owner; }
    CPowerupEffectDefinition* GetDefinition() const { return m_definition; }
    // The number of targets the last search held (0 while targets are not gathered).
    int GetTargetCount() const { return m_targetCount; }

private:
    CPowerupTypeInstance* m_owner;
    CPowerupEffectDefinition* m_definition;
    bool m_fired = false;
    int m_targetCount = 0;
};
