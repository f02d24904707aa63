// Fuzzes the session protocol's message handlers as the receive pass hands them over: leave, players
// created, requested and destroyed, session lost, prejoin, member info, joined and left, heartbeats, join
// requests and replies and the game periods; and the synchronisation service's: time-syncs, time
// adjustments, lost time, and the controls, fixes, position checks and input requests whose owners
// install their handlers with the service. Each arrives in a datagram from a chosen peer (a member, the
// host or a stranger) to a machine that either hosts the session or has joined it.
//
// The input is a list of frames, [sender][position][size][body...]: the sender byte picks the source
// address, the position a type (the session protocol's 21 in their registration order, then the
// synchronisation service's) and size the message's own size field; the body is what follows, cut or padded with zeros to that size. Every frame is one datagram, so
// a sequence (a join, then the joiner's member info) reaches the handlers in order, and every input starts
// from the same fresh session.
// Properties checked: nothing is read or written outside a message (the sanitizer's part); whatever the
// peers send, while the layer is in the session this machine stays in its own member list as the local
// member, and the host stays the host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionHandlers.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// The protocol's types by registration position (the order every machine shares).
constexpr int kJoin = 0, kLeave = 2, kCreatePlayer = 5, kDestroyPlayer = 6, kRequestPlayer = 7,
              kRequestDestroy = 8, kSessionLost = 9, kPrejoin = 10, kMemberInfo = 11, kMemberJoined = 12,
              kMemberLeft = 13, kStartGamePeriod = 17, kEndGamePeriod = 18;
constexpr int kSessionTypes = 21;
constexpr int kTypeCount = kSessionTypes + kQvNetSyncTypeCount;

int TypeNumber(int position) {
    return position < kSessionTypes ? qv_NetNal_TypeNumber(position) : qv_NetSync_TypeNumber(position - kSessionTypes);
}

std::deque<std::pair<qvNetAddress, std::vector<std::uint8_t>>> g_incoming;
std::vector<std::uint8_t> g_current;

qvNetAddress Peer(int n) { return qv_NetAddress_MakeIPv4(127, 0, 0, static_cast<std::uint8_t>(n), 5000); }

int ReadPacket(qvNetPacket* packet) {
    packet->length = 0;
    packet->data = nullptr;
    if (g_incoming.empty()) return 0;
    packet->address = g_incoming.front().first;
    g_current = std::move(g_incoming.front().second);
    g_incoming.pop_front();
    packet->data = g_current.data();
    packet->length = static_cast<std::uint32_t>(g_current.size());
    return 0;
}
int SendBundle(qvNetBundle*) { return 0; }
int SetOption(int, int) { return 0; }
int Host(const void*) { return 0; }

// The sender byte's choice: this machine's peers 3 and 4 (the host and a member when joined, members when
// hosting), a peer the session has not met, and this machine's own address.
qvNetAddress Sender(std::uint8_t pick) {
    static const int peers[] = {3, 4, 5, 2};
    return Peer(peers[pick % 4]);
}

// One frame as a datagram: the bundle header, the type word, the size byte (not for a fixed-size type)
// and the body.
std::vector<std::uint8_t> Datagram(int position, std::uint8_t size, const std::uint8_t* body, std::size_t bodySize) {
    std::vector<std::uint8_t> b(12, 0);
    const int number = TypeNumber(position);
    const qvNetMessageTypeDesc* type = qv_NetMessage_GetTypeByNumber(number);
    const bool fixed = type && (type->flags & kQvNetTypeFixedSize);
    b.push_back(static_cast<std::uint8_t>(number));
    b.push_back(static_cast<std::uint8_t>(number >> 8));
    const std::size_t header = fixed ? 2 : 3;
    const std::size_t total = fixed ? type->size : std::max<std::size_t>(size, header);
    if (!fixed) b.push_back(static_cast<std::uint8_t>(total));
    for (std::size_t i = header; i < total; ++i) b.push_back(i - header < bodySize ? body[i - header] : 0);
    b[0] = static_cast<std::uint8_t>(b.size());
    b[1] = static_cast<std::uint8_t>(b.size() >> 8);
    b[4] = 0x41, b[5] = 0x52, b[6] = 0x53, b[7] = 0x45;
    return b;
}

