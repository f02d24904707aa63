#include "engine/network/qv_SessionLeave.h"

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetNotify.h"
#include "engine/network/qv_SessionProtocol.h"
#include "engine/system/time/qv_Time.h"

namespace {

constexpr std::int32_t kLeaveWaitMs = kQvNetLeaveDrainMs;
constexpr std::int32_t kEndPeriodMs = kQvNetLeaveEndPeriodMs;

// Waits, at most 1000 ms from the first wait, while guaranteed messages are unacknowledged: true to wait on.
bool WaitForGuarantees(qvNetLeaveState& n) {
    if (qv_Guarantee_Pending() == 0) {
        n.waiting = false;
        return false;
    }
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (!n.waiting) {
        n.waiting = true;
        n.waitStartMs = now;
    }
    if (now - n.waitStartMs >= kLeaveWaitMs) {
        n.waiting = false;
        return false;
    }
    return true;
}

}  // namespace

int qv_NetNal_SendLeaveNotice() {
    // A machine that leaves takes part in no game period any more, also when no close notice (which ends
    // the period where it is taken in) follows: after a loss or while a migration is pending.
    qv_NetSession_ClearGamePeriod();
    if (!qv_NetNal_IsSessionLost() && !qv_NetNal_IsMigrationPending()) {
        qv_NetNal_ReserveLeaveMessage();
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_NetSession_SendSessionClosed();
        for (int i = 0; i < 2; ++i) {
            qv_DataDist_Flush(kQvNetFlushEverything);
            qv_DataDist_Receive();
        }
    }
    return 0;
}

int qv_NetNal_SendToMembers(bool arbitration, int value) {
    return arbitration ? qv_Migration_SendInitiate() : qv_NetNal_SendSessionLost(value != 0);
}

void qv_NetNal_WaitMigrationIdle() {
    // As many passes as a live link could use in the time: a stopped clock must not hang the leave.
    constexpr int kPassLimit = 10000;
    const std::int32_t until = qv_Time_GetRealTimeMs() + kQvNetLeaveMigrationWaitMs;
    for (int pass = 0; pass < kPassLimit && qv_Migration_GetState() != kQvMigrationNone; ++pass) {
        if (qv_Time_GetRealTimeMs() - until >= 0) break;
        if (qv_Migration_GetState() == kQvMigrationMigrating) {
            if (const qvMigrationHostAcceptHook accept = qv_Migration_GetHostAcceptHook()) accept(nullptr, nullptr);
        }
        qv_DataDist_Flush(kQvNetFlushEverything);
        qv_DataDist_Receive();
    }
}

namespace {

// The last step, after the host handed the session over or closed it: the last acknowledgements, then
// the session's members depart (their notices are taken in at the following receives). A close notice
// that never reached the loop-back queue would hold the leave for ever, so the wait ends after
// kQvNetLeaveDepartWaitMs all the same (the layer's close forgets the members still listed; their players
// point at them, so they are not unlinked here).
int FinishLeave(qvNetLeaveState& n) {
    // Once the close is taken in, the members' records go and no acknowledgement can come any more.
    const bool inSession = qv_DataDist_GetState() == kQvNetStateInSession;
    if (!n.departing && inSession && !qv_NetNal_IsSessionLost() && WaitForGuarantees(n)) {
        return kQvNetErrLeaveInProgress;
    }
    n.waiting = false;
    if (qv_DataDist_FirstMember()) {
        const std::int32_t now = qv_Time_GetRealTimeMs();
        if (!n.departing) {
            n.departing = true;
            n.departStartMs = now;
        }
        if (now - n.departStartMs < kQvNetLeaveDepartWaitMs) return kQvNetErrLeaveInProgress;
    }
    n.departing = false;
    n.step = 0;
    return 0;
}

}  // namespace

int qv_NetNal_Leave(qvNetLeaveState& n, bool* host) {
    // The session's close, taken in after the step that sent it, takes the layer out of the session
    // before its members have departed: the last step waits for them all the same.
    if (n.step == 5) return FinishLeave(n);
    if (qv_DataDist_GetState() != kQvNetStateInSession) {
        // The session-closed notice of an earlier step may already have ended the session here.
        if (n.step == 0) return kQvNetErrWrongState;
        n.step = 0;
        return 0;
    }
    switch (n.step) {
        case 0:
            n.step = 1;
            [[fallthrough]];
        case 1: {
            if (WaitForGuarantees(n)) return kQvNetErrLeaveInProgress;
            if (!qv_DataDist_IsHost()) {
                n.step = 0;
                return qv_NetNal_SendLeaveNotice();
            }
            const bool migration = qv_NetNal_IsMigrationPending();
            if (!migration && qv_Migration_GetState() == kQvMigrationNone &&
                qv_Migration_IsAllowed(qv_Migration_CountCandidates(false))) {
                // The others arbitrate a new host among themselves instead of losing the session; the
                // game period goes with this host.
                qv_NetSession_ClearGamePeriod();
                if (const int sent = qv_NetNal_SendToMembers(true, 0); sent != 0) {
                    n.step = 0;
                    return sent;
                }
                qv_DataDist_Flush(kQvNetFlushEverything);
                qv_NetSession_SendSessionClosed();
                n.step = 5;
                return kQvNetErrLeaveInProgress;
            }
            // This machine's heartbeat answers now say it leaves.
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
                if (m->flags & kQvNetMemberLocal) continue;
                char text[64];
                qv_NetAddress_ToText(text, sizeof text, &m->address);
                qv_NetNal_Ping(text, true);
            }
            const std::int32_t until = qv_Time_GetRealTimeMs() + kEndPeriodMs;
            while (qv_NetNal_IsGamePeriodRunning() && qv_Time_GetRealTimeMs() - until < 0) {
                qv_NetNal_EndGamePeriod(nullptr, 0);
                qv_DataDist_Flush(kQvNetFlushEverything);
                qv_DataDist_Receive();
                if (qv_NetNal_IsGamePeriodRunning()) break;  // an end hook that refuses cannot hold the leave
            }
            qv_NetNal_WaitMigrationIdle();
            // A migration that settled while it waited may have made another machine the host: that one
            // speaks to the members now, and this one only closes its own end.
            if (qv_DataDist_IsHost()) {
                if (const int sent = qv_NetNal_SendToMembers(false, migration ? 1 : 0); sent != 0) {
                    n.step = 0;
                    return sent;
                }
            }
            if (host) *host = false;
            qv_DataDist_Flush(kQvNetFlushEverything);
            qv_NetSession_SendSessionClosed();
            n.step = 5;
            return kQvNetErrLeaveInProgress;
        }
        default:
            n.step = 0;
            return 0;
    }
}

