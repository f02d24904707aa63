// netpeer: one machine of a network test, in its own process. It reads commands on standard input, one per
// line, and answers each with event lines and a closing "ok" (or "error <text>"):
//
//   open                 start the layer, open the transport on the --address adapter, host
//   bcast <text>         a message to the transport's broadcast address (mode 2)
//   send <addr> <text>   a message to one address (mode 5)
//   flood <addr> <n>     n bundles of one numbered message each to one address, each flushed at once
//   step <ms>            move the virtual clock (lockstep) and flush everything
//   drain                receive until nothing is waiting; every message prints "recv <from> <text>"
//   stats                "stats sent=<bundles> received=<bundles> invalid=<n> dropped=<n>"
//   types                "type <number> <name>" for every registered type
//   member <addr>        the machine at addr joins this one's member list
//   loss <send> <recv>   simulated loss percentages (options 1 and 2)
//   gt <n> <addr>        the guarantee self-test: n messages to the member at addr; its console lines
//                        ("GT ...") are printed as they come
//   lnopen               as open, but over the local-network transport (not hosting yet)
//   lnhost <name>        host a session of that name for six machines
//   lnenum               one call of the transport's enumeration: "enum <answer>", then "session <name>
//                        <max members>" per entry when it ends
//   lnjoin               one step of joining the first session of the last list: "join <answer>"
//   lnleave              leave the session: "left <answer>"
//   members              "member <id> <flags>" for every member
//   marks                "marks lost=<0|1> state=<layer state>"
//   delay <ms>           the local transport's simulated delay
//   sync                 "sync delay=<smoothed delay to the host, rounded> lost=<lost time>"
//   lost <ms>            the host adds lost time
//   ngopen               the network game over the local-network transport: made, initialised, connected
//   nghost               the network game hosts (its "data_version" = 7 mirrored into the session)
//   ngenum               the network game starts finding sessions
//   ngframe <ms>         move the clock and run one frame of the network game: "ngstate <state> <in session>"
//                        and one "ngevent <hook> <result>" per hook it called
//   ngsessions           "ngsession <max members> <data_version or none>" per entry of its list
//   ngjoin               the network game joins the first session of its list: "ngjoin <answer>"
//   ngset <name> <n>     the game's own networked property set to n (an integer)
//   ngget <name>         "ngprop <name> <integer value or none>"
//   nghosted             "nghosted <data_version of the layer's session>"
//   ngplayer <name>      a player for this machine (made by the host, asked for elsewhere)
//   ngplayers            "ngplayer <id> <name> <local 0|1>" for every player of the session
//   ngleave              the network game leaves its session
//   ngowner <addr>       the test lobby names the member at addr its new owner (taken by a migration)
//                        (every migration state entered prints "migstate <state>" as it happens)
//   ngnomig              host migration switched off on this machine
//   ngmig                "ngmig <migration state> <host_migrating> <host_migrated> <host member id>"
//   hiinput <slot> <start> [player]  a human input stream under the slot, its history from the start
//                        time; owned by the player of that id, else by this machine's first local player
//                        when it has one, else followed without an owner
//   hitick <slot>        an owned local stream records every frame up to the network frame time; then
//                        the registry's per-tick scheduling (the host decides streams whose owner fell
//                        behind), the period check and the controls stream: "hisent <messages>"
//   hidigest <slot> [t]  "hidigest <time> <FNV-1a of every record from the start to the time>": the
//                        latest time, or t when that is earlier
//   hinow                "hinow <network time>"
//   quit
//
// Arguments: --address 127.0.0.N --port P --broadcast A.B.C.D:P [--thread] (free-running: real clocks
// and the receive thread; otherwise lockstep on a virtual clock with direct socket reads).
//
// The raw provider below maps the layer's bundles onto the transport and nothing more: guard word and
// send time into the header, fan-out kinds expanded to the members, and a machine's own broadcasts
// dropped by comparing the sender with its own address.
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/netsync/qv_DynNetworkHumanInput.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/udp/qv_NetRecv.h"
#include "engine/network/udp/qv_Udp.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/system/hash/qv_CrcKey.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::uint32_t g_virtualMs = 1000;
std::uint32_t VirtualMs() { return g_virtualMs; }
bool VirtualCounter(std::int64_t* v) {
    *v = static_cast<std::int64_t>(g_virtualMs) * 1000000;
    return true;
}
bool VirtualFrequency(std::int64_t* v) {
    *v = 1000000000;
    return true;
}
void VirtualSleep(std::uint32_t ms) { g_virtualMs += ms; }
const qvClockSource kVirtualClock = {VirtualMs, VirtualCounter, VirtualFrequency, VirtualSleep};

