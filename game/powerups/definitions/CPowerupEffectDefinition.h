// CPowerupEffectDefinition: one effect of a powerup type, one per "EFFECT" element of its definition
// file: the effect's parameter block, its targets section (which targets it gathers, the area and the ray
// test it gathers them with, and the shape blocks of its subspace), its eight lists of actions, the
// accessory types its file preloads, and the serial number the race's powerup manager gave it.
//
// Every block keeps the compiled chunk that last configured it (PowerupBlock), so an effect instance can
// start from the definition's values and the definition's Lua stays alive as long as it.
//
// Ownership: the type owns its definitions; a definition owns its blocks and actions and holds one
// reference on each preloaded accessory type, released when it goes.
//
// Threads: built on the loading thread, read by the game update.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/powerups/definitions/CPowerupAction.h"
#include "game/powerups/parameters/CConeParameters.h"
#include "game/powerups/parameters/CEffectAreaOfEffect.h"
#include "game/powerups/parameters/CParameters.h"
#include "game/powerups/parameters/CPowerupTargetsParameters.h"
#include "game/powerups/parameters/CRayCastParameters.h"
#include "game/powerups/parameters/CSphereParameters.h"
#include "game/powerups/parameters/CSubspaceParameters.h"
#include "game/tuning/ParameterChunkRunner.h"

class CPowerupEffectInstance;
class CPowerupEffectTargets;
class CPowerupType;
class CVehicle;
class qvDynAccessoryType;

// A reflected parameter block with the chunk that last configured it.
template <class Block>
struct PowerupBlock {
    Block block;
    ParameterChunkRunner chunk{Block::kClassName};

    // Runs the element text on the block (nothing for an empty text; a text that does not compile is
    // reported by the script context and leaves the block as it was).
    void Run(const std::u16string& text) { chunk.RunText(text, &block); }
};

// Which targets an effect gathers, and the shape of its subspace.
struct PowerupEffectTargetsSection {
    PowerupBlock<CPowerupTargetsParameters> targets;
    PowerupBlock<CEffectAreaOfEffect> areaOfEffect;
    PowerupBlock<CRayCastParameters> rayCast;
    PowerupBlock<CSubspaceParameters> subspace;
    PowerupBlock<CSphereParameters> sphere;
    PowerupBlock<CConeParameters> cone;
};

class CPowerupEffectDefinition {
public:
    CPowerupEffectDefinition(CPowerupType* type, int serialNumber);
    CPowerupEffectDefinition(const CPowerupEffectDefinition&) = delete;
    CPowerupEffectDefinition& operator=(const CPowerupEffectDefinition&) = delete;
    // Releases the preloaded accessory types.
    ~CPowerupEffectDefinition();

    // ---- Running the effect (effects/CPowerupEffectRun.cpp). Every operation takes the effect instance being
    // run, the owner vehicle (null for a powerup the race holds) and the instance's working targets ----
    // The type's name, "_" and the serial number ("NITRO_7").
    std::string GetName() const;
    // The pick-up (drop) actions once with the owner as the only target, strength 1 and no offset.
    void RunPickup(CPowerupEffectInstance* instance, CVehicle* owner);
    void RunDrop(CPowerupEffectInstance* instance, CVehicle* owner);
    // The start (finish) actions on the targets, with the instance's type instance as the race's current
    // parameter-change recorder.
    void RunStart(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets);
    void RunFinish(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets);
    // The fire (end) actions on the targets; true when any reported true.
    bool RunFire(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets);
    bool RunEnd(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets);
    void RunPeriodic(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets);
    // The continuous actions as sustained calls: the first step that reports true files a sustain event
    // and sets the instance's fired flag; the first that reports false after it runs the finish actions,
    // clears the flag and files the opposite event.
    void RunContinuous(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets, bool retire);
    // The one-shot step of a powerup that acts at once: pick-up actions on the owner, targets gathered
    // with the definition's own section, the start and end actions on them, the drop actions.
    void RunOneShot(CPowerupEffectInstance* instance, CVehicle* owner);
    // Releases one reference of every preloaded accessory type (the destructor's first step).
    void ReleasePreloads();
    // Whether the effect has continuous actions (an end action then stops the effects it started).
    bool HasContinuousActions() const { return !m_actions[kPowerupActionContinuous].empty(); }

    // Appends a new action of the kind and makes that kind the current one; the new action.
    CPowerupAction& AddAction(PowerupActionKind kind);
    // The last action of the current kind, or null while the effect has none.
    CPowerupAction* GetLastActionOfCurrentKind();
    const std::vector<CPowerupAction>& GetActions(PowerupActionKind kind) const { return m_actions[kind]; }
    std::vector<CPowerupAction>& GetActions(PowerupActionKind kind) { return m_actions[kind]; }
    // The kind of the last action element, -1 before the first.
    int GetCurrentActionKind() const { return m_currentActionKind; }
    // Keeps the type (its reference taken over by the definition).
    void AddPreload(qvDynAccessoryType* type);
    const std::vector<qvDynAccessoryType*>& GetPreloads() const { return m_preloads; }

    CPowerupType* GetType() const { return m_type; }
    void SetType(CPowerupType* type) { m_type = type; }
    int GetSerialNumber() const { return m_serialNumber; }

    PowerupBlock<CParameters> parameters;
    PowerupEffectTargetsSection targets;

private:
    CPowerupType* m_type;
    int m_serialNumber;
    std::array<std::vector<CPowerupAction>, kPowerupActionKinds> m_actions;
    int m_currentActionKind = -1;
    std::vector<qvDynAccessoryType*> m_preloads;
};
