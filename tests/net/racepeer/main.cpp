// racepeer: one machine of a networked race test, in its own process: the game's network manager over the
// local-network transport and a race in a network session. It reads commands on standard input,
// one per line, and answers each with event lines and a closing "ok" (or "error <text>"):
//
//   open             the network manager made, initialised and connected over the local network
//   partial on|off   the partial-rewind switch a session this machine hosts carries (before "host")
//   partial ?        "partial <0|1>": the switch this machine's vehicles file their changed frames by
//   host             it hosts a session
//   enum             it starts finding sessions
//   join             it joins the first session of its list: "join <answer>"
//   player <name>    a player for this machine
//   race [full]      a race in a network session, attached to the network manager: minimal (no set-up of
//                    its own, no physics steps), or with its whole set-up stepping on the game's 40 ms step
//   frame <ms>       the virtual clock moves on and one frame runs (the race's when there is one, else the
//                    network manager's): "state <network state> <race state or -1> <members> <game time>"
//   race?            "race <state> <sync start time> <data check value> <recoveries started> <recovering>"
//   last             "last <time of the latest checksum record, -1 without records>"
//   check <t>        "check <t> <world> <powerups>": the world's and the powerups' checksum values of time t
//   input <slot> [remote]
//                    a human input stream of this machine's first local player under the slot (its
//                    record a constant byte): its controls, and with them a client's position checks, go out
//                    every period; with "remote", the stream of the first other machine's player, which this
//                    machine receives (as every machine keeps every player's stream)
//   checks           "checks <position checks the host compared> <world mismatch reports> <game_out_of_sync>"
//   kick <n>         the host queues an object kick of network object n
//   kicks            "kicks <t>...": the mechanics times at which this machine played object kicks
//   nudge            from now on this machine's world checksum of every step it records is changed, as if
//                    its simulation had drifted (until a recovery rebuilds its world)
//   fix              from now on this machine sends a vehicle fix every frame, as the damage tracker of a
//                    vehicle whose simulation drifted would (until a recovery rebuilds its world)
//   loss <s> <r>     the network layer's simulated send and receive loss, in percent (0 0 ends it)
//   pending          "pending <guaranteed messages not yet acknowledged>"
//   tamper           this machine's data check takes one more value (as if one of its files differed)
//   desync           the host starts a desynchronisation recovery
//   set <name> <n>   the network game's own networked property set to n (an integer)
//   get <name>       "prop <name> <integer value or none>"
//   quit
//
// Every network manager event prints "event <name> <result>" as it happens.
//
// Arguments: --address 127.0.0.N --port P --broadcast A.B.C.D:P (lockstep on a virtual clock).
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/netsync/qv_DynNetworkHumanInput.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetPositionCheck.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/network/CNetworkGame.h"
#include "game/race/CGameRace.h"
#include "game/race/network/CNetworkDesyncRecovery.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The harness's clock: moved by the main thread, read by the race's job threads too.
std::atomic<std::uint32_t> g_virtualMs{1000};
std::uint32_t VirtualMs() { return g_virtualMs.load(); }
bool VirtualCounter(std::int64_t* v) {
    *v = static_cast<std::int64_t>(g_virtualMs.load()) * 1000000;
    return true;
}
bool VirtualFrequency(std::int64_t* v) {
    *v = 1000000000;
    return true;
}
void VirtualSleep(std::uint32_t ms) { g_virtualMs += ms; }
const qvClockSource kVirtualClock = {VirtualMs, VirtualCounter, VirtualFrequency, VirtualSleep};

struct Options {
    std::string address = "127.0.0.2";
    std::uint16_t port = 5000;
    std::string broadcast;
};

