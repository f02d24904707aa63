/*
 * Keeps one process-wide list of lumps and, on each pass, sets or clears their hide bits by
 * distance from the camera. Add filters out unsuitable lumps before listing them, so the pass only
 * has to weigh the settings, the body's state and the distance. The list is guarded by a mutex,
 * while the settings are relaxed atomics that can change without taking it.
 */
#include "game/levels/accessories/AccessoryCulling.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/levels/accessories/AccessoryLumps.h"

namespace {

struct CullEntry {
    QV::Lump* lump;
    QV::Lump* parent;
};

struct CullState {
    std::atomic<bool> enabled{false};
    std::atomic<bool> includeFlagged{false};
    std::atomic<float> distanceSquared{0.0f};
    qvMutex lock;
    std::vector<CullEntry> entries QV_GUARDED_BY(lock);
};

CullState& State() {
    static CullState state;
    return state;
}

constexpr std::uint32_t kQvHideBits = kQvLumpHideA | kQvLumpHideB;

// A lump that may move in parts: a body, or a pool entry that lends one, somewhere below it.
bool HasMovingPartBelow(const QV::Lump* lump) {
    // The walk starts at the first child, so a body on the lump itself does not count.
    for (const QV::Lump* at = lump->firstChild; at; at = at->NextInSubtree(lump)) {
        if (at->physicsObject || at->poolIndex) return true;
    }
    return false;
}

// A lump without a body is never active, so distance alone decides for it.
bool IsActive(const QV::Lump* lump) {
    const qvPhysicsObject* body = lump->physicsObject;
    return body && (body->flags & kQvPhysDynamic) != 0;
}

}  // namespace

void AccessoryCulling_SetEnabled(bool on) { State().enabled.store(on, std::memory_order_relaxed); }
bool AccessoryCulling_IsEnabled() { return State().enabled.load(std::memory_order_relaxed); }
void AccessoryCulling_SetIncludeFlagged(bool on) { State().includeFlagged.store(on, std::memory_order_relaxed); }
bool AccessoryCulling_IsIncludeFlagged() { return State().includeFlagged.load(std::memory_order_relaxed); }

void AccessoryCulling_SetDistance(float metres) {
    // Squared here so that the pass needs no square root: 50 is stored as 2500.
    State().distanceSquared.store(metres * metres, std::memory_order_relaxed);
}

float AccessoryCulling_GetDistance() {
    return std::sqrt(State().distanceSquared.load(std::memory_order_relaxed));
}

void AccessoryCulling_Add(QV::Lump* lump) {
    CullState& s = State();
    if (!lump) return;
    if (!s.includeFlagged.load(std::memory_order_relaxed) && (lump->flags & kQvLumpNotCulled)) return;
    if (HasMovingPartBelow(lump)) return;
    qvLockGuard guard(s.lock);
    s.entries.push_back({lump, lump->parent});
}

void AccessoryCulling_Update(const qvV3& camera) {
    CullState& s = State();
    // Both settings are read once, so a change made during the pass applies from the next one.
    const bool enabled = s.enabled.load(std::memory_order_relaxed);
    const float limit = s.distanceSquared.load(std::memory_order_relaxed);
    qvLockGuard guard(s.lock);
    for (const CullEntry& entry : s.entries) {
        QV::Lump* lump = entry.lump;
        // With culling off or a zero limit the pass still runs and clears the bits, which brings
        // back lumps hidden earlier.
        bool visible = !enabled || limit == 0.0f || IsActive(lump);
        if (!visible) {
            qvM34 world;
            lump->GetWorldMatrix(&world);
            const float dx = world.m[3][0] - camera.x;
            const float dy = world.m[3][1] - camera.y;
            const float dz = world.m[3][2] - camera.z;
            // The limit itself still counts as visible: with 2500 stored, offsets of 30, 0 and 40
            // sum to exactly 2500 and the lump is shown.
            visible = dx * dx + dy * dy + dz * dz <= limit;
        }
        if (visible) {
            lump->flags &= ~kQvHideBits;
        } else {
            lump->flags |= kQvHideBits;
        }
    }
}

void AccessoryCulling_Clear() {
    CullState& s = State();
    qvLockGuard guard(s.lock);
    s.entries.clear();
}

std::size_t AccessoryCulling_GetCount() {
    CullState& s = State();
    qvLockGuard guard(s.lock);
    return s.entries.size();
}

void AccessoryCulling_Release() {
    CullState& s = State();
    qvLockGuard guard(s.lock);
    // Swapping with an empty temporary hands it the storage to free, whereas clear() would keep
    // the capacity.
    std::vector<CullEntry>().swap(s.entries);
}
