// The VFX server's frame lists: sweeps, queues and the attached-lump list.
#include "engine/graphics/effects/qv_VFXServerLists.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <new>

namespace {

// The replay state in which stops of deferred-stop effects wait for their lump's removal.
constexpr int kReplayStateDeferredStops = 4;

// Stops and drops a finished tendril, unless the replay plays back.
void FinishTendril(QV::VFXServerLists& server, QV::VFXTendrilObject& tendril) {
    // Clearing the flag is what makes the sweep unlink this tendril in the same pass. Only the
    // list node goes there; nothing here deletes the object.
    tendril.alive.store(0, std::memory_order_relaxed);
    tendril.Stop();
    if (server.tendril_registry) server.tendril_registry->Drop(&tendril);
}

// Runs the emitters or hands the instance over, then resets its bookkeeping. Argument 1 starts
// whatever is attached in any state; another argument reaches the emitters only in state 1. A
// state 2 instance that misses the first branch goes to the deferred handler.
void ApplyStart(QV::VFXServerLists& server, QV::VFXInstance& instance, int argument, bool playing_back) {
    if (!playing_back) {
        if (instance.state == 1 || (argument == 1 && instance.CountAttachments() > 0)) {
            std::map<std::int32_t, std::int32_t> attachments;
            {
                // The map is copied so that the read lock is released before StartEmitter is
                // called. The loop walks this snapshot, whatever happens to the live map
                // meanwhile.
                qvRWSpinLockReadGuard read(instance.attachments_lock);
                attachments = instance.attachments;
            }
            for (const auto& [slot, emitter] : attachments) {
                // A slot without an entry in slot_keys is started under group key 0.
                const auto key = instance.slot_keys.find(slot);
                if (server.services)
                    server.services->StartEmitter(key == instance.slot_keys.end() ? 0 : key->second, emitter, argument);
            }
        } else if (instance.state == 2 && server.deferred_handler) {
            server.deferred_handler->TakeOver(&instance);
        }
    }
    // This part also runs while a replay plays back. The state is recomputed from the attachments
    // held now, so a state of 2 does not outlast the request.
    instance.counters[0] = instance.counters[1] = 0;
    instance.state = instance.CountAttachments() > 0 ? 1 : 0;
}

// Whether the lump or one of its ancestors waits in the deferred-removal set.
bool AwaitsRemoval(const QV::VFXServerLists& server, const QV::Lump* lump) {
    // The lump itself counts, not only its ancestors, because removing any lump on this chain
    // takes the instance's lump along.
    for (; lump; lump = lump->parent)
        if (server.deferred_removal.count(lump)) return true;
    return false;
}

// In the deferred-stop replay state, an instance whose definition sets deferred_stop is stopped
// only if its lump is about to be removed. Otherwise the request ends here and is not queued
// again. An instance without a lump is skipped.
void ApplyStop(QV::VFXServerLists& server, QV::VFXInstance& instance, int mode) {
    if (!instance.lump) return;
    if (qv_AR_GetState() == kReplayStateDeferredStops && instance.definition &&
        instance.definition->deferred_stop == 1) {
        if (AwaitsRemoval(server, instance.lump)) instance.Stop(mode);
        return;
    }
    instance.Stop(mode);
}

}  // namespace

namespace QV {

std::size_t VFXInstance::CountAttachments() {
    qvRWSpinLockReadGuard read(attachments_lock);
    return attachments.size();
}

// Only the lump array is owned; the tendrils, instances and lumps in the lists are borrowed.
VFXServerLists::~VFXServerLists() { qv_Mem_FreeIfSet(attached); }

}  // namespace QV

void qv_VFXServer_SweepTendrils(QV::VFXServerLists& server, float time_step) {
    qvLockGuard hold(server.tendrils_lock);
    const bool playing_back = qv_AR_IsPlayingBack();
    for (auto it = server.tendrils.begin(); it != server.tendrils.end();) {
        QV::VFXTendrilObject* tendril = *it;
        tendril->time_step = time_step;
        // A tendril without data counts as finished. During playback this step is skipped, but
        // tendrils already marked dead are still unlinked below.
        if (!playing_back && (!tendril->data || tendril->data->state == 0)) FinishTendril(server, *tendril);
        if (tendril->alive.load(std::memory_order_relaxed) == 0)
            it = server.tendrils.erase(it);
        else
            ++it;
    }
}

