// Two game processes meet through the platform's lobbies: the test hosts the lobby broker on an ephemeral
// loopback port in a process of its own and starts two children, a host and a client, each with its own
// signed-in platform user, its own multiplayer service and its own message layer over the lobby transport.
// The client finds the session, joins it through the handshake, both exchange game messages as peer packets,
// and when the host leaves, the client hears that the session is lost and leaves the lobby too. Every wait
// is a bounded pump.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/services/qv_GogLobby.h"
#include "engine/services/qv_GogMultiplayerService.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_GogTransport.h"
#include "gog_broker_process.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_network_race_test {

using namespace QV::PlatformDependentServices;

std::uint8_t g_voice[kGogVoiceBufferBytes];
int g_voiceSlots = 0;
int g_received = 0;
std::uint8_t g_lastByte = 0;

// One frame of a game process: the platform's pump, the layer's receive and flush.
void Frame() {
    qv_Gog_ProcessData();
    qv_DataDist_Receive();
    qv_DataDist_Flush(kQvNetFlushEverything);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string Describe() {
    qvNetStats stats;
    qv_DataDist_GetStats(&stats);
    const GogTransportCounts c = qv_GogTransport_GetCounts();
    return "members " + std::to_string(qv_DataDist_GetMemberCount()) + ", bundles in " + std::to_string(stats.bundlesReceived) +
           " out " + std::to_string(stats.bundlesSent) + ", invalid " + std::to_string(stats.invalidBundles) + ", unknown " +
           std::to_string(stats.unknownMessages) + ", untagged " + std::to_string(c.untagged) + ", short " +
           std::to_string(c.tooShort) + ", own " + std::to_string(c.own) + ", held off " + std::to_string(c.heldOff);
}

// At least the frames given, and on until 30 s have passed: the other process and the broker answer in their
// own time, which a loaded machine stretches far beyond a frame count (each process's own limit is 60 s).
bool FramesUntil(const std::function<bool()>& done, int frames = 8000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < frames || std::chrono::steady_clock::now() < until; ++i) {
        if (done()) return true;
        Frame();
    }
    return done();
}

// Signs in, starts the service and attaches the lobby transport; the game's own message type registered
// (the same number on both machines).
int StartPlayer(const char* user, CGogMultiplayerService& service, const std::string& commandLine = std::string()) {
    setenv("QV_GALAXY_USER", user, 1);
    QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
    QV_CHILD_CHECK(FramesUntil([] { return qv_Gog_IsSignedIn(); }, 100));
    QV::CreateSessionManager();
    service.SetLaunchInfo(commandLine.c_str(), "v1.0.0.9902");
    QV_CHILD_CHECK(service.Initialise() == 0);
    QV_CHILD_CHECK(service.Start() == 0);
    QV_CHILD_CHECK(qv_DataDist_AttachTransport(qv_GogNet_GetProvider()) == 0);
    // The voice chat publishes its four values; this process has none, so the test stands in for it.
    qv_GogTransport_SetVoice(g_voice, kGogVoiceBufferBytes, 0.1f, &g_voiceSlots);
    qvNetMessageTypeDesc type;
    type.name = "race_state";
    type.size = 8;
    QV_CHILD_CHECK(qv_NetMessage_RegisterType(&type) == 0);
    qv_NetMessage_SetHandler(type.id, [](qvNetDelivery* d) -> int {
        ++g_received;
        if (d->size >= 4) g_lastByte = d->header[3];
        return 0;
    });
    return type.id;
}

void SendRaceState(int type, std::uint8_t value) {
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(type);
    request.mode = kQvNetModeAll;
    request.requestFlags = kQvNetReqSize;
    request.size = 8;
    QV_CHILD_CHECK(qv_NetMessage_Reserve(&request) == 0);
    std::memset(request.header + 3, value, 5);
}

std::string LaunchFile() {
    const char* home = std::getenv("QV_GALAXY_HOME");
    return std::string(home ? home : ".") + "/launch_lobby";
}
void TradeAndHearTheHostLeave(int type, CGogMultiplayerService& service);

void Host() {
    CGogMultiplayerService service(nullptr, QV::CDataObject());
    const int type = StartPlayer("ann", service);
    QV::NetworkSessionDesc desc;
    desc.SetName("ann's race");
    desc.maxMembers = 4;
    desc.maxPlayers = 4;
    desc.currentMaxPlayers = 4;
    int result = qv_DataDist_Host(&desc);
    QV_CHILD_CHECK(FramesUntil([&] {
        if (result == kGogHostPending) result = qv_DataDist_ContinueHost();
        return result != kGogHostPending;
    }));
    QV_CHILD_CHECK(result == 0) << result;
    QV_CHILD_CHECK(GogLobby::Get().GetLobbyData("MAX_PLAYER", 0) == "4");
    // A client started to join this lobby learns its number from the file (as from its command line).
    std::ofstream(LaunchFile()) << GogLobby::Get().GetLobbyID() << "\n";

    QV_CHILD_CHECK(FramesUntil([] { return qv_DataDist_GetMemberCount() == 2; })) << "the client never joined";
    QV_CHILD_CHECK(FramesUntil([] { return g_received > 0; })) << "nothing from the client: " << Describe();
    QV_CHILD_CHECK(g_lastByte == 0xC1);
    SendRaceState(type, 0xA1);
    for (int i = 0; i < 200; ++i) Frame();  // the client answers what it heard, then we leave
    int left = kQvNetErrLeaveInProgress;
    QV_CHILD_CHECK(FramesUntil([&] {
        left = qv_DataDist_LeaveStep();
        return left != kQvNetErrLeaveInProgress;
    }));
    QV_CHILD_CHECK(left == 0) << left;
    for (int i = 0; i < 20; ++i) Frame();
    service.Stop();
}

