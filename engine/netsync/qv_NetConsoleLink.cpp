/*
 * Fills a table of file-local functions, kHooks, through which the console reaches the network
 * layer, and hands it over in qv_NetConsoleLink_Install. Most hooks are thin calls into the
 * session, message, UDP or synchronisation modules; the listing hooks walk those modules' tables
 * and append plain rows to the caller's vector. Connections, sessions and players are then picked
 * by number, so the listing and acting hooks must count alike. The one state kept here is the
 * session list, filled by ListSessions and read by JoinSession.
 */
#include "engine/netsync/qv_NetConsoleLink.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetAddress.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/network/udp/qv_Udp.h"
#include "engine/netsync/qv_NetSync.h"

namespace {

constexpr int kMaxPlayerIds = 32;
constexpr int kGuaranteeTestCount = 3;
// DestroyPlayer's answer when the handle is outside 0..31 or no player has it.
constexpr int kPlayerNotListed = 201;
constexpr int kStatsModeOff = 0;

// The sessions of the last listing, as the transport handed them out (valid until its next hand-over).
std::vector<QV::NetworkSession*>& Sessions() {
    static std::vector<QV::NetworkSession*> sessions;
    return sessions;
}

std::string AddressText(const qvNetAddress& address) {
    char text[96] = {};
    // The buffer starts zeroed, so a conversion that writes nothing yields an empty string.
    qv_NetAddress_ToText(text, sizeof text, &address);
    return text;
}

int ListPlayers(std::vector<qvNetConsolePlayer>& out) {
    if (qv_DataDist_GetState() != kQvNetStateInSession) return kQvNetErrorNotConnected;
    const std::uint32_t used = qv_DataDist_GetUsedPlayerIds();
    for (int id = 0; id < kMaxPlayerIds; ++id) {
        // Bit n of the mask stands for player id n, so id 5 is tested with 0x20. The unsigned 1u
        // keeps the shift into bit 31 well defined.
        if (!(used & (1u << id))) continue;
        const QV::NetworkPlayer* p = qv_DataDist_FindPlayer(id);
        // An id can be marked used and still have no player to show; it gets no row.
        if (!p) continue;
        out.push_back({id, p->GetName(), p->IsLocal(), p->IsLeaving()});
    }
    return 0;
}

void ListClasses(std::vector<qvNetConsoleClass>& out) {
    for (int i = 0; i < qv_NetMessage_GetTypeCount(); ++i) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(i);
        if (!t) continue;
        // The type's name may be null, and building a std::string from null is undefined, so an
        // empty name takes its place.
        out.push_back({t->name ? t->name : "", static_cast<std::uint32_t>(t->sent), static_cast<std::uint32_t>(t->received),
                       static_cast<std::uint32_t>(t->sentBytes), static_cast<std::uint32_t>(t->receivedBytes),
                       static_cast<std::uint32_t>(t->statistic)});
    }
}

void ListMembers(std::vector<qvNetConsoleMember>& out) {
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        qvNetConsoleMember row;
        row.hasAddress = true;
        row.address = AddressText(m->address);
        row.leaving = (m->flags & (kQvNetMemberLeaving | kQvNetMemberGone)) != 0;
        const std::uint32_t used = qv_DataDist_GetUsedPlayerIds();
        // Players are matched to the member by their owner pointer, so a member may end up with
        // several names or none. The id table is walked again for each member.
        for (int id = 0; id < kMaxPlayerIds; ++id) {
            const QV::NetworkPlayer* p = (used & (1u << id)) ? qv_DataDist_FindPlayer(id) : nullptr;
            if (p && p->owner == m) row.players.emplace_back(p->GetName());
        }
        out.push_back(std::move(row));
    }
}

bool IsConnected() { return qv_DataDist_GetState() == kQvNetStateInSession; }
void ResetStatistics() { qv_NetMessage_ClearStats(); }
void SetOption(int option, int value, int) { qv_Net_SetOption(option, value); }
// Asks for the synchronisation diagnostics dump and reports 0; the hook's argument is not used.
int SendDebugBreak(std::uint16_t) {
    qv_DataDist_DumpSyncDiagnostics(0);
    return 0;
}

int ListConnections(std::vector<std::string>& out) {
    for (int i = 0; i < qv_DataDist_GetProviderCount(); ++i) {
        const qvSessionProvider* p = qv_DataDist_GetProvider(i);
        if (!p || p->disabled) continue;
        // The fallback name uses the position among all providers, not the row. With provider 0
        // disabled, an unnamed provider 1 is row 0 but reads "Transport 2".
        out.emplace_back(p->name ? p->name : "Transport " + std::to_string(i + 1));
    }
    return 0;
}

// The index counts enabled providers only, with the same filter as ListConnections, so a listed
// row number can be passed straight in. With providers A, B (disabled) and C, index 1 passes over
// A, never counts B and attaches C.
int StartConnection(int index) {
    int seen = 0;
    for (int i = 0; i < qv_DataDist_GetProviderCount(); ++i) {
        const qvSessionProvider* p = qv_DataDist_GetProvider(i);
        if (!p || p->disabled) continue;
        if (seen++ != index) continue;
        // The layer is started only from the stopped state; if that fails, its code is returned
        // and nothing is attached.
        if (qv_DataDist_GetState() == kQvNetStateStopped) {
            if (const int started = qv_DataDist_Init(); started != 0) return started;
        }
        return qv_DataDist_AttachTransport(p);
    }
    // Reached when the index is negative or not below the number of enabled providers.
    return kQvNetErrorNotConnected;
}

