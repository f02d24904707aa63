/*
 * Forwards crumple requests to a part's crumple model and keeps the part's own state in step with
 * it. Twists, plane pushes and jitter move points and mark the model changed. A begin call gathers
 * the commit flag that the end call hands to the settling. Committing then yields a new crush
 * amount, and its difference from the old one drives smash steps, sound and events. Vertex writes
 * are a separate pass that runs when the model has one pending.
 */
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/shape/PartCrumple.h"

#include <algorithm>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"

namespace {

// Crash sound category of a crush.
constexpr int kQvCrushSoundCategory = 1;

// The filter the requests share: null covers a missing part, a missing model and a part that is
// not crushable, so callers need one test. The part keeps ownership of the model.
CCrumpleModel* CrushableModel(CVehiclePart* part) {
    return part && part->crumpleModel && part->IsCrushable() ? part->crumpleModel.get() : nullptr;
}

// The structure's own maximum wins when it is not zero, so zero there means "use the game's
// value". With neither source the result is 0 and the jitter has no amplitude.
float RandomCrumplingMax(const CVehiclePart* part) {
    const float own = part->structure ? part->structure->randomCrumplingMax : 0.0f;
    if (own != 0.0f) return own;
    const CGameParameters* game = GameParameters_Current();
    return game ? game->Damage_RandomCrumplingRandomMax : 0.0f;
}

}  // namespace

void VehiclePart_Twist(CVehiclePart* part, std::int32_t zone, const CCrumpleTwist& twist, CCrumpleJitter* jitter) {
    CCrumpleModel* model = CrushableModel(part);
    if (!model) return;
    VehiclePart_GetInverseWorldMatrix(part);
    model->Twist(zone, twist, jitter);
    // VehiclePart_BeginCrumple reads this mark: a model already changed keeps its rest lengths.
    model->changed = true;
}

void VehiclePart_PushByPlane(CVehiclePart* part, std::int32_t zone, const CCrumplePlanePush& push,
                             CCrumpleJitter* jitter) {
    CCrumpleModel* model = CrushableModel(part);
    if (!model) return;
    VehiclePart_GetInverseWorldMatrix(part);
    model->PushByPlane(zone, push, jitter);
    model->changed = true;
}

void VehiclePart_Jitter(CVehiclePart* part, float amount, std::int32_t zone) {
    QV_ASSERT_MSG(part, "VehiclePart_Jitter needs its part");
    CCrumpleModel* model = CrushableModel(part);
    if (!model) return;
    // The amount is capped at 1 but has no lower bound. Crushability 0.5, amount 3 and maximum 0.2
    // give 0.5 x 1 x 0.2 = 0.1.
    const float amplitude = part->parameters.Crushability * std::min(amount, 1.0f) * RandomCrumplingMax(part);
    CCrumpleJitter jitter = CCrumpleJitter::ForZone(part->index, qv_Time_GetMechanicsMs(), zone, amplitude);
    model->Jitter(zone, &jitter);
    model->changed = true;
}

void VehiclePart_BeginCrumple(CVehiclePart* part, bool commit, float level) {
    (void)level;
    CCrumpleModel* model = CrushableModel(part);
    if (!model) return;
    // The first call stores its flag and later ones can just clear it: true, false, true ends as
    // 0. VehiclePart_EndCrumple leaves crumpleBegun set.
    if (!part->crumpleBegun) {
        part->crumpleCommit = commit ? 1 : 0;
        // Points already moved by a request must not become the rest shape, or their displacement
        // would no longer count as strain.
        if (!model->changed) model->ResetRestLengths(false);
        part->crumpleBegun = 1;
    } else if (!commit) {
        part->crumpleCommit = 0;
    }
}

void VehiclePart_EndCrumple(CVehiclePart* part, float level, CCrumpleSettleStep* step) {
    QV_ASSERT_MSG(part, "VehiclePart_EndCrumple needs its part");
    (void)level;
    CCrumpleModel* model = CrushableModel(part);
    if (!model) return;
    VehiclePart_GetInverseWorldMatrix(part);
    // The flag has to be read here, before the next line clears it.
    model->Settle(part->structure, 0, step, part->crumpleCommit != 0);
    part->crumpleCommit = 0;
}

void VehiclePart_WriteCrumpleVertices(CVehiclePart* part) {
    // Takes the model directly instead of through CrushableModel, so a pending write is still
    // carried out for a part that is not crushable.
    CCrumpleModel* model = part ? part->crumpleModel.get() : nullptr;
    if (!model || !model->vertexWritePending) return;
    model->WriteVertices(part->structure, &VehiclePart_GetInverseWorldMatrix(part));
    model->vertexWritePending = false;
}