void AddMember(int peer, std::uint32_t flags, int id) {
    qvNetMemberDesc desc;
    desc.reported = Peer(peer);
    qv_DataDist_AddMember(&desc, flags, id);
}

// A fresh session: hosting as member 0 at peer 2 with members 1 and 2 at peers 3 and 4, or joined as
// member 1 at peer 2 of peer 3's session, with member 2 at peer 4.
void Start(bool hosting) {
    qv_DataDist_Init();
    qv_Guarantee_Reset();
    qvSessionProvider provider;
    provider.SendBundle = SendBundle;
    provider.ReadPacket = ReadPacket;
    provider.SetOption = SetOption;
    provider.Host = Host;
    qv_DataDist_AttachTransport(&provider);
    qv_NetNal_RegisterMessages();
    qv_NetSync_Init();
    qv_NetSync_Reset();
    qv_NetNal_SetDataVersion(77);
    QV::NetworkSessionDesc d;
    d.SetName("fuzz");
    d.maxMembers = 4;
    d.maxPlayers = 4;
    d.currentMaxPlayers = 4;
    if (hosting) {
        qv_DataDist_Host(&d);
        AddMember(2, kQvNetMemberLocal | kQvNetMemberHost, 0);
        AddMember(3, 0, 1);
        AddMember(4, 0, 2);
    } else {
        qv_DataDist_Join(&d);
        AddMember(2, kQvNetMemberLocal, 1);
        AddMember(3, kQvNetMemberHost, 0);
        AddMember(4, 0, 2);
    }
    if (qv_DataDist_GetState() != kQvNetStateInSession) qv_fuzz::Fail("the fresh session did not start");
}

void Stop() {
    g_incoming.clear();
    qv_DataDist_ClearPlayers();
    qv_Guarantee_Clear();
    qv_DataDist_Shutdown();
    qv_NetSync_Reset();
    qv_NetNal_ResetJoin();
    qv_NalClearSessionMarks();
}

// While the layer is in the session, this machine is its own local member (and the host stays the host):
// the host's session-lost legitimately takes a joined machine out of the session, members and all.
void CheckMembers(bool hosting) {
    if (qv_DataDist_GetState() != kQvNetStateInSession) return;
    const qvNetMember* local = qv_DataDist_GetLocalMember();
    if (!local || !(local->flags & kQvNetMemberLocal)) qv_fuzz::Fail("this machine lost its local member");
    if (hosting && !(local->flags & kQvNetMemberHost)) qv_fuzz::Fail("a peer took the host's place");
}

std::string Frame(int sender, int position, std::vector<std::uint8_t> body, int size) {
    std::string f{static_cast<char>(sender), static_cast<char>(position), static_cast<char>(size)};
    f.append(body.begin(), body.end());
    return f;
}

std::vector<std::uint8_t> Address(int n) {
    const qvNetAddress a = Peer(n);
    std::vector<std::uint8_t> out{0, a.kind, a.length};
    out.insert(out.end(), a.data, a.data + sizeof a.data);
    return out;
}

