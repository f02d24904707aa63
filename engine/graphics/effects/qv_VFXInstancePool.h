// QV::VFXInstancePool, QV::VFXTendrilPool: the fixed pools of ready-made "auto_vfx" lumps through which
// game code fires effects and tendrils by name without creating anything, and QV::VFXPooledEffects, the
// pair of them as the VFX manager owns it.
//
// A slot is one lump with its object (an effect instance, or a tendril) attached for the pool's whole
// life. A spawn claims a free slot and returns a handle that names that one use of the slot; later calls
// address the effect by handle, so a handle whose effect ended (and whose slot was claimed again) reaches
// nothing.
//
//   slot i:  lumps[i] ("auto_vfx") --object--> objects[i]
//            handles[i]   0 free, else the handle holding the slot
//            bindings[i]  the lump the effect was spawned on, null under the root
//
// Handles: an interlocked increment of the counter (repeated while it gives 1) yields counter - 1, so a
// handle is never 0, also after the counter wraps. A slot is claimed by one compare-exchange of its handle
// from 0 and freed by an exchange with 0: game code on the game-update job spawns and stops while the main
// thread runs the frame, and no lock is taken to find a slot or a handle.
//
// Scene graph: slot lumps are attached and detached under the pool's root-attach lock (the manager's),
// whether they go under the root or under a caller's parent, because the renderer may walk that tree.
// A slot lump never dies with the tree it hangs in: the pool detaches every slot lump whose parent is a
// lump being destroyed before that lump destroys its children.
//
// Threads: handles, the counter and the bindings' readers as above; creating, deleting and the
// release-all and unload passes run on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/effects/qv_VFXEffectPools.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

class Lump;
class LumpObject;
class VFXInstance;
class VFXManager;
class VFXTendrilObject;

// The handle table shared by both pools.
class VFXHandleTable {
public:
    explicit VFXHandleTable(std::int32_t slots);

    // Claims the first free slot for a new handle: the slot index, or -1 when every slot is taken.
    std::int32_t Acquire();
    // The slot holding the handle; -1 for none, and always for handle 0.
    std::int32_t FindHandle(std::uint32_t handle) const;
    std::uint32_t HandleOf(std::int32_t slot) const {
        QV_ASSERT_MSG(slot >= 0 && slot < Count(), "a slot of the pool");
        return m_handles[static_cast<std::size_t>(slot)].load(std::memory_order_acquire);
    }
    // Gives the slot back (an interlocked exchange with 0); the handle that held it.
    std::uint32_t Free(std::int32_t slot);
    std::int32_t Count() const { return static_cast<std::int32_t>(m_handles.size()); }
    // The last handle issued (the next Acquire hands out this value's successor minus one).
    void SetHandleCounter(std::uint32_t value) { m_counter.store(value, std::memory_order_relaxed); }

private:
    std::uint32_t NextHandle();

    std::vector<std::atomic<std::uint32_t>> m_handles;
    std::atomic<std::uint32_t> m_counter{1};
};

// The slots' lumps, their bindings and the root, common to both pools. The objects are the pools' own.
class VFXLumpPool {
public:
    // Every slot lump named "auto_vfx"; the manager's root-attach lock guards the attaches.
    VFXLumpPool(std::int32_t slots, qvRecursiveMutex& rootAttachLock);
    // Marks the pool deleting and deletes every slot lump with its object.
    ~VFXLumpPool();
    VFXLumpPool(const VFXLumpPool&) = delete;
    VFXLumpPool& operator=(const VFXLumpPool&) = delete;

    VFXHandleTable& Handles() { return m_handles; }
    const VFXHandleTable& Handles() const { return m_handles; }
    std::int32_t Count() const { return m_handles.Count(); }
    Lump* SlotLump(std::int32_t slot) const {
        QV_ASSERT_MSG(slot >= 0 && static_cast<std::size_t>(slot) < m_lumps.size(), "a slot of the pool");
        return m_lumps[static_cast<std::size_t>(slot)];
    }
    Lump* Binding(std::int32_t slot) const {
        QV_ASSERT_MSG(slot >= 0 && static_cast<std::size_t>(slot) < m_bindings.size(), "a slot of the pool");
        return m_bindings[static_cast<std::size_t>(slot)].load(std::memory_order_acquire);
    }
    void SetBinding(std::int32_t slot, Lump* lump) {
        QV_ASSERT_MSG(slot >= 0 && static_cast<std::size_t>(slot) < m_bindings.size(), "a slot of the pool");
        m_bindings[static_cast<std::size_t>(slot)].store(lump, std::memory_order_release);
    }
    Lump* GetRoot() const { return m_root.load(std::memory_order_acquire); }
    void SetRoot(Lump* root) { m_root.store(root, std::memory_order_release); }
    bool IsDeleting() const { return m_deleting.load(std::memory_order_acquire); }