void CarStructure_WriteCrumpleVertices(CCarStructure* structure) {
    // Without a root part the flag stays up, so the writes remain due for a later call.
    if (!structure->crumpleVerticesPending || !structure->GetRootPart()) return;
    VehiclePart_ForEach(
        structure->GetRootPart(),
        [](CVehiclePart* part, void*) -> std::int32_t {
            VehiclePart_WriteCrumpleVertices(part);
            return 0;
        },
        nullptr);
    structure->crumpleVerticesPending = 0;
}

float VehiclePart_UpdateCrushAmount(CVehiclePart* part, bool quiet) {
    QV_ASSERT_MSG(part, "VehiclePart_UpdateCrushAmount needs its part");
    CCrumpleModel* model = part->crumpleModel.get();
    // A solid part has no crush amount: it is zeroed without smash steps, sound or events, and the
    // model's change mark is dropped.
    if (!model || part->IsSolid()) {
        part->crushAmount = 0.0f;
        if (model) model->changed = false;
        return 0.0f;
    }
    // Read before the commit's result overwrites it; everything below compares the two.
    const float old_amount = part->crushAmount;
    const float new_amount = model->CommitAndRecord(part->structure, &VehiclePart_GetInverseWorldMatrix(part));
    part->crushAmount = new_amount;
    if (!quiet) part->reshaped = 1;
    // Repair mode 2 puts the crumpling back without walking the smash steps down with it.
    if (!part->structure || part->structure->repairMode != kRepairMode_KeepSmash) {
        // Going from 0.2 to 0.35 gives direction 1, and the sound below receives the rise of 0.15.
        const int direction = new_amount > old_amount ? 1 : (new_amount < old_amount ? -1 : 0);
        SmashData_Apply(&part->smash, new_amount, direction);
    }
    if (new_amount > old_amount && part->structure) {
        CrashSounds_Play(&part->structure->crashSounds, kQvCrushSoundCategory, -1, part, new_amount - old_amount, 1.0f,
                         1.0f);
    }
    if (new_amount < old_amount) {
        // The last argument is 1 when the part is fully back at zero, and 0 for a partial fall. An
        // unchanged amount posts neither event.
        VehiclePart_PostEvent(part, kPartEvent_CrushFell, new_amount == 0.0f ? 1 : 0);
    } else if (new_amount > old_amount) {
        VehiclePart_PostEvent(part, kPartEvent_CrushRose, 0);
    }
    VehiclePart_UpdateChildLumps(part);
    return new_amount;
}

void VehiclePart_CrushFromCollision(CVehiclePart* part, const VehicleCollisionRecord& record, bool quiet) {
    // A quiet collision crushes nothing here; it just passes the push along the welds of a solid
    // part.
    if (quiet) {
        if (part->IsSolid() && part->HasWelds()) VehiclePart_PushWeldChain(part, record);
        return;
    }
    CCrumpleModel* model = CrushableModel(part);
    if (!model) return;
    CVehiclePart* detached = nullptr;
    if (VehiclePart_FindDetachedAncestor(part, &detached) || part->split.state == kPartSplitState_OtherVehicle) return;
    model->CrushFromCollision(record, part, 1.0f);
}

void VehiclePart_ResetCrumpleState(CVehiclePart* part) {
    struct Walk {
        CVehiclePart* start;
    } walk{part};
    VehiclePart_ForEach(
        part,
        [](CVehiclePart* p, void* user) -> std::int32_t {
            const auto* w = static_cast<const Walk*>(user);
            // The start part is exempt, so a detached part can be reset by starting the walk at
            // it. The value merely goes back to the walk: a part that yields 1 still has its own
            // points reset below.
            const std::int32_t below =
                p != w->start && (VehiclePart_IsDetachedLineage(p) || VehiclePart_HangsOnActiveJoint(p)) ? 1 : 0;
            CCrumpleModel* model = CrushableModel(p);
            if (!model) return below;
            // Bounded by both lists, so a point without a committed place stays where it is.
            for (std::size_t i = 0; i < model->points.size() && i < model->committed.size(); ++i) {
                CCrumplePoint* point = model->points[i];
                const qvV4& stored = model->committed[i];
                point->position = {stored.x, stored.y, stored.z};
                point->refBits = static_cast<std::uint8_t>(point->refBits & ~kCrumplePointHidden);
                point->state = kCrumplePoint_Moved;
            }
            model->changed = true;
            return below;
        },
        &walk);
}
