#include "engine/netsync/qv_NetPositionCheck.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetworkHumanInput.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr int kPositionCheckType = 7;
constexpr int kCheckBodyAt = 4;
constexpr int kCheckTimeBytes = 4;

std::int32_t SettledTime() { return qv_NetPositionCheck_SettledTime(); }

// Main thread only, as the message layer.
int g_compared = 0;
int g_checking = -1;  // the member whose check is being compared

// The sync check's objects are those the fix registry names: a body that differs is the host's to fix for
// the member whose check it was.
QV::Lump* FindCheckedObject(int number) {
    QV::INetFixObject* object = number >= 0 ? qv_NetObjects_Find(static_cast<std::uint32_t>(number)) : nullptr;
    return object ? object->GetLump() : nullptr;
}
void QueueCheckedObject(int number, std::int32_t time, bool valueDiffers) {
    if (g_checking < 0 || number < 0) return;
    qv_NetSync_QueueFix(g_checking, static_cast<std::uint32_t>(number), valueDiffers ? 1 : 0, time);
}

int PositionCheckReceived(qvNetDelivery* d) {
    QV_ASSERT_MSG(d && d->size >= 0, "a delivered message");
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    // Only the host compares, and only what a remote member says of itself.
    if (!qv_DataDist_IsHost() || !d->member || (d->member->flags & kQvNetMemberLocal)) return 0;
    if (d->size < kCheckBodyAt + kCheckTimeBytes || d->header[3] != d->member->id) return 0;
    qvDynNetSyncPeer peer;
    peer.number = d->member->id;
    peer.pendingTime = 0;
    peer.skip = false;
    // A check this machine has not settled yet is not compared (the reader says so).
    g_checking = d->member->id;
    if (qv_DynNetStates_ReadSyncCheck(d->header, kCheckBodyAt, d->size, peer)) ++g_compared;
    g_checking = -1;
    return 0;
}

}  // namespace

std::int32_t qv_NetPositionCheck_SettledTime() {
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    if (step <= 0) return 0;
    // Every owned stream must have its frames up to the time (the registry's own bound when it runs on a
    // rollback clock).
    const qvNetInputSync* sync = qv_NetInputSync_Get();
    std::int32_t latest = qv_Time_GetMechanicsMs();
    if (sync->clock) {
        latest = std::min(latest, qv_NetInputSync_GetEarliestTime(sync));
    } else {
        for (const auto& [id, entry] : sync->entries)
            if (entry.owner && entry.input && entry.input->HasHistory()) latest = std::min(latest, entry.input->GetLatestTime());
    }
    // The whole step before: its records are complete on every machine.
    const std::int64_t settled = static_cast<std::int64_t>(latest) / step * step - step;
    return settled > 0 ? static_cast<std::int32_t>(settled) : 0;
}

int qv_NetPositionCheck_GetComparedCount() { return g_compared; }

void qv_NetPositionCheck_Install() {
    const int number = qv_NetSync_TypeNumber(kPositionCheckType);
    if (number >= 0) qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), PositionCheckReceived);
    qvDynNetResyncHooks& hooks = qv_DynNetStates_ResyncHooks();
    hooks.acknowledgedTime = &SettledTime;
    hooks.findObject = &FindCheckedObject;
    hooks.queueObject = &QueueCheckedObject;
}

int qv_NetSync_SendPositionCheck() {
    qvNetMember* host = qv_DataDist_GetHostMember();
    qvNetMember* self = qv_DataDist_GetLocalMember();
    const int number = qv_NetSync_TypeNumber(kPositionCheckType);
    if (qv_DataDist_IsHost() || !host || !self || number < 0) return kQvNetErrWrongState;
    std::array<std::uint8_t, kQvNetPositionCheckBytes> bytes{};
    qvBitStream writer;
    qv_BitStream_Init(&writer, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // A block cut short by the room still carries its time and the first values: it is sent as far as it goes.
    if (!qv_DynNetStates_WriteSyncCheck(&writer) && qv_BitStream_BytesUsed(&writer) < kCheckTimeBytes) return 1;
    const std::uint32_t used = qv_BitStream_BytesUsed(&writer);
    qvNetMessageRequest request;
    request.typeWord = static_cast<std::uint16_t>(number);
    request.mode = kQvNetModeMember;
    request.target = host;
    request.requestFlags |= kQvNetReqSize;
    request.size = static_cast<std::uint32_t>(kCheckBodyAt) + used;
    if (const int r = qv_NetMessage_Reserve(&request); r != 0) return r;
    request.header[3] = static_cast<std::uint8_t>(self->id);
    std::memcpy(request.header + kCheckBodyAt, bytes.data(), used);
    return 0;
}
