/*
 * Each kept step takes the next serial and overwrites the ring slot that serial maps to. A restore
 * looks in the same slot and succeeds only while the serial stored there still matches.
 */
#include "game/vehicles/damage/KeptDamageQueues.h"
#include "engine/system/diag/qv_Assert.h"

std::uint32_t KeptDamageQueues_Keep(KeptDamageQueues* kept, const std::vector<VehicleCollisionRecord>& collisions,
                                    const std::vector<DeferredDamageRequest>& requests) {
    QV_ASSERT_MSG(kept, "KeptDamageQueues_Keep needs its kept");
    // When the counter wraps past its largest value it skips 0, which marks an empty slot.
    if (++kept->lastSerial == 0) kept->lastSerial = 1;
    // Serial 300 lands in slot 300 % 256 = 44 and replaces serial 44.
    KeptDamageQueues::Slot& slot = kept->slots[kept->lastSerial % kKeptDamageQueueSlots];
    slot.serial = kept->lastSerial;
    // Assigned over the slot's own vectors: a ring of mostly empty queues allocates nothing per step.
    slot.collisions.assign(collisions.begin(), collisions.end());
    slot.requests.assign(requests.begin(), requests.end());
    return kept->lastSerial;
}

bool KeptDamageQueues_Restore(const KeptDamageQueues* kept, std::uint32_t serial,
                              std::vector<VehicleCollisionRecord>* collisions, std::vector<DeferredDamageRequest>* requests) {
    QV_ASSERT_MSG(collisions && requests, "KeptDamageQueues_Restore needs its collisions and requests");
    QV_ASSERT_MSG(kept, "KeptDamageQueues_Restore needs its kept");
    const KeptDamageQueues::Slot& slot = kept->slots[serial % kKeptDamageQueueSlots];
    // Serial 0 would match a slot not yet written, so it is refused by itself.
    if (serial == 0 || slot.serial != serial) {
        collisions->clear();
        requests->clear();
        return false;
    }
    collisions->assign(slot.collisions.begin(), slot.collisions.end());
    requests->assign(slot.requests.begin(), slot.requests.end());
    return true;
}
