/*
 * Switches a checkpoint between its three looks, each a lump subtree from which the display state
 * picks one, and answers questions about its name, place and number. Display state changes go
 * through Checkpoint_SetDisplayState, which records the change, files an undo event carrying the
 * old value in a network session, stores the new state and only then touches the lumps. Enabling
 * files its undo event in the same way but leaves the lumps alone. A global option, read whenever
 * a subtree is shown, keeps its beams inactive.
 */
#include "game/levels/accessories/CCheckpoint.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CheckpointEvents.h"
#include "game/levels/accessories/CheckpointReplay.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr std::uint32_t kQvCheckpointHideBits = kQvLumpHideA | kQvLumpHideB;
// Lumps with this in their name are the beams the race may keep hidden.
constexpr const char* kQvBeamName = "beam";

// Takes effect the next time a subtree is shown: setting it does not revisit lumps already on
// display, and giving a checkpoint its current state again returns before reaching them.
std::atomic<bool> g_hideBeams{false};

// Case aside: lump names come from the artists' files in any case.
bool IsBeam(const QV::Lump* lump) {
    const char* name = lump->GetName();
    if (!name) return false;
    const std::size_t length = std::strlen(kQvBeamName);
    for (const char* at = name; *at; ++at) {
        // Matches anywhere in the name, so "LightBEAM_01" is a beam, found at offset 5.
        if (strncasecmp(at, kQvBeamName, length) == 0) return true;
    }
    return false;
}

void ShowSubtree(QV::Lump* root) {
    if (!root) return;
    // The hide bits are kept on the root alone, ACTIVE on the lumps below it as well. Each lump is
    // judged by its own name, so a beam's child without the word in its name is still activated.
    root->flags &= ~kQvCheckpointHideBits;
    const bool hideBeams = Checkpoints_GetHideBeams();
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if (hideBeams && IsBeam(at)) {
            at->flags &= ~QV::Lump::ACTIVE;
        } else {
            at->flags |= QV::Lump::ACTIVE;
        }
    }
}

void HideSubtree(QV::Lump* root) {
    if (!root) return;
    root->flags |= kQvCheckpointHideBits;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) at->flags &= ~QV::Lump::ACTIVE;
}

void SetEnabledBit(QV::Lump* lump, bool on) {
    if (!lump) return;
    if (on) {
        lump->flags |= QV::Lump::ACTIVE;
    } else {
        lump->flags &= ~QV::Lump::ACTIVE;
    }
}

// Shows exactly the lumps the state names; another state changes nothing.
void ShowLumpsOfState(CCheckpoint& checkpoint, std::int32_t state) {
    // Only the local copy falls back: DisplayState goes on holding kCheckpointNext, though the
    // deactivated lump is what shows.
    if (state == kCheckpointNext && !checkpoint.NextLump) state = kCheckpointDeactivated;
    switch (state) {
        case kCheckpointDeactivated:
            ShowSubtree(checkpoint.DeactivatedLump);
            HideSubtree(checkpoint.NextLump);
            HideSubtree(checkpoint.BaseLump);
            return;
        case kCheckpointShown:
            // Without a deactivated lump the same: the base lump alone.
            ShowSubtree(checkpoint.BaseLump);
            HideSubtree(checkpoint.NextLump);
            HideSubtree(checkpoint.DeactivatedLump);
            return;
        case kCheckpointNext:
            ShowSubtree(checkpoint.NextLump);
            HideSubtree(checkpoint.BaseLump);
            HideSubtree(checkpoint.DeactivatedLump);
            return;
        default:
            return;
    }
}

}  // namespace

CCheckpoint::CCheckpoint(QV::Lump* base, const qvM34& world) : BaseLump(base), World(world) {}

CCheckpoint::~CCheckpoint() {
    // A rewind must never reach a checkpoint that has gone.
    qv_DynHistory_RemoveEventsOf(this);
}

bool CCheckpoint::IsNear(const qvV3& point, float radius) const {
    const qvV3 position{World.m[3][0], World.m[3][1], World.m[3][2]};
    // Two spheres that just touch count as near: a bounding radius of 10 and a radius of 5 reach
    // exactly 15. The centre comes from the stored World matrix, not from the base lump's current
    // one as in Checkpoint_GetPosition.
    return qv_V3_Distance(position, point) <= BoundingRadius + radius;
}

// ---- Display ------------------------------------------------------------------------------------------------