    // Places the slot lump under the parent, or under the root when there is none (nothing when it hangs
    // there already); under the root-attach lock.
    void Attach(std::int32_t slot, Lump* parent);
    // Records the slot lump leaving for the action replay, detaches it (under the root-attach lock) and
    // frees the slot's handle. The binding is kept.
    void FreeSlot(std::int32_t slot);
    // The slot of a slot lump, or -1.
    std::int32_t FindLump(const Lump* lump) const;

protected:
    // Each pool attaches its object to each slot lump once.
    void SetObjects(const std::vector<LumpObject*>& objects);

private:
    VFXHandleTable m_handles;
    std::vector<Lump*> m_lumps;                       // owned, one per slot
    std::vector<std::atomic<Lump*>> m_bindings;
    std::atomic<Lump*> m_root{nullptr};
    std::atomic<bool> m_deleting{false};
    qvRecursiveMutex& m_rootAttachLock;
};

class VFXInstancePool : public VFXLumpPool {
public:
    VFXInstancePool(std::int32_t slots, qvRecursiveMutex& rootAttachLock);

    VFXInstance* Instance(std::int32_t slot) const { return m_objects[static_cast<std::size_t>(slot)]; }
    std::int32_t FindInstance(const VFXInstance* instance) const;
    // Frees the slot whose object is the instance (nothing when none); its binding is kept.
    void ReleaseInstance(VFXInstance* instance);
    // Frees every slot, held or not, and clears every binding.
    void ReleaseAll();
    // Frees each slot bound to the lump and, unless a recording plays back, queues the stop of its
    // instance when it plays, has emitters or waits for its start; the binding is cleared.
    void ReleaseForLump(Lump* lump, VFXManager& manager);

private:
    std::vector<VFXInstance*> m_objects;  // held by the slot lumps
};

// Makes the tendril object of a slot (the lightning code installs it); null: the slot carries none.
using qvVFXTendrilMaker = VFXTendrilObject* (*)();
void qv_VFX_SetTendrilMaker(qvVFXTendrilMaker maker);

class VFXTendrilPool : public VFXLumpPool {
public:
    // Each slot's tendril comes from the installed maker; without one the slots carry none.
    VFXTendrilPool(std::int32_t slots, qvRecursiveMutex& rootAttachLock);
    ~VFXTendrilPool();

    VFXTendrilObject* Tendril(std::int32_t slot) const { return m_objects[static_cast<std::size_t>(slot)]; }
    // Frees the slot of a finished tendril (nothing for a tendril of no slot).
    void Release(VFXTendrilObject* tendril);
    void ReleaseAll();

private:
    // A tendril that is a lump object is held by its slot lump; the pool owns the others.
    std::vector<VFXTendrilObject*> m_objects;
    std::vector<std::unique_ptr<VFXTendrilObject>> m_owned;
};

// The two pools as the manager owns them.
class VFXPooledEffects : public VFXEffectPools {
public:
    // Pools of at least 2 slots each.
    VFXPooledEffects(VFXManager& manager, std::int32_t instances, std::int32_t tendrils);

    VFXInstancePool& Instances() { return m_instances; }
    VFXTendrilPool& Tendrils() { return m_tendrils; }

    void ReleaseInstance(VFXInstance* instance) override { m_instances.ReleaseInstance(instance); }
    void ReleaseTendril(VFXTendrilObject* tendril) override { m_tendrils.Release(tendril); }
    void SetRoot(Lump* root) override;
    void ReleaseAll() override;
    // Also a lump being destroyed: every slot lump hanging under it is taken off first, so that it does
    // not die with the lump's children (the root's included).
    void ReleaseForLump(Lump* lump) override;
    void UnloadAll() override;

private:
    VFXManager& m_manager;
    VFXInstancePool m_instances;
    VFXTendrilPool m_tendrils;
};

}  // namespace QV
