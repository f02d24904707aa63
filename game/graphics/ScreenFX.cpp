/*
 * Turns the live haze slots into random particles and hands them to the post-process system.
 * Update gathers frame time and, when the period is reached, advances the controllers, switches to
 * the other particle list and fills it through Emit; SubmitParticles then passes on the address of
 * the current list. AddHaze puts a record into the first free slot under a fresh id, so handles to
 * the slot's earlier use stop matching. A timed slot borrows a controller from a fixed pool and
 * gives it back when its time is up.
 */
#include "game/graphics/ScreenFX.h"

#include "engine/graphics/post/qv_YebisPostProcessSystem.h"
#include "engine/graphics/render/qv_PostProcess.h"

#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// How strongly each particle bends the picture, the same for every haze.
constexpr float kHazeStrength = 0.004f;
constexpr float kSecondsPerMs = 0.001f;
constexpr float kUnitPerDraw = 1.0f / 32767.0f;
constexpr std::size_t kReservedSlots = 10;

// Slot ids come from one process-wide counter; 0 means free, so it is skipped.
std::atomic<std::uint32_t> g_nextSlotId{0};

// fetch_add answers the value before the addition, so the 1 is added again here: the first caller
// gets id 1. After 4294967295 the sum wraps to 0, and the loop draws once more. Relaxed order is
// enough, as the counter guards no other data.
std::uint32_t NextSlotId() {
    std::uint32_t id = g_nextSlotId.fetch_add(1, std::memory_order_relaxed) + 1;
    while (id == 0) id = g_nextSlotId.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

float Draw(QV::Random& random) { return float(random.Next()) * kUnitPerDraw; }

HazeParticle MakeParticle(float x, float y, float z, float size) {
    return HazeParticle{{x, y, z, size, kHazeStrength, kHazeStrength, kHazeStrength, kHazeStrength, 1.0f, 1.0f, 0.0f,
                         0.0f, 0.0f, 1.0f}};
}

}  // namespace

// ---- HazeController ------------------------------------------------------------------------------------

void HazeController::Start(ScreenFX* owner, HazeHandle handle, float duration) {
    m_owner = owner;
    m_handle = handle;
    m_duration = duration;
    m_elapsed = 0.0f;
}

bool HazeController::Update(float frameSeconds) {
    // The test comes before the addition, so a slot outlasts its duration a little. With duration
    // 0.05 and steps of 0.02 the first three calls bring the elapsed time to 0.06, and the fourth
    // removes the slot.
    if (m_elapsed > m_duration) {
        // After a Clear the stored handle no longer matches, so a slot since taken by another haze
        // is not cut short.
        if (m_owner) m_owner->RemoveHaze(m_handle);
        m_elapsed = 0.0f;
        return false;
    }
    m_elapsed += frameSeconds;
    return true;
}

// ---- ScreenFX -------------------------------------------------------------------------------------------

ScreenFX::ScreenFX() {
    m_slotIds.reserve(kReservedSlots);
    m_slots.reserve(kReservedSlots);
}

ScreenFX::~ScreenFX() = default;

ScreenFX* ScreenFX::Create() {
    ScreenFX* service = Get();
    Register();
    // The post-process system receives the particles and the sun (qv_PostProcess_Get, looked up at each
    // hand-over, so that a system made later is reached too).
    return service;
}

void ScreenFX::Shutdown() {
    ClearUse();
    Destroy();
}

HazeController* ScreenFX::TakeController() {
    for (int i = 0; i < kControllers; ++i)
        if (!m_inUse[i]) {
            m_inUse[i] = true;
            return &m_pool[i];
        }
    return nullptr;
}

void ScreenFX::ReleaseController(HazeController* controller) {
    const std::ptrdiff_t index = controller - m_pool;
    if (index >= 0 && index < kControllers) m_inUse[index] = false;
}

