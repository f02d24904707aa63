// The culling of peds after every racing step: the far ones switched off (out of the scene, their animation time
// stopped), the near ones on, within the budget of the graphics settings, every switch recorded for the
// action replay.
//
// The pass that sorts and decides runs as a job of the manager's culling group over a work list that the
// update thread filled; the switches themselves (lumps detached and re-attached, animations restamped,
// replay items recorded) are made on the update thread as the next step starts (the animated-accessory
// pass waits for the group first), because neither the scene nor the recorder may be changed from a worker
// while the race update goes on, and a switch made at a frame would follow the frame rate.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/race/ICurrentRace.h"
#include "game/levels/accessories/AccessoryCulling.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedAppData.h"

namespace {

constexpr const char* kCullingSessionName = "PedCullingSession";
constexpr std::uint32_t kCullingItemBytes = 16;
constexpr std::int32_t kCullingSearchWindowMs = 500000;
constexpr int kCullingReverseMode = 0;
// An active ped's key is made this much smaller, so that it counts as a little nearer than it is.
constexpr float kActiveKeyFactor = 0.99f;

struct CullingSessionState {
    std::mutex lock;
    qvARSessionType* type = nullptr;
    std::uint32_t generation = 0;
};
CullingSessionState& CullingSession() {
    static CullingSessionState state;
    return state;
}

void PlayCullingItem(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    auto* record = static_cast<PedAppData*>(object);
    if (!payload || !PedAppData_IsLive(record) || !record->ped) return;
    std::int32_t values[4];
    std::memcpy(values, payload, sizeof values);
    const bool backwards = qv_AR_IsPlayingBack() && direction < 0.0f;
    record->ped->PlayCullingChange((values[0] & 0xFF) != 0, values[1], values[2], values[3], backwards);
}

}  // namespace

// ---- The ped's side -----------------------------------------------------------------------------------

void CPed::RegisterCullingSessionType() {
    CullingSessionState& state = CullingSession();
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return;
    if (state.type && state.generation == qv_AR_GetSessionTypesGeneration()) return;
    state.generation = qv_AR_GetSessionTypesGeneration();
    state.type = qv_AR_RegisterSessionType(kCullingItemBytes, nullptr, nullptr, &PlayCullingItem, 0, kCullingReverseMode,
                                           nullptr, kCullingSessionName, kCullingSearchWindowMs);
}

qvARSessionType* CPed::GetCullingSessionType() {
    CullingSessionState& state = CullingSession();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.generation == qv_AR_GetSessionTypesGeneration() ? state.type : nullptr;
}

void CPed::RecordCullingChange(bool on, std::int32_t now, std::int32_t oldStamp, std::int32_t oldAccumulator) {
    if (!m_appData || !qv_AR_IsRecording()) return;
    // A recorder set up after the manager was made gets the type at its first item.
    RegisterCullingSessionType();
    qvARSessionType* type = GetCullingSessionType();
    if (!type) return;
    const std::int32_t payload[4] = {on ? 1 : 0, now, oldStamp, oldAccumulator};
    qv_AR_RecordEvent(type, m_appData, payload);
}

void CPed::PlayCullingChange(bool on, std::int32_t time, std::int32_t oldStamp, std::int32_t oldAccumulator,
                             bool backwards) {
    if (!m_lump) return;
    if (backwards) {
        // The switch undone: the animation gets back the time it had before it.
        m_physicing = !on;
        if (m_lowLevel) m_lowLevel->SetTimeStamp(oldStamp, oldAccumulator);
        if (on) {
            m_lump->flags &= ~static_cast<std::uint32_t>(QV::Lump::ACTIVE);
            DetachFromParent();
        } else {
            m_lump->flags |= QV::Lump::ACTIVE;
            ReattachToParent();
        }
        return;
    }
    m_physicing = on;
    std::int32_t stamp = 0, accumulator = 0;
    if (on) {
        m_lump->flags |= QV::Lump::ACTIVE;
        ReattachToParent();
        if (m_lowLevel) m_lowLevel->RestampTimeFrozen(time, &stamp, &accumulator);
    } else {
        if (m_lowLevel) m_lowLevel->RestampTime(time, &stamp, &accumulator, m_lowLevelState);
        m_lump->flags &= ~static_cast<std::uint32_t>(QV::Lump::ACTIVE);
        DetachFromParent();
    }
}

