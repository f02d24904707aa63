// The effect definition.
#include "engine/graphics/effects/qv_VFXEffect.h"

#include <atomic>
#include <utility>

#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/system/hash/qv_CrcKey.h"

namespace QV {

std::string qv_VFX_AttractorName(const VFXAttractorEntry& attractor) {
    const LuaString* name = attractor.Find<0>();
    return name ? std::string(name->data(), name->size()) : std::string();
}

qvV3 qv_VFX_AttractorPosition(const VFXAttractorEntry& attractor) {
    const qvV3* position = attractor.Find<1>();
    return position ? *position : qvV3{};
}

VFXAttractorEntry qv_VFX_MakeAttractor(const char* name, const qvV3& position) {
    VFXAttractorEntry attractor;
    attractor.Slot<0>() = name ? name : "";
    attractor.Slot<1>() = position;
    return attractor;
}

VFXAttractorList qv_VFX_MakeAttractorList() {
    VFXAttractorList list;
    list.defaultValue.slotNames.emplace("name", 0);
    list.defaultValue.slotNames.emplace("position", 1);
    return list;
}

VFXAttractorList qv_VFX_MakeAttractorList(std::initializer_list<VFXAttractorEntry> attractors) {
    VFXAttractorList list = qv_VFX_MakeAttractorList();
    for (const VFXAttractorEntry& attractor : attractors) list.Append(attractor);
    return list;
}

VFXEffect::VFXEffect(const char* moduleName)
    : m_name(moduleName ? moduleName : ""), m_key(qv_String_Crc32OrZero(m_name.c_str())) {
    m_list.owner = this;
}

void VFXEffect::SetComponents(std::vector<VFXComponentEntry> components,
                              std::unordered_map<std::string, std::uint32_t> names) {
    // Every former component changed: the instances playing it rebuild those emitters.
    MarkAllComponentsChanged();
    m_list.entries = std::move(components);
    m_list.names = std::move(names);
    ++m_list.replacements;
    OnComponentsChanged();
}

void VFXEffect::MarkAllComponentsChanged() {
    changedIndices.clear();
    changedKeys.clear();
    for (std::size_t i = 0; i < m_componentKeys.size(); ++i) {
        changedIndices.push_back(static_cast<std::uint32_t>(i));
        changedKeys.push_back(m_componentKeys[i]);
    }
}

void VFXEffect::OnComponentsChanged() {
    const std::size_t count = m_list.entries.size();
    m_componentNames.resize(count);
    m_componentKeys.resize(count);
    for (std::size_t i = 0; i < count; ++i) ResolveComponent(static_cast<std::uint32_t>(i));
    PublishRevision();
}

void VFXEffect::OnComponentReplaced(std::uint32_t index) {
    if (index >= m_list.entries.size()) return;
    changedIndices.assign(1, index);
    changedKeys.assign(1, GetComponentKey(index));
    ResolveComponent(index);
    PublishRevision();
}

void VFXEffect::OnComponentFieldChanged(std::uint32_t field, std::uint32_t index) {
    constexpr std::uint32_t kAttractorsField = 4;
    constexpr std::uint32_t kModifierField = 5;
    if (field != kAttractorsField && field != kModifierField) return;
    if (index >= m_list.entries.size()) return;
    changedIndices.assign(1, index);
    changedKeys.assign(1, GetComponentKey(index));
    PublishRevision();
}

void VFXEffect::ResolveComponent(std::uint32_t index) {
    // The derived arrays follow the list; a native caller that changed the entries without telling the
    // effect would leave them short, so they grow here rather than being written past.
    if (index >= m_componentKeys.size()) {
        m_componentKeys.resize(index + 1, 0);
        m_componentNames.resize(index + 1);
    }
    const VFXComponentEntry& entry = m_list.entries[index];
    // The key is the CRC-32 of the component's module name ("effects.components." + name), not of its
    // resolved file path: the manager's behaviour registry and its loader know a component by that module
    // name, so the runtime's rebuild finds the behaviour under the same key it was registered with. The
    // file is found from the module name by the loader.
    std::string module;
    qv_VFX_ModuleName(entry.name.c_str(), kQvVFXModuleComponent, module);
    m_componentKeys[index] = qv_String_Crc32OrZero(module.c_str());
    m_componentNames[index] = entry.name;
}

void VFXEffect::PublishRevision() {
    std::atomic_ref<std::uint8_t> published(revision);
    published.store(static_cast<std::uint8_t>(published.load(std::memory_order_relaxed) + 1),
                    std::memory_order_release);
}

std::uint8_t VFXEffect::GetRevision() const {
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(revision)).load(std::memory_order_acquire);
}

}  // namespace QV
