// The action replay's particle items for a behaviour's runtime: the records written as particles are
// emitted and removed, and the particles removed and made again as a replay plays over them.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/replay/qv_ActionReplay.h"

namespace {

// The runtimes alive, by address, with their serials.
struct LiveRuntimes {
    // Guards both the map and the counter, so a serial is drawn and entered in one step.
    std::mutex lock;
    std::unordered_map<const void*, std::uint32_t> serials;
    // Raised before use, so the first runtime gets serial 1.
    std::uint32_t next = 0;
};
LiveRuntimes& Live() {
    static LiveRuntimes live;
    return live;
}

// A removed particle's secondary effect fades out, as on a death.
constexpr int kFadeOut = 0;

// The replay's object pointer carries the record kind as a plain number; it is converted back and
// not followed.
std::uint32_t CodeOf(const void* object) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)); }

// Plays every record of an item: re-adding or removing each, newest first when backwards.
void PlayParticles(const void* payload, bool add, bool backwards) {
    // The payload is a 32-bit count followed by the records with no padding between. Everything is
    // copied out with memcpy because a record that starts right after the count need not be
    // aligned for its type.
    if (!payload) return;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    std::uint32_t count = 0;
    std::memcpy(&count, bytes, sizeof count);
    for (std::uint32_t k = 0; k < count; ++k) {
        // With three records, backwards visits 2, 1, 0, so that an undo unwinds them in the
        // reverse of the order they were written.
        const std::uint32_t i = backwards ? count - 1 - k : k;
        qvVfxParticleRecord record;
        std::memcpy(&record, bytes + sizeof count + static_cast<std::size_t>(i) * sizeof record, sizeof record);
        QV::VFXParticleRuntime* runtime = QV::VFXParticleRuntime::FindAlive(record.arrays, record.serial);
        if (!runtime) continue;  // the behaviour's runtime went (an unload) since the record was written
        if (add) runtime->ReplayAddParticle(record);
        else runtime->ReplayRemoveParticle(record);
    }
}

}  // namespace

// Playing forwards repeats what happened: emitted particles are added, and with another kind the
// recorded ones are removed.
void qv_VFXReplay_ParticleRedo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    const std::uint32_t kind = CodeOf(object);
    PlayParticles(payload, kind == kQvVfxParticlesEmitted, false);
}

// The mirror of the redo: a removal puts its particles back, and another kind takes them out.
void qv_VFXReplay_ParticleUndo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    const std::uint32_t kind = CodeOf(object);
    PlayParticles(payload, kind == kQvVfxParticlesRemoved, true);
}

namespace QV {

void VFXParticleRuntime::NoteAlive(VFXParticleRuntime* runtime, bool alive, std::uint32_t* serial) {
    LiveRuntimes& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    if (alive) {
        *serial = ++live.next;
        // Assignment replaces an entry left at the same address, so the map holds one serial per
        // address, the latest.
        live.serials[runtime] = *serial;
    } else {
        live.serials.erase(runtime);
    }
}

// An address may be used again by a later runtime, so it counts only together with its serial. The
// pointer is merely a search key until both match. The lock ends with the call, so the caller must
// use the result while nothing can destroy the runtime.
VFXParticleRuntime* VFXParticleRuntime::FindAlive(const void* runtime, std::uint32_t serial) {
    LiveRuntimes& live = Live();
    std::lock_guard<std::mutex> hold(live.lock);
    const auto found = live.serials.find(runtime);
    if (found == live.serials.end() || found->second != serial) return nullptr;
    return static_cast<VFXParticleRuntime*>(const_cast<void*>(runtime));
}

void VFXParticleRuntime::RecordParticles(std::uint32_t kind, std::int32_t slot, std::int32_t first, std::int32_t n,
                                         const VFXBehaviour* behaviour) const {
    if (!qv_AR_IsRecording() || !InRange(slot)) return;
    const VFXParticleSet& set = *m_sets[static_cast<std::size_t>(slot)];
    // Only the start is raised to 0; the end stays at first + n. For first -2 and n 5 the loop
    // covers 0 to 2, and the set's count cuts off anything beyond it.
    for (std::int32_t i = std::max(first, 0); i < first + n && i < set.count; ++i) {
        const auto p = static_cast<std::size_t>(i);
        qvVfxParticleRecord record{};
        record.position = set.position[p];
        record.velocity = set.velocity[p];
        record.id = set.particleId[p];
        record.age = set.age[p];
        record.generator = set.seed[p];
        // The stamp array may be shorter than the set; a particle without a stamp is recorded with
        // 0.
        record.ageStamp = p < set.spawnFrame.size() ? set.spawnFrame[p] : 0u;
        record.slot = slot;
        record.serial = m_serial;
        record.spawnDelay = set.spawnDelay[p];
        record.life = set.life[p];
        // The order is a contract with ReplayAddParticle, which reads the factors back by index:
        // alpha, red, green, blue, size, acceleration, drag.
        const float factors[7] = {set.alphaFactor[p], set.redFactor[p], set.greenFactor[p], set.blueFactor[p],
                                  set.sizeFactor[p], set.accelerationFactor[p], set.dragFactor[p]};
        std::copy(std::begin(factors), std::end(factors), record.factors);
        record.spawnRotation = set.spawnTransform[p].rotation;
        record.spawnTranslation = set.spawnTransform[p].translation;
        record.spawnInverseRotation = set.spawnInverseRotation[p];
        // Together with the serial above, this is what PlayParticles hands to FindAlive to get
        // back to this runtime.
        record.arrays = this;
        record.emitterType = behaviour;
        record.link = m_table.instance[static_cast<std::size_t>(slot)];
        // A refused append ends the loop, so the particles after it go unrecorded.
        if (!qv_VfxRec_AppendParticle(kind, record)) return;
    }
}

}  // namespace QV

