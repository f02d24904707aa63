#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_Migration.h"

#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_LocalTransportSlots.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionHandlers.h"
#include "engine/network/qv_SessionLeave.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/udp/qv_NetRecv.h"
#include "engine/network/udp/qv_Udp.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_Time.h"
#include "platform/net/qvNet_Sockets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t kEnumerationMs = 1000;
constexpr std::int32_t kResendAfterMs = 333;
constexpr std::int32_t kForgetAfterMs = 1500;

struct DelayedPacket {
    qvNetPacket packet;
    std::vector<std::uint8_t> bytes;
};

struct Enumeration {
    bool running = false;
    std::int32_t startMs = 0;
    int resends = 0;
};

struct LocalNet {
    bool installed = false;
    int started = 0;  // start-ups without a shut-down (socket libraries need no start on Linux)
    bool useThread = true;
    bool host = false;
    bool lastWasStop = false;
    Enumeration enumeration;
    Enumeration refresh;
    std::vector<QV::NetworkSession*> current;  // the enumeration list (each entry one reference)
    std::vector<QV::NetworkSession*> handed;   // the entries given out last, kept valid until the next hand-over
    QV::NetworkSession* joinTarget = nullptr;
    qvNetLeaveState leave;
    bool joinable = true;
    std::int32_t ignoreUntilMs = 0;
    bool ignoreSet = false;
    std::int32_t ignoreDurationMs = 1000;
    std::uint32_t delayMs = 0;
    std::deque<DelayedPacket> delayed;
    DelayedPacket lastDelivered;  // its bytes stay valid until the next read
    void (*sessionInfoHook)(std::string* text) = nullptr;
    bool localAreaNetwork = false;  // the game asked for the local network, not this machine's loop-back
};

LocalNet& Net() {
    static LocalNet net;
    return net;
}

void ReleaseAll(std::vector<QV::NetworkSession*>& list) {
    for (QV::NetworkSession* s : list) s->Release();
    list.clear();
}

// The previous hand-out is released; the current list becomes the one kept valid.
void HandOver(LocalNet& n) {
    ReleaseAll(n.handed);
    n.handed.swap(n.current);
}

QV::NetworkSession* Link(std::vector<QV::NetworkSession*>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
    return list.empty() ? nullptr : list.front();
}

qvNetMemberDesc OwnDesc() {
    qvNetMemberDesc desc;
    desc.reported = qv_Udp_GetLocalAddress();
    desc.seenFrom = desc.reported;
    return desc;
}

// ---- the record's operations ----

int Startup() {
    LocalNet& n = Net();
    if (n.started++ > 0) return 0;
    n.ignoreSet = false;
    n.ignoreUntilMs = 0;
    n.ignoreDurationMs = 1000;
    n.joinable = true;
    n.host = false;
    return 0;
}

int Shutdown() {
    LocalNet& n = Net();
    if (n.started > 0) --n.started;
    return 0;
}

bool IsLoopbackAddress(const qvNetAddress& address) { return address.data[4] == kQvLoopbackFirstByte; }

// Opens the socket on this machine's own loop-back network: a listed adapter on it (test adapters are),
// else 127.0.0.1, or the next loop-back address while another program on this machine holds the port.
int OpenLoopback(const qvNetAdapterDesc* listed) {
    for (const qvNetAdapterDesc* a = listed; a; a = a->next.get()) {
        if (IsLoopbackAddress(a->address)) return qv_Udp_Open(a);
    }
    qvNetAdapterDesc own;
    std::snprintf(own.name, sizeof own.name, "%s", "WinSock: UDP/IP: Loopback");
    own.provider = qv_LocalNet_GetProvider();
    int opened = kQvNetErrGeneric;
    for (int n = 1; n <= kQvLocalNetLoopbackAddresses; ++n) {
        own.address = qv_NetAddress_MakeIPv4(kQvLoopbackFirstByte, 0, 0, static_cast<std::uint8_t>(n), 0);
        opened = qv_Udp_Open(&own);
        if (opened == 0 || qv_Udp_GetLastSocketError() != kQvWsaAddressInUse) break;
    }
    return opened;
}

