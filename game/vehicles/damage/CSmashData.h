// CSmashData: a part's visual damage in steps, and the effects a part spawns when it is torn off or a
// weld spawns when it fails. As a part's crush amount rises past its configured levels, each group swaps
// the part's material for a more damaged one (or, for the one effect group, spawns an effect); repair
// walks the steps back down. Every part and every weld owns one, built once at the structure's set-up
// (Smashing.h has the operations).
//
// Ownership: a group holds one reference of its base material, each step one of its replacement
// material; both are released when the step or group goes. Groups and steps are moved, never copied.
// A group's current step is an index into its steps (-1: undamaged), so it stays valid when the group's
// array moves.
//
// Threads: built on the thread that builds the car; afterwards touched only through its own part (the
// part damage update handles one part at a time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Material;
}
class CVehicle;
class CVehiclePart;
class CWeld;

// One step of a group: a replacement material (material groups) or an effect (the effect group).
struct CSmashStep {
    CSmashStep() = default;
    CSmashStep(float level, QV::Material* material, std::string effect, const qvV3& offset);
    CSmashStep(CSmashStep&& other) noexcept;
    CSmashStep& operator=(CSmashStep&& other) noexcept;
    CSmashStep(const CSmashStep&) = delete;
    CSmashStep& operator=(const CSmashStep&) = delete;
    ~CSmashStep();

    float level = 0.0f;                // always positive once set up
    QV::Material* material = nullptr;  // one reference; null for an effect step
    std::string effect;                // empty for a material step
    qvV3 offset{};                     // the configured effect offset (kept, not used when spawning)
};

// The steps acting on one base material, highest level first; or the one group of effect steps (no base).
struct CSmashGroup {
    CSmashGroup() = default;
    CSmashGroup(QV::Material* base, CVehicle* vehicle);
    CSmashGroup(CSmashGroup&& other) noexcept;
    CSmashGroup& operator=(CSmashGroup&& other) noexcept;
    CSmashGroup(const CSmashGroup&) = delete;
    CSmashGroup& operator=(const CSmashGroup&) = delete;
    ~CSmashGroup();

    // The current step, or null when undamaged.
    const CSmashStep* Current() const { return current >= 0 ? &steps[static_cast<std::size_t>(current)] : nullptr; }

    QV::Material* base = nullptr;  // one reference; null for the effect group
    std::int32_t current = -1;     // index into steps; -1: undamaged
    std::vector<CSmashStep> steps;
    CVehicle* vehicle = nullptr;  // registers replacement materials and records changes
};

// A detach effect of a part or a failure effect of a weld.
struct CSmashEmitter {
    std::string effect;
    float scale = 0.0f;             // as configured (spawning does not use it)
    CVehiclePart* at = nullptr;     // whose lump the effect is spawned on
};

struct CSmashData {
    std::vector<CSmashGroup> groups;  // in creation order
    std::vector<CSmashEmitter> emitters;
    CVehiclePart* owner = nullptr;  // the owning part; null for a weld's smash data
    CWeld* weld = nullptr;          // the owning weld; null for a part's
    std::int32_t soundSubType = -1;  // crash-sound sub-type; negative: no smash sounds
    // Whether the part has nothing to smash (no group).
    bool IsEmpty() const { return groups.empty(); }
};
