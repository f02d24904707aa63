// The sound slot cache's ring: claimed slots keep their players, a taken slot under the ring gives nothing.
#include "engine/audio/qv_SoundSlotCache.h"

#include <gtest/gtest.h>

namespace {

// Stand-ins: the cache only hands the pointers out.
qvSoundPlayer* SlotPlayer(int n) { return reinterpret_cast<qvSoundPlayer*>(static_cast<std::uintptr_t>(0x1000 * n)); }
const QV::Lump* SlotKey(int n) { return reinterpret_cast<const QV::Lump*>(static_cast<std::uintptr_t>(0x10 * n)); }

TEST(SoundSlotCache, ClaimedKeysKeepTheirPlayersAndAFourthKeyGetsNothing) {
    CSoundSlotCache cache({SlotPlayer(1), SlotPlayer(2), SlotPlayer(3)});
    EXPECT_EQ(cache.Acquire(SlotKey(1)), SlotPlayer(1));
    EXPECT_EQ(cache.Acquire(SlotKey(1)), SlotPlayer(1)) << "asked twice: the same player";
    EXPECT_EQ(cache.GetNextIndex(), 2u) << "the ring advanced by two";
    EXPECT_EQ(cache.Acquire(SlotKey(2)), SlotPlayer(3));  // slot 2 was under the ring
    EXPECT_EQ(cache.Acquire(SlotKey(3)), nullptr) << "slot 0 is taken";
    EXPECT_EQ(cache.Acquire(SlotKey(3)), SlotPlayer(2));  // slot 1 is free
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(cache.Acquire(SlotKey(4)), nullptr);
        EXPECT_EQ(cache.Acquire(SlotKey(1)), SlotPlayer(1));
        EXPECT_EQ(cache.Acquire(SlotKey(2)), SlotPlayer(3));
        EXPECT_EQ(cache.Acquire(SlotKey(3)), SlotPlayer(2));
    }
    // A freed slot goes to the next key that finds it under the ring.
    cache.Free(0);
    cache.Free(7);  // no such slot: nothing
    while (cache.GetNextIndex() != 0) cache.Acquire(SlotKey(2));
    EXPECT_EQ(cache.Acquire(SlotKey(4)), SlotPlayer(1));
    EXPECT_EQ(cache.Acquire(SlotKey(1)), nullptr) << "its old holder lost it";

    CSoundSlotCache none({});
    EXPECT_EQ(none.Acquire(SlotKey(1)), nullptr);
}

}  // namespace
