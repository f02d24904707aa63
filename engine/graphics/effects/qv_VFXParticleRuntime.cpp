/*
 * Keeps the emitter table, particle sets and particle lumps of a behaviour's slots in step, and
 * turns live particles into draw entries. Resize waits for the update job, gives the per-slot
 * arrays their new shape, then clones the lumps again from the kept templates.
 * RebuildParticleLumps loads those templates with running weights and coverage factors;
 * BuildParticleLumps clones one weighted pick per particle and lends each set a pointer to its
 * slot's list. The queue methods read sets and lumps without changing them. A slot ends through
 * MarkEmitterStopping, which leaves its particles alone, or ReleaseEmitter, which removes them at
 * once.
 */
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"

#include <algorithm>
#include <iterator>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace {

// Whether the lump or one of its descendants holds a light.
bool HasLightInHierarchy(const QV::Lump* root) {
    // The root itself is tested first, and passing it to NextInSubtree bounds the walk to its
    // subtree. A null root gives false.
    for (const QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (lump->GetObject() && lump->GetObject()->AsLight()) return true;
    }
    return false;
}

// The surface of the hierarchy's bounding box, 2 (dx dy + dy dz + dz dx); 0 without models.
float CoverageOf(const QV::Lump* lump) {
    qvBox box{};
    if (QV::Lump::GetHierarchyBounds(lump, &box, nullptr) != 0) return 0.0f;
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    // A box of 1 x 2 x 3 gives 2 (2 + 6 + 3) = 22.
    return 2.0f * (dx * dy + dy * dz + dz * dx);
}

// GetParticleLumps returns a reference, so a slot without lumps needs an empty list that outlives
// the call.
const std::vector<QV::Lump*> kNoLumps;

}  // namespace

