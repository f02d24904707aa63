/*
 * Joins the dynamics layer's host event encoder and reader to the message layer. On the host, one
 * encoded block is copied into a separate message for each reachable member; on receipt, the
 * handler strips the message header and passes the body on with the network time. Install looks up
 * the type's number, so the service must have registered its types first. The last mechanics time
 * handled is shared between sending and Reset.
 */
#include "engine/netsync/qv_NetHostEvents.h"

#include <cstring>

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr int kHostEventsType = 6;    // the service's type table: "HostEventsMessage"
constexpr int kHostEventsBodyAt = 4;  // the body follows the type word and the size field

struct HostEventsState {
    // A separate flag, because 0 in lastSent could also be a real mechanics time.
    bool sent = false;
    std::int32_t lastSent = 0;
};

HostEventsState& HostEvents() {
    static HostEventsState state;
    return state;
}

bool HostEventsReceivable(const qvNetMember* m) {
    return !(m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving | kQvNetMemberGone));
}

int HostEventsReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (!d->header || d->size < kHostEventsBodyAt) return 0;
    // Only a member of the session is a known peer; its time field widens against this machine's estimate
    // of its clock, the shared network time.
    const bool known = d->member && !(d->member->flags & kQvNetMemberLocal);
    // A message from an unknown sender is still passed on, marked as such. A size of 20 gives a
    // body of 16 bytes, a size of 4 an empty one.
    qv_DynEvents_OnHostEventsMessage(d->header + kHostEventsBodyAt, d->size - kHostEventsBodyAt,
                                     qv_NetSync_GetNetworkTime(), known);
    return 0;
}

}  // namespace

void qv_NetHostEvents_Install() {
    const int number = qv_NetSync_TypeNumber(kHostEventsType);
    if (number >= 0) qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), HostEventsReceived);
}

void qv_NetHostEvents_Reset() { HostEvents() = HostEventsState{}; }

int qv_NetSync_SendHostEvents(std::int32_t mechanicsTime) {
    HostEventsState& state = HostEvents();
    if (!qv_DataDist_IsHost() || qv_DataDist_GetState() != kQvNetStateInSession || !qv_DynEvents_NetworkDynamics())
        return 0;
    if (state.sent && state.lastSent == mechanicsTime) return 0;
    // The time is noted before encoding, so a step that yields no data or finds no room is not
    // tried again for the same time.
    state.sent = true;
    state.lastSent = mechanicsTime;
    if (qv_NetSync_TypeNumber(kHostEventsType) < 0) return 0;
    std::uint8_t encoded[kQvHostEventWorkArea + 2];
    const int length = qv_DynEvents_EncodeHostEvents(mechanicsTime, encoded, static_cast<int>(sizeof encoded));
    if (length <= 0) return 0;
    int sent = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if (!HostEventsReceivable(m)) continue;
        std::uint8_t* body = qv_NetSync_ReserveMemberBody(kHostEventsType, m, length);
        // A failed reservation ends the round; members already served keep their messages and are
        // counted.
        if (!body) break;
        std::memcpy(body, encoded, static_cast<std::size_t>(length));
        ++sent;
    }
    return sent;
}
