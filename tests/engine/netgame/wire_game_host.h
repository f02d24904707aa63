// A network game of type Game hosting over real loop-back sockets (the wire host of wire_peer.h): each
// test starts with the local network installed afresh into its own provider list, and leaves nothing of
// the game, its migration state or its global properties behind.
#pragma once

#include "../network/wire_peer.h"

#include "engine/network/qv_Migration.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"

#include <memory>

namespace qv_net_test {

template <typename Game>
class WireGameHostTest : public WireHostTest {
protected:
    void SetUp() override {
        WireHostTest::SetUp();
        UninstallLocalNetworkProvider();  // the network game installs it afresh, into this test's provider list
        qv_TimeHelpers_ResetState();
        qv_Properties_SetGlobal(&global);
    }
    void TearDown() override {
        game.reset();
        UninstallLocalNetworkProvider();
        qv_Migration_ResetAll();
        qv_Migration_ClearFlags(~0u);
        qv_Properties_SetGlobal(nullptr);
        WireHostTest::TearDown();
    }
    // The game made and initialised, its connection open on 127.0.0.2 at the port.
    void OpenGame(std::uint16_t port) {
        StartHostEnvironment(port);
        game = std::make_unique<Game>();
        ASSERT_EQ(game->Initialise(), 0);
        ASSERT_EQ(game->StartNetworkConnection(), 0);
    }
    CZorvProperties global;
    std::unique_ptr<Game> game;
};

}  // namespace qv_net_test
