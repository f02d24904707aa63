// QV::VFXSecondaryEffectPool: the effects that ride on single particles of one emitter slot (a behaviour's
// secondary_effect, at most secondary_effect_limit at once).
//
// The pool keeps a fixed set of entries, each an effect instance on its own lump ("2ndGenVFX") under the
// emitter's instance lump, and each either free (particle -1) or bound to one particle. A bound entry's
// instance follows the particle through a pointer to the particle's secondaryMatrix, which the update
// kernels of behaviours with a secondary effect rewrite every frame (qv_VFX_PlaceSecondaryEffect). Every
// entry's instance is a copy of the pool's template instance, which holds the loaded effect.
//
// The emitter's behaviour runtime owns one pool per slot of a behaviour with a secondary effect. A new
// particle takes the first idle entry, while one is idle; particles without one carry no effect. When a
// particle dies its entry is stopped (fading out) and freed, and the entry of the particle that moves into
// its index is re-pointed.
//
// Threads: pools are made, reconfigured and re-parented on the main thread between frames; entries are
// bound, freed and re-pointed by their behaviour's update job (one per behaviour), so no entry is touched
// by two threads at once. Starts and stops go through the VFX manager's locked pending lists. A lump may
// be destroyed on any thread: the live pools and their parents sit in a registry under its own lock.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {

class Lump;
class VFXInstance;
struct VFXParticleSet;
struct VFXTransform;

class VFXSecondaryEffectPool {
public:
    // A pool of limit free entries under the parent with the effect of the name; null when the effect does
    // not load (the emitter then plays without secondary effects).
    static std::unique_ptr<VFXSecondaryEffectPool> Create(const char* name, Lump* parent, std::uint32_t limit);
    // Clears the pool (deleting its lumps, and with them their instances) and drops the template.
    ~VFXSecondaryEffectPool();
    VFXSecondaryEffectPool(const VFXSecondaryEffectPool&) = delete;
    VFXSecondaryEffectPool& operator=(const VFXSecondaryEffectPool&) = delete;

    // A new effect or limit: entries are added up to the limit; entries past it, and those not playing,
    // are stopped at once; every entry takes the new effect and the playing ones within the limit start
    // it. An effect that does not load empties the pool (false).
    bool Configure(const char* name, std::uint32_t limit);
    // Loads the effect into the template; when the entries have no lumps yet, each gets its lump with a
    // copy of the template, free, under the parent. False when the effect does not load.
    bool SetEffect(const char* name);

    // Binds the entry to the particle: its instance follows the matrix; with start, the instance's start
    // is queued (unless it plays, waits for its start, or a replay plays back).
    void Bind(std::int32_t entry, const qvM34* matrix, std::int32_t particle, bool start);
    // Frees the entry: its instance stops following, is stopped with the mode (0 fade out, 1 at once).
    void Unbind(std::int32_t entry, int mode);
    // The entry bound to the particle, or -1.
    std::int32_t FindByParticle(std::int32_t particle) const;
    // The first free entry within the limit whose instance neither plays nor holds emitters, or -1.
    std::int32_t FindIdle();
    // Whether an entry within the limit plays or holds emitters (a stopping slot waits for them).
    bool AnyPlaying();
    // Every entry freed and its instance stopped at once (nothing stops while a replay plays back).
    void StopAll();
    // The entries re-hung as first children of the lump (nothing for null or the current parent).
    void SetParent(Lump* lump);
    // The parent is being destroyed: every entry lump leaves it, and the pool has no parent.
    void DetachFromParent();
    // Every live pool whose parent is the lump detaches from it (the lump is being destroyed, on any
    // thread: the pools are found through a registry under its own lock).
    static void DetachAllFromParent(const Lump* lump);
    // Deletes every entry lump (their children are detached first); no entries, limit 0.
    void Clear();
    // The bound entries follow the set's secondaryMatrix storage again (after the set was resized).
    void Repoint(VFXParticleSet& set);

    Lump* GetParent() const { return m_parent; }
    std::uint32_t GetLimit() const { return m_limit; }
    std::uint32_t GetEntryCount() const { return m_entryCount; }
    std::int32_t GetParticle(std::int32_t entry) const;
    VFXInstance* GetInstance(std::int32_t entry) const;
    Lump* GetLump(std::int32_t entry) const;
    VFXInstance* GetTemplate() const { return m_template; }

private:
    VFXSecondaryEffectPool(Lump* parent, std::uint32_t limit);
    bool InRange(std::int32_t entry) const { return entry >= 0 && static_cast<std::uint32_t>(entry) < m_entryCount; }
    // Gives the entry a "2ndGenVFX" lump with a copy of the template, free, under the parent.
    void MakeEntryLump(std::size_t entry);
    void DetachLumps();

    std::vector<std::int32_t> m_particle;
    std::vector<VFXInstance*> m_instances;  // owned by their lumps
    std::vector<Lump*> m_lumps;             // owned
    std::uint32_t m_limit = 0;
    std::uint32_t m_entryCount = 0;
    VFXInstance* m_template = nullptr;  // one reference held
    Lump* m_parent = nullptr;
};

}  // namespace QV

// Builds particle j's secondaryMatrix from its velocity and position of this step: Z along the velocity,
// X = (0, 1, 0) x Z, Y = Z x X (each (1, 0, 0) when degenerate), the translation the position taken to the
// world by the frame, then turned by the particle's rotation angles about X, Y and Z in that order.
void qv_VFX_PlaceSecondaryEffect(QV::VFXParticleSet& set, std::int32_t j, const qvV3& velocity,
                                 const qvV3& position, const QV::VFXTransform& frame);
