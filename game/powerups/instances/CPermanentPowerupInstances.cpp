#include "game/powerups/instances/CPermanentPowerupInstances.h"

#include <algorithm>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"

namespace {

// How long after its finish (or its removal) a permanent instance can still come back through a rewind:
// the undo history's span.
constexpr std::int32_t kQvHeldAfterFinishMs = 3000;

}  // namespace

bool CPermanentPowerupInstance::Update() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (now > startTime && (finishTime < 1 || now - finishTime <= kQvHeldAfterFinishMs)) {
        const std::int32_t kind = GetType()->GetKind();
        const bool always = kind == kPowerupTimed || kind == kPowerupMomentary || kind == kPowerupActivatedFused;
        if (always || HasFiredEffect()) {
            for (const auto& effect : GetEffects()) effect->RunContinuous();
        }
        for (const auto& effect : GetEffects()) effect->RunPeriodic();
        return true;
    }
    removed = true;
    return false;
}

CPermanentPowerupInstances::~CPermanentPowerupInstances() { m_removed.clear(); }

std::unique_ptr<CPowerupTypeInstance> CPermanentPowerupInstances::MakeInstance(CPowerupType* type,
                                                                               const QV::CDataObject& data,
                                                                               std::uint64_t sequence) const {
    return std::make_unique<CPermanentPowerupInstance>(type, GetVehicle(), data, sequence);
}

void CPermanentPowerupInstances::RemoveAll(bool deleteInstances) {
    std::vector<std::unique_ptr<CPowerupTypeInstance>> listed = TakeAll();
    for (const auto& instance : listed) {
        PowerupRecorderScope recorder(instance.get());
        instance->Expire();
        instance->removed = true;
        instance->active = false;
    }
    if (deleteInstances) return;  // `listed` deletes them, and with them their events
    // Kept aside while a rewind can still reach their drop events.
    removedAt = qv_Time_GetMechanicsMs();
    for (auto& instance : listed) m_removed.push_back(std::move(instance));
}

void CPermanentPowerupInstances::Update() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // A rewind across a removal applied the drop events: those instances are held again.
    for (auto it = m_removed.begin(); it != m_removed.end();) {
        if ((*it)->active) {
            (*it)->removed = false;
            Adopt(std::move(*it));
            it = m_removed.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_removed.empty() && now - removedAt > kQvHeldAfterFinishMs) m_removed.clear();
    CCurrentPowerupInstances::Update();
}