std::vector<std::string> Seeds() {
    std::vector<std::uint8_t> request(kQvNalRequestPlayerBytes, 0), create(kQvNalCreatePlayerBytes, 0);
    qvNalPlayerRecord r;
    std::snprintf(r.name, sizeof r.name, "%s", "rustbucket");
    r.cookie = 9;
    qv_NetNal_WriteRequestPlayer(request.data(), r);
    r.id = 3;
    qv_NetNal_WriteCreatePlayer(create.data(), r);
    const std::vector<std::uint8_t> requestBody(request.begin() + 3, request.end());
    const std::vector<std::uint8_t> createBody(create.begin() + 3, create.end());
    // Even seeds go to a host, odd ones to a joined member (the selector byte that leads every input).
    return {
        std::string(1, '\0') + Frame(2, kJoin, {0, 77, 0, 0, 0}, 8) + Frame(2, kMemberInfo, Address(5), 34) +
            Frame(2, kRequestPlayer, requestBody, kQvNalRequestPlayerBytes),
        std::string(1, '\0') + Frame(0, kRequestDestroy, {0, 3, 0}, 6) + Frame(1, kLeave, {0}, 4) +
            Frame(0, kStartGamePeriod, {0, 0, 0, 0, 0}, 8),
        std::string(1, '\1') + Frame(0, kCreatePlayer, createBody, kQvNalCreatePlayerBytes) +
            Frame(0, kDestroyPlayer, {0, 3, 1}, 6) + Frame(0, kMemberJoined, Address(5), 68),
        std::string(1, '\1') + Frame(0, kMemberLeft, {0, 2, 1}, 64) + Frame(0, kEndGamePeriod, {0}, 4) +
            Frame(0, kSessionLost, {0, 1, 0}, 6),
        std::string(1, '\1') + Frame(1, kPrejoin, {0, 1, 0}, 6) + Frame(2, kSessionLost, {0, 0, 0}, 6),
        // A joined member's time-syncs, adjustment and lost time from the host; a host's from a member.
        std::string(1, '\1') + Frame(0, kSessionTypes + 0, {0x10, 0x27, 0, 0}, 7) +
            Frame(0, kSessionTypes + 3, {0x20, 0x4E, 0, 0, 5, 0, 0, 0}, 11) +
            Frame(0, kSessionTypes + 13, {0, 0, 0, 0, 0x64, 0, 0, 0, 0x10, 0x27, 0, 0}, 15),
        std::string(1, '\0') + Frame(1, kSessionTypes + 0, {0x10, 0x27, 0, 0}, 7) +
            Frame(1, kSessionTypes + 4, {0x20, 0x4E, 0, 0, 5, 0, 0, 0}, 11) +
            Frame(2, kSessionTypes + 1, {0x10, 0x27, 0, 0, 1, 0, 0, 0}, 11),
        // The controls stream, an input request, a patch and an override from the host to a member.
        std::string(1, '\1') + Frame(0, kSessionTypes + 5, {0, 0x10, 0x27, 0, 0, 1, 2, 3, 4}, 12) +
            Frame(0, kSessionTypes + 10, {0, 0, 0, 0, 0x10, 0x27, 0, 0}, 11) +
            Frame(0, kSessionTypes + 11, {0, 1, 0x10, 0x27, 0, 0, 4, 1, 2, 3, 4}, 14) +
            Frame(0, kSessionTypes + 12, {0, 0, 0x10, 0x27, 0, 0, 0x20, 0x4E, 0, 0}, 13),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::SilenceLog();
    QV::ClassFactory::Register<QV::NetworkPlayer>("NetworkPlayer");
    QV::CreateSessionManager();
    // The type numbers the seeds' frames name are the protocol's own, known once it has registered.
    Start(true);
    std::vector<std::string> seeds = Seeds();
    Stop();
    qv_fuzz::WriteSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const bool hosting = (data[0] & 1) == 0;
    Start(hosting);
    for (std::size_t at = 1; at + 3 <= size;) {
        const qvNetAddress from = Sender(data[at]);
        const int position = data[at + 1] % kTypeCount;
        const std::uint8_t messageSize = data[at + 2];
        at += 3;
        const std::size_t bodySize = std::min<std::size_t>(size - at, messageSize > 3 ? messageSize - 3u : 0u);
        g_incoming.emplace_back(from, Datagram(position, messageSize, data + at, bodySize));
        at += bodySize;
        qv_DataDist_Receive();
        CheckMembers(hosting);
    }
    qv_DataDist_Flush(kQvNetFlushEverything);
    Stop();
    return 0;
}
