// The random choices of the pedestrian code, all drawn from the ped manager's generator so that a crowd
// behaves alike on every machine and in every replay.
//
// Each choice is a template over the caller's list and small accessors (the name of an entry, its weight,
// its chance...), so the record lists of every kind (parts, props, sounds, modes) are walked as they are
// stored, without copying. The number of generator steps a choice takes is part of its contract: a replay
// that drew one number more or less would see another crowd from then on.
//
//   choice                        steps   rule
//   PedRandom_PickWeightedName    1       u = fraction x total weight; the first entry with u < its weight
//                                         (u minus each weight passed)
//   PedRandom_PickName            0 or 1  index (n x value) >> 15; no step for one name or none
//   PedRandom_PickWithChance      1 or 2  u = fraction x total, walked down to <= 0; then a fraction at or
//                                         below that entry's chance uses it
//   PedRandom_PickMode            0 or 1  a weighted draw among the passing items; else the first passing
//                                         item of weight 0
//   PedRandom_PickFromCrowd       0..20   the random-ped rounds of the manager's PickPed
//
// Threads: the race-update thread (the generator is not locked).
#pragma once

#include "game/pedtypes/IPedRandom.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>

// The first entry whose weight covers a draw of u over the list (u reduced by each weight passed); null
// when none does. A draw that lands on the very top of a positive total (the fraction's scale makes 32767
// a hair above 1) takes the last entry of positive weight rather than nothing.
template <class List, class WeightOf>
auto PedRandom_WeightedEntry(const List& list, float u, WeightOf weightOf) -> decltype(&*std::begin(list)) {
    decltype(&*std::begin(list)) lastPositive = nullptr;
    for (auto& entry : list) {
        const float weight = weightOf(entry);
        if (u < weight) return &entry;
        u -= weight;
        if (weight > 0.0f) lastPositive = &entry;
    }
    return lastPositive;
}

// A weighted name (null for an empty list or when every weight is 0). One step, even for an empty list.
template <class List, class NameOf, class WeightOf>
const char* PedRandom_PickWeightedName(IPedRandom& random, const List& list, NameOf nameOf, WeightOf weightOf) {
    float total = 0.0f;
    for (auto& entry : list) total += weightOf(entry);
    const float u = random.Fraction() * total;
    const auto* chosen = PedRandom_WeightedEntry(list, u, weightOf);
    return chosen ? nameOf(*chosen) : nullptr;
}

// An equally likely index of n (0 to n - 1): no step for n <= 1.
inline std::int32_t PedRandom_PickIndex(IPedRandom& random, std::int32_t n) {
    if (n <= 1) return 0;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(n) * random.Step()) >> 15);
}

// An equally likely name; null for an empty list (no step), the one name of a list of one (no step).
template <class List, class NameOf>
const char* PedRandom_PickName(IPedRandom& random, const List& list, NameOf nameOf) {
    const auto n = static_cast<std::int32_t>(std::size(list));
    if (n == 0) return nullptr;
    const std::int32_t index = PedRandom_PickIndex(random, n);
    return nameOf(*std::next(std::begin(list), index));
}

// One entry tried by weight out of `total`, then kept by its chance: `use` is called with its name when the
// second draw is at or below the entry's chance and the entry has a name. The first draw is taken before the
// list is looked at, so an empty list still steps once. Returns whether `use` was called.
template <class List, class NameOf, class WeightOf, class ChanceOf, class Use>
bool PedRandom_PickWithChance(IPedRandom& random, const List& list, float total, NameOf nameOf, WeightOf weightOf,
                              ChanceOf chanceOf, Use use) {
    float u = random.Fraction() * total;
    for (auto& entry : list) {
        u -= weightOf(entry);
        if (u > 0.0f) continue;
        if (random.Fraction() <= chanceOf(entry)) {
            const char* name = nameOf(entry);
            if (name && name[0]) {
                use(name);
                return true;
            }
        }
        return false;
    }
    return false;
}

// A mode item: a weighted draw among the items that pass (no step when none passes); when the draw chooses
// none, the first passing item of weight exactly 0; null when no item passes. A draw on the very top of a
// positive total (32767 is a hair above 1) takes the last passing item of positive weight, as a weighted
// entry does: one draw in 32768 would otherwise leave a ped without a mode.
template <class List, class WeightOf, class Passes>
auto PedRandom_PickMode(IPedRandom& random, const List& list, WeightOf weightOf, Passes passes)
    -> decltype(&*std::begin(list)) {
    decltype(&*std::begin(list)) zeroWeight = nullptr;
    float total = 0.0f;
    bool any = false;
    for (auto& item : list) {
        if (!passes(item)) continue;
        any = true;
        total += weightOf(item);
        if (!zeroWeight && weightOf(item) == 0.0f) zeroWeight = &item;
    }
    if (!any) return nullptr;
    float u = random.Fraction() * total;
    decltype(&*std::begin(list)) lastPositive = nullptr;
    for (auto& item : list) {
        if (!passes(item)) continue;
        const float weight = weightOf(item);
        if (u < weight) return &item;
        u -= weight;
        if (weight > 0.0f) lastPositive = &item;
    }
    return lastPositive ? lastPositive : zeroWeight;
}

// The rounds of the manager's random ped pick over its ped list.
//   live       how many peds are alive and counted (the counter's Remaining); 0 gives null, no step
//   counts     whether a ped of the list is alive and not dormant
//   distance   with a route: the ped's distance to the route segment nearest to it; without one (null
//              functor) the first counted ped after the skip is the answer
// A round skips a random number of counted peds, then measures: a ped nearer than kPedPickNearEnough is
// the answer at once; otherwise the nearest seen is remembered, and it is the answer once m + 1 peds were
// measured in the round (m = min(live, 50)). After 20 rounds the remembered nearest is the answer (null
// when none was measured), so a crowd never answers "no ped".
inline constexpr int kPedPickRounds = 20;
inline constexpr std::int32_t kPedPickMeasured = 50;
inline constexpr float kPedPickNearEnough = 10.0f;

template <class List, class Counts, class Distance>
auto PedRandom_PickFromCrowd(IPedRandom& random, const List& peds, std::int32_t live, Counts counts,
                             const Distance* distance) -> std::remove_cvref_t<decltype(*std::begin(peds))> {
    using Ped = std::remove_cvref_t<decltype(*std::begin(peds))>;
    if (live <= 0) return Ped{};
    const std::int32_t m = std::min(live, kPedPickMeasured);
    const std::int32_t k = live - 1;
    Ped nearest{};
    float nearestDistance = 0.0f;
    for (int round = 0; round < kPedPickRounds; ++round) {
        std::int32_t skip = k == 0 ? 0 : static_cast<std::int32_t>((static_cast<std::int64_t>(k + 1) * random.Step()) >> 15);
        std::int32_t measured = 0;
        for (const Ped& ped : peds) {
            if (!counts(ped)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            if (!distance) return ped;
            const float d = (*distance)(ped);
            if (d < kPedPickNearEnough) return ped;
            if (!nearest || d < nearestDistance) {
                nearest = ped;
                nearestDistance = d;
            }
            if (++measured == m + 1) return nearest;
        }
    }
    return nearest;
}
