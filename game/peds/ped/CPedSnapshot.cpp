/*
 * Captures a ped in two halves. The constructor clones the animation and brain components, then
 * SaveFrom copies plain fields, the navigation cursor and the packed body bytes. RestoreTo writes
 * back only that second half, so the component copies must be applied separately. SleepBitChanged
 * compares the stored sleep bit with the live body and changes nothing.
 */
#include "game/peds/ped/CPedSnapshot.h"

#include <new>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/recorded/qv_DynNetHierarchy.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "engine/navigation/qv_NavNodes.h"
#include "game/peds/ped/CPed.h"

namespace {

// Takes a const ped so that SaveFrom and SleepBitChanged can use it, yet hands out a mutable body.
// Null when the ped has no lump or its lump has no physics object.
qvPhysicsObject* BodyOf(const CPed& ped) {
    QV::Lump* lump = const_cast<CPed&>(ped).GetLump();
    return lump ? lump->physicsObject : nullptr;
}

}  // namespace

// The time is one step ahead: at mechanics time 5000 with a 10 ms step, m_time is 5010.
CPedSnapshot::CPedSnapshot(CPed& ped, std::uint32_t flags)
    : m_ped(&ped), m_time(qv_Time_GetMechanicsMs() + qv_Time_GetMechanicsStepMs()), m_flags(flags) {
    SaveFrom(ped);
    // A copy that cannot be made stays null: the snapshot is then incomplete (IsComplete).
    if (auto* queue = dynamic_cast<const CAnimationQueue*>(ped.GetAnimationQueue()))
        m_queue.reset(new (std::nothrow) CAnimationQueue(*queue));
    if (const CPedBrainRandomWalk* brain = ped.GetBrain()) m_brain.reset(new (std::nothrow) CPedBrainRandomWalk(*brain));
    if (const CAnimationManager* manager = ped.GetAnimationManager())
        m_manager.reset(new (std::nothrow) CAnimationManager(*manager));
    if (const CLowLevelAnimation* lowLevel = ped.GetLowLevelAnimation()) {
        // This copy goes back through Release() by way of the pointer's deleter, never through
        // delete.
        m_lowLevel.reset(lowLevel->CreateStateCopy());
        if (lowLevel->DrivesBones()) m_bones.reset(new (std::nothrow) PedDeadFrame(lowLevel->SaveBones()));
    }
}

CPedSnapshot::~CPedSnapshot() = default;

void CPedSnapshot::SaveFrom(const CPed& ped) {
    m_lastAnimResult = ped.m_lastAnimResult;
    m_lowLevelState = ped.m_lowLevelState;
    m_lowLevelStateTime = ped.m_lowLevelStateTime;
    m_dormant = ped.m_dormant;
    m_deathTime = ped.m_deathTime;
    m_settleState = ped.m_settleState;
    m_settleTime = ped.m_settleTime;
    // Cleared first, so a repeated save of a ped that has lost its cursor cannot leave an old
    // position to be restored.
    m_hasCursor = false;
    if (INavigationData* cursor = ped.GetNavigationData()) {
        // A cursor without a position counts as none, and RestoreTo then leaves navigation
        // untouched.
        if (const qvV3* at = cursor->GetPosition()) {
            m_hasCursor = true;
            m_cursorPosition = *at;
            if (const qvV3* heading = cursor->GetHeading()) m_cursorFacing = *heading;
            if (const qvNavPosition* place = cursor->GetPlace()) m_forbiddenFlags = place->avoidMask;
        }
    }
    m_bodyState.clear();
    m_bodyMode = 0;
    m_asleep = false;
    if (qvPhysicsObject* body = BodyOf(ped)) {
        // Read apart from the packed bytes, so the sleep comparison still works when packing
        // yields nothing.
        m_asleep = body->frozen != 0;
        m_bodyState.resize(static_cast<std::size_t>(qv_DynNetStates_HierarchySize(body)));
        const int written = qv_DynNetStates_ObjectToBuffer(body, m_bodyState.data(), static_cast<int>(m_bodyState.size()),
                                                           &m_bodyMode);
        // Trims the buffer to what was written: 48 of 64 bytes leaves 48, while zero or a negative
        // result leaves it empty, which makes RestoreTo skip the body.
        m_bodyState.resize(written > 0 ? static_cast<std::size_t>(written) : 0u);
    }
}

void CPedSnapshot::RestoreTo(CPed& ped) const {
    ped.m_lastAnimResult = m_lastAnimResult;
    ped.m_lowLevelState = m_lowLevelState;
    ped.m_lowLevelStateTime = m_lowLevelStateTime;
    ped.m_dormant = m_dormant;
    ped.m_deathTime = m_deathTime;
    ped.m_settleState = m_settleState;
    ped.m_settleTime = m_settleTime;
    if (INavigationData* cursor = ped.GetNavigationData(); cursor && m_hasCursor) {
        cursor->Place(m_cursorPosition, false);
        cursor->SetPosition(m_cursorPosition);
        cursor->SetHeadingFrom(m_cursorFacing);
        cursor->SetAvoidMask(m_forbiddenFlags);
    }
    // A body whose state the dynamics layer records is already back at the rollback's time; putting it at the
    // snapshot's older one would undo the physics the re-run keeps. Only a body outside those records is set.
    if (qvPhysicsObject* body = BodyOf(ped); body && !m_bodyState.empty() && !(body->flags & kQvPhysRecordState))
        qv_DynNetStates_BufferToObject(m_bodyState.data(), static_cast<int>(m_bodyState.size()), body, m_bodyMode);
}

bool CPedSnapshot::SleepBitChanged() const {
    const qvPhysicsObject* body = m_ped ? BodyOf(*m_ped) : nullptr;
    // A missing body compares as awake, so a snapshot saved asleep reports a change once the body
    // is gone.
    return m_asleep != (body && body->frozen != 0);
}
