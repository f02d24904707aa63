// ScreenFX: the screen effects service. It keeps the heat-haze volumes that play in the world, each a
// seven-word record in a slot that callers reach through a handle, and turns them every 20 ms into a list
// of small particles in front of the camera for the post-process system's heat-haze effect.
//
// A slot plays until it is removed, or is timed by one of ten HazeControllers, which removes it once its
// duration has passed. A handle (index, id) is valid while its index is below the slot count and the
// slot's id equals the handle's; Clear frees every slot at once, so handles kept across it go stale and
// every operation ignores them.
//
// The particle lists are double-buffered: the list handed to the post-process system in one frame stays
// untouched while the next update fills the other one. Lists are reused and only grow.
//
// Threads: AddHaze and RemoveHaze change the slot tables under the service's lock (m_slotLock); the update,
// the hand-off and the record operations run on the main thread. Every caller brackets its use with
// qvServiceUseGuard<ScreenFX> and skips its work when the service does not exist.
#pragma once

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/services/qv_Service.h"

#include <cstdint>
#include <optional>
#include <vector>

// One haze volume: seven 32-bit words, copied as one block (HazeVolume keeps the same block).
struct HazeRecord {
    std::uint32_t count = 0;  // particles per update; 0 never plays
    float radius = 0.0f;      // half the edge of the cube around the position in which particles appear
    qvV3 position{0, 0, 0};
    float sizeMin = 0.0f;
    float sizeMax = 0.0f;
};
static_assert(sizeof(HazeRecord) == 7 * 4, "a haze record is seven words");

struct HazeHandle {
    std::int32_t index = -1;
    std::uint32_t id = 0;
};

// One particle as the heat-haze effect reads it: position, size, the haze strength four times, then
// 1, 1, 0, 0, 0, 1.
struct HazeParticle {
    float values[14];
};
static_assert(sizeof(HazeParticle) == 14 * 4, "a haze particle is fourteen floats");

// Objects updated with the frame time; false from Update unregisters them.
class INextUpdateListener {
public:
    virtual ~INextUpdateListener() = default;
    virtual bool Update(float frameSeconds) = 0;
};

class ScreenFX;

// Times one slot: removes it once the elapsed time has passed the duration.
class HazeController final : public INextUpdateListener {
public:
    void Start(ScreenFX* owner, HazeHandle handle, float duration);
    // Past the duration: removes the slot, restarts the elapsed time and answers false; otherwise adds
    // the frame time and answers true.
    bool Update(float frameSeconds) override;
    const HazeHandle& GetHandle() const { return m_handle; }
    float GetElapsed() const { return m_elapsed; }

private:
    ScreenFX* m_owner = nullptr;
    HazeHandle m_handle;
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
};

class ScreenFX final : public QV::Service<ScreenFX> {
public:
    static constexpr int kControllers = 10;
    // A script can ask for any count; emission is capped per volume so one record cannot flood a frame.
    static constexpr std::uint32_t kMaxParticlesPerVolume = 4096;
    // The update runs at most once per this many seconds.
    static constexpr float kUpdatePeriod = 0.02f;

    ScreenFX();
    ~ScreenFX() override;

    // Makes the service (once) and registers it; the display start calls it.
    static ScreenFX* Create();
    // Forgets and deletes the service; the application's shut-down calls it.
    static void Shutdown();

    // A record with count 0, a negative duration, or a positive one while all ten controllers are busy
    // gives (-1, 0). Duration 0 plays until removed.
    HazeHandle AddHaze(float duration, const HazeRecord& record);
    // Frees a valid handle's slot (the slot count then drops past the free slots at the end, never below
    // 1); always resets the handle to (-1, 0).
    void RemoveHaze(HazeHandle& handle);
    // The slot's record, or null (the handle's id then set to 0) when the handle is not valid.
    HazeRecord* GetHazeRecord(HazeHandle& handle);
    bool IsValid(const HazeHandle& handle) const;
    // Each does nothing for a handle that is not valid.
    void SetHazeRadius(HazeHandle& handle, float radius);
    void SetHazePosition(HazeHandle& handle, const qvV3& position);
    void SetHazeRecord(HazeHandle& handle, const HazeRecord& record);

    // The per-frame step with the camera's matrix (rows X, Y, Z axis and position): nothing while the
    // replay plays back; otherwise at most once per 20 ms the controllers advance and the other particle
    // list is filled from the live slots in front of the camera.
    void Update(const qvM34& camera);
    // The same with the frame's step given (seconds; its absolute value is used).
    void Update(const qvM34& camera, float frameSeconds);
    // Hands the current list to the post-process system (nothing while the replay plays back).
    void SubmitParticles();
    // Every slot and both lists emptied; the controllers stay and time out against stale handles.
    void Clear();

    const qvV3& GetSunPosition() const { return m_sunPosition; }
    void SetSunPosition(float x, float y, float z);

    // What the update produced last, and what the last hand-off gave (empty before any).
    const std::vector<HazeParticle>& GetCurrentParticles() const { return m_particles[m_current]; }
    const HazeParticle* GetSubmittedParticles() const { return m_submitted; }
    std::size_t GetSubmittedCount() const { return m_submittedCount; }
    std::size_t GetSlotCount() const { return m_slotIds.size(); }
    std::size_t GetActiveControllerCount() const { return m_active.size(); }

private:
    HazeController* TakeController();
    void ReleaseController(HazeController* controller);
    void AdvanceControllers(float frameSeconds);
    void Emit(const qvM34& camera);

    // The slot tables change shape only under m_slotLock (AddHaze, RemoveHaze); the main thread reads them.
    mutable qvMutex m_slotLock;
    std::vector<std::uint32_t> m_slotIds;  // 0 = free
    std::vector<HazeRecord> m_slots;
    std::vector<HazeParticle> m_particles[2];
    int m_current = 0;
    std::vector<HazeController*> m_active;  // in order of start
    HazeController m_pool[kControllers];
    bool m_inUse[kControllers] = {};
    qvV3 m_sunPosition{0, 0, 0};
    float m_gathered = 0.0f;  // seconds since the last run
    std::optional<QV::Random> m_random;  // seeded on first use
    bool m_loggedCap = false;
    const HazeParticle* m_submitted = nullptr;
    std::size_t m_submittedCount = 0;
};
