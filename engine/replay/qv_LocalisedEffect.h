// qv_LocalisedEffect: the registry of effects that follow the mechanics clock. Every frame each
// registered effect is stepped with the frame's time: by the frame update while the game plays live,
// and by the replay stepping, once per replayed frame with the recorded period, while a replay plays.
//
// An effect is an object that derives from qvLocalisedEffectNode, which holds its links in the
// registry's intrusive doubly linked list (empty while it is not registered) and the two operations
// the passes call. The lump object class of localised effects derives from it.
//
// The lump objects that are localised effects derive from QV::LocalisedEffect; a lump subtree's effects
// join and leave the registry together (qv_LocalisedEffect_RegisterHierarchy, in the dynamics library,
// which sees lumps).
//
// The file layer's list of localised effects is this registry: its qv_LocalisedEffects_AddLumps and
// RemoveLumps are qv_LocalisedEffect_RegisterHierarchy and UnregisterHierarchy, Refresh is CallAll and
// Advance is StepAll (the frame's step comes from the per-frame graphics update).
//
// Threads: registration, unregistration and the passes take the registry's lock, so effects may
// register from loading threads while the mechanics thread steps them. Push and Unlink take no lock.
#pragma once

#include <cstdint>

#include "engine/maths/lump/qv_LumpObject.h"

class qvLocalisedEffectNode {
public:
    virtual ~qvLocalisedEffectNode() = default;
    // The operation without arguments (qv_LocalisedEffect_CallAll).
    virtual void OnRegistryPass() = 0;
    // The step with the mechanics time of the step just done (qv_LocalisedEffect_StepAll).
    virtual void StepEffect(float time) = 0;

    bool IsRegistered() const { return m_registered; }

private:
    friend struct qvLocalisedEffectRegistryAccess;
    qvLocalisedEffectNode* m_prev = nullptr;
    qvLocalisedEffectNode* m_next = nullptr;
    bool m_registered = false;
};

// Empties the list head (the effects' own links are left as they are).
void qv_LocalisedEffect_ResetRegistry();
qvLocalisedEffectNode* qv_LocalisedEffect_First();
qvLocalisedEffectNode* qv_LocalisedEffect_Next(const qvLocalisedEffectNode* effect);
// Puts the effect at the front (no lock, no check).
void qv_LocalisedEffect_Push(qvLocalisedEffectNode* effect);
// Under the lock, puts the effect at the front when it is not registered yet.
void qv_LocalisedEffect_Register(qvLocalisedEffectNode* effect);
// Takes the effect out of the list (no lock); nothing when it is not registered.
void qv_LocalisedEffect_Unlink(qvLocalisedEffectNode* effect);
void qv_LocalisedEffect_Unregister(qvLocalisedEffectNode* effect);
// Under the lock, calls each registered effect's OnRegistryPass.
void qv_LocalisedEffect_CallAll();
// Unless updates are suspended, under the lock, steps each registered effect.
void qv_LocalisedEffect_StepAll(float time);
void qv_LocalisedEffect_SuspendUpdates(bool suspended);
bool qv_LocalisedEffect_AreUpdatesSuspended();

// The process-wide "current recording" value of the action replay (0: none).
void qv_Replay_SetCurrent(std::uintptr_t value);
std::uintptr_t qv_Replay_GetCurrent();
void qv_Replay_ClearCurrent();

namespace QV {

// A lump object that follows the clock. Its two operations are called with the registry's lock held, so
// they must not register or unregister effects of other lumps. An effect leaves the registry when it is
// destroyed.
class LocalisedEffect : public LumpObject, public qvLocalisedEffectNode {
public:
    explicit LocalisedEffect(std::int32_t classWord) : LumpObject(classWord) {}
    ~LocalisedEffect() override { qv_LocalisedEffect_Unregister(this); }

    // The pass without arguments (qv_LocalisedEffect_CallAll).
    virtual void Refresh() = 0;
    // The step (qv_LocalisedEffect_StepAll): the seconds to advance by.
    virtual void Advance(float seconds) = 0;

    void OnRegistryPass() final { Refresh(); }
    void StepEffect(float time) final { Advance(time); }
};

}  // namespace QV
