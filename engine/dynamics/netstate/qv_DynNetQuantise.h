// Bringing lumps and bodies to the values every machine shares: lump matrices quantised as the network
// records carry them, and the fields the state records carry cleared for a body coming to rest.
//
// Threads: the simulation thread.
#pragma once

namespace QV {
class Lump;
}

// For every lump of the subtree, children before parents: a lump whose body is not rigidly jointed to
// its parent (or is broken free, pool flag 0x400) gets its matrix orthonormalised and its rotation sent
// through the 16-bit quaternion; a rigidly jointed one gets the same done to its matrix relative to its
// parent lump's. Translations are kept.
void qv_Lump_QuantiseMatrices(QV::Lump* lump);
// The step for one lump: its matrix (or, relative to_parent, its matrix relative to its parent lump's)
// orthonormalised and its rotation sent through the 16-bit quaternion; the translation kept.
void qv_Lump_QuantiseMatrix(QV::Lump* lump, bool relative_to_parent);
// Clears the body's frozen flag, the lump's out-of-world flag (the change is recorded for the replay)
// and every body field the state records carry.
void qv_Physics_ClearRestState(QV::Lump* lump);
