// VehicleDamageRandom: the vehicle's damage random generator, the one the damage code draws from where every
// machine of a race must draw alike (which side a tyre comes off its rim, the follower tyres of ganged
// wheels, the wobble of a derimmed tyre). Its state starts from the race's shared seed and starts again
// whenever that seed changes, so the draws of two machines that saw the same damage stay in step.
//
// Threads: the thread that applies the vehicle's damage (the vehicle's update thread).
#pragma once

#include <cstdint>

class VehicleDamageRandom {
public:
    // One step of the generator (state x 214013 + 2531011), after re-seeding from the shared seed when it
    // changed; the new state.
    std::uint32_t Step(std::uint32_t shared_seed) {
        if (shared_seed != m_seed) {
            m_seed = shared_seed;
            m_state = shared_seed;
        }
        m_state = m_state * 214013u + 2531011u;
        return m_state;
    }
    // One step; its bits 16 to 30 (0 to 32767).
    std::uint32_t Draw(std::uint32_t shared_seed) { return (Step(shared_seed) >> 16) & 0x7FFFu; }
    // One step; whether bit 30 of the new state is set.
    bool DrawBit30(std::uint32_t shared_seed) { return (Step(shared_seed) & 0x40000000u) != 0; }

    std::uint32_t GetState() const { return m_state; }

private:
    std::uint32_t m_seed = 0;
    std::uint32_t m_state = 0;
};
