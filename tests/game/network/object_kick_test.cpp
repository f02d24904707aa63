// The host's object kick as every machine plays it: the body its network number names is thrown upwards.
#include "engine/physics/physics_TestSupport.h"

#include "engine/dynamics/netstate/qv_DynNetObjects.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/network/CNetworkGame.h"

#include <array>
#include <cstdint>

namespace {

class ObjectKickTest : public qv_physics_test::PhysicsTest {
protected:
    void TearDown() override {
        for (QV::Lump* lump : lumps) lump->poolIndex = 0;
        PhysicsTest::TearDown();
    }
    // A body in the default world; pool-bound (as the session's numbering leaves it) under the number.
    QV::Lump* Numbered(std::uint32_t lumpNumber, std::uint32_t networkNumber, bool pooled) {
        QV::Lump* lump = BodyLump(lumpNumber);
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic), 0);
        lump->poolIndex = pooled ? static_cast<std::uint16_t>(lumpNumber) : 0;
        lump->uid = networkNumber;
        return lump;
    }
    static std::array<std::uint8_t, 4> Index(std::uint32_t number) {
        return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
    }
};

// Only a pool-bound lump carries a network number (any other lump's id is its scene's own); 0 and a
// number nobody carries name nothing.
TEST_F(ObjectKickTest, ANetworkNumberNamesThePoolBoundBodyThatCarriesIt) {
    QV::Lump* scene = Numbered(1, 8192, false);
    QV::Lump* pooled = Numbered(2, 8192, true);
    Numbered(3, 0, true);
    EXPECT_EQ(qv_DynNetObjects_Find(8192), pooled);
    EXPECT_EQ(qv_DynNetObjects_Find(8193), nullptr);
    EXPECT_EQ(qv_DynNetObjects_Find(0), nullptr);
    (void)scene;
}

TEST_F(ObjectKickTest, AKickAddsTenToTheNamedBodysUpwardVelocity) {
    QV::Lump* kicked = Numbered(1, 8200, true);
    QV::Lump* other = Numbered(2, 8201, true);
    Body(kicked)->velocity = {1.0f, -2.0f, 3.0f};
    CNetworkGame game;
    std::array<std::uint8_t, 4> payload = Index(8200);
    game.PlayEvent(CNetworkGame::kEventObjectKick, payload.data(), 4);
    EXPECT_EQ(Body(kicked)->velocity.x, 1.0f);
    EXPECT_EQ(Body(kicked)->velocity.y, 8.0f);
    EXPECT_EQ(Body(kicked)->velocity.z, 3.0f);
    EXPECT_EQ(Body(other)->velocity.y, 0.0f);

    // A cut payload or a number nobody carries changes nothing.
    game.PlayEvent(CNetworkGame::kEventObjectKick, payload.data(), 3);
    payload = Index(9000);
    game.PlayEvent(CNetworkGame::kEventObjectKick, payload.data(), 4);
    EXPECT_EQ(Body(kicked)->velocity.y, 8.0f);
}

}  // namespace
