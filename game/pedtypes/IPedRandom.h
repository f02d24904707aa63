// IPedRandom: one step of the pedestrians' random generator, for the record operations that draw (part
// and prop picks, the weighted choices) without knowing the ped manager that owns the generator.
//
// A step returns the generator's 15-bit value (0 to 32767); a fraction is that value times
// kPedRandomFraction, so 32767 gives (a hair above) 1.
#pragma once

#include <cstdint>

inline constexpr float kPedRandomFraction = 0.00003051851f;

class IPedRandom {
public:
    virtual ~IPedRandom() = default;
    // Steps once and returns the 15-bit value.
    virtual std::uint32_t Step() = 0;
    // Steps once and returns value x kPedRandomFraction.
    float Fraction() { return static_cast<float>(Step()) * kPedRandomFraction; }
};
