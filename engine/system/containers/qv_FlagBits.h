// qv_FlagBits: the compile-time check that a flag word's constants each name one bit and that no two of
// them share one. The header that defines a flag word lists its constants once more:
//
//     static_assert(qv_FlagBits_Distinct({kQvA, kQvB, kQvC}), "each bit of the word has one meaning");
//
// so that a new constant given a bit already in use stops the build instead of changing an old meaning.
#pragma once

#include <cstdint>
#include <initializer_list>

constexpr bool qv_FlagBits_Distinct(std::initializer_list<std::uint32_t> bits) {
    std::uint32_t seen = 0;
    for (const std::uint32_t bit : bits) {
        if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
        seen |= bit;
    }
    return true;
}
