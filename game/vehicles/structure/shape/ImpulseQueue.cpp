// The car structure's impulse queue: damage jobs running on several threads queue pushes for crumple
// points; the game-update thread sums them once the jobs are done.
#include <algorithm>

#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

bool RaceIsNetworked() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// By target, then by the vector's components: every peer sums one target's impulses in the same order,
// whatever order the jobs ran in. The part is not compared.
bool ImpulseBefore(const QueuedImpulse& a, const QueuedImpulse& b) {
    const auto ta = reinterpret_cast<std::uintptr_t>(a.target);
    const auto tb = reinterpret_cast<std::uintptr_t>(b.target);
    if (ta != tb) return ta < tb;
    if (a.vector.x != b.vector.x) return a.vector.x < b.vector.x;
    if (a.vector.y != b.vector.y) return a.vector.y < b.vector.y;
    return a.vector.z < b.vector.z;
}

}  // namespace

void CCarStructure::QueueImpulse(CCrumplePoint* target, CVehiclePart* part, const qvV3& vector) {
    if (impulseOverflow.load(std::memory_order_relaxed)) return;
    const std::int32_t slot = impulseCount.fetch_add(1, std::memory_order_relaxed);
    if (slot < kCarStructureImpulseSlots) {
        impulses[static_cast<std::size_t>(slot)] = QueuedImpulse{target, part, vector};
    } else if (RaceIsNetworked()) {
        impulseOverflow.store(1, std::memory_order_relaxed);
    }
}

bool CCarStructure::ApplyQueuedImpulses() {
    if (impulseOverflow.load(std::memory_order_relaxed)) {
        impulseOverflow.store(0, std::memory_order_relaxed);
        // The count is emptied too: left full, every impulse of the next frame would overflow again.
        impulseCount.store(0, std::memory_order_relaxed);
        return false;
    }
    const std::int32_t n = std::min(impulseCount.load(std::memory_order_relaxed), kCarStructureImpulseSlots);
    if (n <= 0) return false;
    const auto end = impulses.begin() + n;
    if (RaceIsNetworked()) std::stable_sort(impulses.begin(), end, ImpulseBefore);
    for (auto it = impulses.begin(); it != end; ++it) {
        CVehiclePart* part = it->part;
        if (part && !part->crumpleBegun) {
            // The shape so far becomes the rest shape of the neighbours, so earlier dents stay.
            if (part->crumpleModel && !part->crumpleModel->changed) part->crumpleModel->ResetRestLengths(false);
            part->crumpleBegun = 1;
        }
        CCrumplePoint* target = it->target;
        if (!target) continue;
        if (target->pendingCount == 0) {
            target->pending = it->vector;
            target->pendingCount = 1;
        } else {
            target->pending.x += it->vector.x;
            target->pending.y += it->vector.y;
            target->pending.z += it->vector.z;
            ++target->pendingCount;
        }
    }
    impulseCount.store(0, std::memory_order_relaxed);
    return true;
}