namespace QV {

std::uint32_t qv_VFX_PickWeighted(const std::vector<std::uint32_t>& cumulative, Random& random) {
    const std::uint32_t total = cumulative.empty() ? 0 : cumulative.back();
    if (total < 2) return 0;
    // The product needs 64 bits: a 32-bit total times a 15-bit draw can overflow 32. With running
    // sums {3, 4}, a draw of 24575 gives h = 3 and entry 0, a draw of 24576 gives h = 4 and entry
    // 1, so the odds are three to one.
    const std::uint64_t h = 1 + (static_cast<std::uint64_t>(total) * random.Next()) / 32768;
    for (std::uint32_t i = 0; i < cumulative.size(); ++i) {
        // An entry of weight 0 is never the first to reach h: it repeats the sum before it, or
        // holds 0 at the front, while h is at least 1.
        if (cumulative[i] >= h) return i;
    }
    return static_cast<std::uint32_t>(cumulative.size() - 1);
}

VFXParticleRuntime::~VFXParticleRuntime() {
    // The job walks the sets and the table, so it has to end before anything is torn down. The
    // runtime then leaves the alive list, so a replay record can no longer find it while its pools
    // and lumps go.
    WaitUpdate();
    NoteAlive(this, false, &m_serial);
    DeleteSecondaryPools();
    ReleaseParticleLumps(true);
}

VFXParticleRuntime::VFXParticleRuntime(std::uint32_t slots, std::uint32_t capacity) : m_capacity(capacity) {
    // m_capacity already equals the argument here, so Resize makes the sets at that size and skips
    // its capacity step.
    Resize(slots, capacity);
    NoteAlive(this, true, &m_serial);
}

void VFXParticleRuntime::Resize(std::uint32_t slots, std::uint32_t capacity) {
    WaitUpdate();  // the job walks the arrays being resized
    if (slots != m_slotCount) {
        m_table.Resize(slots);
        if (m_sets.size() > slots) m_sets.resize(slots);
        while (m_sets.size() < slots) {
            // New sets start at the old capacity and are brought to the new one with the others
            // below. Going from 8 slots of 100 to 12 of 200 makes four sets of 100, then resizes
            // all twelve to 200.
            auto set = std::make_unique<VFXParticleSet>(m_capacity);
            set->Resize(m_capacity);
            m_sets.push_back(std::move(set));
        }
        m_buildLocks.resize(m_sets.size());
        // The mutexes sit behind pointers, so growing the vector does not move one that already
        // exists; only the new entries are empty and get one.
        for (std::unique_ptr<qvMutex>& lock : m_buildLocks)
            if (!lock) lock = std::make_unique<qvMutex>();
    }
    if (m_secondaryPools.size() > slots) {
        // The surplus pools are moved out first and destroyed at the end of this block, when the
        // table has already shrunk and no longer shows them.
        std::vector<std::unique_ptr<VFXSecondaryEffectPool>> gone(std::make_move_iterator(m_secondaryPools.begin() + slots),
                                                                  std::make_move_iterator(m_secondaryPools.end()));
        m_secondaryPools.resize(slots);
    }
    if (capacity != m_capacity) {
        for (auto& set : m_sets) set->Resize(capacity);
        // The bound secondary effects follow their particles' matrices, which have moved.
        for (std::size_t s = 0; s < m_secondaryPools.size() && s < m_sets.size(); ++s)
            if (m_secondaryPools[s]) m_secondaryPools[s]->Repoint(*m_sets[s]);
    }
    m_capacity = capacity;
    m_slotCount = slots;
    // Only lumps built before are built again. A pick indexes all three lists, so their lengths
    // have to agree. The new capacity and slot count are stored above because BuildParticleLumps
    // sizes its lists from them.
    if (lumpSignature != 0 && m_templates.size() == m_cumulativeWeights.size() &&
        m_templates.size() == m_coverageFactors.size()) {
        // The particle lumps follow the new shape; the templates stay.
        const std::uint32_t signature = lumpSignature;
        const std::uint8_t lights = lightsFlag;
        // This zeroes the signature and the lights flag, though both still hold for the kept
        // templates; hence the copies taken before and put back after.
        ReleaseParticleLumps(false);
        BuildParticleLumps();
        lumpSignature = signature;
        lightsFlag = lights;
    }
}

bool VFXParticleRuntime::HasTemplates() const {
    for (const Lump* lump : m_templates) {
        if (lump) return true;
    }
    return false;
}

VFXSecondaryEffectPool* VFXParticleRuntime::GetSecondaryPool(std::int32_t slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_secondaryPools.size()) return nullptr;
    return m_secondaryPools[static_cast<std::size_t>(slot)].get();
}

void VFXParticleRuntime::SetSecondaryPool(std::int32_t slot, std::unique_ptr<VFXSecondaryEffectPool> pool) {
    if (!InRange(slot)) return;
    const auto s = static_cast<std::size_t>(slot);
    // The table stays empty until a slot is first given a pool, then gets an entry for every slot
    // at once.
    if (m_secondaryPools.size() <= s) m_secondaryPools.resize(m_slotCount);
    // The old pool goes after the table no longer shows it (its lumps reach the manager's lump hook).
    std::unique_ptr<VFXSecondaryEffectPool> old = std::move(m_secondaryPools[s]);
    m_secondaryPools[s] = std::move(pool);
}

bool VFXParticleRuntime::DeleteSecondaryPools() {
    if (m_secondaryPools.empty()) return false;
    WaitUpdate();  // the job binds and frees the pools' entries
    std::vector<std::unique_ptr<VFXSecondaryEffectPool>> pools;
    pools.swap(m_secondaryPools);
    bool any = false;
    for (const auto& pool : pools) any = any || pool != nullptr;
    return any;  // the pools go here, with the table already empty
}

const std::vector<Lump*>& VFXParticleRuntime::GetParticleLumps(std::int32_t slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_particleLumps.size()) return kNoLumps;
    return m_particleLumps[static_cast<std::size_t>(slot)];
}

// ---- The draw pass's render lists ------------------------------------------------------------------

