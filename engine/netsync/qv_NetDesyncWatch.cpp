// The session side of the input streams' desynchronisation check: it gathers the session's connections
// and the clocks for the check and carries out the clock adjustment the check asks for.
#include <cstdint>

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

constexpr std::uint32_t kNotCounted = kQvNetMemberLeaving | kQvNetMemberTimedOut | kQvNetMemberGone | kQvNetMemberStale;

}  // namespace

qvNetDesyncFigures qv_NetSync_GatherDesyncFigures() {
    qvNetDesyncFigures figures;
    const qvNetInputSync* sync = qv_NetInputSync_Get();
    figures.host = qv_DataDist_IsHost();
    figures.simulationMs = qv_Time_GetMechanicsMs();
    // Every machine's simulation runs on the session's network clock, not on its own game clock (which
    // started with the program): the network clock stands for both.
    figures.frameMs = qv_NetSync_GetNetworkTime();
    figures.gameMs = figures.frameMs;
    figures.resyncMs = sync->clock ? sync->clock->resyncMs : 0;
    const bool connected = qv_DataDist_GetState() == kQvNetStateInSession;
    int members = 0;
    for (qvNetMember* member = qv_DataDist_FirstMember(); member; member = qv_DataDist_NextMember(member)) {
        ++members;
        if (member->flags & kQvNetMemberLocal) continue;
        qvNetDesyncConnection connection;
        connection.marked = (member->flags & kNotCounted) != 0;
        connection.timeMs = member->silenceMs;
        figures.connections.push_back(connection);
    }
    figures.memberCount = connected ? members : 0;
    return figures;
}

bool qv_NetSync_CheckDesync(std::int32_t time, bool strict) {
    qvNetDesyncFigures figures = qv_NetSync_GatherDesyncFigures();
    const bool needed = qv_NetInputSync_CheckDesync(qv_NetInputSync_Get(), time, strict, figures);
    // The simulation fell behind the session's clock: the host takes the lead it cannot make up as lost
    // time, which moves every machine's clock back by it.
    if (figures.adjustMs > 0) qv_NetSync_AddLostTime(figures.adjustMs);
    return needed;
}