// The adapters of the UDP transport, when an IPv4 datagram protocol exists and the mask asks for it.
int FindAdapters(std::unique_ptr<qvNetAdapterDesc>* list, std::uint32_t mask) {
    std::unique_ptr<qvNetAdapterDesc>* tail = list;
    while (*tail) tail = &(*tail)->next;
    std::uint8_t has = 0;
    qv_Udp_HasDatagramProtocol(&has);
    if (!has || !(mask & kQvNetAdapterMaskUdp)) return 0;
    if (const int listed = qv_Udp_EnumerateAdapters(&tail, qv_LocalNet_GetProvider()); listed != 0) {
        list->reset();  // a partial list is no use to the caller
        return listed;
    }
    return 0;
}

void FreeAdapters(std::unique_ptr<qvNetAdapterDesc>* list) { list->reset(); }

int GetInfo(qvUdpBufferQuery* query) {
    if (!query) return kQvNetErrGeneric;
    switch (query->id) {
        case kQvNetInfoAddressBook: query->value = 0; return 0;
        case kQvNetInfoRelayFirst:
        case kQvNetInfoRelaySecond: return kQvNetErrUnsupported;
        default: return qv_Udp_GetBufferSize(query);
    }
}

int Open() {
    std::unique_ptr<qvNetAdapterDesc> adapters;
    if (const int listed = FindAdapters(&adapters, kQvNetAdapterMaskUdp); listed != 0) return listed;
    if (!adapters) {
        // No adapter at all: only a machine without an IPv4 datagram protocol lists none and no loop-back.
        std::uint8_t has = 0;
        qv_Udp_HasDatagramProtocol(&has);
        if (!has) return kQvNetErrGeneric;
    }
    // The local network only when the game asks for it: a session is this machine's own otherwise, and
    // nothing on the network reaches the socket.
    int opened = kQvNetErrGeneric;
    if (Net().localAreaNetwork) {
        if (!adapters) return kQvNetErrGeneric;
        opened = qv_Udp_Open(adapters.get());
    } else {
        opened = OpenLoopback(adapters.get());
    }
    if (opened != 0) return opened;
    if (Net().useThread) return qv_NetRecv_StartThread();
    return 0;
}

int Close() {
    LocalNet& n = Net();
    qv_NetRecv_StopThread();
    qv_Udp_Close();
    ReleaseAll(n.current);
    ReleaseAll(n.handed);
    n.delayed.clear();
    n.enumeration = {};
    n.refresh = {};
    n.lastWasStop = false;
    n.ignoreSet = false;  // the ignore window belongs to the socket that was open
    if (n.joinTarget) n.joinTarget->Release();
    n.joinTarget = nullptr;
    // A join abandoned half-way must not resume on the next socket against the old host's reply.
    qv_NetSession_ClearJoinState();
    return 0;
}

int GetStatus() { return qv_Udp_IsOpen() ? 3 : 0; }

int SendBundle(qvNetBundle* bundle) {
    LocalNet& n = Net();
    const qvNetAddress& d = bundle->destination;
    std::vector<qvNetDestination> nodes;
    switch (d.kind) {
        case kQvNetAddrLoopback:
            return 0;  // the layer keeps this machine's own bundles on its loop-back queue
        case kQvNetAddrAllBut:
        case kQvNetAddrListed: {
            if (d.kind == kQvNetAddrAllBut && qv_DataDist_GetMemberCount() < 2) return 0;
            const auto frame = static_cast<std::uint32_t>(qv_Time_GetFrameStartMs());
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
                if (m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving)) continue;
                if ((d.kind == kQvNetAddrAllBut) == qv_NetAddress_HasMember(d, m->id)) continue;
                m->lastSendMs = frame;
                nodes.push_back({m->address, nullptr});
            }
            break;
        }
        case kQvNetAddrSocket28:
        case kQvNetAddrSocket:
        case kQvNetAddrBroadcast:
            nodes.push_back({d, nullptr});
            break;
        default:
            return kQvNetErrInvalidAddress;
    }
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (n.ignoreSet && now - n.ignoreUntilMs <= 0) return 0;
    if (nodes.empty()) return 0;
    QV::LittleEndian::WriteU32(bundle->bytes + 4, qv_DataDist_GetGuardWord());
    // The send time is the message layer's network clock, as every transport stamps it, so that a
    // receiver reads the same clock whichever transport a member came by.
    QV::LittleEndian::WriteU32(bundle->bytes + 8, qv_DataDist_GetClockMs());
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    qvNetPacket packet;
    packet.data = bundle->bytes;
    packet.length = bundle->used;
    packet.destinations = nodes.data();
    qv_Udp_Send(&packet);  // a failed send is not reported: guaranteed delivery resends
    return 0;
}