void Client() {
    CGogMultiplayerService service(nullptr, QV::CDataObject());
    const int type = StartPlayer("bob", service);
    QV::NetworkSession* found = nullptr;
    QV_CHILD_CHECK(FramesUntil([&] {
        QV::NetworkSession* list = nullptr;
        const int r = qv_DataDist_Enumerate(&list, 0);
        if (r == 0 && list) found = list;
        return found != nullptr;
    })) << "no session found";
    QV_CHILD_CHECK(std::string(found->name) == "ann") << "a listed session is named after its host: " << found->name;
    found->AddRef();
    int result = qv_DataDist_Join(found);
    QV_CHILD_CHECK(FramesUntil([&] {
        if (result == kGogJoinPending) result = qv_DataDist_ContinueJoin();
        return result != kGogJoinPending;
    }));
    QV_CHILD_CHECK(result == 0) << result;
    found->Release();
    TradeAndHearTheHostLeave(type, service);
}

// Started with "+connect_lobby <the host's lobby>": the service lists the lobbies, takes up the launch
// lobby as a join request, and the processed join names that lobby's session, which the layer joins.
void LaunchedClient() {
    std::string lobby;
    QV_CHILD_CHECK(FramesUntil([&] {
        std::ifstream in(LaunchFile());
        return static_cast<bool>(in >> lobby);
    })) << "the host never wrote its lobby";
    CGogMultiplayerService service(nullptr, QV::CDataObject());
    const int type = StartPlayer("bob", service, "wrakkmonger.exe +connect_lobby " + lobby);
    QV_CHILD_CHECK(std::to_string(service.GetLaunchLobby()) == lobby);
    QV_CHILD_CHECK(FramesUntil([&] {
        service.Update();
        return service.IsJoinDone();
    })) << "the launch lobby's join was never processed";
    QV::NetworkSession* join = service.GetJoinSession();
    QV_CHILD_CHECK(join && join->lobbyId && std::to_string(*join->lobbyId) == lobby);
    QV_CHILD_CHECK(std::string(join->name) == "ann") << join->name;
    int result = qv_DataDist_Join(join);
    QV_CHILD_CHECK(FramesUntil([&] {
        if (result == kGogJoinPending) result = qv_DataDist_ContinueJoin();
        return result != kGogJoinPending;
    }));
    QV_CHILD_CHECK(result == 0) << result;
    TradeAndHearTheHostLeave(type, service);
}

void TradeAndHearTheHostLeave(int type, CGogMultiplayerService& service) {
    QV_CHILD_CHECK(FramesUntil([] { return qv_DataDist_GetMemberCount() == 2; })) << "the host was never announced";
    SendRaceState(type, 0xC1);
    QV_CHILD_CHECK(FramesUntil([] { return g_received > 0; })) << "nothing from the host: " << Describe();
    QV_CHILD_CHECK(g_lastByte == 0xA1);
    QV_CHILD_CHECK(FramesUntil([] { return qv_NetNal_IsSessionLost(); })) << "the host's leave was not heard";
    // Losing the session leaves its lobby as well.
    QV_CHILD_CHECK(FramesUntil([] { return GogLobby::Get().GetLobbyID() == 0; })) << "still in the lobby";
    QV_CHILD_CHECK(qv_DataDist_GetState() == kQvNetStateAttached);
    service.Stop();
}

class GogNetworkRace : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        unsetenv("QV_GALAXY_SIGNIN");
    }
    void TearDown() override { qvGalaxy_StopBroker(); }
    qv_test::TempFolder home{"qv_gog_race"};
};

TEST_F(GogNetworkRace, AClientFindsJoinsTradesPacketsAndHearsTheHostLeave) {
    qv_gog_test::BrokerProcess broker;
    ASSERT_NE(broker.Port(), 0);
    broker.Publish();
    qv_test::ChildProcess host(Host, 60);
    qv_test::ChildProcess client(Client, 60);
    client.Finish();
    host.Finish();
    broker.Finish();
}

TEST_F(GogNetworkRace, AClientStartedWithTheHostsLobbyJoinsItThroughTheProcessedRequest) {
    qv_gog_test::BrokerProcess broker;
    ASSERT_NE(broker.Port(), 0);
    broker.Publish();
    qv_test::ChildProcess host(Host, 60);
    qv_test::ChildProcess client(LaunchedClient, 60);
    client.Finish();
    host.Finish();
    broker.Finish();
}

}  // namespace gog_network_race_test
