// The effect definition.
#include "engine/graphics/effects/qv_VFXEffect.h"

#include <utility>

#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/system/hash/qv_CrcKey.h"

namespace QV {

VFXEffect::VFXEffect(const char* moduleName)
    : m_name(moduleName ? moduleName : ""), m_key(qv_String_Crc32OrZero(m_name.c_str())) {}

void VFXEffect::SetComponents(std::vector<VFXComponentEntry> components) {
    // Every former component changed: the instances playing it rebuild those emitters.
    changedIndices.clear();
    changedKeys.clear();
    for (std::size_t i = 0; i < m_componentKeys.size(); ++i) {
        changedIndices.push_back(static_cast<std::uint32_t>(i));
        changedKeys.push_back(m_componentKeys[i]);
    }
    m_list.entries = std::move(components);
    m_componentNames.clear();
    m_componentKeys.clear();
    for (const VFXComponentEntry& entry : m_list.entries) {
        std::string module;
        qv_VFX_ModuleName(entry.name.c_str(), kQvVFXModuleComponent, module);
        m_componentKeys.push_back(qv_String_Crc32OrZero(module.c_str()));
        m_componentNames.push_back(entry.name);
    }
    ++revision;
}

}  // namespace QV