void VFXParticleRuntime::QueueParticleLumps(const VFXBehaviour& behaviour, std::int32_t slot, Lump* drawLump,
                                            Graphics::DrawList* list) const {
    if (!list || !InRange(slot)) return;
    const VFXParticleSet& set = *m_sets[static_cast<std::size_t>(slot)];
    const std::vector<Lump*>& lumps = GetParticleLumps(slot);
    if (lumps.empty() || set.count <= 0) return;
    Material* material = behaviour.resources.GetMaterial();
    // The draw lump goes in ahead of the particles' lumps, and only when the slot has live
    // particles.
    list->Append(kQvBucketParticles, Graphics::RenderBucketEntry{drawLump, nullptr, material, 0.0f, 0});
    const auto live = std::min(static_cast<std::size_t>(set.count), set.lumpSlot.size());
    for (std::size_t i = 0; i < live; ++i) {
        // Particle i does not necessarily own lump i: a removal moves the last particle into the
        // gap along with its lump index. After particle 0 of three is removed, index 0 draws the
        // lump the third one had.
        const std::size_t at = set.lumpSlot[i];
        if (at < lumps.size() && lumps[at])
            list->Append(kQvBucketParticles, Graphics::RenderBucketEntry{lumps[at], nullptr, material, 0.0f, 0});
    }
}

int VFXParticleRuntime::RenderItemBucket(std::uint32_t behaviourFlags, std::uint32_t materialFlags) {
    // The order is the priority: soft particles win over either material flag, and post-sort wins
    // over post-post-sort when both are set.
    if (behaviourFlags & kVFXBehaviourSoftParticles) return kQvBucketParticles;
    if (materialFlags & kMaterialFlag_PostSortAlpha) return kQvBucketPostSortAlpha;
    if (materialFlags & kMaterialFlag_PostPostSortAlpha) return kQvBucketPostPostSortAlpha;
    return kQvBucketTranslucent;
}

void VFXParticleRuntime::QueueRenderItem(const VFXBehaviour& behaviour, std::int32_t slot, Lump* drawLump,
                                         Graphics::DrawList* list, std::uint32_t viewIndex) const {
    if (!list || !InRange(slot)) return;
    Material* material = behaviour.resources.GetMaterial();
    float distanceSquared = 0.0f;
    const VFXTransform* transform = m_table.transform[static_cast<std::size_t>(slot)];
    if (transform && list->view) {
        const qvV3& at = transform->translation;
        const qvV3& eye = list->view->cameraPosition;
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        // Left squared, which orders entries the same way without a root. An emitter at (3, 4, 0)
        // seen from the origin gives 25.
        distanceSquared = dx * dx + dy * dy + dz * dz;
    }
    // Appended as it stands: the list's own distance fill would measure the lump, not the emitter.
    list->Append(RenderItemBucket(behaviour.flags, material ? material->mFlags : 0),
                 Graphics::RenderBucketEntry{drawLump, nullptr, material, distanceSquared,
                                             static_cast<std::uint16_t>(viewIndex)});
}

void VFXParticleRuntime::ReleaseParticleLumps(bool templatesToo) {
    for (std::size_t slot = 0; slot < m_particleLumps.size(); ++slot) {
        for (Lump* lump : m_particleLumps[slot]) delete lump;
        if (slot < m_sets.size()) {
            // The set's pointer leads into the slot's list, so it is dropped before the lists are
            // cleared. The bound check matters after a shrink, when there are still lists for
            // slots whose sets are gone.
            m_sets[slot]->lumps = nullptr;
            m_sets[slot]->lumpWeights.clear();
        }
    }
    m_particleLumps.clear();
    if (templatesToo) {
        for (Lump* lump : m_templates) delete lump;
        m_templates.clear();
        m_cumulativeWeights.clear();
        m_coverageFactors.clear();
    }
    lightsFlag = 0;
    lumpSignature = 0;
}

