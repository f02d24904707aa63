// The sample front end's network race menu across two processes over loopback UDP: this process runs the
// menu's script in the menus' Lua state with the game's network manager behind "NetworkGame", and a race
// peer is the other machine. Hosting, the peer finds the session and joins, and once both machines are in
// it the menu starts the race for the session and advances; joining, the menu finds the peer's session,
// joins it and advances when the peer's host starts. Both clocks move in lockstep; every wait is bounded.
#include "netpeer_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/core_test_support.h"
#include "game/network/CNetworkGame.h"
#include "support/child_process.h"

namespace qv_network_menu_test {
namespace {

using qv_netpeer_test::Peer;

std::atomic<std::uint32_t> g_ms{1000};
std::uint32_t Ms() { return g_ms.load(); }
bool Counter(std::int64_t* v) {
    *v = static_cast<std::int64_t>(g_ms.load()) * 1000000;
    return true;
}
bool Frequency(std::int64_t* v) {
    *v = 1000000000;
    return true;
}
void Sleep(std::uint32_t ms) { g_ms += ms; }
const qvClockSource kClock = {Ms, Counter, Frequency, Sleep};

int Port() { return 46000 + (getpid() % 4000) * 4; }

std::string SampleMenu() {
    std::ifstream in(std::string(QV_SAMPLE_DATA) + "/Data_Core/Content/SCRIPTS/frontend/network_race.lua");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// This machine: the menus with the sample menu loaded, the network manager on 127.0.0.2 behind them, and
// a stand-in for the front end's set-up object that notes the advance.
class MenuMachine {
public:
    explicit MenuMachine(int port) {
        qv_Timer_SetClockSource(&kClock);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        qv_Properties_SetGlobal(&global);
        application.settings = &settings;
        core_test::StartMenus(ui, application);
        setenv("QV_NET_ADAPTERS", "127.0.0.2/127.255.255.255", 1);
        SetPort(static_cast<std::uint16_t>(port));
        SetBindAddress(("127.255.255.255:" + std::to_string(port)).c_str());
        qv_LocalNet_SetReceiveThread(false);
        opened = game.Initialise() == 0;
        game.RegisterScripting(ui.GetWrapper());
        loaded = Run("types = types or {items = {}}\n" + SampleMenu());
        Run("advanced = nil setup = {end_setup = function(self, go) advanced = go end}");
    }
    std::string Run(const std::string& chunk) { return core_test::MenusRun(ui, chunk); }
    std::string Result(const std::string& chunk) { return core_test::MenusResult(ui, chunk); }
    std::string Flow() { return Result("result = frontend.network_race.flow"); }
    // One 20 ms frame: the network manager, then the menu's own step.
    void Frame() {
        g_ms += 20;
        qv_Time_UpdateFrameClock();
        game.Update(0.02f);
        Run("frontend.network_race.on_update(nil)");
    }

    CZorvProperties global;
    CZorvProperties settings;
    core_test::TestApplication application;
    CGameUI ui;
    CNetworkGame game;
    bool opened = false;
    std::string loaded;
};

// Frames on both machines until done() holds; false after the bound. The peer's answers are kept.
std::vector<std::string> g_peerLines;
bool Until(MenuMachine& menu, Peer& peer, const std::function<bool()>& done, int rounds = 600) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        menu.Frame();
        const std::vector<std::string> answer = peer.Run("frame 20");
        g_peerLines.insert(g_peerLines.end(), answer.begin(), answer.end());
    }
    return done();
}
bool PeerSaid(const std::string& line) {
    for (const std::string& l : g_peerLines)
        if (l == line) return true;
    return false;
}

std::string PeerProperty(Peer& peer, const std::string& name) {
    for (const std::string& line : Peer::Lines(peer.Run("get " + name), "prop "))
        return line.substr(line.rfind(' ') + 1);
    return "?";
}

TEST(NetworkRaceMenu, AHostingMenuStartsTheRaceOnceThePeerHasJoined) {
    QV_RUN_IN_CHILD({
        const int port = Port();
        MenuMachine menu(port);
        QV_CHILD_CHECK(menu.opened && menu.loaded.empty()) << menu.loaded;
        Peer peer("127.0.0.3", port, "127.255.255.255:" + std::to_string(port), false, QV_RACEPEER_PATH);
        QV_CHILD_CHECK(peer.Run("open").back() == "ok");
        QV_CHILD_CHECK(menu.Run("frontend.network_race.host()").empty());
        QV_CHILD_CHECK(Until(menu, peer, [&] { return menu.Flow() == "waiting"; })) << menu.Flow();
        QV_CHILD_CHECK(Until(menu, peer, [&] { return menu.game.IsInNetworkSession(); })) << "the menu hosts";
        QV_CHILD_CHECK(menu.Flow() == "waiting") << "alone, the host waits";
        QV_CHILD_CHECK(peer.Run("enum").back() == "ok");
        QV_CHILD_CHECK(Until(menu, peer, [&] { return PeerSaid("event enumerated 0"); }))
            << "the peer finds the menu's session";
        QV_CHILD_CHECK(peer.Run("join").back() == "ok");
        QV_CHILD_CHECK(Until(menu, peer, [&] { return menu.Flow() == "started"; })) << menu.Flow();
        QV_CHILD_CHECK(menu.Result("result = tostring(advanced)") == "true") << "the front end advances to the race";
        QV_CHILD_CHECK(menu.Result("result = properties.level .. ':' .. properties.race") == "sample:race_lap");
        QV_CHILD_CHECK(Until(menu, peer, [&] { return PeerProperty(peer, "network_race_start") == "1"; }))
            << "the start reaches the joined machine";
        peer.Run("quit");
    });
}

TEST(NetworkRaceMenu, AJoiningMenuFindsTheSessionAndAdvancesWhenItsHostStarts) {
    QV_RUN_IN_CHILD({
        const int port = Port() + 1;
        MenuMachine menu(port);
        QV_CHILD_CHECK(menu.opened && menu.loaded.empty()) << menu.loaded;
        Peer peer("127.0.0.3", port, "127.255.255.255:" + std::to_string(port), false, QV_RACEPEER_PATH);
        QV_CHILD_CHECK(peer.Run("open").back() == "ok");
        QV_CHILD_CHECK(peer.Run("host").back() == "ok");
        for (int i = 0; i < 20; ++i) peer.Run("frame 20");
        QV_CHILD_CHECK(menu.Run("frontend.network_race.join()").empty());
        QV_CHILD_CHECK(Until(menu, peer, [&] { return menu.Flow() == "joining"; })) << menu.Flow();
        QV_CHILD_CHECK(Until(menu, peer, [&] { return menu.game.IsInNetworkSession(); })) << "the menu joins";
        for (int i = 0; i < 25; ++i) menu.Frame(), peer.Run("frame 20");
        QV_CHILD_CHECK(menu.Flow() == "joining" && menu.Result("result = tostring(advanced)") == "nil")
            << "a joined machine waits for its host";
        QV_CHILD_CHECK(peer.Run("set network_race_start 1").back() == "ok");
        QV_CHILD_CHECK(Until(menu, peer, [&] { return menu.Flow() == "started"; })) << menu.Flow();
        QV_CHILD_CHECK(menu.Result("result = tostring(advanced)") == "true");
        peer.Run("quit");
    });
}

}  // namespace
}  // namespace qv_network_menu_test
