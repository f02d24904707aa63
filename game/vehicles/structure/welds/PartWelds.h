// A part's weld list as a whole: the questions the damage code asks of it (is the part still held, does
// it hang on a joint, could it hang at a level) and the operations that break, restore or release all of
// a part's welds. Every operation walks the welds in list (file) order.
//
// Threads: the game-update thread, except PartWelds_RequestBreakAll, which a break request may reach from
// a damage job (it only sets pending flags).
#pragma once

#include <cstdint>

class CVehiclePart;
class CWeld;
struct WeldFlapRequest;

// What PartWelds_AttachmentState answers.
inline constexpr std::int32_t kPartAttachment_Whole = 1;        // no weld lost (or no welds at all)
inline constexpr std::int32_t kPartAttachment_Partly = 2;       // some lost, held otherwise
inline constexpr std::int32_t kPartAttachment_OnOneJoint = 3;   // one intact weld left, jointed and idle
inline constexpr std::int32_t kPartAttachment_Free = 4;         // no weld intact

void PartWelds_ApplyPendingFailures(CVehiclePart* part);
// Every weld neither broken nor pending is requested to break with severity 1.0 (in live play only).
void PartWelds_RequestBreakAll(CVehiclePart* part);
// Every intact weld fails with severity 1.0; the part is not told (quiet) unless asked.
void PartWelds_FailAll(CVehiclePart* part, bool quiet);
// Keeps one jointed weld (the one given, else the only one, else one drawn from the part's generator)
// and fails every other weld quietly; then, unless quiet, tells the part (severity 0).
void PartWelds_FailAllButOneJointed(CVehiclePart* part, bool quiet, CWeld* keep);
// The first intact weld takes its next step: a jointed one moves to its next joint, a plain one fails
// quietly. Always false.
bool PartWelds_BreakOneStep(CVehiclePart* part);
void PartWelds_RestoreAll(CVehiclePart* part);
// Restores the broken welds that hang on no joint.
void PartWelds_RestoreJointless(CVehiclePart* part);
// Every joint in use is released.
void PartWelds_ReleaseJoints(CVehiclePart* part);
void PartWelds_UpdateActiveJoints(CVehiclePart* part);
void PartWelds_ApplyToActiveJoints(CVehiclePart* part, const WeldFlapRequest& request, std::int32_t level);
void PartWelds_TriggerFailureEmitters(CVehiclePart* part, float severity);
// kPartAttachment_*: pending welds count as lost when asked.
std::int32_t PartWelds_AttachmentState(const CVehiclePart* part, bool pending_is_lost);
// Some intact weld has joints, and the part would let go at the level (level 0, a weld's Break reaching
// it, or, when asked, a joint set flapping at it).
bool PartWelds_CanHangAtLevel(CVehiclePart* part, std::int32_t level, bool consult_joints);
bool PartWelds_HasPartner(const CVehiclePart* part, const CVehiclePart* partner);
bool PartWelds_HasIntactJointedWeld(const CVehiclePart* part);
// The joint index of the first weld with a joint in use, else -1.
std::int32_t PartWelds_ActiveJointIndex(const CVehiclePart* part);
CWeld* PartWelds_FirstWithJoints(CVehiclePart* part);
CWeld* PartWelds_First(CVehiclePart* part);
std::int32_t PartWelds_CountIntact(const CVehiclePart* part);