HazeHandle ScreenFX::AddHaze(float duration, const HazeRecord& record) {
    if (record.count == 0 || duration < 0.0f) return {};
    HazeController* controller = nullptr;
    // The controller is claimed before a slot is touched: when all are busy the add fails cleanly,
    // with no slot left behind that nothing would time.
    if (duration > 0.0f) {
        controller = TakeController();
        if (!controller) return {};
    }
    qvLockGuard<qvMutex> lock(m_slotLock);
    std::size_t index = 0;
    while (index < m_slotIds.size() && m_slotIds[index] != 0) ++index;
    // No gap was found, so both tables grow by one together; they share the index and must keep
    // the same length. With ids 7, 0, 9 the loop stops at index 1 and nothing grows.
    if (index == m_slotIds.size()) {
        m_slotIds.push_back(0);
        m_slots.push_back(HazeRecord{});
    }
    const HazeHandle handle{std::int32_t(index), NextSlotId()};
    m_slotIds[index] = handle.id;
    m_slots[index] = record;
    if (controller) {
        controller->Start(this, handle, duration);
        m_active.push_back(controller);
    }
    return handle;
}

// The test for id 0 matters because a free slot stores 0 as well: without it a handle such as (2,
// 0) would match a free slot 2.
bool ScreenFX::IsValid(const HazeHandle& handle) const {
    return handle.index >= 0 && std::size_t(handle.index) < m_slotIds.size() && handle.id != 0 &&
           m_slotIds[std::size_t(handle.index)] == handle.id;
}

void ScreenFX::RemoveHaze(HazeHandle& handle) {
    {
        qvLockGuard<qvMutex> lock(m_slotLock);
        if (IsValid(handle)) {
            m_slotIds[std::size_t(handle.index)] = 0;
            // A table whose slots are all free keeps one.
            std::size_t count = m_slotIds.size();
            while (count > 1 && m_slotIds[count - 1] == 0) --count;
            // Only the free tail is cut, so live slots keep their index: removing the last of the
            // ids 5, 0, 9 leaves just 5.
            m_slotIds.resize(count);
            m_slots.resize(count);
        }
    }
    handle = HazeHandle{};
}

HazeRecord* ScreenFX::GetHazeRecord(HazeHandle& handle) {
    if (!IsValid(handle)) {
        handle.id = 0;
        return nullptr;
    }
    // The pointer aims into m_slots and holds only until the tables next change, as AddHaze can
    // move them and RemoveHaze can shorten them. Use it at once and do not keep it.
    return &m_slots[std::size_t(handle.index)];
}

void ScreenFX::SetHazeRadius(HazeHandle& handle, float radius) {
    if (IsValid(handle)) m_slots[std::size_t(handle.index)].radius = radius;
}

void ScreenFX::SetHazePosition(HazeHandle& handle, const qvV3& position) {
    if (IsValid(handle)) m_slots[std::size_t(handle.index)].position = position;
}

void ScreenFX::SetHazeRecord(HazeHandle& handle, const HazeRecord& record) {
    if (IsValid(handle)) m_slots[std::size_t(handle.index)] = record;
}

void ScreenFX::Update(const qvM34& camera) {
    Update(camera, float(qv_Time_GetFrameDeltaMs()) * kSecondsPerMs);
}

void ScreenFX::Update(const qvM34& camera, float frameSeconds) {
    if (qv_AR_IsPlayingBack()) return;
    const float step = std::fabs(frameSeconds);
    // The time gathered before this frame decides. With steps of 0.016 the first call stores
    // 0.016, the second 0.032, and the third runs the update and starts again from 0.
    if (m_gathered < kUpdatePeriod) {
        m_gathered += step;
        return;
    }
    AdvanceControllers(step);
    m_gathered = 0.0f;
    // Switch first, then clear: the other way round would empty the list whose address was last
    // submitted.
    m_current ^= 1;
    m_particles[m_current].clear();
    Emit(camera);
}

