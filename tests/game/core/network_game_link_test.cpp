// Whether the network game has other people to race against: more than one counted player, no mod
// loaded, and a network game at all.
#include "game/core/network/INetworkGameLink.h"

#include "core_test_support.h"

#include "game/core/content/CContent.h"
#include "game/core/network_link_double.h"

#include <gtest/gtest.h>

namespace {

class ModdedApplication : public core_test::TestApplication {
public:
    CContent* GetContent() override { return &content; }
    CContent content;
};

TEST(NetworkGameLink, OtherPlayersNeedTwoCountedPlayersAndNoMod) {
    ModdedApplication application;
    EXPECT_FALSE(NetGame_HasOtherPlayers()) << "no network game";
    race_test_support::FakeNetwork network;
    NetworkGameLink_Install(&network);
    struct Case {
        int counted;
        bool mod;
        bool expected;
    } cases[] = {{0, false, false}, {1, false, false}, {2, false, true}, {3, false, true}, {2, true, false}};
    for (const Case& c : cases) {
        network.countedPlayers = c.counted;
        application.content.SetModMode(c.mod);
        EXPECT_EQ(NetGame_HasOtherPlayers(), c.expected) << c.counted << " counted, mod " << c.mod;
    }
    NetworkGameLink_Remove(&network);
    EXPECT_FALSE(NetGame_HasOtherPlayers());
}

}  // namespace