void Checkpoint_SetDisplayState(CCheckpoint& checkpoint, std::int32_t state) {
    const std::int32_t old = checkpoint.DisplayState;
    if (state == old) return;
    // Recording and filing both need the old state, so they come before the assignment; the early
    // return above keeps unchanged states out of both.
    Checkpoint_RecordChange(checkpoint, old, state);
    if (Checkpoints_FileUndoEvents()) {
        qv_DynConfigEvent_Add(new CCheckPointNetEvent(&checkpoint, old), qv_Time_GetMechanicsMs());
    }
    checkpoint.DisplayState = state;
    ShowLumpsOfState(checkpoint, state);
}

void Checkpoint_SetShown(CCheckpoint& checkpoint, bool shown) {
    Checkpoint_SetDisplayState(checkpoint, shown ? kCheckpointShown : kCheckpointDeactivated);
}

void Checkpoint_SaveAndDeactivate(CCheckpoint& checkpoint) {
    // There is one saved slot. Saving twice without a restore in between stores the deactivated
    // state, and the earlier look is lost.
    checkpoint.SavedDisplayState = checkpoint.DisplayState;
    Checkpoint_SetDisplayState(checkpoint, kCheckpointDeactivated);
}

void Checkpoint_RestoreDisplayState(CCheckpoint& checkpoint) {
    Checkpoint_SetDisplayState(checkpoint, checkpoint.SavedDisplayState);
}

void Checkpoint_SetHidden(CCheckpoint& checkpoint, bool hidden) {
    // Only the ACTIVE bits of the three root lumps change. DisplayState and the hide bits stay as
    // they are, so the roots still carry the state's choice, and no undo event is filed.
    for (QV::Lump* lump : {checkpoint.BaseLump, checkpoint.NextLump, checkpoint.DeactivatedLump}) {
        SetEnabledBit(lump, !hidden);
    }
    checkpoint.Shown = !hidden;
}

void Checkpoint_SetEnabled(CCheckpoint& checkpoint, bool enabled) {
    if (checkpoint.Enabled == enabled) return;
    if (Checkpoints_FileUndoEvents()) {
        qv_DynConfigEvent_Add(new CCheckPointEnableEvents(&checkpoint, checkpoint.Enabled), qv_Time_GetMechanicsMs());
    }
    checkpoint.Enabled = enabled;
}

// ---- Lumps --------------------------------------------------------------------------------------------------

void Checkpoint_ShowLump(QV::Lump* root) { ShowSubtree(root); }
void Checkpoint_HideLump(QV::Lump* root) { HideSubtree(root); }

// ---- Queries ------------------------------------------------------------------------------------------------

const char* Checkpoint_GetName(const CCheckpoint& checkpoint) {
    if (!checkpoint.BaseLump) {
        qv_Log("WARNING: Trying to get name of non-existent checkpoint.");
        return "";
    }
    // A lump without a name also yields an empty string, so callers never receive null.
    const char* name = checkpoint.BaseLump->GetName();
    return name ? name : "";
}

qvV3 Checkpoint_GetForwardAxis(const CCheckpoint& checkpoint) {
    if (!checkpoint.BaseLump) return {0.0f, 0.0f, 0.0f};
    // Taken from the local matrix, so the axis is relative to the lump's parent, while
    // Checkpoint_GetPosition answers in world space.
    const qvM34& m = checkpoint.BaseLump->localMatrix;
    return {m.m[2][0], m.m[2][1], m.m[2][2]};
}

qvV3 Checkpoint_GetPosition(const CCheckpoint& checkpoint) {
    if (!checkpoint.BaseLump) return {0.0f, 0.0f, 0.0f};
    qvM34 world;
    checkpoint.BaseLump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// ---- The race's option and questions ------------------------------------------------------------------------

void Checkpoints_SetHideBeams(bool on) { g_hideBeams.store(on, std::memory_order_relaxed); }
bool Checkpoints_GetHideBeams() { return g_hideBeams.load(std::memory_order_relaxed); }

bool Checkpoints_FileUndoEvents() {
    const IVehicleRace* race = Vehicles_GetRace();
    // Refusing while the history is undoing keeps a rewind from filing new events for the changes
    // it makes itself.
    return race && race->IsNetworked() && race->IsInNetworkSession() && !qv_DynHistory_IsUndoing();
}

std::int32_t Checkpoint_NumberFromName(const char* name) {
    if (!name) return 0;
    const char* at = name;
    while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    // A name of many digits stops growing at the 32-bit limits instead of overflowing.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // One more than kMax, 2147483648, worked out in 64 bits because it does not fit in a signed
    // 32-bit value.
    constexpr std::int64_t kMinMagnitude = -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
    const std::int64_t limit = negative ? kMinMagnitude : kMax;
    std::int64_t value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        // Clamping after each digit keeps value * 10 within 64 bits however long the name is.
        // "-99999999999" ends at -2147483648, "12b" gives 12, and a name that does not start with
        // a number gives 0.
        if (value > limit) value = limit;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
