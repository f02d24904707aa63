#include "engine/netgame/qv_NetworkHeartBeat.h"

#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_Time.h"

namespace QV {
namespace {

constexpr const char* kHeartBeatName = "HeartBeat";
constexpr std::uint16_t kHeartBeatFlags = 0;     // neither guaranteed nor of fixed size
constexpr std::uint16_t kHeartBeatSize = 8;      // a 4-byte body by default; sent without one
constexpr int kMembersBeyondClients = 2;         // this machine and the host are never pinged

// The game clock, or the recording's while an action replay plays back.
std::int32_t ClockMs() { return qv_Time_IsReplayPlaying() ? qv_Time_GetFrameTimeMs() : qv_Time_GetGameTimeMs(); }

bool IsCandidate(const qvNetMember* m) {
    return !(m->flags & (kQvNetMemberLeaving | kQvNetMemberLocal | kQvNetMemberHost));
}

// The next member after `from` in list order, wrapping to the beginning.
qvNetMember* After(qvNetMember* from) {
    qvNetMember* next = qv_DataDist_NextMember(from);
    return next ? next : qv_DataDist_FirstMember();
}

}  // namespace

CNetworkHeartBeat::CNetworkHeartBeat()
    : m_type(new NetworkMessageType<CNetworkHeartBeat, int>(this, &CNetworkHeartBeat::Received, 0, kHeartBeatName,
                                                            kHeartBeatFlags, kHeartBeatSize)),
      m_lastSyncMs(ClockMs() - kQvHeartBeatFirstSyncLeadMs) {}

CNetworkHeartBeat::~CNetworkHeartBeat() { delete m_type; }

int CNetworkHeartBeat::Received(const void*, qvNetMember*, int, int) {
    return 0;  // arriving is all a heartbeat has to do: it resets the sender's silence counter
}

void CNetworkHeartBeat::Update() {
    const std::int32_t now = ClockMs();
    if (now - m_lastSyncMs > m_syncIntervalMs || now < m_lastSyncMs) {
        qv_NetSync_Update();
        m_lastSyncMs = now;
    }
    if (m_periodMs == 0 || qv_DataDist_IsHost() || qv_DataDist_GetState() != kQvNetStateInSession) return;
    const int members = qv_DataDist_GetMemberCount();
    if (members < kMembersBeyondClients + 1) return;
    const std::int32_t interval = m_periodMs / (members - kMembersBeyondClients);
    if (now - m_lastBeatMs < interval && now >= m_lastBeatMs) return;
    SendNext(now);
}

void CNetworkHeartBeat::SendNext(std::int32_t now) {
    qvNetMember* start = qv_DataDist_FindMemberById(m_lastPinged);
    if (!start) {
        for (start = qv_DataDist_FirstMember(); start && (start->flags & kQvNetMemberLeaving);
             start = qv_DataDist_NextMember(start)) {
        }
    }
    if (!start) return;
    // Every member once, the start itself last (with a single other client it is the one pinged again).
    qvNetMember* target = nullptr;
    qvNetMember* m = start;
    for (int i = 0; i < qv_DataDist_GetMemberCount(); ++i) {
        m = After(m);
        if (IsCandidate(m)) {
            target = m;
            break;
        }
    }
    if (!target) return;
    if (!(target->flags & kQvNetMemberNoHeartbeat)) {
        m_type->SendTo(target, nullptr, 0);
        m_lastBeatMs = now;
    }
    m_lastPinged = target->id;
}

}  // namespace QV