int g_textType = -1;
int g_floodType = -1;
std::uint32_t g_datagramsIn = 0;
std::uint32_t g_floodNext[256] = {};  // per sender's last address byte: the next number expected
std::uint32_t g_floodOutOfOrder = 0;

void WriteU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::string Text(const qvNetAddress& a) {
    char text[64];
    qv_NetAddress_ToText(text, sizeof text, &a);
    return text;
}

// ---- the raw provider ----

int RawSend(qvNetBundle* bundle) {
    std::uint8_t* b = bundle->bytes;
    const std::uint32_t guard = qv_DataDist_GetGuardWord();
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(guard >> (8 * i));
    const auto now = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(now >> (8 * i));
    std::vector<qvNetDestination> nodes;
    const qvNetAddress& d = bundle->destination;
    if (d.kind == kQvNetAddrAllBut || d.kind == kQvNetAddrListed) {
        for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
            if (m->flags & kQvNetMemberLocal) continue;
            if ((d.kind == kQvNetAddrAllBut) == qv_NetAddress_HasMember(d, m->id)) continue;
            nodes.push_back({m->address, nullptr});
        }
    } else {
        nodes.push_back({d, nullptr});
    }
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    if (nodes.empty()) return 0;
    qvNetPacket packet;
    packet.data = b;
    packet.length = bundle->used;
    packet.destinations = nodes.data();
    return qv_Udp_Send(&packet);
}

int RawRead(qvNetPacket* packet) {
    for (;;) {
        const int result = qv_NetRecv_Next(packet);
        if (result != 0 || packet->length == 0) return result;
        if (qv_NetAddress_Equal(packet->address, qv_Udp_GetLocalAddress())) continue;  // our own broadcast
        ++g_datagramsIn;
        return 0;
    }
}

bool RawCompare(const qvNetAddress* a, const qvNetAddress* b) {
    return qv_NetAddress_GetFamily(*a) == qv_NetAddress_GetFamily(*b) && std::memcmp(a->data, b->data, 8) == 0;
}

// ---- the test's message types ----

int TextReceived(qvNetDelivery* d) {
    const int length = d->size - 4;
    std::printf("recv %s %.*s\n", Text(d->address).c_str(), length > 0 ? length : 0,
                reinterpret_cast<const char*>(d->header + 4));
    return 0;
}

int FloodReceived(qvNetDelivery* d) {
    if (d->size < 8) return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(d->header[4]) | (d->header[5] << 8) | (d->header[6] << 16) |
                            (static_cast<std::uint32_t>(d->header[7]) << 24);
    std::uint32_t& next = g_floodNext[d->address.data[7]];
    if (n != next) ++g_floodOutOfOrder;
    next = n + 1;
    return 0;
}

int Register(const char* name, std::uint16_t size, qvNetReceiveHandler handler) {
    for (int i = 0; i < qv_NetMessage_GetTypeCount(); ++i) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(i);
        if (t->name && std::strcmp(t->name, name) == 0) return i;
    }
    qvNetMessageTypeDesc desc;
    desc.name = name;
    desc.size = size;
    desc.receive = handler;
    if (qv_NetMessage_RegisterType(&desc) != 0) return -1;
    return desc.id;
}

int ReserveText(std::uint8_t mode, const qvNetAddress& to, const std::string& text) {
    qvNetMessageRequest r;
    r.typeWord = static_cast<std::uint16_t>(g_textType);
    r.mode = mode;
    r.address = to;
    r.requestFlags = kQvNetReqSize;
    r.size = static_cast<std::uint32_t>(4 + text.size());
    const int result = qv_NetMessage_Reserve(&r);
    if (result == 0) std::memcpy(r.header + 4, text.data(), text.size());
    return result;
}

struct Options {
    std::string address = "127.0.0.2";
    std::uint16_t port = 5000;
    std::string broadcast;
    bool thread = false;
};

