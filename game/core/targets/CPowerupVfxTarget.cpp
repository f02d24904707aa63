#include "game/core/targets/CPowerupVfxTarget.h"

#include "game/core/targets/CPowerupVfxInputRegistry.h"

#include "engine/graphics/effects/qv_VFXManagerServer.h"

namespace {

constexpr const char* kQvInputNames[kPowerupVfxInputCount] = {"revs", "angular_vel_y", "velocity_x", "velocity_y",
                                                               "velocity_z"};

// Stop modes of the pooled effects: released at once, or left to fade out.
constexpr int kStopAtOnce = 1;
constexpr int kStopFading = 0;

void StopOnLump(QV::Lump* lump, int mode) {
    if (!lump) return;
    qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
    if (vfx) vfx->StopEffectOnLump(lump, mode);
}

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
    // left out(game/network): the networked replay's re-simulation, during which nothing is stopped.
    for (const auto& [key, records] : m_effects)
        for (const PowerupVfxRecord& record : records) StopOnLump(record.lump, kStopFading);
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
        // left out(game/network): the networked replay's re-simulation, during which nothing is stopped.
        for (const PowerupVfxRecord& record : found->second)
            StopOnLump(record.lump, record.instantKill ? kStopAtOnce : kStopFading);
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
