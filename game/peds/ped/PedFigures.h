// The plain figures and records of a ped that the ped's parts, its snapshots and its tests share: the
// distances the ped manager hands every ped, the low-level states, the ped's constants (CPed derives from
// PedFigures, so they read as CPed::k...), a tick of the transform history and a watched volume group.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

class CPed;

// The ped distances the manager copies into every ped.
struct PedDistances {
    float font = 400.0f;
    float behind = 100.0f;
    float shapeCheck = 90.0f;
};

// The low-level states.
enum PedLowLevelState : std::int32_t {
    kPedLowLevelCycling = 0,
    kPedLowLevelNormal = 1,
    kPedLowLevelKnockedDown = 2,
    kPedLowLevelDead = 3,
    kPedLowLevelExploded = 4,
};

struct PedFigures {
    // The second flag word of a lump parked 100000 units below its place (hidden).
    static constexpr std::uint16_t kLumpHiddenFlag = 0x200;
    // The ped event a figure that falls limp raises (a hurt ped), and how long it lasts.
    static constexpr int kHurtPedEvent = 6;
    static constexpr float kHurtPedEventSeconds = 2.0f;
    // The second flag word of a body whose limbs are jointed pieces (a rag-doll).
    static constexpr std::uint16_t kLumpRagDollFlag = 0x8000;
    // Hidden peds are parked this far below their place; positions below kParkedBelow are reported back up.
    static constexpr float kParkDepth = 100000.0f;
    static constexpr float kParkedBelow = -50000.0f;
    // A down ped whose body has not come to rest is killed once this much longer (ms) has passed.
    static constexpr std::int32_t kDownTimeoutMs = 5000;
    static constexpr int kHistorySize = 256;
    static constexpr int kInitialPhysicsGrace = 3;
    static constexpr float kMetresPerSecondToMph = 2.23694f;
    // The skin's bone rows are scaled by these while the manager's conditions are on.
    static constexpr float kFatScale = 1.5f;
    static constexpr float kStickScale = 0.5f;
    // The ped event of a kill, and how long it lasts.
    static constexpr int kKilledPedEvent = 5;
    static constexpr float kKilledPedEventSeconds = 2.0f;
    static constexpr float kFallToDeathDefault = 30.0f;
    static constexpr std::int32_t kInheritedDirectGapDefault = 3000;
    static constexpr std::int32_t kDeathTimerRetryMs = 3000;
    static constexpr std::int32_t kSettleBonusWindowMs = 1000;
    static constexpr std::int32_t kSettleSoundGapMs = 500;
    // The body's children are flung by this times their offset when an electrocution blasts it apart.
    static constexpr float kBlastFling = 400.0f;
};

// One tick of a ped's transform history (CPed::RecordHistory).
struct PedHistoryEntry {
    std::int32_t time = 0;  // ms; -1 for an invalidated entry
    qvV3 position{};
    std::array<std::uint16_t, 4> rotation{};
    // The rotation rows from the unpacked quaternion and the translation.
    void ToMatrix(qvM34* out) const;
    // The matrix's translation and its rotation packed as a 16-bit quaternion.
    void FromMatrix(const qvM34& m);
};
// One static-volume group a ped watches.
struct PedWatchedGroup {
    std::string name;
    CPed* ped = nullptr;
    bool inside = false;
    qvV3 position{};
};