namespace {

// Where the first view's camera stands (its lump's world position), or the fallback without a race, a grip
// or a camera lump.
qvV3 RaceCameraPosition(const qvV3& fallback) {
    ICurrentRace* race = ICurrentRace::Get();
    CGameCameraGrip* grip = race ? race->GetCameraGrip(0) : nullptr;
    QV::Lump* lump = grip ? grip->GetListenerLump() : nullptr;
    if (!lump) return fallback;
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return qvV3{world.m[3][0], world.m[3][1], world.m[3][2]};
}

}  // namespace

// ---- The manager's pass -------------------------------------------------------------------------------

void CPedManager::StartCulling(const qvV3& point, std::int32_t budget, float distance) {
    WaitForCulling();
    if (!qv_AR_IsPlayingBack()) QueuePedCulling(point, budget, distance);
    // The level's static accessories are culled around the race's camera, during a replay as well.
    const qvV3 camera = RaceCameraPosition(point);
    m_cullingGroup.Submit([camera] { AccessoryCulling_Update(camera); }, "Accessory_Culling");
}

void CPedManager::QueuePedCulling(const qvV3& point, std::int32_t budget, float distance) {
    m_cullingWork.clear();
    m_cullingWork.reserve(m_peds.size());
    for (const std::unique_ptr<CPed>& ped : m_peds) {
        const QV::Lump* lump = ped->GetLump();
        if (!lump) continue;
        const float dx = lump->localMatrix.m[3][0] - point.x;
        const float dy = lump->localMatrix.m[3][1] - point.y;
        const float dz = lump->localMatrix.m[3][2] - point.z;
        float key = dx * dx + dy * dy + dz * dz;
        if (ped->IsPhysicing()) key *= kActiveKeyFactor;
        m_cullingWork.push_back({ped.get(), key, ped->IsDown(), ped->IsBeingPushed(),
                                 m_highlightTarget != nullptr && lump == m_highlightTarget, ped->GetPhysicsGrace(), true});
    }
    m_cullingBudget = budget;
    m_cullingLimit = distance * distance;
    m_cullingDecided = false;
    m_cullingPending.store(true, std::memory_order_release);
    m_cullingGroup.Submit([this] { CullPeds(); }, "Ped_Culling");
}

void CPedManager::CullPeds() {
    // Farthest first; equal keys keep the list's order, so a pass decides the same way every time.
    std::stable_sort(m_cullingWork.begin(), m_cullingWork.end(),
                     [](const CullingEntry& a, const CullingEntry& b) { return a.key > b.key; });
    std::int32_t excess = static_cast<std::int32_t>(m_cullingWork.size()) - m_cullingBudget;
    for (CullingEntry& entry : m_cullingWork) {
        const bool down = m_keepDownPedsOn && entry.down;
        entry.on = true;
        if (excess > 0 || entry.key > m_cullingLimit) {
            if (down) {
                --excess;
            } else if (entry.pushed) {
            } else if (entry.grace > 0) {
                --entry.grace;
            } else if (entry.highlighted) {
            } else {
                --excess;
                entry.on = false;
            }
        } else if (down) {
            --excess;
        }
    }
    m_cullingDecided = true;
    m_cullingPending.store(false, std::memory_order_release);
}

void CPedManager::WaitForCullingJobs() { m_cullingGroup.Wait(QV::TaskGroup::kWaitRunQueued); }

void CPedManager::WaitForCulling() {
    WaitForCullingJobs();
    if (!m_cullingDecided) return;
    m_cullingDecided = false;
    // A ped that went since the pass was queued has no entry any more (RemovePed).
    for (const CullingEntry& entry : m_cullingWork) {
        if (!entry.ped) continue;
        entry.ped->SetPhysicsGrace(entry.grace);
        entry.ped->SetPhysicing(entry.on);
    }
}