std::string Open(const Options& o) {
    const std::string adapters = o.address + "/127.255.255.255";
    setenv("QV_NET_ADAPTERS", adapters.c_str(), 1);
    if (qv_DataDist_Init() != 0) return "layer";
    g_textType = Register("NetPeerText", 8, TextReceived);
    g_floodType = Register("NetPeerFlood", 8, FloodReceived);
    std::unique_ptr<qvNetAdapterDesc> list;
    std::unique_ptr<qvNetAdapterDesc>* tail = &list;
    if (qv_Udp_EnumerateAdapters(&tail, nullptr) != 0 || !list) return "no adapter";
    qv_Udp_SetPort(o.port);
    const int opened = qv_Udp_Open(list.get());
    if (opened != 0) return "open " + std::to_string(opened);
    if (!o.broadcast.empty()) {
        qvNetAddress b;
        qv_NetAddress_FromText(&b, o.broadcast.c_str());
        qv_Udp_SetBroadcastAddress(b);
    }
    qvSessionProvider provider;
    provider.SendBundle = RawSend;
    provider.ReadPacket = RawRead;
    provider.CompareAddress = RawCompare;
    provider.AddressText = qv_NetAddress_ToText;
    if (qv_DataDist_AttachTransport(&provider) != 0) return "attach";
    if (qv_DataDist_Host(nullptr) != 0) return "host";
    qvNetMemberDesc self;
    self.reported = qv_Udp_GetLocalAddress();
    qv_DataDist_AddMember(&self, kQvNetMemberLocal | kQvNetMemberHost, 0);
    if (o.thread && qv_NetRecv_StartThread() != 0) return "thread";
    std::printf("opened %s\n", Text(qv_Udp_GetLocalAddress()).c_str());
    return {};
}

bool g_local = false;  // over the local transport, with the synchronisation service
QV::NetworkSession* g_found = nullptr;  // the first entry of the last enumeration (a reference of its own)

std::string OpenLocal(const Options& o) {
    const std::string adapters = o.address + "/127.255.255.255";
    setenv("QV_NET_ADAPTERS", adapters.c_str(), 1);
    SetPort(o.port);
    if (!o.broadcast.empty() && !SetBindAddress(o.broadcast.c_str())) return "broadcast";
    qv_LocalNet_SetReceiveThread(o.thread);
    if (InstallLocalNetworkProvider() != 0) return "install";
    if (qv_NetSync_Init() != 0) return "sync";
    g_local = true;
    g_textType = Register("NetPeerText", 8, TextReceived);
    g_floodType = Register("NetPeerFlood", 8, FloodReceived);
    const int attached = qv_DataDist_AttachTransport(qv_LocalNet_GetProvider());
    if (attached != 0) return "attach " + std::to_string(attached);
    std::printf("opened %s\n", Text(qv_Udp_GetLocalAddress()).c_str());
    return {};
}

// The network game with hooks that print what they hear.
class PeerGame : public QV::NetworkGame {
public:
    void OnHostCompleted(int r) override { std::printf("ngevent hosted %d\n", r); }
    void OnEnumerationCompleted(int r) override { std::printf("ngevent enumerated %d\n", r); }
    void OnJoinCompleted(int r) override { std::printf("ngevent joined %d\n", r); }
    void OnLeaveCompleted(int r) override { std::printf("ngevent left %d\n", r); }
    void OnConnectionLost() override { std::printf("ngevent lost 0\n"); }
    void OnMigrationFinished(int state) override { std::printf("ngevent migrated %d\n", state); }
};

// The test lobby: names the member at an address as its owner when the driver says so.
struct PeerOwnerSource : QV::INetMigrationOwnerSource {
    bool changed = false;
    qvNetAddress owner{};
    bool TakeOwnerChange() override {
        const bool c = changed;
        changed = false;
        return c;
    }
    std::uint64_t CurrentOwnerId() const override {
        const qvNetMember* m = qv_DataDist_FindMemberByAddress(&owner);
        return m ? qv_Migration_MemberUserId(*m) : 0;
    }
};
PeerOwnerSource g_owner;
std::unique_ptr<PeerGame> g_game;

