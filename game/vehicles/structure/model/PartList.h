// PartList: one of the structure's twelve lists of parts, each holding the parts that pass one test, so
// that the whole-vehicle operations (smash, flaps, repairs, per-step updates) visit only the parts that
// matter. A list is built once after loading and never rebuilt; it points into the part tree that the
// structure owns and is emptied with it.
//
//   list  holds the parts that                                          order
//   0     have deformable geometry (crumple data)                         top-down
//   1     are welded (an intact weld with a partner)                      top-down
//   2/3   are jointed                                                     top-down / bottom-up
//   4     are welded or jointed                                           top-down
//   5     have smashable items                                            top-down
//   6     are crushable                                                   top-down, most crumple entries first
//   7     are solid and have a weld                                       top-down
//   8/9   hold damage records of the first / second kind                  top-down
//   10/11 all parts                                                       top-down / bottom-up
//
// Top-down is a pre-order walk from the root (children in file order); bottom-up walks the children last
// to first, each subtree before its parent.
//
// Threads: built and walked on the game-update thread; ForEachParallel may run its step on the workers
// of the structure's task group and waits for them before it returns.
#pragma once

#include <cstdint>
#include <vector>

class CCarStructure;
class CVehiclePart;

class PartList {
public:
    // Answers non-zero to skip the part's descendants (ForEach) or to stop (ForEachUntil).
    using Callback = std::int32_t (*)(CVehiclePart* part, void* user);
    using Filter = bool (*)(CVehiclePart* part, void* user);
    // slice is -1 when the step runs at once on the calling thread.
    using Step = void (*)(CVehiclePart* part, std::int32_t slice, void* user);

    // Each part in order; after a non-zero answer the parts that follow it deeper in the tree (its
    // descendants in a top-down list) are skipped, and the walk goes on at the same or a smaller depth.
    void ForEach(Callback callback, void* user) const;
    // Each part until one answers non-zero; that answer, or 0 (also when the list is not built).
    std::int32_t ForEachUntil(Callback callback, void* user) const;
    // The step for each part that passes the filter (every part without one): on the structure's task
    // group, one job per crumple slice of the part (one with singleSlice or without crumple data), then
    // waits for the group; or at once with slice -1 when part recursion does not run on the workers.
    void ForEachParallel(Step step, Filter filter, void* user, bool singleSlice) const;

    std::vector<CVehiclePart*> parts;
    std::uint8_t built = 0;
};

// Builds lists 10 (top-down) and 11 (bottom-up) of every part; nothing without a root part.
void CarStructure_BuildAllPartLists(CCarStructure* structure);
// Builds lists 0 to 9 from their tests (after the set-up passes have settled welds and joints).
void CarStructure_BuildPartLists(CCarStructure* structure);

// The part has an intact weld with a partner.
bool VehiclePart_IsWelded(const CVehiclePart* part);

// The part's chance test in percent: re-seeds the part's generator when the mechanics time moved on,
// draws r (0..32767) and passes when the whole part of chance x 32767 is above r x 100. A chance of 100
// fails only on r = 32767; 0 never passes.
bool VehiclePart_ChanceTest(CVehiclePart* part, float chance);
// One draw of the part's generator (0..32767), seeding it first as the chance test does.
std::uint32_t VehiclePart_Draw(CVehiclePart* part);
// The largest draw of a part's or the structure's generator: a draw over it is a fraction in [0, 1].
constexpr float kPartDrawMax = 32767.0f;
