// The pools of ready-made effect and tendril lumps, their handles and their releases.
#include "engine/graphics/effects/qv_VFXInstancePool.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/replay/qv_ARPlayback.h"

namespace {

// Keeps two fixed sets of lumps through which effects and tendrils play, and tracks which handle
// holds which slot. A claim swaps a new handle into a free entry; giving a slot back detaches its
// lump under the shared root-attach lock and then zeroes the handle, so a slot is out of the tree
// before it can be claimed again. Bindings are a separate record that freeing leaves alone, so the
// passes that end a binding clear it themselves. The pools' release calls return at once during
// deletion, because deleting slot lumps leads back into them.
constexpr const char* kSlotLumpName = "auto_vfx";
// Pools are never smaller than this, whatever the start-up parameter says.
constexpr std::int32_t kMinimumSlots = 2;

std::atomic<QV::qvVFXTendrilMaker> g_tendrilMaker{nullptr};

}  // namespace

namespace QV {

// The release store pairs with the acquire load in the VFXTendrilPool constructor. The maker is
// read there once, so installing one later does not give tendrils to a pool that already exists.
void qv_VFX_SetTendrilMaker(qvVFXTendrilMaker maker) { g_tendrilMaker.store(maker, std::memory_order_release); }

// ---- Handles -------------------------------------------------------------------------------------------

VFXHandleTable::VFXHandleTable(std::int32_t slots) : m_handles(static_cast<std::size_t>(std::max(slots, 0))) {}

std::uint32_t VFXHandleTable::NextHandle() {
    // The counter's new value minus one: a counter that lands on 1 would give 0, so it steps again.
    std::uint32_t result;
    // At the wrap, a counter of 0xFFFFFFFF steps to 0 and yields handle 0xFFFFFFFF; the next step
    // lands on 1 and is repeated, landing on 2 and yielding handle 1.
    do {
        result = m_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (result == 1);
    return result - 1;
}

std::int32_t VFXHandleTable::Acquire() {
    // The handle is drawn before the search, so a call that finds the table full still uses one
    // up.
    const std::uint32_t handle = NextHandle();
    for (std::size_t i = 0; i < m_handles.size(); ++i) {
        // Reset for each slot: a failed exchange writes the holder's handle into expected, and the
        // next free slot would then no longer match.
        std::uint32_t expected = 0;
        if (m_handles[i].compare_exchange_strong(expected, handle, std::memory_order_acq_rel))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t VFXHandleTable::FindHandle(std::uint32_t handle) const {
    // Free slots store 0, so without this test a search for 0 would return the first free slot as
    // if it were held.
    if (handle == 0) return -1;
    for (std::size_t i = 0; i < m_handles.size(); ++i)
        if (m_handles[i].load(std::memory_order_acquire) == handle) return static_cast<std::int32_t>(i);
    return -1;
}

std::uint32_t VFXHandleTable::Free(std::int32_t slot) {
    QV_ASSERT_MSG(slot >= 0 && slot < Count(), "a slot of the pool");
    // Freeing a slot that is already free changes nothing and returns 0.
    return m_handles[static_cast<std::size_t>(slot)].exchange(0, std::memory_order_acq_rel);
}

// ---- Slot lumps ------------------------------------------------------------------------------------------

VFXLumpPool::VFXLumpPool(std::int32_t slots, qvRecursiveMutex& rootAttachLock)
    : m_handles(std::max(slots, kMinimumSlots)),
      m_bindings(static_cast<std::size_t>(std::max(slots, kMinimumSlots))),
      m_rootAttachLock(rootAttachLock) {
    // Handles, bindings and lumps must have equal counts, since one slot index addresses all
    // three. A request for 0 slots gives 2 of each.
    m_lumps.reserve(m_bindings.size());
    for (std::size_t i = 0; i < m_bindings.size(); ++i) m_lumps.push_back(new Lump(kSlotLumpName));
}

VFXLumpPool::~VFXLumpPool() {
    // The slot lumps' destruction reaches the manager's lump hook, which must find nothing to do here.
    m_deleting.store(true, std::memory_order_release);
    // Held across the whole teardown. The mutex is recursive, so code reached from a lump's
    // destruction can take it again on this thread.
    qvLockGuard hold(m_rootAttachLock);
    for (Lump* lump : m_lumps) {
        lump->Detach();
        delete lump;
    }
    m_lumps.clear();
}

// Entry i goes to slot lump i, so the list must be in slot order. A null entry leaves that lump
// without an object.
void VFXLumpPool::SetObjects(const std::vector<LumpObject*>& objects) {
    for (std::size_t i = 0; i < m_lumps.size() && i < objects.size(); ++i) {
        if (!objects[i]) continue;
        m_lumps[i]->SetObject(objects[i]);
        objects[i]->Release();  // the lump holds the only reference
    }
}

void VFXLumpPool::Attach(std::int32_t slot, Lump* parent) {
    Lump* lump = SlotLump(slot);
    qvLockGuard hold(m_rootAttachLock);
    // With neither a parent nor a root, the lump stays where it is.
    if (!parent) parent = GetRoot();
    if (parent && lump->parent != parent) parent->AttachChild(lump);
}

// The handle is zeroed last. If it went first, another thread could claim the slot and attach its
// lump, and this call would then detach the new user's effect.
void VFXLumpPool::FreeSlot(std::int32_t slot) {
    Lump* lump = SlotLump(slot);
    {
        qvLockGuard hold(m_rootAttachLock);
        if (lump->parent) {
            // The matrix is recorded while the lump still hangs under its parent; a lump that is
            // not attached records nothing.
            qv_AR_RecordLumpMatrix(lump, lump->localMatrix);
            lump->Detach();
        }
    }
    m_handles.Free(slot);
}

std::int32_t VFXLumpPool::FindLump(const Lump* lump) const {
    const auto found = std::find(m_lumps.begin(), m_lumps.end(), lump);
    return found == m_lumps.end() ? -1 : static_cast<std::int32_t>(found - m_lumps.begin());
}

// ---- The instance pool ---------------------------------------------------------------------------------

VFXInstancePool::VFXInstancePool(std::int32_t slots, qvRecursiveMutex& rootAttachLock)
    : VFXLumpPool(slots, rootAttachLock) {
    // Both lists are filled in slot order: the objects list hands the references to the lumps,
    // while m_objects keeps plain pointers for lookup by slot.
    std::vector<LumpObject*> objects;
    for (std::int32_t i = 0; i < Count(); ++i) {
        auto* instance = new VFXInstance();
        m_objects.push_back(instance);
        objects.push_back(instance);
    }
    SetObjects(objects);
}

std::int32_t VFXInstancePool::FindInstance(const VFXInstance* instance) const {
    if (!instance) return -1;
    const auto found = std::find(m_objects.begin(), m_objects.end(), instance);
    return found == m_objects.end() ? -1 : static_cast<std::int32_t>(found - m_objects.begin());
}

void VFXInstancePool::ReleaseInstance(VFXInstance* instance) {
    if (IsDeleting()) return;
    const std::int32_t slot = FindInstance(instance);
    if (slot >= 0) FreeSlot(slot);
}

void VFXInstancePool::ReleaseAll() {
    if (IsDeleting()) return;
    for (std::int32_t slot = 0; slot < Count(); ++slot) {
        FreeSlot(slot);
        SetBinding(slot, nullptr);
    }
}

void VFXInstancePool::ReleaseForLump(Lump* lump, VFXManager& manager) {
    if (IsDeleting() || !lump) return;
    const bool playingBack = qv_AR_IsPlayingBack();
    // Several effects may be bound to one lump, so the scan goes on after a match.
    for (std::int32_t slot = 0; slot < Count(); ++slot) {
        if (Binding(slot) != lump) continue;
        FreeSlot(slot);
        VFXInstance* instance = Instance(slot);
        const int state = instance->state.load();
        if (!playingBack && (state == VFXInstance::kPlaying || state == VFXInstance::kStartPending ||
                             instance->HasEmitters()))
            manager.QueueStop(instance, 0);
        // What the effect was bound to usually goes with the lump, and may have gone before this hook ran
        // (the lump's dynamics are torn down first): it fades out with its channels at 0.
        instance->HoldSubscribedValues(false);
        // A binding left behind would dangle once the lump is gone, and could match a later lump
        // at the same address.
        SetBinding(slot, nullptr);
    }
}

// ---- The tendril pool ----------------------------------------------------------------------------------

VFXTendrilPool::VFXTendrilPool(std::int32_t slots, qvRecursiveMutex& rootAttachLock)
    : VFXLumpPool(slots, rootAttachLock) {
    const qvVFXTendrilMaker maker = g_tendrilMaker.load(std::memory_order_acquire);
    std::vector<LumpObject*> objects;
    for (std::int32_t i = 0; i < Count(); ++i) {
        VFXTendrilObject* tendril = maker ? maker() : nullptr;
        m_objects.push_back(tendril);
        LumpObject* object = tendril ? tendril->AsLumpObject() : nullptr;
        objects.push_back(object);
        // A tendril that is no lump object has no lump to hold it, so the pool keeps it alive
        // here.
        if (tendril && !object) m_owned.emplace_back(tendril);
    }
    SetObjects(objects);
}

// Defined where the tendril's full type is included, which unique_ptr needs for deletion. The
// owned tendrils go before the base destructor deletes the slot lumps.
VFXTendrilPool::~VFXTendrilPool() = default;

void VFXTendrilPool::Release(VFXTendrilObject* tendril) {
    // The null test matters: slots without a tendril store null, so a null argument would free the
    // first of them.
    if (IsDeleting() || !tendril) return;
    for (std::int32_t slot = 0; slot < Count(); ++slot) {
        if (Tendril(slot) == tendril) {
            FreeSlot(slot);
            return;
        }
    }
}

void VFXTendrilPool::ReleaseAll() {
    if (IsDeleting()) return;
    for (std::int32_t slot = 0; slot < Count(); ++slot) {
        FreeSlot(slot);
        SetBinding(slot, nullptr);
    }
}

// ---- Both pools ----------------------------------------------------------------------------------------

VFXPooledEffects::VFXPooledEffects(VFXManager& manager, std::int32_t instances, std::int32_t tendrils)
    : m_manager(manager),
      m_instances(instances, manager.GetRootAttachLock()),
      m_tendrils(tendrils, manager.GetRootAttachLock()) {}

// Affects later attaches; slot lumps already hanging under the old root are not moved.
void VFXPooledEffects::SetRoot(Lump* root) {
    m_instances.SetRoot(root);
    m_tendrils.SetRoot(root);
}

void VFXPooledEffects::ReleaseAll() {
    m_instances.ReleaseAll();
    m_tendrils.ReleaseAll();
}

void VFXPooledEffects::ReleaseForLump(Lump* lump) {
    if (!lump || m_instances.IsDeleting()) return;
    // Slots bound to the lump go first. Those are detached by this call, so the parent test below
    // no longer matches them.
    m_instances.ReleaseForLump(lump, m_manager);
    // A slot lump under the lump would go with its children: every such slot is given back now, its
    // instance stopped at once (its emitters' lumps must not outlive the tree either).
    for (std::int32_t slot = 0; slot < m_instances.Count(); ++slot) {
        if (m_instances.SlotLump(slot)->parent != lump) continue;
        m_instances.Instance(slot)->StopAllEmitters(1);
        m_instances.FreeSlot(slot);
        m_instances.SetBinding(slot, nullptr);
    }
    for (std::int32_t slot = 0; slot < m_tendrils.Count(); ++slot) {
        if (m_tendrils.SlotLump(slot)->parent != lump) continue;
        // The tendril is stopped before its slot can be claimed again.
        if (VFXTendrilObject* tendril = m_tendrils.Tendril(slot)) tendril->Stop();
        m_tendrils.FreeSlot(slot);
    }
    // Otherwise a later Attach without a parent would hang its slot lump under a destroyed root.
    if (m_instances.GetRoot() == lump) SetRoot(nullptr);
}

// Strips the pooled objects of what they hold from loaded definitions but keeps the objects, lumps
// and handles: no slot is freed or detached here.
void VFXPooledEffects::UnloadAll() {
    for (std::int32_t slot = 0; slot < m_instances.Count(); ++slot) {
        VFXInstance* instance = m_instances.Instance(slot);
        instance->StopAllEmitters(1);
        instance->ClearSubscriptions();
        instance->ResetEmitterRecords();
        m_manager.ForgetInstance(instance);
    }
    for (std::int32_t slot = 0; slot < m_tendrils.Count(); ++slot) {
        VFXTendrilObject* tendril = m_tendrils.Tendril(slot);
        if (!tendril) continue;
        m_tendrils.SetBinding(slot, nullptr);
        tendril->Reset();  // its script goes with the definitions
        tendril->data = nullptr;
    }
}

}  // namespace QV
