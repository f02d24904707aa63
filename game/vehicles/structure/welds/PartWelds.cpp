/*
 * Walks one part's weld list and builds part-wide answers and operations from the per-weld calls
 * of WeldFailure.h and JointSetUp.h. The state shared by these calls lives in the welds: the
 * broken flag, the pending flag and the joint set's current index, where a negative index means no
 * joint in use. Breaking can take two stages: PartWelds_RequestBreakAll leaves welds pending, and
 * PartWelds_ApplyPendingFailures later turns that into failures, while the PartWelds_FailAll calls
 * skip the pending stage.
 */
#include "game/vehicles/structure/welds/PartWelds.h"

#include <cstddef>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/welds/WeldFailure.h"

namespace {

// The severity of a weld failed by a part letting go of all its welds.
constexpr float kWeldFullSeverity = 1.0f;
// A plain weld stepped off by BreakOneStep, or a part told that its welds were let go: no weight.
constexpr float kWeldNoSeverity = 0.0f;

}  // namespace

// The pending flag is cleared on a weld that was already broken too. Outside the rewind pass the
// part is told once for each weld that fails here, with the severity stored by its request.
void PartWelds_ApplyPendingFailures(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_ApplyPendingFailures needs its part");
    for (const auto& weld : part->welds) Weld_ApplyPendingFailure(weld.get());
}

void PartWelds_RequestBreakAll(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_RequestBreakAll needs its part");
    for (const auto& weld : part->welds) {
        // Weld_RequestBreak does not look at the broken flag, so without this test a broken weld
        // would turn pending again and pull its ganged welds along. A weld further down the list
        // may already be pending because an earlier one was ganged to it.
        if (weld->broken || Weld_IsPending(weld.get())) continue;
        // The request's own gate holds (no replay playing back, no rewind pass), not the replay-safe test: a
        // re-run of a rewound step breaks the welds of the parts welded on as its first run did, as it breaks
        // the weld that set them free; left whole, the re-run kept a plate on the car that the first run let go.
        Weld_RequestBreak(weld.get(), kWeldFullSeverity);
    }
}

void PartWelds_FailAll(CVehiclePart* part, bool quiet) {
    QV_ASSERT_MSG(part, "PartWelds_FailAll needs its part");
    for (const auto& weld : part->welds) {
        if (!weld->broken) Weld_Fail(weld.get(), kWeldFullSeverity, quiet);
    }
}

void PartWelds_FailAllButOneJointed(CVehiclePart* part, bool quiet, CWeld* keep) {
    if (!keep) {
        std::vector<CWeld*> jointed;
        for (const auto& weld : part->welds) {
            if (Weld_HasJoints(weld.get())) jointed.push_back(weld.get());
        }
        // With no jointed weld to keep, nothing fails and the part is not told, whatever quiet
        // says.
        if (jointed.empty()) return;
        if (jointed.size() == 1) {
            keep = jointed.front();
        } else {
            // The part's generator, seeded afresh for this mechanics time: every machine keeps the same weld.
            VehiclePart_RefreshSeed(part);
            const std::uint32_t r = qv_Random_Step(&part->seed);
            // Scales the draw to an index without a division: for r below 32768 the result stays
            // under the size. Three jointed welds and r = 20000 give 60000 >> 15 = 1, the second
            // one.
            keep = jointed[(static_cast<std::uint32_t>(jointed.size()) * r) >> 15];
        }
    }
    for (const auto& weld : part->welds) {
        // Quiet for each weld, so that the part hears of the whole loss once, after the loop, and
        // not once per weld.
        if (weld.get() != keep) Weld_Fail(weld.get(), kWeldFullSeverity, true);
    }
    if (!quiet) VehiclePart_OnWeldsLost(part, kWeldNoSeverity);
}

bool PartWelds_BreakOneStep(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_BreakOneStep needs its part");
    for (const auto& weld : part->welds) {
        if (weld->broken) continue;
        if (Weld_HasJoints(weld.get())) {
            // The weld is not marked broken here, so unless the advance itself does that, the next
            // call comes back to this same weld.
            JointSet_Advance(weld->jointSet.get(), part);
        } else {
            Weld_Fail(weld.get(), kWeldNoSeverity, true);
        }
        break;
    }
    return false;
}

// Weld_Restore clears the pending flag even on an intact weld, so a break requested but not yet
// applied is cancelled as well.
void PartWelds_RestoreAll(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_RestoreAll needs its part");
    for (const auto& weld : part->welds) Weld_Restore(weld.get());
}

void PartWelds_RestoreJointless(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_RestoreJointless needs its part");
    for (const auto& weld : part->welds) {
        // Intact welds are passed over, so their pending requests survive, unlike in
        // PartWelds_RestoreAll.
        if (weld->broken && !Weld_HasActiveJoint(weld.get())) Weld_Restore(weld.get());
    }
}