class PeerNetworkGame : public CNetworkGame {
public:
    void OnHostCompleted(int r) override {
        CNetworkGame::OnHostCompleted(r);
        std::printf("event hosted %d\n", r);
    }
    void OnEnumerationCompleted(int r) override {
        CNetworkGame::OnEnumerationCompleted(r);
        std::printf("event enumerated %d\n", r);
    }
    void OnJoinCompleted(int r) override {
        CNetworkGame::OnJoinCompleted(r);
        std::printf("event joined %d\n", r);
    }
    void OnGameStarted(std::uint32_t value) override {
        CNetworkGame::OnGameStarted(value);
        std::printf("event started %u\n", value);
    }
    void OnConnectionLost() override {
        CNetworkGame::OnConnectionLost();
        std::printf("event lost 0\n");
    }
    // The mechanics times at which the game played object kicks (the race's steps may run on a job).
    void PlayEvent(int type, const std::uint8_t* data, int size) override {
        if (type == kEventObjectKick) {
            std::lock_guard<std::mutex> hold(kicksLock);
            kicks.push_back(qv_Time_GetMechanicsMs());
        }
        CNetworkGame::PlayEvent(type, data, size);
    }
    std::mutex kicksLock;
    std::vector<std::int32_t> kicks;
};

// The application as the race sees it on this machine: its settings store and game set-up (the session log
// is not kept: the driver reads events, not the log).
class PeerApplication : public IGameApplication {
public:
    PeerApplication() { IGameApplication::SetInstance(this); }
    ~PeerApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    CZorvProperties* GetSettings() override { return &m_settings; }
    GameSetupData* GetGameSetup() override { return &m_setup; }

private:
    CZorvProperties m_settings;
    GameSetupData m_setup;
};

// A human input over a one-byte record that never changes: the race records it every step, so its
// controls (and a client's position checks with them) travel every period.
struct ByteRecord {
    std::uint8_t value = 0x5A;
};
class ConstantInput : public QV::DynNetworkHumanInput<ByteRecord> {
public:
    void PlayEvent(int, const std::uint8_t*, int) override {}

protected:
    void GetCurrentControls(ByteRecord* record) override { *record = ByteRecord{}; }
    void ApplyControlsRecord(const ByteRecord&) override {}
    void BeginBlockWrite(const ByteRecord*, int, qvBitStream*, std::uint32_t* context) override { *context = 0; }
    void BeginBlockRead(qvBitStream*, std::uint32_t* context, ByteRecord*) override { *context = 0; }
    void ReadRecord(ByteRecord* record, const ByteRecord&, std::uint32_t, qvBitStream* stream) override {
        record->value = static_cast<std::uint8_t>(qv_BitStream_ReadBits(stream, 8));
    }
    void WriteRecord(const ByteRecord& record, const ByteRecord&, qvBitStream* stream, std::uint32_t) override {
        qv_BitStream_WriteBits(stream, record.value, 8);
    }
    void PredictControls(ByteRecord* record, std::int32_t) override { *record = ByteRecord{}; }
};
std::vector<std::unique_ptr<ConstantInput>> g_inputs;
bool g_nudge = false;
bool g_fixing = false;
std::int32_t g_nudged = -1;  // the record time changed last

CZorvProperties g_menuProperties;
std::unique_ptr<PeerApplication> g_application;
std::unique_ptr<PeerNetworkGame> g_game;
std::unique_ptr<CGameRace> g_race;

std::string Open(const Options& o) {
    const std::string adapters = o.address + "/127.255.255.255";
    setenv("QV_NET_ADAPTERS", adapters.c_str(), 1);
    SetPort(o.port);
    if (!o.broadcast.empty() && !SetBindAddress(o.broadcast.c_str())) return "broadcast";
    qv_LocalNet_SetReceiveThread(false);
    g_game = std::make_unique<PeerNetworkGame>();
    if (const int r = g_game->Initialise(); r != 0) return "initialise " + std::to_string(r);
    g_game->RegisterScripting(nullptr);
    if (const int r = g_game->StartNetworkConnection(); r != 0) return "connect " + std::to_string(r);
    return {};
}

bool MenuBool(const char* name) {
    const CZorvProperty* p = g_menuProperties.findProperty(qv_String_Crc32OrZero(name));
    return p && p->getBool();
}

