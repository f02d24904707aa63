#include "game/peds/animation/PedAnimationChoice.h"

#include "engine/system/diag/qv_Log.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/IPedRandom.h"

const CLuaPedAnimationEntry* PedAnimation_ChooseEntry(IPedRandom& random, CLuaPedAnimations& animations,
                                                      std::uint32_t typeNumber,
                                                      const std::function<bool(const CLuaPedAnimationEntry&)>& passes,
                                                      const char* pedTypeName, const char* modeName) {
    const CLuaPedAnimationArray* list = animations.FindByNumber(typeNumber, true);
    if (!list) return nullptr;
    const std::vector<CLuaPedAnimationEntry>& entries = list->Entries;
    if (list->LockIndex != -1) {
        // A lock outside the list (a stale tool setting) is no entry to read through.
        const bool inside = list->LockIndex >= 0 && static_cast<std::size_t>(list->LockIndex) < entries.size();
        return inside ? &entries[static_cast<std::size_t>(list->LockIndex)] : nullptr;
    }
    float total = 0.0f;
    for (const CLuaPedAnimationEntry& entry : entries) {
        if (passes(entry)) total += entry.Weight;
    }
    float u = random.Fraction() * total;
    const CLuaPedAnimationEntry* zeroWeight = nullptr;
    const CLuaPedAnimationEntry* lastPositive = nullptr;
    for (const CLuaPedAnimationEntry& entry : entries) {
        if (!passes(entry)) continue;
        // An entry of weight 0 is only for when no weighted pick succeeds: the walk never lands on it.
        if (entry.Weight <= 0.0f) {
            if (!zeroWeight && entry.Weight == 0.0f) zeroWeight = &entry;
            continue;
        }
        lastPositive = &entry;
        u -= entry.Weight;
        if (u <= 0.0f) return &entry;
    }
    // A draw at the very top (the fraction's scale makes 32767 a hair above 1) takes the last weighted entry.
    if (lastPositive) return lastPositive;
    if (zeroWeight) return zeroWeight;
    qv_Log("##############");
    qv_Log("WARNING ::  Cannot get an animation for ped type '%s' mode '%s' using first entry as default.",
           pedTypeName ? pedTypeName : "", modeName ? modeName : "");
    qv_Log("##############");
    return &entries.front();
}
