/*
 * Splits the silence check by role: the host times out members, a client judges only its host.
 */
#include "engine/netgame/qv_NetworkDisconnections.h"

#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/udp/qv_LocalNetProvider.h"

namespace QV {

void CNetworkDisconnections::Update(NetworkGame& game) {
    if (qv_DataDist_IsHost()) {
        qv_DataDist_CheckTimeouts(m_timeoutMs);
        return;
    }
    const qvNetMember* host = qv_DataDist_GetHostMember();
    if (!host) return;
    // With the default limit, 6000 ms ends a flagged host, not an unflagged one.
    const bool silent = host->silenceMs > m_timeoutMs ||
                        ((host->flags & kQvNetMemberGone) && host->silenceMs > kQvDisconnectGoneHostMs);
    if (silent && !qv_LocalNet_IsLeaving()) game.OnHostLost();
}

}  // namespace QV