bool VFXParticleRuntime::RebuildParticleLumps(const CLuaCollection<VFXLumpRecord>& list, std::uint32_t signature) {
    ReleaseParticleLumps(true);
    LumpContext context;
    context.vfxSetting = qv_VFX_GetLoadSetting();
    std::uint32_t sum = 0;
    for (const VFXLumpRecord& entry : list) {
        const std::string* name = entry.Find<0>();
        const unsigned int* weight = entry.Find<1>();
        // An entry that does not load still takes its place in all three lists with its weight, so
        // indices keep matching the running sums. Particles that pick it simply have no lump.
        Lump* loaded = name && !name->empty() ? Lump::LoadFromFile(name->c_str(), context) : nullptr;
        if (loaded && HasLightInHierarchy(loaded)) lightsFlag = 1;
        sum += weight ? *weight : 0u;
        m_templates.push_back(loaded);
        m_cumulativeWeights.push_back(sum);
        m_coverageFactors.push_back(loaded ? CoverageOf(loaded) : 0.0f);
    }
    BuildParticleLumps();
    // Set after the release at the top, which zeroed it, and kept even when no template loaded.
    lumpSignature = signature;
    return HasTemplates();
}

void VFXParticleRuntime::BuildParticleLumps() {
    if (!m_random) m_random = std::make_unique<Random>();
    m_particleLumps.assign(m_slotCount, std::vector<Lump*>());
    // Every slot has an empty list by now. Going on would index the empty template list, as the
    // pick returns 0 for no weights.
    if (m_templates.empty()) return;
    for (std::uint32_t slot = 0; slot < m_slotCount; ++slot) {
        std::vector<Lump*>& lumps = m_particleLumps[slot];
        VFXParticleSet& set = *m_sets[slot];
        lumps.resize(m_capacity, nullptr);
        set.lumpWeights.assign(m_capacity, 0.0f);
        for (std::uint32_t i = 0; i < m_capacity; ++i) {
            const std::uint32_t pick = qv_VFX_PickWeighted(m_cumulativeWeights, *m_random);
            const Lump* chosen = m_templates[pick];
            lumps[i] = chosen ? Lump::CloneConstruct(*chosen) : nullptr;
            // The coverage factor comes from the same pick as the clone, so a particle's weight
            // matches its own lump.
            set.lumpWeights[i] = m_coverageFactors[pick];
        }
        // Lent, not given: the runtime deletes the lumps. The pointer holds only while this list
        // is not resized, so it is taken after the list has its full length.
        set.lumps = lumps.data();
    }
}

VFXParticleSet* VFXParticleRuntime::GetParticleSet(std::int32_t slot) {
    return InRange(slot) ? m_sets[static_cast<std::size_t>(slot)].get() : nullptr;
}

std::int32_t VFXParticleRuntime::FindFreeSlot() const {
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        // A stopped slot does not count as free until FreeStoppedSlots has run. A result equal to
        // the slot count tells the caller that none is left.
        if (m_table.emitterState[i] == kVFXSlotFree) return static_cast<std::int32_t>(i);
    }
    return static_cast<std::int32_t>(m_slotCount);
}

bool VFXParticleRuntime::Revive(std::int32_t slot) {
    if (!InRange(slot)) return false;
    float& state = m_table.emitterState[static_cast<std::size_t>(slot)];
    // Stopping is a negative state too, so it needs its own test beside the running range. Only
    // the state changes: emitter age and emission accumulator go on, unlike in a fresh attach.
    if (state == kVFXSlotStopping || state >= 0.0f) {
        state = 1.0f;
        return true;
    }
    return false;
}

void VFXParticleRuntime::ReleaseEmitter(std::int32_t slot) {
    if (!InRange(slot)) return;
    // The particles go while the slot still has its instance and transform, which ReleaseSlot
    // clears. ReleaseSlot also replaces this passing state with the stopped one.
    m_table.emitterState[static_cast<std::size_t>(slot)] = kVFXSlotStopping;
    KillAllParticles(slot);
    m_table.ReleaseSlot(slot);
}

void VFXParticleRuntime::MarkEmitterStopping(std::int32_t slot) {
    if (InRange(slot)) m_table.emitterState[static_cast<std::size_t>(slot)] = kVFXSlotStopping;
}


}  // namespace QV
