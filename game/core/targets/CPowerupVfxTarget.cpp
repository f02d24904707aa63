#include "game/core/targets/CPowerupVfxTarget.h"

#include "game/core/targets/CPowerupVfxInputRegistry.h"

namespace {

constexpr const char* kQvInputNames[kPowerupVfxInputCount] = {"revs", "angular_vel_y", "velocity_x", "velocity_y",
                                                               "velocity_z"};

}  // namespace

CPowerupVfxTarget::CPowerupVfxTarget(const CPowerupVfxTarget& other)
    : m_effects(other.m_effects), m_inputs(other.m_inputs) {}

CPowerupVfxTarget& CPowerupVfxTarget::operator=(const CPowerupVfxTarget& other) {
    if (this != &other) {
        m_effects = other.m_effects;
        m_inputs = other.m_inputs;
    }
    return *this;
}

CPowerupVfxTarget::~CPowerupVfxTarget() {
    // left out(effects): every recorded effect stopped on its lump (QV::VFXManagerServer::StopEffectOnLump),
    // except while a networked replay is re-simulated.
    UnregisterVfxInputs();
}

void CPowerupVfxTarget::PlayEntry(const PowerupVfxEntryRef& entry, const void* key, QV::Lump* chase, QV::Lump* target) {
    (void)key, (void)target;
    if (!chase || !entry.name || !entry.name[0]) return;
    // left out(effects): PowerupVfx_PlayEntry with the entry, offset (0, 0, 0) relative to the chase lump, for
    // the entry's duration. Such an effect is not recorded: it runs out on its own.
}

void CPowerupVfxTarget::GetVfxInputs(std::vector<PowerupVfxInputBinding>* out) {
    if (m_inputs.empty()) {
        for (int i = 0; i < kPowerupVfxInputCount; ++i) m_inputs.push_back({i, kQvInputNames[i], 0.0f});
    }
    if (!m_registered) {
        CPowerupVfxInputRegistry::Get().Add(this);
        m_registered = true;
    }
    if (!out) return;
    for (PowerupVfxInput& input : m_inputs) out->push_back({input.name, &input.value, kPowerupVfxInputFloat});
}

void CPowerupVfxTarget::RefreshVfxInputs() {
    if (m_inputs.empty()) return;
    qvV3 angular{};
    qvV3 velocity{};
    GetAngularVelocity(&angular);
    GetLocalVelocity(&velocity);
    const float values[kPowerupVfxInputCount] = {GetRevs(), angular.y, velocity.x, velocity.y, velocity.z};
    for (PowerupVfxInput& input : m_inputs) {
        if (input.index >= 0 && input.index < kPowerupVfxInputCount) input.value = values[input.index];
    }
}

void CPowerupVfxTarget::UnregisterVfxInputs() {
    if (!m_registered) return;
    CPowerupVfxInputRegistry::Get().Remove(this);
    m_registered = false;
}

bool CPowerupVfxTarget::SetEffectPosition(const qvV3& position, std::uintptr_t instance) {
    (void)position;
    for (const auto& [key, records] : m_effects) {
        for (const PowerupVfxRecord& record : records) {
            if (record.instance != 0 && record.instance == instance) {
                // left out(effects): the running effect moved to the position.
                return true;
            }
        }
    }
    return false;
}

void CPowerupVfxTarget::StopEffects(const void* key, bool stop) {
    const auto found = m_effects.find(key);
    if (found == m_effects.end()) return;
    if (stop) {
        for (const PowerupVfxRecord& record : found->second) {
            // left out(effects): QV::VFXManagerServer::StopEffectOnLump on record.lump, at once when
            // record.instantKill, else left to fade out; not while a networked replay is re-simulated.
            (void)record;
        }
    }
    m_effects.erase(found);
}

const std::vector<PowerupVfxRecord>* CPowerupVfxTarget::GetEffects(const void* key) const {
    const auto found = m_effects.find(key);
    return found == m_effects.end() ? nullptr : &found->second;
}

void CPowerupVfxTarget::RecordEffect(const void* key, const PowerupVfxRecord& record) {
    m_effects[key].push_back(record);
}