// Covers everything from first to the end of the set, so the set's count must already include the
// new particles: count 10 and first 7 record 7, 8 and 9.
void qv_VfxRec_RecordParticlesEmitted(QV::VFXParticleRuntime& arrays, std::int32_t slot, std::int32_t first,
                                      const QV::VFXBehaviour* behaviour) {
    const QV::VFXParticleSet* set = arrays.GetParticleSet(slot);
    if (set) arrays.RecordParticles(kQvVfxParticlesEmitted, slot, first, set->count - first, behaviour);
}

// Reads the particle's values at index, so it has to run while the particle is still in place,
// before the set removes it.
void qv_VfxRec_RecordParticleRemoved(const QV::VFXParticleRuntime& arrays, std::int32_t slot, std::int32_t index,
                                     const QV::VFXBehaviour* behaviour) {
    arrays.RecordParticles(kQvVfxParticlesRemoved, slot, index, 1, behaviour);
}

namespace QV {

bool VFXParticleRuntime::ReplayAddParticle(const qvVfxParticleRecord& record) {
    WaitUpdate();  // the update job writes the sets
    VFXParticleSet* set = GetParticleSet(record.slot);
    // The behaviour is compared as well as the slot, because the record's values are only
    // meaningful for the behaviour that emitted them.
    if (!set || !m_behaviour || record.emitterType != m_behaviour) return false;
    for (std::int32_t i = 0; i < set->count; ++i)
        if (set->particleId[static_cast<std::size_t>(i)] == record.id) return false;  // it is there
    if (set->count >= set->capacity) return false;
    const std::int32_t at = set->count;
    const auto p = static_cast<std::size_t>(at);
    // Raised before the spawn, so the new index already lies inside the set when it is filled.
    set->count = at + 1;
    VFXBehaviourUpdateArgs args;
    args.behaviour = m_behaviour;
    args.frameTag = record.ageStamp;
    Random generator(record.generator);
    // The neutral emission, and for a particle that had a link its link values as it had them: the link's
    // instance has moved on since (or gone), so the record's values stand in for evaluating it again. The
    // generator gives the rest.
    VFXEmissionParams emission;
    qv_VfxEmit_ComputeLinkValues(*m_behaviour, nullptr, nullptr, &emission);
    if (record.link) {
        emission.alpha = record.factors[0];
        emission.red = record.factors[1];
        emission.green = record.factors[2];
        emission.blue = record.factors[3];
        emission.size = record.factors[4];
        emission.acceleration = record.factors[5];
        emission.drag = record.factors[6];
    }
    // Runs before the recorded values are written, so that they replace whatever the spawn put in
    // the same fields. Moving it below them would risk losing the recorded age, position and
    // identifier.
    SpawnParticle(args, record.slot, at, 1, emission, generator, true);
    set->stepTime[p] = 0.0f;
    set->life[p] = record.life;
    set->age[p] = record.age;
    // Recomputed from the restored age and life: 0.5 of 2 gives 0.25, and 3 of 2 is held at 1. A
    // life of 0 counts as fully spent, which avoids the division.
    set->lifeFraction[p] = set->life[p] > 0.0f ? std::clamp(record.age / set->life[p], 0.0f, 1.0f) : 1.0f;
    set->position[p] = record.position;
    set->velocity[p] = record.velocity;
    set->particleId[p] = record.id;
    set->spawnDelay[p] = record.spawnDelay;
    set->spawnTransform[p] = VFXTransform{record.spawnRotation, record.spawnTranslation};
    set->spawnInverseRotation[p] = record.spawnInverseRotation;
    if (p < set->spawnFrame.size()) set->spawnFrame[p] = record.ageStamp;
    return true;
}

bool VFXParticleRuntime::ReplayRemoveParticle(const qvVfxParticleRecord& record) {
    WaitUpdate();
    VFXParticleSet* set = GetParticleSet(record.slot);
    if (!set) return false;
    std::int32_t victim = -1;
    for (std::int32_t i = 0; i < set->count && victim < 0; ++i)
        if (set->particleId[static_cast<std::size_t>(i)] == record.id) victim = i;
    if (victim < 0 && !set->spawnFrame.empty()) {
        // Not found by its identifier: the particle spawned last after it stands in.
        std::uint32_t latest = record.ageStamp;
        for (std::int32_t i = 0; i < set->count; ++i) {
            const std::uint32_t stamp = set->spawnFrame[static_cast<std::size_t>(i)];
            // Strictly later, so a tie keeps the lower index. For a record stamped 40 and
            // particles stamped 38, 45 and 42, the one at index 1 is chosen; if none is later than
            // 40, nothing is removed.
            if (stamp > latest) {
                latest = stamp;
                victim = i;
            }
        }
    }
    if (victim < 0) return false;
    std::int32_t moved = -1;
    VFXSecondaryEffectPool* pool = GetSecondaryPool(record.slot);
    if (pool) {
        const std::int32_t entry = pool->FindByParticle(victim);
        if (entry >= 0) pool->Unbind(entry, kFadeOut);
        // Looked up before the removal, while the last particle still has its old index. When the
        // victim is itself the last, nothing has to move.
        if (victim != set->count - 1) moved = pool->FindByParticle(set->count - 1);
    }
    set->Remove(victim);
    // The last particle now stands in the victim's place, so its secondary effect is bound to that
    // index and matrix. With five particles and victim 1, the effect of particle 4 is bound to 1;
    // without this it would follow an index past the end.
    if (moved >= 0) pool->Bind(moved, &set->secondaryMatrix[static_cast<std::size_t>(victim)], victim, false);
    return true;
}

}  // namespace QV
