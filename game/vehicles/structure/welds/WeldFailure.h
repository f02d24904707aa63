// Weld failure: how a weld decides that a load is too much for it, and how it breaks.
//
// Breaking runs in two phases. A request (from a stress test inside a damage job, or from a part letting
// go) only marks the weld pending, with its severity, and spreads to the welds ganged with it and to the
// parts welded onto its own part; the part's own update later turns each pending weld into a failed one,
// which tells the part, plays the failure emitters and a crash sound, and in a networked race enters the
// change in the car's network damage log so that a rewind can undo it. A restore (a repair) puts a weld
// back.
//
// Threads: Weld_TestStress and Weld_RequestBreak run inside parallel damage jobs; the pending flag is an
// atomic test-and-set, so of two jobs requesting one weld only the first stores its severity and
// cascades. Everything else (failing, restoring) runs on the game-update thread after the jobs.
#pragma once

#include <cstddef>
#include <cstdint>

class CCarStructure;
class CVehiclePart;
class CWeld;

// The crash sound of a failing weld, and the break level from which it is the heavy one.
inline constexpr int kWeldFailureSoundCategory = 2;
inline constexpr int kWeldFailureSoundHeavy = 2;
inline constexpr int kWeldFailureSoundLight = 0;
inline constexpr std::int32_t kWeldHeavyBreakLevel = 20;

// The weld state entry of the network damage log: broken byte, then the severity (little-endian float).
inline constexpr std::size_t kWeldStateEntrySize = 5;
void WeldStateEntry_Write(std::uint8_t* out, bool broken, float severity);
void WeldStateEntry_Read(const std::uint8_t* in, bool* broken, float* severity);

// Whether the load (a force-like magnitude) or the stretch (a distance from rest) breaks the weld; when
// it does the break is requested (severity load / Weakness) and the answer is true. Never for a weld
// without Weakness, while the structure is in a repair mode, or for a weld broken or already pending.
bool Weld_TestStress(CWeld* weld, float load, float stretch, CCarStructure* structure);
// Marks the weld pending (only the first request counts), then its ganged welds with the same severity,
// then every part welded onto the weld's part lets go of its welds. Nothing while a replay plays back,
// the damage rewind pass runs or the world re-simulates.
void Weld_RequestBreak(CWeld* weld, float severity);
void Weld_BreakGanged(CWeld* weld, float severity);
// A pending weld that is not broken fails loudly with its stored severity; the flag is cleared.
void Weld_ApplyPendingFailure(CWeld* weld);
// Breaks the weld: state entry, broken flag, the part told (unless quiet), emitters, crash sound. Nothing
// for a broken weld; during a rewind or re-simulation only the flag is set.
void Weld_Fail(CWeld* weld, float severity, bool quiet);
void Weld_TriggerFailureEmitters(CWeld* weld, float severity);
// Clears the pending flag; a broken weld is entered as restored and is intact again.
void Weld_Restore(CWeld* weld);
// The kind-6 entry in the car's network damage log: only in a networked race, without a desync recovery,
// with a log, in live play.
void Weld_SendStateEvent(CWeld* weld, float severity, bool broken);
// The weld gives way at the level: its Break reaches it; at level 0 also when it can break at all (a
// Weakness, or joints that can all break).
bool Weld_CanBreakAtLevel(const CWeld* weld, std::int32_t level);
void Weld_AddGanged(CWeld* weld, CVehiclePart* part, CWeld* other);

// ---- Small queries ----
bool Weld_IsPending(const CWeld* weld);
// No weld of the part waits for its failure to be applied: what the welds say is what the part does.
bool PartWelds_AreCurrent(const CVehiclePart* part);
bool Weld_HasJoints(const CWeld* weld);
// A joint of the weld is in use (the part hangs on it).
bool Weld_HasActiveJoint(const CWeld* weld);
