// The game's vehicle-state lock is the engine's: what the vehicle code enters, decal projection waits for.
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "game/vehicles/car/VehicleShared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(VehicleStateLock, TheGameEntersTheEnginesLock) {
    const std::uint32_t entries = qv_VehicleStateLock_GetEntries();
    VehicleStateLock_Enter();
    VehicleStateLock_Enter();  // recursive
    EXPECT_EQ(qv_VehicleStateLock_GetEntries(), entries + 2);
    EXPECT_EQ(qv_VehicleStateLock_GetDepth(), 2);
    // Another thread cannot take it while the game holds it.
    std::atomic<bool> taken{false};
    std::thread other([&] {
        qvVehicleStateHold hold;
        taken.store(true);
    });
    EXPECT_FALSE(taken.load());
    VehicleStateLock_Leave();
    VehicleStateLock_Leave();
    other.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(qv_VehicleStateLock_GetDepth(), 0);
}

}  // namespace
