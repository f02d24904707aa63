/*
 * Keeps a fixed set of effect instances ready, so that particles can carry effects of their own
 * without creating one for each particle. An entry is one index across three parallel arrays: the
 * particle it follows (-1 when free), the instance, and the lump that owns that instance. A caller
 * takes a free index from FindIdle, ties it to a particle with Bind and gives it back with Unbind,
 * while qv_VFX_PlaceSecondaryEffect writes the matrices that bound instances read by address.
 * Pools also enter themselves in a locked registry, so that a parent lump can be dropped from
 * every pool that hangs under it.
 */
#include "engine/graphics/effects/qv_VFXSecondaryEffectPool.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/replay/qv_ARPlayback.h"

#include <cmath>
#include <mutex>
#include <set>
#include <utility>

namespace {

constexpr const char* kEntryLumpName = "2ndGenVFX";
constexpr int kStopAtOnce = 1;
// Compared with a squared length, so vectors shorter than about 1.19e-7 count as having no
// direction.
constexpr float kDegenerateSquared = 1.4210855e-14f;

qvV3 Cross(const qvV3& a, const qvV3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Falls back to the X axis for a vector too short to normalise, which avoids a division by zero
// and still hands the caller a unit vector.
qvV3 NormalisedOrX(const qvV3& v) {
    const float q = v.x * v.x + v.y * v.y + v.z * v.z;
    if (q <= kDegenerateSquared) return {1.0f, 0.0f, 0.0f};
    const float r = 1.0f / std::sqrt(q);
    return {v.x * r, v.y * r, v.z * r};
}

// An entry's instance plays or still has emitters (read under the instance's lock).
bool IsBusy(QV::VFXInstance& instance) { return instance.IsPlaying() || instance.HasEmitters(); }

// The live pools; their parents are written under the same lock.
struct PoolRegistry {
    std::mutex lock;
    std::set<QV::VFXSecondaryEffectPool*> pools;
};
PoolRegistry& Registry() {
    static PoolRegistry registry;
    return registry;
}

}  // namespace

namespace QV {

// Sizes the arrays but builds no lumps; those appear once SetEffect has given the template an
// effect to copy.
VFXSecondaryEffectPool::VFXSecondaryEffectPool(Lump* parent, std::uint32_t limit)
    : m_particle(limit, -1),
      m_instances(limit, nullptr),
      m_lumps(limit, nullptr),
      m_limit(limit),
      m_entryCount(limit),
      m_template(new VFXInstance()),
      m_parent(parent) {
    std::lock_guard<std::mutex> hold(Registry().lock);
    Registry().pools.insert(this);
}

std::unique_ptr<VFXSecondaryEffectPool> VFXSecondaryEffectPool::Create(const char* name, Lump* parent,
                                                                       std::uint32_t limit) {
    std::unique_ptr<VFXSecondaryEffectPool> pool(new VFXSecondaryEffectPool(parent, limit));
    // On failure the half-built pool is destroyed on return, and its destructor takes it out of
    // the registry again.
    if (!pool->SetEffect(name)) return nullptr;
    return pool;
}

VFXSecondaryEffectPool::~VFXSecondaryEffectPool() {
    {
        // First out of the registry: deleting the lumps reaches the lump hook, which walks it.
        std::lock_guard<std::mutex> hold(Registry().lock);
        Registry().pools.erase(this);
    }
    // Runs after the registry lock is released: the mutex is not recursive, so a deletion that led
    // back to DetachAllFromParent under the lock would block on itself.
    Clear();
    if (m_template) m_template->Release();
    m_template = nullptr;
}

// Fills one index of all three arrays from the template, so the template must have its effect
// first. The pointer kept in m_instances is borrowed and lives only as long as the lump.
void VFXSecondaryEffectPool::MakeEntryLump(std::size_t entry) {
    auto* lump = new Lump(kEntryLumpName);
    LumpObject* copy = m_template->Instantiate();
    lump->SetObject(copy);
    copy->Release();  // the lump holds the only reference
    m_lumps[entry] = lump;
    m_instances[entry] = copy->AsVFXInstance();
    m_particle[entry] = -1;
    if (m_parent) m_parent->AttachChild(lump);
}

bool VFXSecondaryEffectPool::SetEffect(const char* name) {
    if (!m_template || !m_template->SetEffect(name)) return false;
    // Entries are built together, so a lump at index 0 means that all exist. Only the template has
    // changed then; Configure is the call that hands a new effect to existing entries.
    if (m_entryCount > 0 && m_lumps[0]) return true;
    for (std::size_t i = 0; i < m_entryCount; ++i)
        if (!m_lumps[i]) MakeEntryLump(i);
    return true;
}

// Switches the effect and the limit while keeping particle bindings. An unusable name empties the
// pool, whereas SetEffect leaves the entries alone in that case.
bool VFXSecondaryEffectPool::Configure(const char* name, std::uint32_t limit) {
    if (!m_template || !m_template->SetEffect(name)) {
        Clear();
        return false;
    }
    m_limit = limit;
    // The arrays only grow here. Going from 8 to 4 keeps entries 4 to 7 allocated but out of reach
    // of FindIdle, and going back to 8 builds nothing new.
    if (m_entryCount < limit) {
        m_particle.resize(limit, -1);
        m_instances.resize(limit, nullptr);
        m_lumps.resize(limit, nullptr);
        for (std::size_t i = m_entryCount; i < limit; ++i) MakeEntryLump(i);
        m_entryCount = limit;
    }
    const bool playingBack = qv_AR_IsPlayingBack();
    // Noted before the effects are swapped, so that the entries to restart are those that played
    // the old effect within the new limit.
    std::vector<std::size_t> playing;
    for (std::size_t i = 0; i < m_entryCount; ++i) {
        VFXInstance* instance = m_instances[i];
        if (!instance) continue;
        if (instance->IsPlaying() && i < m_limit) {
            playing.push_back(i);
        } else if (!playingBack) {
            // Stop asks the manager only for an instance that plays, has emitters or waits for its start.
            instance->Stop(0.0f, kStopAtOnce);
        }
        instance->SetEffect(name);
    }
    for (std::size_t i : playing) {
        VFXInstance* instance = m_instances[i];
        if (!instance->effect || playingBack || instance->state.load() == VFXInstance::kStartPending) continue;
        // QueueStart passes over an instance that already plays every component of its new effect.
        instance->QueueStart();
    }
    return true;
}

void VFXSecondaryEffectPool::Bind(std::int32_t entry, const qvM34* matrix, std::int32_t particle, bool start) {
    if (!InRange(entry)) return;
    const auto i = static_cast<std::size_t>(entry);
    m_particle[i] = particle;
    VFXInstance* instance = m_instances[i];
    if (!instance) return;
    // The instance keeps this address, so the matrix must stay in place until Unbind, StopAll or
    // Repoint changes it.
    instance->worldMatrix = matrix;
    // QueueStart refuses during playback, while the start waits and while the instance plays.
    if (start && instance->effect) instance->QueueStart();
}

// Frees the entry at once, but FindIdle passes over it for as long as the instance still plays or
// has emitters.
void VFXSecondaryEffectPool::Unbind(std::int32_t entry, int mode) {
    if (!InRange(entry)) return;
    const auto i = static_cast<std::size_t>(entry);
    if (VFXInstance* instance = m_instances[i]) {
        instance->worldMatrix = nullptr;
        instance->Stop(0.0f, mode);
    }
    m_particle[i] = -1;
}

// Searches past the limit too, since entries left over from a larger limit may still be bound.
// Asking for -1 yields the first free entry.
std::int32_t VFXSecondaryEffectPool::FindByParticle(std::int32_t particle) const {
    for (std::uint32_t i = 0; i < m_entryCount; ++i)
        if (m_particle[i] == particle) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t VFXSecondaryEffectPool::FindIdle() {
    // A bound entry whose start still waits neither plays nor has emitters: only free entries count.
    for (std::uint32_t i = 0; i < m_limit && i < m_entryCount; ++i) {
        VFXInstance* instance = m_instances[i];
        if (m_particle[i] == -1 && instance && !IsBusy(*instance)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool VFXSecondaryEffectPool::AnyPlaying() {
    for (std::uint32_t i = 0; i < m_limit && i < m_entryCount; ++i)
        if (m_instances[i] && IsBusy(*m_instances[i])) return true;
    return false;
}

// Bindings and matrices are cleared even during playback; only the stop itself is left out then.
void VFXSecondaryEffectPool::StopAll() {
    const bool playingBack = qv_AR_IsPlayingBack();
    for (std::uint32_t i = 0; i < m_entryCount; ++i) {
        if (VFXInstance* instance = m_instances[i]) {
            instance->worldMatrix = nullptr;
            if (!playingBack) instance->Stop(0.0f, kStopAtOnce);
        }
        m_particle[i] = -1;
    }
}

// A null lump is ignored, so removing the parent is the job of DetachFromParent.
void VFXSecondaryEffectPool::SetParent(Lump* lump) {
    if (!lump || lump == m_parent) return;
    {
        std::lock_guard<std::mutex> hold(Registry().lock);
        m_parent = lump;
    }
    for (Lump* entry : m_lumps) {
        if (!entry || entry == lump || entry->parent == lump) continue;
        // The entry leaves its old parent before joining the new one, and its matrix is marked
        // dirty because it depended on the old parent.
        entry->Detach();
        lump->AttachChild(entry);
        entry->MarkMatrixDirty();
    }
}

void VFXSecondaryEffectPool::DetachFromParent() {
    std::lock_guard<std::mutex> hold(Registry().lock);
    DetachLumps();
}

// Expects the caller to hold the registry lock, and takes none itself because DetachAllFromParent
// calls it while walking the pools.
void VFXSecondaryEffectPool::DetachLumps() {
    for (Lump* entry : m_lumps) {
        if (!entry || !entry->parent) continue;
        entry->Detach();
        entry->MarkMatrixDirty();
    }
    m_parent = nullptr;
}

void VFXSecondaryEffectPool::DetachAllFromParent(const Lump* lump) {
    if (!lump) return;
    std::lock_guard<std::mutex> hold(Registry().lock);
    for (VFXSecondaryEffectPool* pool : Registry().pools)
        if (pool->m_parent == lump) pool->DetachLumps();
}

// The template and the parent survive, so a later Configure can rebuild the entries under the same
// parent.
void VFXSecondaryEffectPool::Clear() {
    // The arrays are emptied first: deleting a lump reaches the manager's lump hook, which may look at
    // this pool.
    std::vector<Lump*> lumps;
    lumps.swap(m_lumps);
    m_instances.clear();
    m_particle.clear();
    m_entryCount = 0;
    m_limit = 0;
    for (Lump* lump : lumps) {
        if (!lump) continue;
        // Children hung under an entry's lump are released first, so they do not go down with it.
        // The loop ends because Detach changes firstChild.
        while (Lump* child = lump->firstChild) {
            child->Detach();
            child->MarkMatrixDirty();
        }
        delete lump;
    }
}

// Needed after secondaryMatrix has been resized, since reallocation leaves the instances with
// stale addresses. A particle beyond the end, such as 5 with four matrices, gets a null matrix but
// keeps its binding.
void VFXSecondaryEffectPool::Repoint(VFXParticleSet& set) {
    for (std::uint32_t i = 0; i < m_entryCount; ++i) {
        const std::int32_t particle = m_particle[i];
        if (particle < 0 || !m_instances[i]) continue;
        m_instances[i]->worldMatrix = static_cast<std::size_t>(particle) < set.secondaryMatrix.size()
                                          ? &set.secondaryMatrix[static_cast<std::size_t>(particle)]
                                          : nullptr;
    }
}

std::int32_t VFXSecondaryEffectPool::GetParticle(std::int32_t entry) const {
    return InRange(entry) ? m_particle[static_cast<std::size_t>(entry)] : -1;
}

VFXInstance* VFXSecondaryEffectPool::GetInstance(std::int32_t entry) const {
    return InRange(entry) ? m_instances[static_cast<std::size_t>(entry)] : nullptr;
}

Lump* VFXSecondaryEffectPool::GetLump(std::int32_t entry) const {
    return InRange(entry) ? m_lumps[static_cast<std::size_t>(entry)] : nullptr;
}

}  // namespace QV

void qv_VFX_PlaceSecondaryEffect(QV::VFXParticleSet& set, std::int32_t j, const qvV3& velocity,
                                 const qvV3& position, const QV::VFXTransform& frame) {
    if (j < 0 || static_cast<std::size_t>(j) >= set.secondaryMatrix.size()) return;
    const auto p = static_cast<std::size_t>(j);
    // Builds the axes from the velocity with Y as the up hint. A zero velocity gives z = (1,0,0),
    // x = (0,0,-1), y = (0,1,0); a velocity straight up makes the first cross product vanish, so x
    // falls back to (1,0,0) and y becomes (0,0,-1).
    const qvV3 z = NormalisedOrX(velocity);
    const qvV3 x = NormalisedOrX(Cross({0.0f, 1.0f, 0.0f}, z));
    const qvV3 y = NormalisedOrX(Cross(z, x));
    qvV3 world;
    qv_Quat_Rotate(&world, position, frame.rotation);
    // The rows are the three axes followed by the translation. Only the position passes through
    // the frame; the axes use the velocity as given.
    qvM34 m{{{x.x, x.y, x.z},
             {y.x, y.y, y.z},
             {z.x, z.y, z.z},
             {world.x + frame.translation.x, world.y + frame.translation.y, world.z + frame.translation.z}}};
    const qvV3 angles = p < set.rotation.size() ? set.rotation[p] : qvV3{0.0f, 0.0f, 0.0f};
    // Rotations do not commute, so changing the X, Y, Z order would change the orientation
    // whenever more than one angle is set.
    qv_VFX_ComposeRotation(&m, qv_VFX_RotationX(angles.x));
    qv_VFX_ComposeRotation(&m, qv_VFX_RotationY(angles.y));
    qv_VFX_ComposeRotation(&m, qv_VFX_RotationZ(angles.z));
    set.secondaryMatrix[p] = m;
}