// A human input over a 5-byte record that the harness scripts from the frame time; its code is a
// same-as-previous bit, else the five bytes.
struct PeerRecord {
    std::uint8_t bytes[5] = {};
};
PeerRecord ScriptedRecord(std::int32_t t, int slot) {
    PeerRecord r;
    const std::int32_t held = t / 200;  // a driver's inputs hold for a few frames
    for (int i = 0; i < 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(held * 31 + slot * 7 + i * 13);
    return r;
}

class PeerInput : public QV::DynNetworkHumanInput<PeerRecord> {
public:
    int slot = 0;
    void PlayEvent(int, const std::uint8_t*, int) override {}

protected:
    void GetCurrentControls(PeerRecord* record) override { *record = ScriptedRecord(m_next, slot); }
    void ApplyControlsRecord(const PeerRecord&) override {}
    void BeginBlockWrite(const PeerRecord*, int, qvBitStream*, std::uint32_t* context) override { *context = 0; }
    void BeginBlockRead(qvBitStream*, std::uint32_t* context, PeerRecord*) override { *context = 0; }
    void ReadRecord(PeerRecord* record, const PeerRecord& previous, std::uint32_t, qvBitStream* stream) override {
        if (qv_BitStream_ReadBit(stream)) {
            *record = previous;
        } else {
            qv_BitStream_ReadBuffer(stream, record->bytes, 40);
        }
    }
    void WriteRecord(const PeerRecord& record, const PeerRecord& previous, qvBitStream* stream, std::uint32_t) override {
        const bool same = std::memcmp(record.bytes, previous.bytes, 5) == 0;
        qv_BitStream_WriteBit(stream, same);
        if (!same) qv_BitStream_WriteBuffer(stream, record.bytes, 40);
    }
    void PredictControls(PeerRecord* record, std::int32_t) override { *record = PeerRecord{}; }

public:
    std::int32_t m_next = 0;  // the frame being recorded
};

std::map<int, std::unique_ptr<PeerInput>> g_inputs;

std::int32_t FrameTime(const PeerInput& input) {
    const std::int32_t now = qv_NetSync_GetNetworkTime();
    const std::int32_t start = input.GetStartTime();
    return now < start ? start - kQvHumanInputFrameMs : start + (now - start) / kQvHumanInputFrameMs * kQvHumanInputFrameMs;
}

std::string HumanInputCommand(const std::string& command, std::istringstream& in) {
    int slot = -1;
    if (command == "hinow") {
        std::printf("hinow %d\n", qv_NetSync_GetNetworkTime());
        return {};
    }
    in >> slot;
    if (command == "hiinput") {
        std::int32_t start = 0;
        int ownerId = -1;
        in >> start;
        if (!(in >> ownerId)) ownerId = -1;
        if (slot < 0 || slot > 31 || start <= 0) return "bad slot or start";
        auto input = std::make_unique<PeerInput>();
        input->slot = slot;
        input->BindSession(nullptr, qv_NetControls_GetLink());
        input->StartHistory(start);
        QV::NetworkPlayer* owner = ownerId >= 0 ? qv_DataDist_FindPlayer(ownerId) : nullptr;
        if (ownerId >= 0 && !owner) return "no player " + std::to_string(ownerId);
        for (int id = 0; id < kQvNetMaxPlayers && !owner && ownerId < 0; ++id) {
            QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id);
            if (p && p->IsLocal()) owner = p;
        }
        qv_NetInputSync_SetEntry(qv_NetInputSync_Get(), input.get(), slot, owner);
        g_inputs[slot] = std::move(input);
        return {};
    }
    const auto found = g_inputs.find(slot);
    if (found == g_inputs.end()) return "no input " + std::to_string(slot);
    PeerInput& input = *found->second;
    if (command == "hitick") {
        const std::int32_t frame = FrameTime(input);
        const auto entry = qv_NetInputSync_Get()->entries.find(slot);
        if (entry != qv_NetInputSync_Get()->entries.end() && entry->second.ownerLocal) {
            for (std::int32_t t = input.GetLatestTime() + kQvHumanInputFrameMs; t <= frame; t += kQvHumanInputFrameMs) {
                input.m_next = t;
                input.CaptureControls(t);
            }
        }
        qv_NetInputSync_Update(qv_NetInputSync_Get(), qv_NetSync_GetNetworkTime(), qv_DataDist_IsHost());
        qv_NetSync_CheckPeriods();
        std::printf("hisent %d\n", qv_NetSync_SendControls(frame));
        qv_DataDist_Flush(kQvNetFlushEverything);
        return {};
    }
    if (command == "hidigest") {
        std::int32_t until = input.GetLatestTime();
        if (in >> until) until = std::min(until, input.GetLatestTime());
        std::uint32_t hash = 2166136261u;
        for (std::int32_t t = input.GetStartTime(); input.HasHistory() && t <= until; t += kQvHumanInputFrameMs) {
            PeerRecord r;
            if (!input.ReadRecordAt(t, &r)) return "unreadable frame " + std::to_string(t);
            for (std::uint8_t b : r.bytes) hash = (hash ^ b) * 16777619u;
        }
        std::printf("hidigest %d %08x\n", until, hash);
        return {};
    }
    return "unknown command " + command;
}
CZorvProperties g_menuProperties;

