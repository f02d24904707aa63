// QV::VFXParticleRuntime: the runtime of one component behaviour as the manager keeps it: the emitter
// slots of every instance that plays the behaviour (one emitter table) and one particle set per slot, all
// of one capacity (the behaviour's full-detail maximum). Slots grow and never shrink; a set's capacity
// grows when the behaviour's max_particles rises and is kept when it falls.
//
// Threads: sized and bound by the manager on the main thread, between the frame's jobs. The update job
// runs on a job worker between ScheduleUpdate and WaitUpdate: it reads the behaviour and writes the sets
// and the emitter table, which nothing else touches until WaitUpdate returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/effects/qv_VFXBehaviourRuntime.h"
#include "engine/graphics/effects/qv_VFXLumpRecord.h"
#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/graphics/effects/qv_VFXSecondaryEffectPool.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_ThreadTask.h"

struct qvVfxParticleRecord;

namespace QV {

namespace Graphics {
struct DrawList;
}  // namespace Graphics

class VFXBehaviour;
class VFXInstance;

// An emitter's speed of the frame: the base and the variation that a particle's draw scales.
struct VFXEmissionSpeed {
    float base = 0.0f;
    float variation = 0.0f;
};

// What an emitting slot's particles start from this frame, after its modifier channels: the rate, the
// speed, the direction override and the inherited velocity (in the spawn frame), the shape scale, the
// life span and the per-particle factors.
struct VFXEmissionParams {
    float rate = 0.0f;
    VFXEmissionSpeed speed;
    bool hasDirection = false;
    qvV3 direction{0.0f, 0.0f, 1.0f};
    qvV3 inheritedVelocity{0.0f, 0.0f, 0.0f};
    float shapeScale = 1.0f;
    float life = 0.0f;
    float alpha = 1.0f, red = 1.0f, green = 1.0f, blue = 1.0f;
    float size = 1.0f, acceleration = 1.0f, drag = 1.0f;
};

// What drives an emitter slot from outside: the effect instance whose live values reach the slot through
// the modifier channels of its component. No instance, or one whose component has no channels, is no
// link: the emission keeps the neutral values.
struct VFXEmissionLink {
    VFXInstance* instance = nullptr;
    std::int32_t component = -1;
};

// The index of a weighted pick: with a total weight W (the last running sum) of 2 or more, h = 1 +
// (W x r) / 32768 with r the generator's 15-bit output, and the first entry whose running sum is not below
// h; entry 0 for W below 2 (the generator is not stepped).
std::uint32_t qv_VFX_PickWeighted(const std::vector<std::uint32_t>& cumulative, Random& random);

class VFXParticleRuntime : public VFXBehaviourRuntime {
public:
    static constexpr std::uint32_t kInitialSlots = 8;

    VFXParticleRuntime(std::uint32_t slots, std::uint32_t capacity);
    ~VFXParticleRuntime() override;

