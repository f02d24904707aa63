// CPedSnapshot: the state of one pedestrian at a mechanics time, which a network rollback returns it to.
//
// The ped's animation, brain and low-level state live outside the dynamics layer, so a ped keeps one
// snapshot (CPed::UpdateSnapshot takes a new one whenever a step reports a change, and at the latest every
// 2000 ms). The snapshot holds copies of the ped's animation queue, brain, animation manager and low-level
// animation, the ped's own saved fields, the navigation cursor's position, facing and forbidden flags, the
// body's packed dynamic state (the network states' form, with its sleep bit) and, when the low-level
// animation drives bones, the pose buffer's bones.
//
// Ownership: the ped owns its current snapshot; an outgoing snapshot goes to the CPedSync::SnapShot record
// that files it, which deletes it when it is released. The copies are the snapshot's own and are never
// stepped: a restore copies their state into the ped's components, which keep their addresses (the undo
// records filed against them stay valid).
//
// Threads: the ped's update (one ped per job).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/peds/animation/CAnimationManager.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"

class CPed;

// The flags of a step that ask for a new snapshot (bits 0-15 the low-level animation's events, 16 and up
// the brain's result).
inline constexpr std::uint32_t kPedSnapshotSleepChanged = 0x1000000u;   // the body's sleep bit differs from the snapshot's
inline constexpr std::uint32_t kPedSnapshotOutOfDate = 0x8000000u;      // the snapshot is older than 2000 ms
inline constexpr std::uint32_t kPedSnapshotForced = 0x80000000u;        // asked for (CPed::ForceSnapshot)
// What a low-level state change asks for.
inline constexpr std::uint32_t kPedSnapshotStateChange = 0x4321u;
// A snapshot older than this is replaced even when nothing changed.
inline constexpr std::int32_t kPedSnapshotMaxAgeMs = 2000;

class CPedSnapshot {
public:
    // The ped's state now, standing for the next tick (the current mechanics time plus one tick).
    CPedSnapshot(CPed& ped, std::uint32_t flags);
    ~CPedSnapshot();
    CPedSnapshot(const CPedSnapshot&) = delete;
    CPedSnapshot& operator=(const CPedSnapshot&) = delete;

    // Takes the ped's saved fields, cursor and body state (not the component copies).
    void SaveFrom(const CPed& ped);
    // Puts the saved fields, cursor and body state back (not the components: CPed::Replace*). The body state
    // goes back only to a body whose state the dynamics layer does not record itself (kQvPhysRecordState).
    void RestoreTo(CPed& ped) const;
    // Bit 0 of the saved body state (asleep) differs from the body's now (a body without physics is awake).
    bool SleepBitChanged() const;

    // Every component copy could be made: a restore from an incomplete snapshot would step a ped with a
    // missing component.
    bool IsComplete() const { return m_queue && m_brain && m_manager && m_lowLevel; }
    CPed* GetPed() const { return m_ped; }
    std::int32_t GetTime() const { return m_time; }
    void SetTime(std::int32_t time) { m_time = time; }
    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    bool IsReplaced() const { return m_replaced; }
    void MarkReplaced() { m_replaced = true; }

    const CAnimationQueue* GetQueue() const { return m_queue.get(); }
    const CPedBrainRandomWalk* GetBrain() const { return m_brain.get(); }
    const CAnimationManager* GetAnimationManager() const { return m_manager.get(); }
    const CLowLevelAnimation* GetLowLevelAnimation() const { return m_lowLevel.get(); }
    // The saved bones, or null when the low-level animation drives none.
    const PedDeadFrame* GetBones() const { return m_bones.get(); }
    std::int32_t GetLowLevelState() const { return m_lowLevelState; }
    std::int32_t GetLowLevelStateTime() const { return m_lowLevelStateTime; }

private:
    struct LowLevelRelease {
        void operator()(CLowLevelAnimation* lowLevel) const { lowLevel->Release(); }
    };

    CPed* m_ped;  // not owned
    std::unique_ptr<CAnimationQueue> m_queue;
    std::unique_ptr<CPedBrainRandomWalk> m_brain;
    std::unique_ptr<CAnimationManager> m_manager;
    std::unique_ptr<CLowLevelAnimation, LowLevelRelease> m_lowLevel;
    std::unique_ptr<PedDeadFrame> m_bones;
    // The ped's saved fields.
    std::int32_t m_lastAnimResult = 0;
    std::int32_t m_lowLevelState = 0;
    std::int32_t m_lowLevelStateTime = 0;
    bool m_dormant = false;
    std::int32_t m_deathTime = 0;
    std::int32_t m_settleState = 0;
    std::int32_t m_settleTime = 0;
    // The navigation cursor.
    bool m_hasCursor = false;
    qvV3 m_cursorPosition{};
    qvV3 m_cursorFacing{};
    std::uint32_t m_forbiddenFlags = 0;
    // The body's packed dynamic state (empty without physics) and its mode byte; its sleep bit.
    std::vector<std::uint8_t> m_bodyState;
    std::uint8_t m_bodyMode = 0;
    bool m_asleep = false;
    bool m_replaced = false;
    std::int32_t m_time = 0;
    std::uint32_t m_flags = 0;
};
