#include "engine/graphics/effects/qv_VFXParticleRuntime.h"

namespace QV {

VFXParticleRuntime::VFXParticleRuntime(std::uint32_t slots, std::uint32_t capacity) : m_capacity(capacity) {
    Resize(slots, capacity);
}

void VFXParticleRuntime::Resize(std::uint32_t slots, std::uint32_t capacity) {
    if (slots != m_slotCount) {
        m_table.Resize(slots);
        if (m_sets.size() > slots) m_sets.resize(slots);
        while (m_sets.size() < slots) {
            auto set = std::make_unique<VFXParticleSet>(m_capacity);
            set->Resize(m_capacity);
            m_sets.push_back(std::move(set));
        }
    }
    if (capacity != m_capacity) {
        for (auto& set : m_sets) set->Resize(capacity);
    }
    // left out(effects): the particle lumps rebuilt for the new shape when they exist (the runtime's
    // RebuildParticleLumps, with the lump templates).
    m_capacity = capacity;
    m_slotCount = slots;
}

VFXParticleSet* VFXParticleRuntime::GetParticleSet(std::int32_t slot) {
    return InRange(slot) ? m_sets[static_cast<std::size_t>(slot)].get() : nullptr;
}

std::int32_t VFXParticleRuntime::FindFreeSlot() const {
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        if (m_table.emitterState[i] == kVFXSlotFree) return static_cast<std::int32_t>(i);
    }
    return static_cast<std::int32_t>(m_slotCount);
}

bool VFXParticleRuntime::Revive(std::int32_t slot) {
    if (!InRange(slot)) return false;
    float& state = m_table.emitterState[static_cast<std::size_t>(slot)];
    if (state == kVFXSlotStopping || state >= 0.0f) {
        state = 1.0f;
        return true;
    }
    return false;
}

void VFXParticleRuntime::ReleaseEmitter(std::int32_t slot) {
    if (!InRange(slot)) return;
    m_table.emitterState[static_cast<std::size_t>(slot)] = kVFXSlotStopping;
    // left out(effects): the slot's secondary effects stopped with its particles (KillAllParticles with
    // the slot's secondary-effect pool and modifier record).
    VFXParticleSet& set = *m_sets[static_cast<std::size_t>(slot)];
    while (set.count > 0) set.Remove(set.count - 1);
    m_table.ReleaseSlot(slot);
}

void VFXParticleRuntime::MarkEmitterStopping(std::int32_t slot) {
    if (InRange(slot)) m_table.emitterState[static_cast<std::size_t>(slot)] = kVFXSlotStopping;
}

void VFXParticleRuntime::ScheduleUpdate(const VFXBehaviourUpdateArgs& args) {
    (void)args;
    // left out(effects): the behaviour's update job (ageing, emission and the update kernels over the
    // slots), which the emitter update job builds.
}

}  // namespace QV
