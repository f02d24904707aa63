// PedTextureSwap: one texture swap of a drawn ped, and the swaps a drawn lump of a ped's body shows. The
// owner record of the body (game/peds/ped/PedAppData.h) keeps them, as the ped's looks change; the body
// form's material call-back reads them as the lump is drawn.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class Material;
}

// One texture swap of a drawn ped: where the body shows `replaced` (the material of the first entry of
// the position's list) it shows `replacement` while the record is active. index is the entry's index in the
// position's list, or for the skin the skin state 0 to 2.
struct PedTextureSwap {
    QV::Material* replaced = nullptr;     // the type's (its variations hold the reference)
    QV::Material* replacement = nullptr;  // the same
    std::int32_t index = 0;
    std::int32_t position = 0;
    bool active = false;
};

// The swaps of the owner record of a ped body's lump (defined beside the record, game/peds/ped/PedAppData.cpp);
// null for a lump of no ped body (also for a null lump).
const std::vector<PedTextureSwap>* Lump_GetPedTextureSwaps(const QV::Lump* lump);