// The transport's next datagram, through the simulated delay when one is set.
int NextFromTransport(qvNetPacket* packet) {
    LocalNet& n = Net();
    if (n.delayMs == 0) return qv_NetRecv_Next(packet);
    for (;;) {
        qvNetPacket in;
        if (const int r = qv_NetRecv_Next(&in); r != 0) return r;
        if (in.length == 0 || !in.data) break;
        DelayedPacket copy;
        copy.packet = in;
        copy.bytes.assign(in.data, in.data + in.length);
        n.delayed.push_back(std::move(copy));
    }
    *packet = qvNetPacket{};
    if (n.delayed.empty()) return 0;
    const auto now = static_cast<std::uint32_t>(qv_Time_GetRealTimeMs());
    if (now - n.delayed.front().packet.localTimeMs < n.delayMs) return 0;
    n.lastDelivered = std::move(n.delayed.front());
    n.delayed.pop_front();
    *packet = n.lastDelivered.packet;
    packet->data = n.lastDelivered.bytes.data();
    return 0;
}

int ReadPacket(qvNetPacket* packet) {
    LocalNet& n = Net();
    for (;;) {
        if (const int r = NextFromTransport(packet); r != 0) return r;
        if (packet->length == 0 || !packet->data) return 0;
        if (n.ignoreSet && static_cast<std::int32_t>(packet->localTimeMs) - n.ignoreUntilMs <= 0) continue;
        if (qv_NetAddress_Equal(packet->address, qv_Udp_GetLocalAddress())) continue;  // our own broadcast
        if (qvNetMember* m = qv_DataDist_FindMemberByAddress(&packet->address)) {
            const std::uint16_t sequence = static_cast<std::uint16_t>(packet->data[2] | (packet->data[3] << 8));
            if (sequence != 0) {
                // The first datagram of a member only starts its count.
                if (m->lastSequenceIn != 0) m->lostBundles += qv_LocalNet_LostBetween(m->lastSequenceIn, sequence);
                m->lastSequenceIn = sequence;
            }
            m->transportStampMs = packet->localTimeMs;
            m->flags &= ~kQvNetMemberStale;
        }
        return 0;
    }
}

int SetOption(int option, int value) {
    LocalNet& n = Net();
    switch (option) {
        case 6: n.ignoreDurationMs = value; break;
        case 15:
            n.ignoreUntilMs = qv_Time_GetRealTimeMs() + n.ignoreDurationMs;
            n.ignoreSet = true;
            break;
        case 21: n.joinable = value != 0; break;
        default: break;
    }
    return 0;
}

bool CompareAddress(const qvNetAddress* a, const qvNetAddress* b) { return qv_NetAddress_Equal(*a, *b); }

}  // namespace

int qv_NetNal_HostLocal(const void* session) {
    LocalNet& n = Net();
    n.leave = {};
    qv_NalClearSessionMarks();
    const qvNetMemberDesc own = OwnDesc();
    if (session) {
        // The layer hands its own copy of the description for the transport to complete.
        auto* s = const_cast<QV::NetworkSession*>(static_cast<const QV::NetworkSession*>(session));
        s->address = own.reported;
        static_assert(sizeof own <= sizeof s->hostDescription);
        std::memcpy(s->hostDescription, &own, sizeof own);
    }
    qvNetMember* local = nullptr;
    if (qv_DataDist_AddMember(&own, kQvNetMemberLocal | kQvNetMemberHost, -1, &local) != 0 || !local) {
        return kQvNetErrGeneric;
    }
    n.host = true;
    return 0;
}

