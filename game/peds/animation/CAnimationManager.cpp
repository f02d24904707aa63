/*
 * Turns a requested animation type, given by number or by name, into requests on the ped's
 * animation queue. Each play picks an entry from the ped type's definition by filter, combines its
 * flags with the brain's mode flags and pushes the result. PlayAnimation may put a turn in front,
 * or hand over to a power-up animation, which goes through PlayNamedType. The remembered animation
 * and type link the calls: they decide whether the next play carries on with the same clip or
 * chooses afresh.
 */
#include "game/peds/animation/CAnimationManager.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/animation/IPedAnimationBrain.h"
#include "game/peds/animation/PedAnimationChoice.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"

namespace {

// The built-in animation type numbers the manager plays or tests.
constexpr std::int32_t kTypeWalk = 2;
constexpr std::int32_t kTypeRun = 3;
constexpr std::int32_t kTypeTerrorRun = 4;
constexpr std::int32_t kTypePanic = 5;
constexpr std::int32_t kTypeIdle = 6;
constexpr std::int32_t kTypeTurnLeft = 7;
constexpr std::int32_t kTypeTurnRight = 8;
constexpr std::int32_t kTypeCycling = 12;
constexpr std::int32_t kTypeCycleStand = 13;
// Low-level states above this one are knocked down, dead or exploded.
constexpr std::int32_t kLastUprightState = 1;
// The generator's 15-bit value holds seed bits 16..30: bit 14 is seed bit 30.
constexpr std::uint32_t kSeedBit30 = 1u << 14;

// Exact comparison without tolerance: a target a hair away from the position already counts as a
// different point.
bool SamePoint(const qvV3& a, const qvV3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The blend never outlasts the clip: a BlendTime of 0.5 on a clip of duration 0.3 gives 0.3. An
// entry without a clip keeps its own value.
float BlendTimeOf(const CLuaPedAnimationEntry& entry) {
    return entry.Animation ? std::min(entry.BlendTime, entry.Animation->duration) : entry.BlendTime;
}

// Null stands for no frame event. Otherwise the pointer leads into the entry itself, not to a
// copy.
const CLuaPedOnFrame* OnFrameOf(const CLuaPedAnimationEntry* entry) {
    return entry && entry->OnFrame.Frame < kQvPedOnFrameNever ? &entry->OnFrame : nullptr;
}

}  // namespace

std::uint32_t CAnimationManager::ModeFlags() const { return m_brain ? m_brain->GetCurrentModeFlags() : 0u; }

// Callers check m_ped first, as it is used here untested. A null result means that nothing can be
// played for the type.
const CLuaPedAnimationEntry* CAnimationManager::Choose(std::int32_t type) const {
    CPedTypeDefinition* definition = m_ped->GetType().GetDefinition();
    if (!definition) return nullptr;
    // The scratch is filled along with the facts and read again by each filter test, so it has to
    // live until the choice is made.
    CPed::FilterScratch scratch;
    const PedFilterFacts facts = m_ped->GatherFilterFacts(scratch);
    const auto passes = [&facts, &scratch](const CLuaPedAnimationEntry& entry) {
        return CPed::PassesFilter(entry.Filter, facts, scratch);
    };
    // The state only supplies a name for the call below; -1 stands for a ped without a brain.
    const std::int32_t state = m_brain ? m_brain->GetHighLevelState() : -1;
    return PedAnimation_ChooseEntry(m_ped->GetType().GetManager().GetRandom(), definition->Animations,
                                    static_cast<std::uint32_t>(type), passes, m_ped->GetType().GetName().c_str(),
                                    PedAnimType_StateName(state));
}

void CAnimationManager::PlayAnimation(std::int32_t ignored, std::int32_t type, const qvV3& target,
                                      const qvV3& direction, bool restart, bool turnFirst, const void* faceObject) {
    (void)ignored;
    if (!m_ped) return;
    IAnimationQueue* queue = m_ped->GetAnimationQueue();
    INavigationData* navigation = m_ped->GetNavigationData();
    CPedTypeDefinition* definition = m_ped->GetType().GetDefinition();
    if (!queue || !navigation || !definition) return;
    const std::uint32_t modeFlags = ModeFlags();

    // Coming out of physics skips turns, power-ups and the target, and leaves the remembered
    // animation and type as they were. The request faces the present heading, not the direction
    // passed in.
    if (modeFlags & kPedModeFromPhysics) {
        const CLuaPedAnimationEntry* entry = Choose(type);
        if (!entry) return;
        AnimationRequest request;
        request.animation = entry->Animation;
        request.blendTime = BlendTimeOf(*entry);
        request.direction = *navigation->GetHeading();
        // Done only once an entry is found, so a type without one leaves the running animation and
        // the queue untouched. Clearing before the push leaves no older request ahead of the
        // blend.
        if (CLowLevelAnimation* lowLevel = m_ped->GetLowLevelAnimation()) lowLevel->Abort();
        queue->Clear();
        const std::uint32_t flags = entry->Flags.Apply(modeFlags);
        request.flags = flags;
        request.kind = (flags & kPedAnimDoNotBlendPhysics) ? PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_NOSNLERP
                                                           : PED_ANIMATION_TYPE_BLEND_FROM_PHYSICS_SNLERP;
        if (!definition->StoodUp) request.flags |= kPedAnimLyingDown;
        queue->Push(request);
        return;
    }

    // Stays -1 when no turn is wanted. The first play takes no turn even if turnFirst is set.
    std::int32_t turnType = -1;
    if (m_firstPlay) {
        m_firstPlay = false;
    } else if (turnFirst) {
        const qvV3& f = *navigation->GetHeading();
        // The sign of the cross product on the ground plane gives the side: heading (0,0,1) and
        // direction (1,0,0) give 0 - 1 = -1, a right turn. Zero means parallel, whether the same
        // way or opposite.
        const float s = f.x * direction.z - f.z * direction.x;
        if (s < 0.0f) {
            turnType = kTypeTurnRight;
        } else if (s > 0.0f) {
            turnType = kTypeTurnLeft;
        } else {
            // With no nearer side a random bit decides, clear for right. The generator is stepped
            // here only in this case.
            const bool right = !(m_ped->GetType().GetManager().GetRandom().Step() & kSeedBit30);
            turnType = right ? kTypeTurnRight : kTypeTurnLeft;
        }
    }
    const bool turning = turnType >= 0;
    if (!turning) {
        // The order is the priority: the first condition that claims the call ends it, so a glued
        // ped that is also dancing gets the glued animation.
        if (PlayPowerupAnimation(kPedConditionGlued, "pup_stuck_feet", direction) ||
            PlayPowerupAnimation(kPedConditionDancing, "pup_dancing", direction) ||
            PlayPowerupAnimation(kPedConditionBlind, "pup_blind", direction))
            return;
    }

    qvAnimation* mainAnimation = nullptr;
    qvAnimation* turnAnimation = nullptr;
    const CLuaPedAnimationEntry* mainEntry = nullptr;
    const CLuaPedAnimationEntry* turnEntry = nullptr;
    float mainBlend = 0.0f;
    // Repeating the same type keeps the clip already chosen; choosing again could switch to
    // another entry of that type in mid-walk.
    const bool reuse = m_currentAnimation && !restart && type == m_currentType && !turning;
    if (reuse) {
        mainAnimation = m_currentAnimation;
        turnAnimation = m_turnAnimation;
        mainEntry = m_flagEntry;
    } else {
        // A type (or its turn) without an entry queues nothing: nothing is read through a missing entry.
        if (turning) {
            turnEntry = Choose(turnType);
            if (!turnEntry) return;
            turnAnimation = turnEntry->Animation;
        }
        mainEntry = Choose(type);
        if (!mainEntry) return;
        mainAnimation = mainEntry->Animation;
        mainBlend = BlendTimeOf(*mainEntry);
    }

    AnimationRequest request;
    request.restart = restart;
    request.targetPoint = target;
    request.direction = direction;
    if (turning) {
        // The turn takes the target, direction and restart flag from the main request. Restart is
        // then cleared there, so the main animation follows the turn instead of restarting too.
        AnimationRequest turn = request;
        turn.animation = turnAnimation;
        turn.kind = PED_ANIMATION_TYPE_TURN_AROUND;
        turn.blendTime = BlendTimeOf(*turnEntry);
        turn.faceObject = faceObject;
        turn.flags = turnEntry->Flags.Apply(modeFlags);
        queue->Push(turn);
        request.restart = false;
    }
    // A target equal to the ped's own position means playing on the spot, and this outranks
    // restart and turning.
    if (SamePoint(*navigation->GetPosition(), target)) {
        request.kind = PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY;
    } else if (restart || turning) {
        request.kind = PED_ANIMATION_TYPE_CURVE_BLEND_FROM_PREVIOUS_MOVING;
    } else {
        request.kind = PED_ANIMATION_TYPE_CURVE_ANIMATION;
    }
    request.animation = mainAnimation;
    request.flags = mainEntry ? mainEntry->Flags.Apply(modeFlags) : modeFlags;
    // Continuing the same clip, or having none before it, leaves nothing to blend from. After a
    // turn the main clip does blend, even if it is the remembered one, because the turn ran in
    // between.
    const bool noBlend = (mainAnimation == m_currentAnimation || !m_currentAnimation) && !turning;
    request.blendTime = noBlend ? 0.0f : mainBlend;
    // A reused clip passes no frame event, so repeated calls don't hand over the same event again.
    request.onFrame = reuse ? nullptr : OnFrameOf(mainEntry);
    queue->Push(request);

    m_turnAnimation = turnAnimation;
    m_currentAnimation = mainAnimation;
    // After a turn the turn's type is remembered: a walk (2) begun with a left turn stores 7, so
    // the next request for 2 is no reuse and chooses an entry again.
    m_currentType = turning ? turnType : type;
    m_flagEntry = mainEntry;
}

void CAnimationManager::PlayNamedType(const char* typeName, const qvV3& direction) {
    if (!m_ped) return;
    IAnimationQueue* queue = m_ped->GetAnimationQueue();
    if (!queue) return;
    // A null or unknown name falls back to the type already playing.
    std::int32_t type = m_currentType;
    if (const PedAnimType* known = typeName ? PedAnimType_Find(typeName) : nullptr)
        type = static_cast<std::int32_t>(known->number);
    // Adjusted before the voice and the entry are looked up, so both follow the final type.
    if (m_brain) type = m_brain->AdjustAnimationType(type);
    // A mode's voice line greets a change of type only: the type already playing says nothing again.
    if (const CPedTypeDefinition* definition = m_ped->GetType().GetDefinition(); definition && type != m_currentType) {
        if (const CLuaPedMode* mode = definition->Modes.Find(type)) m_ped->PlayModeVoice(mode->Voice);
    }
    const CLuaPedAnimationEntry* entry = Choose(type);
    if (!entry) return;
    AnimationRequest request;
    request.animation = entry->Animation;
    request.kind = entry->Velocity == 0.0f ? PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_STATIONARY
                                           : PED_ANIMATION_TYPE_BLEND_FROM_PREVIOUS_MOVING;
    request.blendTime = entry->BlendTime;
    request.direction = direction;
    // Without a brain the ped's own position serves as the target.
    if (m_brain) {
        request.targetPoint = m_brain->GetTargetPoint();
    } else if (const INavigationData* navigation = m_ped->GetNavigationData()) {
        request.targetPoint = *navigation->GetPosition();
    }
    request.flags = entry->Flags.Apply(ModeFlags());
    queue->Push(request);
    m_currentAnimation = entry->Animation;
    m_currentType = type;
}

bool CAnimationManager::PlayPowerupAnimation(int condition, const char* typeName, const qvV3& direction) {
    // The brain's state is compared with animation type numbers: walking (2) passes, turning left
    // (7) does not.
    if (!m_ped || !m_brain || m_ped->GetLowLevelState() > kLastUprightState) return false;
    switch (m_brain->GetHighLevelState()) {
    case kTypeWalk:
    case kTypeRun:
    case kTypeTerrorRun:
    case kTypePanic:
    case kTypeIdle:
    case kTypeCycling:
    case kTypeCycleStand:
        break;
    default:
        return false;
    }
    if (!m_ped->GetType().GetManager().IsConditionActive(condition)) return false;
    PlayNamedType(typeName, direction);
    // True means the condition claimed the play, and PlayAnimation then stops.
    return true;
}
