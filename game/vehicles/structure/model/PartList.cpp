#include "game/vehicles/structure/model/PartList.h"

#include <algorithm>
#include <limits>

#include "engine/maths/random/qv_Random.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The chance test compares chance x 32767 with r x 100, so a chance is given in percent.
constexpr float kQvChanceScale = 32767.0f;
constexpr std::uint32_t kQvChancePercent = 100;

// The number of entries of the part's crumple data: its crumple points (a solid part's model holds none).
std::int32_t CrumpleEntryCount(const CVehiclePart* part) {
    return part->crumpleModel ? part->crumpleModel->GetPointCount() : 0;
}

void CollectTopDown(CVehiclePart* part, std::vector<CVehiclePart*>& out) {
    out.push_back(part);
    for (const auto& child : part->children) CollectTopDown(child.get(), out);
}

void CollectBottomUp(CVehiclePart* part, std::vector<CVehiclePart*>& out) {
    for (auto child = part->children.rbegin(); child != part->children.rend(); ++child) {
        CollectBottomUp(child->get(), out);
    }
    out.push_back(part);
}

void Fill(PartList& list, const std::vector<CVehiclePart*>& order, bool (*test)(CVehiclePart*)) {
    list.parts.clear();
    for (CVehiclePart* part : order) {
        if (test(part)) list.parts.push_back(part);
    }
    list.built = 1;
}

}  // namespace

void PartList::ForEach(Callback callback, void* user) const {
    bool skipping = false;
    std::int32_t skipDepth = 0;
    for (CVehiclePart* part : parts) {
        if (skipping && part->depth > skipDepth) continue;
        skipping = false;
        if (callback(part, user) != 0) {
            skipping = true;
            skipDepth = part->depth;
        }
    }
}

std::int32_t PartList::ForEachUntil(Callback callback, void* user) const {
    if (!built) return 0;
    for (CVehiclePart* part : parts) {
        if (const std::int32_t answer = callback(part, user)) return answer;
    }
    return 0;
}

void PartList::ForEachParallel(Step step, Filter filter, void* user, bool singleSlice) const {
    QV::TaskGroup* group = nullptr;
    // The zone jobs are a few microseconds each: their workers are woken a batch at a time.
    QV::TaskBatch batch;
    for (CVehiclePart* part : parts) {
        if (filter && !filter(part, user)) continue;
        QV::TaskGroup* partGroup =
            Vehicles_GetShared().partRecursionOnWorkers.load(std::memory_order_relaxed) ? part->structure->GetTaskGroup()
                                                                                        : nullptr;
        if (!partGroup) {
            step(part, -1, user);
            continue;
        }
        group = partGroup;
        // One job per crumple zone: jobs of one part touch only their own zone's points.
        const std::int32_t zones = part->crumpleModel ? part->crumpleModel->GetZoneCount() : 0;
        const std::int32_t slices = singleSlice || zones <= 0 ? 1 : zones;
        for (std::int32_t slice = 0; slice < slices; ++slice) {
            batch.Submit(*group, [step, part, slice, user]() { step(part, slice, user); }, kPartRecursionJobName);
        }
    }
    batch.Release();
    if (group) group->Wait(QV::TaskGroup::kWaitRunQueued);
}

void CarStructure_BuildAllPartLists(CCarStructure* structure) {
    QV_ASSERT_MSG(structure, "CarStructure_BuildAllPartLists needs its structure");
    PartList& topDown = structure->partLists[kCarStructureList_PreOrder];
    PartList& bottomUp = structure->partLists[kCarStructureList_ChildrenFirst];
    topDown.parts.clear();
    bottomUp.parts.clear();
    if (CVehiclePart* root = structure->GetRootPart()) {
        CollectTopDown(root, topDown.parts);
        CollectBottomUp(root, bottomUp.parts);
    }
    topDown.built = 1;
    bottomUp.built = 1;
}

void CarStructure_BuildPartLists(CCarStructure* structure) {
    QV_ASSERT_MSG(structure, "CarStructure_BuildPartLists needs its structure");
    std::vector<CVehiclePart*> topDown;
    std::vector<CVehiclePart*> bottomUp;
    if (CVehiclePart* root = structure->GetRootPart()) {
        CollectTopDown(root, topDown);
        CollectBottomUp(root, bottomUp);
    }
    auto& lists = structure->partLists;
    Fill(lists[0], topDown, [](CVehiclePart* part) { return CrumpleEntryCount(part) > 0; });
    Fill(lists[1], topDown, [](CVehiclePart* part) { return VehiclePart_IsWelded(part); });
    Fill(lists[2], topDown, [](CVehiclePart* part) { return VehiclePart_IsJointed(part); });
    Fill(lists[3], bottomUp, [](CVehiclePart* part) { return VehiclePart_IsJointed(part); });
    Fill(lists[4], topDown,
         [](CVehiclePart* part) { return VehiclePart_IsWelded(part) || VehiclePart_IsJointed(part); });
    Fill(lists[5], topDown, [](CVehiclePart* part) { return !part->smash.IsEmpty(); });
    Fill(lists[6], topDown, [](CVehiclePart* part) { return part->IsCrushable(); });
    // Parts with more crumple entries first; a stable sort keeps equal counts in tree order, so the list
    // is the same on every machine.
    std::stable_sort(lists[6].parts.begin(), lists[6].parts.end(), [](const CVehiclePart* a, const CVehiclePart* b) {
        return CrumpleEntryCount(a) > CrumpleEntryCount(b);
    });
    Fill(lists[7], topDown, [](CVehiclePart* part) { return part->IsSolid() && part->HasWelds(); });
    // left out(game/vehicles): the parts' two damage record lists that lists 8 and 9 test: they are named
    // only, and no text says what they hold or what fills them, so both lists stay empty.
    Fill(lists[8], topDown, [](CVehiclePart*) { return false; });
    Fill(lists[9], topDown, [](CVehiclePart*) { return false; });
}

bool VehiclePart_IsWelded(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_IsWelded needs its part");
    return std::any_of(part->welds.begin(), part->welds.end(),
                       [](const std::unique_ptr<CWeld>& weld) { return !weld->broken && weld->partnerPart; });
}

std::uint32_t VehiclePart_Draw(CVehiclePart* part) {
    QV_ASSERT(part);
    VehiclePart_EnsureSeed(part);
    return qv_Random_Step(&part->seed);
}

bool VehiclePart_ChanceTest(CVehiclePart* part, float chance) {
    const std::uint32_t r = VehiclePart_Draw(part);
    const float scaled = chance * kQvChanceScale;
    // A chance that is not a number, or too large for the integer, is not a percentage: it is taken as
    // never and always, so the cast stays defined.
    if (!(scaled > 0.0f)) return false;
    if (scaled >= static_cast<float>(std::numeric_limits<std::int64_t>::max())) return true;
    return static_cast<std::int64_t>(scaled) > static_cast<std::int64_t>(r) * kQvChancePercent;
}