int qv_NetNal_ContinueJoinLocal(const void* session) {
    LocalNet& n = Net();
    if (!n.joinTarget && session) {
        n.joinTarget = const_cast<QV::NetworkSession*>(static_cast<const QV::NetworkSession*>(session));
        n.joinTarget->AddRef();
    }
    const int result = qv_NetNal_PollJoin(n.joinTarget, qv_NetNal_GetDataVersion());
    if (result == kQvNetErrJoinInProgress) return result;
    if (n.joinTarget) n.joinTarget->Release();
    n.joinTarget = nullptr;
    if (result != 0) return result;
    const qvNetMemberDesc own = OwnDesc();
    qvNetMember* local = nullptr;
    if (qv_DataDist_AddMember(&own, kQvNetMemberLocal, qv_NetNal_GetJoinedMemberId(), &local) != 0 || !local) {
        return kQvNetErrGeneric;
    }
    n.host = false;
    n.leave.step = 0;
    return 0;
}

namespace {

int Leave() {
    LocalNet& n = Net();
    return qv_NetNal_Leave(n.leave, &n.host);
}

int SessionInfoReceived(qvNetDelivery* d) {
    LocalNet& n = Net();
    if (!n.enumeration.running && !n.refresh.running) return 0;
    if (d->size < 4) return 0;
    const std::string_view body(reinterpret_cast<const char*>(d->header + 4), static_cast<std::size_t>(d->size - 4));
    QV::NetworkSession* entry = qv_SessionInfo_MakeEntry(d->address, body, qv_Time_GetRealTimeMs());
    if (!entry) return 0;
    for (QV::NetworkSession* s : n.current) {
        if (qv_NetAddress_Equal(s->address, entry->address)) {
            s->CopyFrom(*entry);  // the entry keeps its place (and its link) in the list given out
            entry->Release();
            return 0;
        }
    }
    if (n.current.size() >= static_cast<std::size_t>(kQvLocalNetMaxEntries)) {
        qv_NetTrace("Session list full: answer ignored");
        entry->Release();
        return 0;
    }
    n.current.push_back(entry);
    return 0;
}

int Enumerate(QV::NetworkSession** list, int flags) {
    LocalNet& n = Net();
    if (list) *list = nullptr;
    if (flags & kQvEnumerateStop) {
        HandOver(n);
        n.enumeration = {};
        n.lastWasStop = true;
        return kQvNetErrGeneric;
    }
    n.lastWasStop = false;
    if (flags & kQvEnumerateForget) {
        HandOver(n);
        n.enumeration = {};
        return 0;
    }
    const std::int32_t now = qv_Time_GetRealTimeMs();
    Enumeration& e = n.enumeration;
    if (!e.running) {
        HandOver(n);
        e.running = true;
        e.startMs = now;
        e.resends = 1;
        qv_NetNal_SendSessionRequest();
        if (const int flushed = qv_DataDist_Flush(kQvNetFlushEverything); flushed != 0) {
            e = {};
            return flushed;
        }
        return kQvNetErrStillRunning;
    }
    if (now - e.startMs < kEnumerationMs) {
        if (e.resends == 1 && now - e.startMs > kResendAfterMs) {
            e.resends = 2;
            qv_NetNal_SendSessionRequest();
            qv_DataDist_Flush(kQvNetFlushEverything);
        }
        qv_DataDist_Receive();
        return kQvNetErrStillRunning;
    }
    e = {};
    if (list) *list = Link(n.current);
    return 0;
}

int RefreshEnumeration(QV::NetworkSession** list) {
    LocalNet& n = Net();
    if (list) *list = nullptr;
    if (n.lastWasStop) return kQvNetErrGeneric;
    const std::int32_t now = qv_Time_GetRealTimeMs();
    Enumeration& e = n.refresh;
    if (!e.running) {
        e.running = true;
        e.startMs = now;
        e.resends = 1;
        qv_NetNal_SendSessionRequest();
        return kQvNetErrStillRunning;
    }
    if (now - e.startMs < kEnumerationMs) {
        if (e.resends == 1 && now - e.startMs > kResendAfterMs) {
            e.resends = 2;
            qv_NetNal_SendSessionRequest();
        }
        return kQvNetErrStillRunning;
    }
    e = {};
    std::vector<QV::NetworkSession*> kept;
    for (QV::NetworkSession* s : n.current) {
        if (now - s->lastSeenMs > kForgetAfterMs) {
            s->Release();
        } else {
            kept.push_back(s);
        }
    }
    n.current.swap(kept);
    if (list) *list = Link(n.current);
    return 0;
}

void SessionInfoPairs(std::string* text) {
    if (Net().sessionInfoHook) Net().sessionInfoHook(text);
}

// A member the host has given up on (silent past the time-out, or flagged gone): it is removed and the
// others are told, its players leaving with it, so that a silent member or a join that never finished
// does not hold its place in the session. The member is marked leaving at once, so that the time-out
// check of the frames before the removal takes effect hands it over only once.
void MemberLost(qvNetMember* member) {
    if (!member || !qv_DataDist_IsHost() || (member->flags & (kQvNetMemberLocal | kQvNetMemberLeaving))) return;
    member->flags |= kQvNetMemberLeaving;
    qv_NetNal_RemoveMember(member, true);
    qv_DataDist_Flush(kQvNetFlushEverything);
}

qvSessionProvider MakeRecord() {
    qvSessionProvider p;
    p.name = "Local network";
    p.Initialise = Startup;
    p.Shutdown = Shutdown;
    p.Open = Open;
    p.Close = Close;
    p.GetStatus = GetStatus;
    p.SendBundle = SendBundle;
    p.ReadPacket = ReadPacket;
    p.SetOption = SetOption;
    p.CompareAddress = CompareAddress;
    p.AddressText = qv_NetAddress_ToText;
    p.Host = qv_NetNal_HostLocal;
    p.Join = qv_NetNal_ContinueJoinLocal;
    p.Leave = Leave;
    p.Enumerate = Enumerate;
    p.RefreshEnumeration = RefreshEnumeration;
    p.SessionInfoHook = SessionInfoPairs;
    p.DestroyPlayer = qv_NetNal_DestroyPlayer;
    p.RemoveMember = [](qvNetMember* member) { return qv_NetNal_RemoveMember(member, true); };
    p.PlayerOrphaned = qv_NetNal_PlayerOrphaned;
    p.MemberLost = MemberLost;
    p.FindAdapters = FindAdapters;
    p.FreeAdapters = FreeAdapters;
    p.CreatePlayer = qv_NetNal_CreatePlayer;
    p.GetInfo = GetInfo;
    p.TextToAddress = qv_NetAddress_FromText;
    p.StartGamePeriod = qv_NetSession_StartGamePeriod;
    p.EndGamePeriod = qv_NetNal_EndGamePeriod;
    p.IsGamePeriodRunning = qv_NetNal_IsGamePeriodRunning;
    p.ReadGamePeriodState = qv_NetSession_GamePeriodHook;
    return p;
}

const qvSessionProvider& Record() {
    static const qvSessionProvider record = MakeRecord();
    return record;
}

bool g_sessionMessages = false;

}  // namespace