int StopConnection() { return qv_DataDist_Close(); }
int GetState() { return qv_DataDist_GetState(); }

int ListSessions(std::vector<std::string>& out) {
    std::vector<QV::NetworkSession*>& kept = Sessions();
    // Cleared before the enumeration, so after a failed one JoinSession rejects every index
    // instead of using pointers from an older listing.
    kept.clear();
    QV::NetworkSession* list = nullptr;
    if (const int code = qv_DataDist_Enumerate(&list, 0); code != 0) return code;
    for (QV::NetworkSession* s = list; s; s = s->next) {
        // Both lists grow together, so for a vector that came in empty, a row's number is the
        // index JoinSession expects.
        kept.push_back(s);
        out.emplace_back(s->name);
    }
    return 0;
}

int CreateSession(const std::string& name, std::uint16_t maxPlayers) {
    QV::NetworkSessionDesc desc;
    // snprintf cuts a name that is too long to the field's size and still terminates it.
    std::snprintf(desc.name, sizeof desc.name, "%s", name.c_str());
    desc.maxPlayers = static_cast<std::int16_t>(maxPlayers);
    desc.currentMaxPlayers = desc.maxPlayers;
    desc.maxMembers = desc.maxPlayers;
    return qv_DataDist_Host(&desc);
}

int JoinSession(int index) {
    const std::vector<QV::NetworkSession*>& kept = Sessions();
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    // Before any listing the list is empty and every index fails.
    if (index < 0 || static_cast<std::size_t>(index) >= kept.size()) return kQvNetErrorNotConnected;
    return qv_DataDist_Join(kept[static_cast<std::size_t>(index)]);
}

int LeaveSession() { return qv_DataDist_Leave(); }

int CreatePlayer(const std::string& name) {
    qvNalPlayerRecord request;
    std::snprintf(request.name, sizeof request.name, "%s", name.c_str());
    return qv_DataDist_RequestPlayer(request);
}

int DestroyPlayer(int handle) {
    QV::NetworkPlayer* player = handle >= 0 && handle < kMaxPlayerIds ? qv_DataDist_FindPlayer(handle) : nullptr;
    return player ? qv_DataDist_DestroyPlayer(player) : kPlayerNotListed;
}

// The synchronisation service keeps the lost time and moves the clock (the host tells every member).
void AddLostTime(int ms) { qv_NetSync_AddLostTime(ms); }

// The local-network provider's simulated delay: every datagram it reads waits that long before it is
// handed on (a negative value switches it off).
int GetBundleDelay() { return static_cast<int>(qv_LocalNet_GetSimulatedDelay()); }
// Zero and negative values both switch the delay off. Without the test, -1 would convert to
// 4294967295.
void SetBundleDelay(int ms) { qv_LocalNet_SetSimulatedDelay(ms > 0 ? static_cast<std::uint32_t>(ms) : 0u); }

bool GuaranteeTest(int n, std::uint32_t) {
    qvNetMember* target = nullptr;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m && !target; m = qv_DataDist_NextMember(m)) {
        // Picks the first remote member that is neither leaving nor gone; the loop condition stops
        // the walk once one is found.
        if (!(m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving | kQvNetMemberGone))) target = m;
    }
    // The target is needed for n == 3 too, so even the form for all members does not start without
    // a remote member.
    if (!target) return false;
    // The self-test numbers its messages with its own counter; the address and member forms both go to
    // the member (the layer has no separate address route for it).
    const std::uint8_t mode = n == 3 ? kQvNetModeAll : kQvNetModeMember;
    qv_Guarantee_StartTest(kGuaranteeTestCount, mode, target);
    return true;
}

int GetPort() { return qv_Udp_GetPort(); }
void SetPort(std::uint16_t port) { qv_Udp_SetPort(port); }
std::string BroadcastText() { return AddressText(qv_Udp_GetBroadcastAddress()); }
void SetBroadcast(const std::uint8_t ip[4], std::uint16_t port) {
    qv_Udp_SetBroadcastAddress(qv_NetAddress_MakeIPv4(ip[0], ip[1], ip[2], ip[3], port));
}

// The layer's statistics keep no delay reading: that display turns them off.
void SetShowMode(int mode) { qv_DataDist_SetStatsMode(mode == 2 ? kStatsModeOff : mode); }

// The console reaches the whole range of the lag (the option only 0..3), and moves the clock with it.
int GetControlsLag() { return qv_Net_GetControlsLag(); }
void SetControlsLag(int frames) { qv_Net_SetControlsLag(frames); }

// The entries are matched to the structure's fields by position. Several share a signature, such
// as GetBundleDelay, GetPort and GetControlsLag, so swapping them would still compile and answer
// the wrong command. The table has static lifetime, so the pointer given to the console stays
// valid.
const qvNetConsoleHooks kHooks = {
    ListPlayers,    ListClasses,    ListMembers,  IsConnected,    ResetStatistics, SetOption,
    SendDebugBreak, ListConnections, StartConnection, StopConnection, GetState,    ListSessions,
    CreateSession,  JoinSession,    LeaveSession, CreatePlayer,   DestroyPlayer,   AddLostTime,
    GetBundleDelay, SetBundleDelay, GuaranteeTest, GetPort,       SetPort,         BroadcastText,
    SetBroadcast,   SetShowMode,    GetControlsLag, SetControlsLag,
};

}  // namespace

int qv_NetConsoleLink_Install() {
    // The hooks are set before the commands are registered, so the commands have their answers
    // from the start.
    qv_NetConsole_SetHooks(&kHooks);
    return qv_NetConsole_Register();
}