void qv_VFXServer_SweepInstances(QV::VFXServerLists& server, float time_step) {
    qvLockGuard hold(server.instances_lock);
    for (auto it = server.instances.begin(); it != server.instances.end();) {
        (*it)->Update(time_step);
        // The flag is tested right after Update, so an instance that finishes in this step leaves
        // the list in this frame. Update runs with instances_lock held and must not take it again.
        if ((*it)->alive.load(std::memory_order_relaxed) == 0)
            it = server.instances.erase(it);
        else
            ++it;
    }
}

void qv_VFXServer_ApplyStarts(QV::VFXServerLists& server) {
    qvLockGuard hold(server.queues_lock);
    // Read once, so the whole batch is treated alike.
    const bool playing_back = qv_AR_IsPlayingBack();
    for (const auto& [instance, argument] : server.pending_starts)
        if (instance) ApplyStart(server, *instance, argument, playing_back);
    server.pending_starts.clear();
}

void qv_VFXServer_ApplyStops(QV::VFXServerLists& server) {
    qvLockGuard hold(server.queues_lock);
    for (const auto& [instance, mode] : server.pending_stops)
        if (instance) ApplyStop(server, *instance, mode);
    server.pending_stops.clear();
}

void qv_VFXServer_QueueStart(QV::VFXServerLists& server, QV::VFXInstance* instance, int argument) {
    qvLockGuard hold(server.queues_lock);
    server.pending_starts.emplace_back(instance, argument);
}

void qv_VFXServer_QueueStop(QV::VFXServerLists& server, QV::VFXInstance* instance, int mode) {
    qvLockGuard hold(server.queues_lock);
    server.pending_stops.emplace_back(instance, mode);
}

void qv_VFXServer_AddAttached(QV::VFXServerLists& server, QV::Lump* lump) {
    qvLockGuard hold(server.queues_lock);
    for (std::uint32_t i = 0; i < server.attached_count; ++i)
        if (server.attached[i] == lump) return;
    if (server.attached_count == server.attached_capacity) {
        // Grows from 0 to 4, then 9, 15 and 22 entries.
        const std::uint32_t capacity = server.attached_capacity + server.attached_capacity / 4 + 4;
        auto** grown = static_cast<QV::Lump**>(qv_Mem_Alloc(sizeof(QV::Lump*) * capacity, 0));
        // Thrown before the old array is touched, so the list stays intact.
        if (!grown) throw std::bad_alloc();
        // On the first growth the old array is null, so there is nothing to copy.
        if (server.attached_count) std::memcpy(grown, server.attached, sizeof(QV::Lump*) * server.attached_count);
        qv_Mem_FreeIfSet(server.attached);
        server.attached = grown;
        server.attached_capacity = capacity;
    }
    server.attached[server.attached_count++] = lump;
}

void qv_VFXServer_RemoveAttached(QV::VFXServerLists& server, QV::Lump* lump) {
    qvLockGuard hold(server.queues_lock);
    for (std::uint32_t i = 0; i < server.attached_count; ++i) {
        if (server.attached[i] != lump) continue;
        // The ranges overlap, hence memmove. With 5 entries and i = 1, the 3 later ones move down
        // and keep their order.
        std::memmove(server.attached + i, server.attached + i + 1, sizeof(QV::Lump*) * (server.attached_count - i - 1));
        --server.attached_count;
        return;
    }
}

void qv_VFXServer_ClearAttached(QV::VFXServerLists& server) {
    qvLockGuard hold(server.queues_lock);
    // The array and its capacity stay for the next frame.
    server.attached_count = 0;
}

void qv_VFXServer_MarkAttachedDirty(QV::VFXServerLists& server) {
    qvLockGuard hold(server.queues_lock);
    for (std::uint32_t i = 0; i < server.attached_count; ++i)
        if (server.attached[i]) server.attached[i]->MarkMatrixDirty();
}