const qvSessionProvider* qv_LocalNet_GetProvider() { return &Record(); }

int RegisterSessionMessages() {
    if (g_sessionMessages) return 0;
    if (qv_DataDist_GetState() == kQvNetStateStopped) {
        if (const int r = qv_DataDist_Init(); r != 0) return r;
    }
    if (const int r = qv_NetNal_RegisterMessages(); r != 0) return r;
    if (!QV::CreateSessionManager()) return kQvNetErrOutOfMemory;  // it makes the enumeration's entries
    qv_NetMessage_SetHandler(static_cast<std::uint16_t>(qv_NetNal_TypeNumber(4)), SessionInfoReceived);
    g_sessionMessages = true;
    return 0;
}

void UnregisterSessionMessages() {
    // The type numbers stay (every machine must share them); only the enumerator stops listening.
    if (g_sessionMessages) qv_NetMessage_SetHandler(static_cast<std::uint16_t>(qv_NetNal_TypeNumber(4)), nullptr);
    g_sessionMessages = false;
}

// The network game's Initialise installs it (QV::NetworkGame::InstallProviders).
int InstallLocalNetworkProvider() {
    LocalNet& n = Net();
    if (n.installed) return kQvNetErrGeneric;
    if (qv_DataDist_GetState() == kQvNetStateStopped) {
        if (const int r = qv_DataDist_Init(); r != 0) return r;
    }
    qv_DataDist_RegisterProvider(qv_LocalNet_GetProvider());
    // The migration and the session protocol sit below this transport and reach its flags through these.
    qvLocalTransportSlots& slots = qv_LocalTransport_Slots();
    slots.setHost = qv_LocalNet_SetHost;
    slots.isJoinable = qv_LocalNet_IsJoinable;
    if (const int r = RegisterSessionMessages(); r != 0) return r;
    if (const int r = qv_Migration_RegisterMessages(); r != 0) return r;
    n.installed = true;
    return 0;
}

