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

class CPowerupType;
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