std::string OpenNetworkGame(const Options& o) {
    const std::string adapters = o.address + "/127.255.255.255";
    setenv("QV_NET_ADAPTERS", adapters.c_str(), 1);
    SetPort(o.port);
    if (!o.broadcast.empty() && !SetBindAddress(o.broadcast.c_str())) return "broadcast";
    qv_LocalNet_SetReceiveThread(o.thread);
    qv_Properties_SetGlobal(&g_menuProperties);
    g_game = std::make_unique<PeerGame>();
    if (const int r = g_game->Initialise(); r != 0) return "initialise " + std::to_string(r);
    g_local = true;
    g_textType = Register("NetPeerText", 8, TextReceived);
    g_floodType = Register("NetPeerFlood", 8, FloodReceived);
    if (const int r = g_game->StartNetworkConnection(); r != 0) return "connect " + std::to_string(r);
    std::printf("opened %s\n", Text(qv_Udp_GetLocalAddress()).c_str());
    return {};
}

bool MenuBool(const char* name) {
    const CZorvProperty* p = g_menuProperties.findProperty(qv_String_Crc32OrZero(name));
    return p && p->getBool();
}

void SetOwnProperty(const std::string& name, int value) {
    CZorvProperty p(qv_String_Crc32OrZero(name.c_str()));
    p.setS32(value);
    g_game->GetProperties()->SetProperty(p.getIndex(), p);
}

std::string PropertyText(const CZorvProperty* p) {
    if (!p || p->getType() == 0) return "none";
    return std::to_string(p->getS32());  // the peers' properties are integers
}

