// The small objects of the ped manager: the identifier numbering of a broken torso's replacement, the
// dynamics instance that does nothing, and the runner of a spawn spec's script.
#pragma once

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "game/tuning/ParameterChunkRunner.h"

#include <string>

class CPedSpawnSpec;

// Numbers the lumps of a torso's replacement after the broken lump: the first identifier is the broken
// lump's with bit 0x200 set, and every lump of the replacement that takes an identifier (it has a pool
// entry) gets the next one, depth first (a lump, its children, then its next sibling), never above the
// replacement root. A broken lump of identifier 0 numbers nothing. One shared instance.
class PedReplacementUidDelegate : public qvIReplacementUidDelegate {
public:
    static constexpr std::uint32_t kReplacementBit = 0x200;

    void AssignUids(QV::Lump* broken, QV::Lump* replacement) override { Assign(broken, replacement); }
    static void Assign(QV::Lump* broken, QV::Lump* replacement);
    static PedReplacementUidDelegate& Instance();
};

// A dynamics instance whose operations do nothing (the matrices stay the lump's own, as for any instance):
// the ped manager keeps one for its whole life, so that lumps it hands to the engine always carry an
// instance.
class CBodgeToRemoveLumpFromDanglingList : public qvIDynInstance {
public:
    int Initialise(void*) override { return 0; }
    void Bind(QV::Lump*, qvDynAccessoryType*) override {}
    bool OnBodyAttached(QV::Lump*, QV::Lump*) override { return false; }
    void OnBodyRebound(QV::Lump*) override {}
    void OnPoseUpdate(QV::Lump*, int) override {}
    void OnActivate(QV::Lump*) override {}
    void OnDeactivate(QV::Lump*) override {}
};

// The script of one spawn spec: compiled in the game's script context so that it sees the
// spawn spec under the name "CPedSpawnSpec", and run against it.
class PedSpawnSpecScript {
public:
    PedSpawnSpecScript();

    // -1 for an empty text (nothing runs) and for a text that does not compile (the script context
    // reports the Lua message); 0 when it ran (an error while it runs is reported by the Lua layer).
    int Run(const std::u16string& text, CPedSpawnSpec* spec);
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;  // as last run, narrowed
    ParameterChunkRunner m_runner;
};