void PartWelds_ReleaseJoints(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_ReleaseJoints needs its part");
    for (const auto& weld : part->welds) {
        if (Weld_HasActiveJoint(weld.get())) JointSet_Release(weld->jointSet.get(), part);
    }
}

void PartWelds_UpdateActiveJoints(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_UpdateActiveJoints needs its part");
    for (const auto& weld : part->welds) {
        if (Weld_HasActiveJoint(weld.get())) JointSet_ApplyAnchors(weld->jointSet.get());
    }
}

void PartWelds_ApplyToActiveJoints(CVehiclePart* part, const WeldFlapRequest& request, std::int32_t level) {
    QV_ASSERT_MSG(part, "PartWelds_ApplyToActiveJoints needs its part");
    for (const auto& weld : part->welds) {
        WeldJointSet* set = weld->jointSet.get();
        // The order matters: asking a set about a level can add that level to its tables, so sets
        // with no joint in use are not asked.
        if (Weld_HasActiveJoint(weld.get()) && JointSet_AcceptsLevel(set, level)) {
            JointSet_ApplyFlapSpring(set, part, request, level);
        }
    }
}

void PartWelds_TriggerFailureEmitters(CVehiclePart* part, float severity) {
    QV_ASSERT_MSG(part, "PartWelds_TriggerFailureEmitters needs its part");
    for (const auto& weld : part->welds) {
        // The weld stays intact: this throws the effects of a failure without failing it.
        if (!weld->broken) Weld_TriggerFailureEmitters(weld.get(), severity);
    }
}

std::int32_t PartWelds_AttachmentState(const CVehiclePart* part, bool pending_is_lost) {
    QV_ASSERT_MSG(part, "PartWelds_AttachmentState needs its part");
    std::int32_t lost = 0;
    std::int32_t intact = 0;
    std::int32_t idleJointed = 0;
    for (const auto& weld : part->welds) {
        // Take one broken weld, one pending and one intact with idle joints. Counting pending as
        // lost gives lost 2, intact 1, idle 1, so OnOneJoint; otherwise lost is 1 and intact 2, so
        // Partly.
        if (weld->broken || (pending_is_lost && Weld_IsPending(weld.get()))) {
            ++lost;
            continue;
        }
        ++intact;
        if (Weld_HasJoints(weld.get()) && !Weld_HasActiveJoint(weld.get())) ++idleJointed;
    }
    // Tested before the intact count, so that a part with no welds answers Whole and not Free.
    if (lost == 0) return kPartAttachment_Whole;
    if (intact == 0) return kPartAttachment_Free;
    // If the last intact weld already has a joint in use, idleJointed is 0 and the answer falls
    // through to Partly.
    if (intact == 1 && idleJointed == 1) return kPartAttachment_OnOneJoint;
    return kPartAttachment_Partly;
}

bool PartWelds_CanHangAtLevel(CVehiclePart* part, std::int32_t level, bool consult_joints) {
    if (!PartWelds_HasIntactJointedWeld(part)) return false;
    if (level == 0) return true;
    for (const auto& weld : part->welds) {
        // Broken welds are read here too; only the first test of the function asks for an intact
        // one. At level 2, welds with Break 1 and 3 answer true at the second.
        if (weld->parameters.Break >= level) return true;
        if (consult_joints && JointSet_AcceptsLevel(weld->jointSet.get(), level)) return true;
    }
    return false;
}

bool PartWelds_HasPartner(const CVehiclePart* part, const CVehiclePart* partner) {
    QV_ASSERT_MSG(part, "PartWelds_HasPartner needs its part");
    for (const auto& weld : part->welds) {
        // A broken weld still counts as a link to its partner.
        if (weld->partnerPart == partner) return true;
    }
    return false;
}

bool PartWelds_HasIntactJointedWeld(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_HasIntactJointedWeld needs its part");
    for (const auto& weld : part->welds) {
        if (!weld->broken && Weld_HasJoints(weld.get())) return true;
    }
    return false;
}

std::int32_t PartWelds_ActiveJointIndex(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_ActiveJointIndex needs its part");
    for (const auto& weld : part->welds) {
        if (Weld_HasActiveJoint(weld.get())) return weld->jointSet->current;
    }
    return -1;
}

CWeld* PartWelds_FirstWithJoints(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_FirstWithJoints needs its part");
    for (const auto& weld : part->welds) {
        // Unlike PartWelds_HasIntactJointedWeld, this accepts a broken weld.
        if (Weld_HasJoints(weld.get())) return weld.get();
    }
    return nullptr;
}

CWeld* PartWelds_First(CVehiclePart* part) { return part->welds.empty() ? nullptr : part->welds.front().get(); }

std::int32_t PartWelds_CountIntact(const CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWelds_CountIntact needs its part");
    std::int32_t count = 0;
    // A pending weld counts as intact until its failure is applied.
    for (const auto& weld : part->welds) count += weld->broken ? 0 : 1;
    return count;
}