int Flood(const qvNetAddress& to, int n) {
    static std::uint32_t counter = 0;
    for (int i = 0; i < n; ++i) {
        qvNetMessageRequest r;
        r.typeWord = static_cast<std::uint16_t>(g_floodType);
        r.mode = kQvNetModeAddress;
        r.address = to;
        const int result = qv_NetMessage_Reserve(&r);
        if (result != 0) return result;
        const std::uint32_t c = counter++;
        WriteU16(r.header + 4, c);
        WriteU16(r.header + 6, c >> 16);
        const int flushed = qv_DataDist_Flush(kQvNetFlushAddress);
        if (flushed != 0) return flushed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--address" && i + 1 < argc) o.address = argv[++i];
        else if (a == "--port" && i + 1 < argc) o.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
        else if (a == "--broadcast" && i + 1 < argc) o.broadcast = argv[++i];
        else if (a == "--thread") o.thread = true;
    }
    if (!o.thread) qv_Timer_SetClockSource(&kVirtualClock);
    qv_Console_SetPrintHook([](const char* format, va_list args) { return std::vprintf(format, args); });
    // Every migration state this machine enters, as it enters it: "migstate <number>".
    qv_NetTrace_SetSink([](const char* line) {
        const std::string text = line;
        if (text.rfind("Migration state ", 0) != 0) return;
        const std::string name = text.substr(text.rfind(' ') + 1, text.find_last_not_of('\n') - text.rfind(' '));
        for (int state = 0; state <= kQvMigrationStateCount; ++state)
            if (name == qv_Migration_StateName(state)) std::printf("migstate %d\n", state);
    });
    qv_Timer_Init();
    qv_Time_SetClocksRunning(true);
    qv_Time_ResetClocks();

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string error;
        if (command == "open") {
            error = Open(o);
        } else if (command == "lnopen") {
            error = OpenLocal(o);
        } else if (command == "lnhost") {
            std::string name;
            in >> name;
            QV::NetworkSessionDesc desc;
            desc.SetName(name);
            desc.maxMembers = desc.maxPlayers = desc.currentMaxPlayers = 6;
            std::printf("hosted %d\n", qv_DataDist_Host(&desc));
        } else if (command == "lnenum") {
            QV::NetworkSession* list = nullptr;
            const int r = qv_LocalNet_GetProvider()->Enumerate(&list, 0);
            std::printf("enum %d\n", r);
            if (r == 0 && list) {
                for (auto& [slot, input] : g_inputs) qv_NetInputSync_Remove(qv_NetInputSync_Get(), input.get());
    g_inputs.clear();
    if (g_found) g_found->Release();
                g_found = list;
                g_found->AddRef();
            }
            for (QV::NetworkSession* e = list; e; e = e->next) std::printf("session %s %d\n", e->name, e->maxMembers);
        } else if (command == "lnjoin") {
            std::printf("join %d\n", g_found ? qv_DataDist_Join(g_found) : -1);
        } else if (command == "lnleave") {
            std::printf("left %d\n", qv_DataDist_Leave());
        } else if (command == "marks") {
            std::printf("marks lost=%d state=%d\n", qv_NetNal_IsSessionLost() ? 1 : 0, qv_DataDist_GetState());
        } else if (command == "delay") {
            int ms = 0;
            in >> ms;
            qv_LocalNet_SetSimulatedDelay(static_cast<std::uint32_t>(ms));
        } else if (command == "sync") {
            const qvNetMember* host = qv_DataDist_GetHostMember();
            std::printf("sync delay=%ld lost=%d\n", host ? std::lround(qv_NetSync_GetSmoothedDelay(host->id)) : -1L,
                        qv_NetSync_GetLostTime());
        } else if (command == "lost") {
            int ms = 0;
            in >> ms;
            if (qv_NetSync_AddLostTime(ms) != 0) error = "lost";
        } else if (command == "members") {
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
                std::printf("member %d %u\n", m->id, m->flags);
        } else if (command == "bcast" || command == "send") {
            qvNetAddress to;
            std::string text;
            if (command == "send") {
                std::string address;
                in >> address;
                qv_NetAddress_FromText(&to, address.c_str());
            }
            std::getline(in >> std::ws, text);
            const int r = ReserveText(command == "send" ? kQvNetModeAddress : kQvNetModeBroadcast, to, text);
            if (r != 0) error = "reserve " + std::to_string(r);
        } else if (command == "flood") {
            std::string address;
            int n = 0;
            in >> address >> n;
            qvNetAddress to;
            qv_NetAddress_FromText(&to, address.c_str());
            const int r = Flood(to, n);
            if (r != 0) error = "flood " + std::to_string(r);
        } else if (command == "step") {
            int ms = 0;
            in >> ms;
            if (!o.thread) {
                g_virtualMs += static_cast<std::uint32_t>(ms);
                qv_Time_UpdateRealClock();
            }
            if (g_local) qv_NetSync_Update();
            qv_DataDist_Flush(kQvNetFlushEverything);
        } else if (command == "drain") {
            qv_DataDist_Receive();
        } else if (command == "stats") {
            qvNetStats s;
            qv_DataDist_GetStats(&s);
            std::printf("stats sent=%u received=%u in=%u invalid=%u dropped=%u disorder=%u\n", s.bundlesSent,
                        s.bundlesReceived, g_datagramsIn, s.invalidBundles, qv_DataDist_GetDroppedDatagrams(),
                        g_floodOutOfOrder);
        } else if (command == "types") {
            for (int i = 0; i < qv_NetMessage_GetTypeCount(); ++i) {
                const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(i);
                std::printf("type %d %s\n", i, t->name ? t->name : "");
            }
        } else if (command == "member") {
            std::string address;
            in >> address;
            qvNetMemberDesc desc;
            qv_NetAddress_FromText(&desc.reported, address.c_str());
            if (qv_DataDist_AddMember(&desc, 0, -1) != 0) error = "member";
        } else if (command == "loss") {
            int send = 0;
            int receive = 0;
            in >> send >> receive;
            qv_Net_SetOption(1, send);
            qv_Net_SetOption(2, receive);
        } else if (command == "gt") {
            int n = 0;
            std::string address;
            in >> n >> address;
            qvNetAddress at;
            qv_NetAddress_FromText(&at, address.c_str());
            qvNetMember* m = qv_DataDist_FindMemberByAddress(&at);
            const int r = m ? qv_Guarantee_StartTest(n, kQvNetModeMember, m) : 1;
            if (r != 0) error = "gt " + std::to_string(r);
        } else if (command == "ngopen") {
            error = OpenNetworkGame(o);
        } else if (!g_game && command.rfind("ng", 0) == 0) {
            error = "no network game";
        } else if (command == "nghost") {
            g_game->RegisterSessionProperty("data_version");
            SetOwnProperty("data_version", 7);
            std::printf("nghost %d\n", g_game->StartNetworkGame());
        } else if (command == "ngenum") {
            std::printf("ngenum %d\n", g_game->EnumerateSessions(0));
        } else if (command == "ngframe") {
            int ms = 0;
            in >> ms;
            if (!o.thread) {
                g_virtualMs += static_cast<std::uint32_t>(ms);
                qv_Time_UpdateRealClock();
            }
            g_game->Update(static_cast<float>(ms) / 1000.0f);
            std::printf("ngstate %d %d\n", g_game->GetNetworkState(), MenuBool("in_network_session") ? 1 : 0);
        } else if (command == "ngsessions") {
            for (QV::NetworkSession* e = g_game->GetSessionList(); e; e = e->next)
                std::printf("ngsession %d %s\n", e->maxMembers, PropertyText(e->FindProperty("data_version")).c_str());
        } else if (command == "ngjoin") {
            QV::NetworkSession* first = g_game->GetSessionList();
            std::printf("ngjoin %d\n", first ? g_game->JoinSession(*first) : -1);
        } else if (command == "ngset") {
            std::string name;
            int value = 0;
            in >> name >> value;
            SetOwnProperty(name, value);
        } else if (command == "ngget") {
            std::string name;
            in >> name;
            std::printf("ngprop %s %s\n", name.c_str(),
                        PropertyText(g_game->GetProperties()->GetProperties().findProperty(qv_String_Crc32OrZero(name.c_str())))
                            .c_str());
        } else if (command == "nghosted") {
            QV::NetworkSession* hosted = qv_DataDist_GetSession();
            std::printf("nghosted %s\n", hosted ? PropertyText(hosted->FindProperty("data_version")).c_str() : "nosession");
        } else if (command == "ngplayer") {
            std::string name;
            in >> name;
            qvNalPlayerRecord record;
            std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
            if (const int r = qv_NetNal_CreatePlayer(record); r != 0) error = "player " + std::to_string(r);
        } else if (command == "ngleave") {
            g_game->LeaveSession();
        } else if (command == "ngowner") {
            std::string address;
            in >> address;
            qv_NetAddress_FromText(&g_owner.owner, address.c_str());
            g_owner.changed = true;
            qv_Migration_SetOwnerSource(&g_owner);
        } else if (command == "ngnomig") {
            qv_Migration_ClearFlags(kQvMigrationFlagAllowed);
        } else if (command == "ngmig") {
            const qvNetMember* host = nullptr;
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m))
                if ((m->flags & kQvNetMemberHost) && !(m->flags & kQvNetMemberLeaving)) host = m;
            std::printf("ngmig %d %d %d %d\n", qv_Migration_GetState(), MenuBool("host_migrating") ? 1 : 0,
                        MenuBool("host_migrated") ? 1 : 0, host ? host->id : -1);
        } else if (command == "ngplayers") {
            for (int id = 0; id < kQvNetMaxPlayers; ++id)
                if (const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id))
                    std::printf("ngplayer %d %s %d\n", p->id, p->GetName(), p->IsLocal() ? 1 : 0);
        } else if (command.rfind("hi", 0) == 0) {
            error = HumanInputCommand(command, in);
        } else if (command == "quit") {
            std::printf("ok\n");
            std::fflush(stdout);
            break;
        } else if (!command.empty()) {
            error = "unknown command " + command;
        }
        if (error.empty()) {
            std::printf("ok\n");
        } else {
            std::printf("error %s\n", error.c_str());
        }
        std::fflush(stdout);
    }
    if (g_found) g_found->Release();
    g_game.reset();
    qv_Properties_SetGlobal(nullptr);
    qv_NetRecv_StopThread();
    qv_DataDist_Shutdown();
    qv_Udp_Close();
    return 0;
}
