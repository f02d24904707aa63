/*
 * Picks the textures of a ped's body and later switches its skin state by flipping the active
 * marks in the body's swap list, without adding or removing entries.
 * PedVariations_ApplyRandomTextures has to run before PedVariations_ApplySkin, because it empties
 * the list while the other only appends. New skin swaps all start active, so the first one counts
 * as the current state until PedTextureSwaps_Activate narrows them down.
 */
#include "game/peds/ped/PedTextureSwaps.h"

#include "engine/replay/qv_ARPlayback.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedDamageRecords.h"
#include "game/pedtypes/CLuaPedVariations.h"

namespace {

constexpr std::int32_t kSkinStates = 3;

QV::Material* FirstMaterial(const CLuaPedPartTextureArray& list) { return list.Size() ? list[0].GetMaterial() : nullptr; }

}  // namespace

void PedVariations_ApplyRandomTextures(const CLuaPedVariations& variations, PedAppData& body, IPedRandom& random,
                                       const char* skinType) {
    body.textureSwaps.clear();
    for (const auto& [position, list] : variations.Textures) {
        if (position == kPedTexturePositionSkin || list.Size() == 0) continue;
        // Starts below zero so that a pick that sets nothing is not mistaken for entry 0.
        std::int32_t index = -1;
        QV::Material* material = list.Pick(random, index, skinType);
        // A texture that did not load is no texture.
        if (index < 0 || !material) continue;
        body.textureSwaps.push_back({FirstMaterial(list), material, index, position, true});
    }
}

void PedVariations_ApplySkin(const CLuaPedVariations& variations, PedAppData& body, IPedRandom& random,
                             const char* skinType) {
    for (const auto& [position, list] : variations.Textures) {
        if (position != kPedTexturePositionSkin || list.Size() == 0) continue;
        std::int32_t index = -1;
        list.Pick(random, index, skinType);
        if (index < 0) return;
        // Integer division drops the remainder: pick 7 gives 7 / 3 * 3 = 6, so entries 6, 7 and 8
        // become states 0, 1 and 2.
        const std::int32_t first = index / kSkinStates * kSkinStates;
        for (std::int32_t state = 0; state < kSkinStates; ++state) {
            const std::size_t entry = static_cast<std::size_t>(first + state);
            // A list of eight ends that group after entry 7, leaving no state 2.
            if (entry >= list.Size()) break;
            // An unloaded texture leaves a gap; the other states keep their numbers.
            if (!list[entry].GetMaterial()) continue;
            body.textureSwaps.push_back({FirstMaterial(list), list[entry].GetMaterial(), state, position, true});
        }
        return;
    }
}

std::int32_t PedTextureSwaps_ActiveIndex(const PedAppData& body, std::int32_t position) {
    for (const PedTextureSwap& swap : body.textureSwaps)
        if (swap.position == position && swap.active) return swap.index;
    return kPedNoSwapIndex;
}

// An index that no swap of the position carries turns them all off, and
// PedTextureSwaps_ActiveIndex then returns kPedNoSwapIndex.
void PedTextureSwaps_Activate(PedAppData& body, std::int32_t position, std::int32_t index) {
    for (PedTextureSwap& swap : body.textureSwaps)
        if (swap.position == position) swap.active = swap.index == index;
}

void PedVariations_SetTextureState(const CLuaPedVariations& variations, PedAppData& body, std::int32_t position,
                                   std::int32_t index, bool record) {
    auto list = variations.Textures.find(position);
    if (list == variations.Textures.end() || index < 0 || static_cast<std::size_t>(index) >= list->second.Size()) return;
    // Read before the activation below, which would overwrite the old index the replay record
    // needs.
    const std::int32_t current = PedTextureSwaps_ActiveIndex(body, position);
    if (!qv_AR_IsPlayingBack() && record && index != current && current != kPedNoSwapIndex)
        PedReplay_RecordTextureSwap(&body, position, index, current);
    PedTextureSwaps_Activate(body, position, index);
}

std::int32_t PedSkinState_Get(const PedAppData* body) {
    if (!body) return 0;
    const std::int32_t state = PedTextureSwaps_ActiveIndex(*body, kPedTexturePositionSkin);
    return state == kPedNoSwapIndex ? 0 : state;
}
