// The lightning runtime of a tendril script: bolts and their branches, each a pool record of the script.
// A bolt is a path of points that walks from its start towards its target in random wandering steps; it
// strikes (the visible part grows along the path), fires (a bright pulse runs along it) and fades, and
// while it strikes or fires it sprouts branches from points of its own path (branches of branches down
// to the script's depth limit, at most three generations). Every generation of a bolt draws its path
// again: the step length, the end points and the wandering change it, while the bolt's own two generators
// restart from 0, so the shape of the shifts stays the same from frame to frame.
//
// Records: a script's pool holds at most 64, grown 8 at a time; a record is free (phase 0) or belongs to
// a running bolt or branch. Points live in the record (its capacity), so a branch's start may point at
// a point of its parent's path for as long as the parent runs (a parent frees its branches first).
//
// Threads: the tendrils run their bolts on the main thread; the pools share one lock (records are taken
// and given back under it). The global generator (the engine's current one) is the main thread's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

class VFXLightningScript;

// One point of a bolt's path: its position, the mesh radius there and its colours (ARGB).
struct VFXLightningPoint {
    qvV3 position{};
    float radius = 0.0f;
    std::uint32_t innerColour = 0;
    std::uint32_t outerColour = 0;
};

// A bolt's shape parameters: the main bolt's or its branches' set of the script.
struct VFXBoltShape {
    float shiftP = 0.0f;
    float shiftS = 0.0f;
    float cosFactor = 0.0f;
    float minCosAngle = 0.0f;
    float nearEnoughSquared = 0.0f;
    float ejectionTendFactor = 0.0f;
    float ejectionTendDistance = 0.0f;
};

enum VFXBoltPhase : std::int32_t { kBoltFree = 0, kBoltStrike = 1, kBoltFiring = 2, kBoltFade = 3 };

struct VFXLightningBolt {
    explicit VFXLightningBolt(std::uint32_t capacity) : points(capacity) {}

    VFXLightningBolt* parent = nullptr;
    std::int32_t phase = kBoltFree;
    float phaseTime = 0.0f;
    float age = 0.0f;
    float lifetime = 0.0f;
    const qvV3* start = nullptr;   // followed live; the owner keeps it valid while the bolt runs
    const qvV3* target = nullptr;  // the same; the default target when none was given
    qvV3 defaultTarget{0.0f, -5.0f, 0.0f};
    qvV3 direction{};
    std::int32_t startIndex = -1;  // the parent's point a branch starts at
    std::int32_t generation = 0;
    VFXBoltShape shape;
    float nextBranchTime = 0.0f;
    std::uint32_t primary = 0;    // the bolt's two generators (restarted for every path)
    std::uint32_t secondary = 0;
    std::uint32_t pointLimit = 0;
    std::uint32_t pointCount = 0;
    std::vector<VFXLightningPoint> points;  // the record's capacity
    std::vector<VFXLightningBolt*> children;
    // The profile along the path: radius and intensity from R0/I0 to R1/I1 over the points before the
    // split fraction (index 0) and after it (index 1).
    float radiusFrom[2] = {0.0f, 0.0f};
    float radiusTo[2] = {0.0f, 0.0f};
    float intensityFrom[2] = {0.0f, 0.0f};
    float intensityTo[2] = {0.0f, 0.0f};
    float split = 0.0f;
};

// A script's bolt records.
class VFXBoltPool {
public:
    static constexpr std::size_t kMaxRecords = 64;
    static constexpr std::size_t kGrowth = 8;

    // The first free record, made or remade for the capacity; grows the pool by 8 (up to 64) when none is
    // free; null when all 64 are in use.
    VFXLightningBolt* Acquire(std::uint32_t capacity);
    // The record becomes free.
    void Release(VFXLightningBolt* bolt);
    // At least count records (at most 64), the new ones of the capacity.
    void Resize(std::size_t count, std::uint32_t capacity);
    std::size_t GetCount() const;
    std::size_t GetInUse() const;

private:
    std::vector<std::unique_ptr<VFXLightningBolt>> m_records;
};

}  // namespace QV

// Grows the bolt pool of the tendril script of the name (loaded when it is not yet) for count more
// tendrils; nothing for an unknown name or without a manager.
void qv_VFX_ReserveTendrilBolts(const char* name, std::int32_t count);