void UninstallLocalNetworkProvider() {
    qv_DataDist_Close();
    UnregisterSessionMessages();
    Net().installed = false;
}

bool qv_LocalNet_IsInstalled() { return Net().installed; }

int Ping(const char* addressText) { return qv_NetNal_Ping(addressText, false); }

bool SetBindAddress(const char* text) {
    if (!text) return false;
    unsigned a = 0, b = 0, c = 0, d = 0, port = 0;
    char tail = 0;
    if (std::sscanf(text, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &tail) != 5) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255 || port > 65535) return false;
    if (std::strchr(text, '-') || std::strchr(text, '+') || std::strchr(text, ' ')) return false;
    qv_Udp_SetBroadcastAddress(qv_NetAddress_MakeIPv4(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                                      static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d),
                                                      static_cast<std::uint16_t>(port)));
    return true;
}

void GetBindAddress(char* text, std::size_t size) {
    if (!text || size == 0) return;
    const qvNetAddress& address = qv_Udp_GetBroadcastAddress();
    qv_NetAddress_ToText(text, size, &address);
}

void SetPort(std::uint16_t port) { qv_Udp_SetPort(port); }
std::uint16_t GetPort() { return qv_Udp_GetPort(); }

bool SetSessionInfoHook(void (*hook)(std::string* text)) {
    if (!hook) return false;
    Net().sessionInfoHook = hook;
    return true;
}

void qv_LocalNet_SetSimulatedDelay(std::uint32_t ms) { Net().delayMs = ms; }
std::uint32_t qv_LocalNet_GetSimulatedDelay() { return Net().delayMs; }
void qv_LocalNet_SetReceiveThread(bool on) { Net().useThread = on; }
void qv_LocalNet_SetLocalAreaNetwork(bool on) { Net().localAreaNetwork = on; }
bool qv_LocalNet_IsLocalAreaNetwork() { return Net().localAreaNetwork; }
bool qv_LocalNet_IsHost() { return Net().host; }
void qv_LocalNet_SetHost(bool host) { Net().host = host; }
bool qv_LocalNet_IsLeaving() { return Net().leave.step != 0; }
int qv_LocalNet_GetEnumerationCount() { return static_cast<int>(Net().current.size()); }
bool qv_LocalNet_IsJoinable() { return Net().joinable; }

std::uint32_t qv_LocalNet_LostBetween(std::uint16_t last, std::uint16_t sequence) {
    const auto gap = static_cast<std::uint16_t>(sequence - last);
    if (gap == 0 || gap >= 0x8000) return 0;  // a repeat or an older datagram: nothing lost
    return gap - 1u;
}