    // New slots get sets of the current capacity; slots above the count go with their sets; a changed
    // capacity resizes every set.
    void Resize(std::uint32_t slots, std::uint32_t capacity);
    std::uint32_t GetSlotCount() const { return m_slotCount; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    VFXEmitterTable& GetEmitterTable() { return m_table; }
    // Held while a view's render-data op evaluates the slot's frame attributes and writes its vertices:
    // the ops of several views of one frame may build the same slot at once, and the attribute pass
    // writes the slot's set.
    qvMutex& GetRenderBuildLock(std::int32_t slot) { return *m_buildLocks[static_cast<std::size_t>(slot)]; }
    // The slot's particle set, or null for a slot out of range.
    VFXParticleSet* GetParticleSet(std::int32_t slot);
    // The first free slot (-1 state), or the slot count when none is.
    std::int32_t FindFreeSlot() const;
    // A slot stopping (-3) or running (0 or more) runs again at state 1; false for a free or stopped slot.
    bool Revive(std::int32_t slot);

    // At once: no new particles, every particle gone, the slot released (state -2).
    void ReleaseEmitter(std::int32_t slot) override;
    void MarkEmitterStopping(std::int32_t slot) override;
    void FreeStoppedSlots() override { m_table.ClearStopped(); }
    bool HasBoundSlots() const override { return m_table.activeCount > 0; }
    // The frame's update job (see qv_VFXBehaviourUpdate.cpp): the spawn count to 0, then the job
    // "VFXBehaviour::Update" queued on the job system, or run at once while a replay plays faster than
    // real time.
    void ScheduleUpdate(const VFXBehaviourUpdateArgs& args) override;
    // While the job is in flight: runs it here when it still waits in its queue, else waits for its end.
    void WaitUpdate() override;
    // WaitUpdate, then the job's emitter boxes to the instances' records (main thread: the scene refresh
    // reads them there).
    void FinishUpdate() override;
    // The job body: emission and ageing on live frames (only the time advance on others), the forces, the
    // coverage of lump particles; the in-flight state cleared last.
    void RunUpdate(const VFXBehaviourUpdateArgs& args);
    bool IsUpdateInFlight() const { return m_inFlight.load(std::memory_order_acquire); }
    // The steps of the job, each over every slot.
    void AdvanceTime(const VFXBehaviourUpdateArgs& args);
    void Emit(const VFXBehaviourUpdateArgs& args);
    void AgeParticles(const VFXBehaviourUpdateArgs& args);
    // Frees a stopping slot whose particles are gone, as the manager's release at once does: the emitter
    // leaves the manager's count and the replay.
    void EndStoppedSlot(const VFXBehaviourUpdateArgs& args, std::int32_t slot);
    void EvaluateForces(const VFXBehaviourUpdateArgs& args);
    // The slot's attractors' strengths and sizes at the emitter's loop phase, into the table's maps (an
    // emitting slot with attractors; EvaluateForces calls it).
    void EvaluateAttractors(std::int32_t slot);
    void UpdateCoverage(const VFXBehaviourUpdateArgs& args);
    // Fills every array of particles first .. first + n - 1 of the slot's set. During a replay's playback
    // only the values the generator gives are drawn, unless the particle is one the replay re-creates.
    void SpawnParticle(const VFXBehaviourUpdateArgs& args, std::int32_t slot, std::int32_t first, std::int32_t n,
                       const VFXEmissionParams& emission, Random& generator, bool replayed = false);

    // ---- The action replay's particle items ----
    // While recording: particles first .. first + n - 1 of the slot just emitted, or particle i about to
    // be removed, appended to the thread's particle records (kind 1 emitted, 2 removed).
    void RecordParticles(std::uint32_t kind, std::int32_t slot, std::int32_t first, std::int32_t n,
                         const VFXBehaviour* behaviour) const;
    // A record's particle made again: nothing when the slot's set holds its identifier already or is full;
    // else it is appended, re-initialised through the emission with the recorded generator state (so it
    // draws the same values) and given the recorded spawn frame, position, velocity, age and identifier.
    // False when nothing was added (also for a record of another behaviour).
    bool ReplayAddParticle(const qvVfxParticleRecord& record);
    // A record's particle removed: the one with its identifier, else the one spawned last after it, if
    // any. Its secondary effect is stopped; the particle moved into its index keeps its effect.
    bool ReplayRemoveParticle(const qvVfxParticleRecord& record);
    // The runtime a record names, when it is still alive (the serial tells a new runtime at a reused
    // address apart); null otherwise.
    static VFXParticleRuntime* FindAlive(const void* runtime, std::uint32_t serial);
    // A runtime enters the list at construction (taking its serial) and leaves it at destruction.
    static void NoteAlive(VFXParticleRuntime* runtime, bool alive, std::uint32_t* serial);
    std::uint32_t GetSerial() const { return m_serial; }
    // Every particle of the slot removed, from index 0 (each removal moves the last particle there), then
    // every entry of the slot's secondary-effect pool stopped at once.
    void KillAllParticles(std::int32_t slot);
    // The lights carried by the live particles' lumps listed in the default world (after an update).
    void RefreshParticleLumps();
    // The draw pass's render lists (the view's buckets), after WaitUpdate. drawLump is the lump whose draw
    // draws the slot (the component's adapter lump).
    // Particle lumps: an entry (drawLump, the behaviour's material) and then every live particle's lump,
    // all in the particle bucket (5). Nothing for a slot without lumps.
    void QueueParticleLumps(const VFXBehaviour& behaviour, std::int32_t slot, Lump* drawLump,
                            Graphics::DrawList* list) const;
    // The slot's particle quads as one entry: bucket 5 with soft_particles, else 6 for a post-sort
    // material, 7 for a post-post-sort one, else 4. The entry's distance is the squared distance from the
    // view's camera to the emitter (0 without an emitter transform or a view), its material the
    // behaviour's; its value the index of the view's render record of the slot.
    void QueueRenderItem(const VFXBehaviour& behaviour, std::int32_t slot, Lump* drawLump,
                         Graphics::DrawList* list, std::uint32_t viewIndex = 0) const;
    // The bucket QueueRenderItem chooses for behaviour flags and material flags.
    static int RenderItemBucket(std::uint32_t behaviourFlags, std::uint32_t materialFlags);
    // The particles spawned by the last update (all slots).
    std::uint32_t GetSpawnCount() const { return m_spawnCount.load(std::memory_order_relaxed); }
    void ResetFrame() override { m_table.ResetFrame(); }

    // Loads one template hierarchy per entry of the lump list (a name that does not load gives a null
    // template) and gives every particle of every slot a copy of a template picked by weight; whether any
    // template loaded. The signature is kept as the one the lumps were built for.
    bool RebuildParticleLumps(const CLuaCollection<VFXLumpRecord>& list, std::uint32_t signature);
    bool HasTemplates() const;
    const std::vector<Lump*>& GetTemplates() const { return m_templates; }
    // The particle lumps of a slot (empty without lumps).
    const std::vector<Lump*>& GetParticleLumps(std::int32_t slot) const;

    // The slot's secondary-effect pool (null without one). Pools change on the main thread between
    // frames; the update job reads and binds them.
    VFXSecondaryEffectPool* GetSecondaryPool(std::int32_t slot) const;
    // Gives the slot its pool (the old one is deleted).
    void SetSecondaryPool(std::int32_t slot, std::unique_ptr<VFXSecondaryEffectPool> pool);
    // Deletes every pool (their lumps with them) once the update job is done; whether there was one.
    bool DeleteSecondaryPools();
    // The pools of every slot (null entries for slots without one).
    const std::vector<std::unique_ptr<VFXSecondaryEffectPool>>& GetSecondaryPools() const { return m_secondaryPools; }

    std::uint32_t lumpSignature = 0;  // the signature the particle lumps were built for; 0: none
    std::uint8_t lightsFlag = 0;

private:
    // Deletes every particle lump (and the templates when asked); lights flag and signature 0.
    void ReleaseParticleLumps(bool templatesToo);
    void BuildParticleLumps();
    bool InRange(std::int32_t slot) const { return slot >= 0 && static_cast<std::uint32_t>(slot) < m_slotCount; }

    std::vector<std::unique_ptr<VFXParticleSet>> m_sets;
    std::vector<std::unique_ptr<qvMutex>> m_buildLocks;  // one per slot, beside m_sets
    VFXEmitterTable m_table;
    std::uint32_t m_slotCount = 0;
    std::uint32_t m_capacity = 0;
    std::vector<std::vector<Lump*>> m_particleLumps;  // per slot, one per particle
    std::vector<Lump*> m_templates;
    std::vector<std::uint32_t> m_cumulativeWeights;
    std::vector<float> m_coverageFactors;
    std::unique_ptr<Random> m_random;  // made the first time particle lumps are built
    std::vector<std::unique_ptr<VFXSecondaryEffectPool>> m_secondaryPools;  // per slot, or empty

    // The update job's state. In flight from the push until the job's last step; kept apart from the
    // behaviour's flags word, which scripts write while the job runs.
    std::atomic<bool> m_inFlight{false};
    VFXBehaviourUpdateArgs m_args;          // the job's copy of the frame's arguments
    // A job ran since its boxes were last handed to the records (main thread only): a runtime that never
    // ran one has nothing to hand over, and its table may still be sized by a load on another thread.
    bool m_boundsPending = false;
    TaskHandle m_handle;                    // the queued job (empty when it ran at once)
    std::atomic<std::uint32_t> m_spawnCount{0};
    // The behaviour the update jobs run for (replayed particles are re-made from it); null before one ran.
    VFXBehaviour* m_behaviour = nullptr;
    std::uint32_t m_serial = 0;  // unique among the runtimes made in the process
};

}  // namespace QV

// The link's values of an emission: the rate and speed the record holds, then a direction override (slots
// 2..4, normalised; none while they are zero), the shape scale, the life span and the seven factors, all
// through the link's modifier channels (replayFrame: the frame a playing-back replay shows, else null).
// Without a link the neutral values: factors and scale 1, the behaviour's particle life, no direction.
void qv_VfxEmit_ComputeLinkValues(const QV::VFXBehaviour& behaviour, const QV::VFXEmissionLink* link,
                                  const std::uint32_t* replayFrame, QV::VFXEmissionParams* emission);

// The emission of one emitter slot of the table this frame: the rate and speed timelines at the emitter's
// loop phase, then the link values of the slot's instance (qv_VfxEmit_ComputeLinkValues); the direction
// override and the inherited velocity (world-space behaviours only) turned into the spawn frame.
void qv_VfxEmit_ComputeEmission(const QV::VFXBehaviour& behaviour, const QV::VFXEmitterTable& table, std::int32_t slot,
                                QV::VFXEmissionParams* emission, const std::uint32_t* replayFrame);

// While recording, into the thread's particle records: the slot's particles from first to the end of its
// set (just emitted), or particle index of the slot (about to be removed).
void qv_VfxRec_RecordParticlesEmitted(QV::VFXParticleRuntime& arrays, std::int32_t slot, std::int32_t first,
                                      const QV::VFXBehaviour* behaviour);
void qv_VfxRec_RecordParticleRemoved(const QV::VFXParticleRuntime& arrays, std::int32_t slot, std::int32_t index,
                                     const QV::VFXBehaviour* behaviour);