int MemberCount() {
    int n = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
        if (!(m->flags & (kQvNetMemberGone | kQvNetMemberLeaving | kQvNetMemberTimedOut))) ++n;
    return n;
}

std::string Run(const std::string& command, std::istringstream& in) {
    if (command == "open") return Open(Options{});
    if (!g_game) return "no network game";
    if (command == "partial") {
        std::string on;
        in >> on;
        if (on == "?") {
            std::printf("partial %d\n", qv_NetInputSync_Get()->partialRewindOn ? 1 : 0);
        } else {
            g_game->SetApplicationSettings("", on != "off");
        }
    } else if (command == "host") {
        std::printf("host %d\n", g_game->StartNetworkGame());
    } else if (command == "enum") {
        std::printf("enum %d\n", g_game->EnumerateSessions(0));
    } else if (command == "join") {
        QV::NetworkSession* first = g_game->GetSessionList();
        std::printf("join %d\n", first ? g_game->JoinSession(*first) : -1);
    } else if (command == "player") {
        std::string name;
        in >> name;
        qvNalPlayerRecord record;
        std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
        if (const int r = qv_NetNal_CreatePlayer(record); r != 0) return "player " + std::to_string(r);
    } else if (command == "race") {
        // "race full": a race with its whole set-up (tick hooks, physics steps, checksum records).
        std::string kind;
        in >> kind;
        GameSetup_WriteBool(SettingKeys::in_network_session(), true);
        g_race = std::make_unique<CGameRace>(kind != "full");
    } else if (command == "frame") {
        int ms = 0;
        in >> ms;
        g_virtualMs += static_cast<std::uint32_t>(ms);
        qv_Time_UpdateFrameClock();
        if (g_race) {
            g_race->WaitForJobs();
            g_race->Update();
            // A recovery rebuilds the world from the host's states: the drift the harness stands for is gone.
            if (g_race->GetDesyncRecovery()) g_nudge = g_fixing = false;
            if (g_fixing) g_game->SendDamageFix(0, nullptr, 0, CNetworkGame::GameTimeMs(), nullptr);
            if (CNetAccessoryChecksum* world = g_race->GetAccessoryChecksum(); world && g_nudge) {
                const std::int32_t last = world->GetLastRecordTime();
                if (last != g_nudged) world->Store(last, world->GetCheckValue(last) ^ 0x0101u);
                g_nudged = last;
            }
        } else {
            g_game->Update(static_cast<float>(ms) / 1000.0f);
        }
        std::printf("state %d %d %d %d\n", g_game->GetNetworkState(), g_race ? g_race->GetRaceState() : -1, MemberCount(),
                    qv_Time_GetGameTimeMs());
    } else if (command == "race?") {
        if (!g_race) return "no race";
        std::printf("race %d %d %d %d %d\n", g_race->GetRaceState(), g_race->GetSyncStartTime(),
                    static_cast<int>(g_race->GetDataCheck() ? g_race->GetDataCheck()->ComputeValue() : 0),
                    CNetworkDesyncRecovery::GetRecoveryCount(), g_race->GetDesyncRecovery() ? 1 : 0);
        if (g_race->GetDesyncRecovery()) std::printf("step %d\n", g_race->GetDesyncRecovery()->GetStep());
    } else if (command == "last") {
        CNetAccessoryChecksum* world = g_race ? g_race->GetAccessoryChecksum() : nullptr;
        std::printf("last %d\n", world ? world->GetLastRecordTime() : -1);
    } else if (command == "check") {
        std::int32_t t = 0;
        in >> t;
        CNetAccessoryChecksum* world = g_race ? g_race->GetAccessoryChecksum() : nullptr;
        CNetPowerupChecksum* powerups = g_race ? g_race->GetPowerupChecksum() : nullptr;
        if (!world || !powerups) return "no records";
        std::printf("check %d %08x %08x\n", t, world->GetCheckValue(t), powerups->GetCheckValue(t));
    } else if (command == "input") {
        int slot = -1;
        std::string whose;
        in >> slot >> whose;
        if (slot < 0 || slot > 31) return "bad slot";
        const bool remote = whose == "remote";
        QV::NetworkPlayer* owner = nullptr;
        for (int id = 0; id < kQvNetMaxPlayers && !owner; ++id) {
            QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id);
            if (p && p->IsLocal() != remote) owner = p;
        }
        if (!owner) return remote ? "no remote player" : "no local player";
        auto input = std::make_unique<ConstantInput>();
        input->BindSession(nullptr, qv_NetControls_GetLink());
        input->StartHistory(qv_Time_GetMechanicsMs() + kQvHumanInputFrameMs);
        qv_NetInputSync_SetEntry(qv_NetInputSync_Get(), input.get(), slot, owner);
        g_inputs.push_back(std::move(input));
    } else if (command == "checks") {
        CNetAccessoryChecksum* world = g_race ? g_race->GetAccessoryChecksum() : nullptr;
        std::printf("checks %d %d %d\n", qv_NetPositionCheck_GetComparedCount(), world ? world->GetDiagnosticsRequests() : -1,
                    MenuBool("game_out_of_sync") ? 1 : 0);
    } else if (command == "kick") {
        int object = 0;
        in >> object;
        g_game->QueueObjectKick(object);
    } else if (command == "kicks") {
        std::lock_guard<std::mutex> hold(g_game->kicksLock);
        std::string line = "kicks";
        for (std::int32_t t : g_game->kicks) line += " " + std::to_string(t);
        std::printf("%s\n", line.c_str());
    } else if (command == "nudge") {
        g_nudge = true;
    } else if (command == "fix") {
        g_fixing = true;
    } else if (command == "loss") {
        int send = 0;
        int receive = 0;
        in >> send >> receive;
        qv_Net_SetOption(1, send);
        qv_Net_SetOption(2, receive);
    } else if (command == "pending") {
        std::printf("pending %d\n", qv_Guarantee_Pending());
    } else if (command == "tamper") {
        if (!g_race || !g_race->GetDataCheck()) return "no data check";
        g_race->GetDataCheck()->AddValue(0x7A3Fu);
    } else if (command == "set") {
        std::string name;
        int value = 0;
        in >> name >> value;
        CZorvProperty p(qv_String_Crc32OrZero(name.c_str()));
        p.setS32(value);
        g_game->GetProperties()->SetProperty(p.getIndex(), p);
    } else if (command == "get") {
        std::string name;
        in >> name;
        const CZorvProperty* p = g_game->GetProperties()->GetProperties().findProperty(qv_String_Crc32OrZero(name.c_str()));
        std::printf("prop %s %s\n", name.c_str(), p && p->getType() != 0 ? std::to_string(p->getS32()).c_str() : "none");
    } else if (command == "desync") {
        g_game->TriggerDesyncRecovery();
    } else {
        return "unknown command " + command;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--address" && i + 1 < argc) o.address = argv[++i];
        else if (a == "--port" && i + 1 < argc) o.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        else if (a == "--broadcast" && i + 1 < argc) o.broadcast = argv[++i];
    }
    qv_Timer_SetClockSource(&kVirtualClock);
    qv_Timer_Init();
    qv_Time_SetClocksRunning(true);
    qv_Time_ResetClocks();
    qv_Jobs_Init(2, 0);
    // The game's fixed step: a full race's frames step its physics on it.
    qv_Physics_SetStepLength(0.04f);
    qv_DynNetStates_Startup();
    qv_Properties_SetGlobal(&g_menuProperties);
    g_application = std::make_unique<PeerApplication>();

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit") {
            std::printf("ok\n");
            std::fflush(stdout);
            break;
        }
        const std::string error = command == "open" ? Open(o) : Run(command, in);
        if (error.empty()) {
            std::printf("ok\n");
        } else {
            std::printf("error %s\n", error.c_str());
        }
        std::fflush(stdout);
    }
    qv_NetInputSync_Construct(qv_NetInputSync_Get());
    g_inputs.clear();
    g_race.reset();
    g_game.reset();
    qv_Jobs_ResetState();
    return 0;
}
