// The looks a ped's type gives its body from the type's variations: one texture per texture position, the
// three skin states of one skin, and the switch between those states (recorded for the replay). The swaps
// live in the body's owner record (PedAppData::textureSwaps).
//
// Threads: the race update (ped creation and the steps that change the skin state).
#pragma once

#include <cstdint>

class CLuaPedVariations;
class IPedRandom;
struct PedAppData;

// The body's swaps start again: for each texture position but the skin with a non-empty list, the entry the
// list picks (its selection, else a free pick among those that suit the skin type) as one active swap.
void PedVariations_ApplyRandomTextures(const CLuaPedVariations& variations, PedAppData& body, IPedRandom& random,
                                       const char* skinType);
// The first non-empty skin list picks an entry; the group of three it belongs to (the pick rounded down to
// a multiple of three) gives one active swap per entry that exists, with skin states 0, 1 and 2.
void PedVariations_ApplySkin(const CLuaPedVariations& variations, PedAppData& body, IPedRandom& random,
                             const char* skinType);
// The index of the first active swap of the position, kPedNoSwapIndex when none is active.
std::int32_t PedTextureSwaps_ActiveIndex(const PedAppData& body, std::int32_t position);
// Every swap of the position is active exactly when its index is index.
void PedTextureSwaps_Activate(PedAppData& body, std::int32_t position, std::int32_t index);
// When the position has a list and index lies within it: the change recorded for the replay (outside a
// playback, with record set, when the index differs from an active one), then the swaps activated.
void PedVariations_SetTextureState(const CLuaPedVariations& variations, PedAppData& body, std::int32_t position,
                                   std::int32_t index, bool record);
// The skin state of the body: the index of its first active skin swap; 0 for none (or no body).
std::int32_t PedSkinState_Get(const PedAppData* body);
