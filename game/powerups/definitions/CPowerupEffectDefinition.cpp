/*
 * Collects what the definition reader finds for one effect, its actions by kind and its preloaded
 * accessory types, and gives the accessory references back when the effect is destroyed.
 */
#include "game/powerups/definitions/CPowerupEffectDefinition.h"

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"

CPowerupEffectDefinition::CPowerupEffectDefinition(CPowerupType* type, int serialNumber)
    : m_type(type), m_serialNumber(serialNumber) {}

CPowerupEffectDefinition::~CPowerupEffectDefinition() { ReleasePreloads(); }

void CPowerupEffectDefinition::ReleasePreloads() {
    for (qvDynAccessoryType* type : m_preloads) type->Release();
    // Emptying the list keeps a later call, such as the destructor's after an explicit one, from
    // releasing the same references again.
    m_preloads.clear();
}

CPowerupAction& CPowerupEffectDefinition::AddAction(PowerupActionKind kind) {
    std::vector<CPowerupAction>& list = m_actions[kind];
    list.emplace_back(this, kind);
    m_currentActionKind = kind;
    // The reference points into the vector, so adding another action of the same kind may
    // invalidate it.
    return list.back();
}

CPowerupAction* CPowerupEffectDefinition::GetLastActionOfCurrentKind() {
    if (m_currentActionKind < 0) return nullptr;
    std::vector<CPowerupAction>& list = m_actions[static_cast<std::size_t>(m_currentActionKind)];
    return list.empty() ? nullptr : &list.back();
}

void CPowerupEffectDefinition::AddPreload(qvDynAccessoryType* type) {
    if (type) m_preloads.push_back(type);
}