void ScreenFX::AdvanceControllers(float frameSeconds) {
    for (std::size_t i = 0; i < m_active.size();) {
        HazeController* controller = m_active[i];
        if (controller->Update(frameSeconds)) {
            ++i;
            continue;
        }
        ReleaseController(controller);
        // The erase moves the next controller into place i, so i is not advanced here.
        m_active.erase(m_active.begin() + std::ptrdiff_t(i));
    }
}

void ScreenFX::Emit(const qvM34& camera) {
    const qvV3 forward{camera.m[2][0], camera.m[2][1], camera.m[2][2]};
    const qvV3 eye{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
    std::vector<HazeParticle>& out = m_particles[m_current];
    for (std::size_t slot = 0; slot < m_slotIds.size(); ++slot) {
        if (m_slotIds[slot] == 0) continue;
        const HazeRecord& r = m_slots[slot];
        // The distance of the volume's centre from the eye along the view axis. With the eye at
        // the origin looking along z, a haze at z 5 gives 5 and one at z -1 gives -1.
        const float ahead = forward.x * (r.position.x - eye.x) + forward.y * (r.position.y - eye.y) +
                            forward.z * (r.position.z - eye.z);
        // Only the centre is tested, so a cube that reaches in front of the camera from behind
        // gives no particles.
        if (!(ahead > 0.0f)) continue;
        std::uint32_t count = r.count;
        if (count > kMaxParticlesPerVolume) {
            if (!m_loggedCap) {
                qv_Log("ScreenFX: a haze volume asks for %u particles; %u are emitted per volume", count,
                       kMaxParticlesPerVolume);
                m_loggedCap = true;
            }
            count = kMaxParticlesPerVolume;
        }
        if (!m_random) m_random.emplace();
        QV::Random& random = *m_random;
        const float x0 = r.position.x - r.radius, x1 = r.position.x + r.radius;
        const float y0 = r.position.y - r.radius, y1 = r.position.y + r.radius;
        const float z0 = r.position.z - r.radius, z1 = r.position.z + r.radius;
        // Four draws per particle, in the order x, y, z, size. With radius 2 around x 10 the range
        // is 8 to 12, and a draw of 0.25 gives x 9.
        for (std::uint32_t i = 0; i < count; ++i) {
            const float x = x0 + Draw(random) * (x1 - x0);
            const float y = y0 + Draw(random) * (y1 - y0);
            const float z = z0 + Draw(random) * (z1 - z0);
            const float size = r.sizeMin + Draw(random) * (r.sizeMax - r.sizeMin);
            out.push_back(MakeParticle(x, y, z, size));
        }
    }
}

void ScreenFX::SubmitParticles() {
    if (qv_AR_IsPlayingBack()) return;
    const std::vector<HazeParticle>& list = m_particles[m_current];
    // An empty list is handed over too (the effect then draws nothing): were it skipped, the effect would
    // keep the list of an earlier frame, which the update after next empties and refills.
    m_submitted = list.empty() ? nullptr : list.data();
    m_submittedCount = list.size();
    // The cast gives null when there is no system or it is of another kind; the submitted list is
    // recorded all the same.
    if (auto* post = dynamic_cast<QV::YebisPostProcessSystem*>(qv_PostProcess_Get()))
        post->SetHeatShimmerParticles(m_submittedCount, m_submitted);
}

void ScreenFX::Clear() {
    qvLockGuard<qvMutex> lock(m_slotLock);
    m_slotIds.clear();
    m_slots.clear();
    m_particles[0].clear();
    m_particles[1].clear();
    // The pointer aimed into one of the lists just emptied, so it goes with them.
    m_submitted = nullptr;
    m_submittedCount = 0;
}

void ScreenFX::SetSunPosition(float x, float y, float z) {
    m_sunPosition = {x, y, z};
    if (auto* post = dynamic_cast<QV::YebisPostProcessSystem*>(qv_PostProcess_Get())) post->SetLightShaftSource(m_sunPosition);
}
