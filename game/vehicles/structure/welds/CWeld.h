// game/vehicles/structure/welds: what holds the parts together. Welds and their joints, the welds' set-up
// once the structure is read, weld failure, a part's weld list as a whole, and the set-up of the joints by
// kind.
//
// CWeld: one WELD of the car-structure file: what holds a part to its partner part, with the joints the
// part may hang on once the weld gives way.
//
// Owned by the part that declares it (its weld list, in file order); the weld owns its joint set and
// the joints in it. The reader creates the weld with its parameters at their defaults; the WELD text then
// sets them. The partner, the vertices and the geometry are resolved by the weld set-up.
//
// Threads: built on the game-update thread; the damage jobs read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/structure/CWeldParameters.h"
#include "game/vehicles/structure/model/PartHolders.h"

class CVehiclePart;
class CWeld;
class CWeldJoint;
struct CCrumplePoint;

// The joints of one weld, and the one in use (-1: none). Owns its joints.
struct WeldJointSet {
    CWeld* weld = nullptr;
    std::int32_t current = -1;
    std::vector<std::unique_ptr<CWeldJoint>> joints;

    explicit WeldJointSet(CWeld* owner);
    WeldJointSet(const WeldJointSet&) = delete;
    WeldJointSet& operator=(const WeldJointSet&) = delete;
    ~WeldJointSet();
};
std::unique_ptr<WeldJointSet> JointSet_Construct(CWeld* weld);
// Appends in file order (the joint set-up sorts the set by weakness once the texts have run).
void JointSet_AddJoint(WeldJointSet* set, std::unique_ptr<CWeldJoint> joint);
// Destroys the joints and the set; nothing for an empty holder.
void JointSet_Destroy(std::unique_ptr<WeldJointSet>& set);

class CWeld {
public:
    CWeld(CVehiclePart* part, const std::string& name, const std::string& partner_name);
    CWeld(const CWeld&) = delete;
    CWeld& operator=(const CWeld&) = delete;
    ~CWeld();

    ParameterChunkRunner script{"CWeldParameters"};  // holds the WELD text's chunk
    CWeldParameters parameters;
    std::uint8_t broken = 0;
    std::string name;
    std::string partnerName;
    CVehiclePart* partnerPart = nullptr;  // resolved by the weld set-up
    CVehiclePart* ownPart;
    qvV3 centroid{};
    qvV3 originOffset{};
    qvV3 direction{};
    std::vector<std::pair<CVehiclePart*, CWeld*>> ganged;
    std::vector<std::int32_t> vertexIndices;
    std::vector<std::pair<CVehiclePart*, CCrumplePoint*>> vertexPairs;
    std::unique_ptr<WeldJointSet> jointSet;
    // Set by the first break request (test-and-set: stress tests run in parallel damage jobs and a crumple
    // point's links reach welds of other parts); cleared when the failure is applied or the weld restored.
    std::atomic<bool> failurePending{false};
    float pendingSeverity = 0.0f;  // written only by the request that set the flag
    CSmashData smash;
    std::uint8_t noVerticesReported = 0;
};

// Destroys a part's welds (and their joint sets) and empties the list.
void PartWelds_Destroy(std::vector<std::unique_ptr<CWeld>>& welds);
