// qv_Random: the engine's linear congruential generator.
//
// One recurrence serves every generator: state = state·214013 + 2531011 (mod 2^32), and each step
// yields the 15-bit output (state >> 16) & 0x7FFF. Its exact arithmetic is part of the contract: two
// runs that seed alike and draw in the same order see the same numbers (replays depend on it).
//
// Two kinds of generator use it:
//  - QV::Random, one 32-bit seed embedded in an object (effects, game code);
//  - qvRandomState, the engine's generator record, of which one is current at any time
//    (qv_Random_Current). Engine code that draws without naming a generator (the no-repeat picker,
//    random rotations) steps the current one. The record starts current as a static default whose
//    seeding from the clocks, and the selection of other records, belong to the engine's random-number
//    services built on top of this file.
//
// Nothing here locks: generators are plain memory used from the game's main thread.
#pragma once

#include <cstdint>

// Steps a state once and returns the 15-bit output (0 to 32767).
inline std::uint32_t qv_Random_Step(std::uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    return (*state >> 16) & 0x7FFFu;
}

// The engine generator record (fields in this order): the seed of the last seeding, the running
// state, the state as it was before the last seeding, and the generator that was current before this
// one was made current (may be null).
struct qvRandomState {
    std::uint32_t base_seed;
    std::uint32_t state;
    std::uint32_t saved_state;
    qvRandomState* link;
};

// The engine's current generator; never null (it starts at the default record).
extern qvRandomState* qv_Random_Current;
// The default generator record.
qvRandomState* qv_Random_Default();

// Steps the current generator once and returns its output (inline: the hot draws keep the state in a
// register across a loop of draws).
inline std::uint32_t qv_RandomRaw() { return qv_Random_Step(&qv_Random_Current->state); }

// Returns an index in [0, count) not yet marked in the caller's mask (count 1 to 32), marks it, and
// clears the mask once every index below count is marked, so no index repeats until all have come.
// With count 1 the answer is 0 and the generator is not stepped.
int qv_RandomIndexNoRepeat(std::uint32_t* mask, int count);

// The network game's clock as the seeding reads it: true with the time in ms while a network game runs.
// The network game installs it while it exists (the maths sit below the network); without one, or while
// no network game runs, the frame count serves.
using qvRandomNetworkClock = bool (*)(std::uint32_t* ms);
void qv_Random_SetNetworkClock(qvRandomNetworkClock clock);
qvRandomNetworkClock qv_Random_GetNetworkClock();

namespace QV {

class Random {
public:
    // Seeds from the generator's own address and a time value: seed = A XOR T. A is the low 32 bits of
    // the object's address (64-bit addresses do not fit the seed; the low bits are the ones that differ
    // between objects), plus one when bit 31 is set; T is the network game's clock in ms while a network
    // game runs, else the engine's frame count.
    Random();
    explicit Random(std::uint32_t seed) : m_seed(seed) {}

    // A value from min(a, b) to max(a, b) inclusive; with a = b it is a and the seed does not move.
    // Otherwise steps once and returns lo + ((span · output) >> 15). The product is formed in 64 bits,
    // so every span up to the whole 32-bit range is drawn correctly; spans up to 131072 give the same
    // values a 32-bit product would.
    std::int32_t GetInt(std::int32_t a, std::int32_t b);

    // Steps once: min + output·(1/32767)·(max − min). Both ends are reachable, and min may exceed max.
    static float GetFloat(Random* generator, float min, float max);

    std::uint32_t GetSeed() const { return m_seed; }
    void SetSeed(std::uint32_t seed) { m_seed = seed; }
    // Steps once and returns the 15-bit output.
    std::uint32_t Next() { return qv_Random_Step(&m_seed); }

private:
    std::uint32_t m_seed;
};

}  // namespace QV
