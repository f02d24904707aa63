// The pedestrian: construction and teardown, the per-step update, the state word and the smaller services.
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/PedTextureSwaps.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/PedSync.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/tuning/CGameParameters.h"

namespace {

// The body slot of the bone an effect lump follows (the second torso bone).
constexpr int kPedEffectBoneSlot = 10;

// The number of the next ped; peds are made on the race thread, the atomic keeps stray readers clean.
std::atomic<std::int32_t> g_nextPedUid{0};

// Lengths are compared first, so the loop below can index both strings without running past either
// end. Each char goes through unsigned char because std::tolower is undefined for negative values,
// which plain char can hold for bytes above 127.
bool EqualNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Picks the sound by the kind of ride, ignoring case: "Bike" and "bike" both give "BikeThud". A
// kind that matches none of the three, the empty one included, gives the plain "Thud".
const char* ImpactSoundFor(const std::string& rideKind) {
    if (EqualNoCase(rideKind, "bike")) return "BikeThud";
    if (EqualNoCase(rideKind, "scooter")) return "ScooterThud";
    if (EqualNoCase(rideKind, "chair")) return "ChairThud";
    return "Thud";
}

// Row 3 of a qvM34 holds the position. The rest of the code relies on the same layout, with row 2
// read as the facing direction.
qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// What a step reads back of a ped's skin and body lump: the clip and the frame the skin stands at (a new
// animation blends from that frame), the blend, the root motion's base (a clip attached again re-bases
// it) and the lump's matrix.
struct StepPose {
    const qvAnimation* animation;
    const qvAnimation* overlay;
    std::int16_t frame;
    std::int16_t overlayFrame;
    float fraction;
    float overlayWeight;
    std::uint32_t playbackFlags;
    qvM34 base;
    qvM34 local;
};
// Just these two skin flag bits are kept and given back; the other bits stay as the frame's posing
// left them.
constexpr std::uint32_t kStepPoseFlags = kQvSkin_PosePending | kQvSkin_LinearBlend;

StepPose KeepStepPose(const QV::Lump& lump, const QV::SkinnedModel& skin) {
    // The braces fill StepPose by position, so this list has to follow the order of the struct's
    // fields. Fields of the same type that are swapped here would still compile and give back the
    // wrong frame or weight.
    return {skin.animation,     skin.overlayAnimation, skin.frame,         skin.overlayFrame,      skin.frameFraction,
            skin.overlayWeight, skin.skinFlags.load() & kStepPoseFlags,   skin.baseTransform, lump.localMatrix};
}

void GiveBackStepPose(const StepPose& kept, QV::Lump* lump, QV::SkinnedModel* skin) {
    skin->animation = kept.animation;
    skin->overlayAnimation = kept.overlay;
    skin->frame = kept.frame;
    skin->overlayFrame = kept.overlayFrame;
    skin->frameFraction = kept.fraction;
    skin->overlayWeight = kept.overlayWeight;
    // The two kept bits are cleared first and then set from the copy. Without the clear, a bit
    // raised by the frame's pose would survive. Both steps are atomic operations on the kept bits,
    // so changes made to other bits meanwhile are not overwritten.
    skin->skinFlags.fetch_and(~kStepPoseFlags);
    skin->skinFlags.fetch_or(kept.playbackFlags);
    skin->baseTransform = kept.base;
    // The lump is written and marked dirty only when the frame's pose really changed its matrix,
    // which spares the recalculation for a pose that left it alone.
    if (std::memcmp(&lump->localMatrix, &kept.local, sizeof kept.local) != 0) {
        lump->localMatrix = kept.local;
        lump->MarkMatrixDirty();
    }
}

// Multiplies a row vector by the matrix's upper 3x3 and leaves out row 3, so directions turn but
// do not shift. A vector of (0, 0, 1) comes out as row 2 of the matrix.
void TurnByMatrix(const qvV3& v, const qvM34& m, qvV3* out) {
    *out = {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

}  // namespace

// ---- Construction and teardown -------------------------------------------------------------------------

CPed::CPed(CPedType& type, QV::Lump* lump, std::unique_ptr<INavigationData> navigationData, IPedVehicleFinder* vehicleFinder,
           CPedDynamicsInstance* dynamics, IPedCounter* counter, const PedDistances& distances,
           const std::vector<PedPropEntry>& props, CPedManager* manager, bool networkRace,
           std::unique_ptr<CPedBrainRandomWalk> brain)
    : m_type(type),
      m_manager(manager),
      m_lump(lump),
      m_animationQueue(std::make_unique<CAnimationQueue>().release()),
      m_animationManager(std::make_unique<CAnimationManager>(this).release()),
      m_navigationData(std::move(navigationData)),
      m_brain(std::move(brain)),
      m_dynamics(dynamics),
      m_counter(counter),
      m_vehicleFinder(vehicleFinder),
      m_distances(distances),
      m_networkRace(networkRace) {
    qv_AudioEmitter_Init(&m_vocalEmitter);
    qv_AudioEmitter_Init(&m_gibsEmitter);
    // The brain is optional: a ped may be built without one, and the code that uses it tests for
    // that.
    if (m_brain) m_animationManager->SetBrain(m_brain.get());
    m_curve = CPedCurve_Create();
    // m_components lends bare pointers to parts the ped holds elsewhere. Whoever replaces a part
    // must renew its pointer here too, as SetLowLevelAnimation does for the low-level animation,
    // which is not set yet at this point.
    m_components.queue = m_animationQueue.get();
    m_components.brain = m_brain.get();
    m_components.manager = m_animationManager.get();
    m_components.navigation = m_navigationData.get();
    m_components.dynamics = m_dynamics;
    if (networkRace) {
        m_freeze = std::make_unique<CPedFreezeDisabled>(this);
    } else {
        m_freeze = std::make_unique<CPedFreezeSinglePlayer>(this);
    }
    // The record sits in a list kept with the type's bodies, not in the ped. The ped keeps a
    // pointer to it and lets go of it in the destructor.
    m_appData = PedAppDataList_Add(type.GetBodies(), this);
    if (const CPedBodyForm* form = type.GetBodyForm()) {
        // The effect lump follows the second torso bone; the record's size is the body shape's diagonal.
        if (form->SlotBone(kPedEffectBoneSlot) != CPedBodyForm::kNoBone) m_appData->boneIndex = form->SlotBone(kPedEffectBoneSlot);
        if (const qvShape* shape = form->GetBodyShape()) {
            const qvBox& b = shape->bounds;
            // The size is the length of the box's diagonal: a box of 0.6 by 1.8 by 0.4 gives the
            // square root of 0.36 + 3.24 + 0.16, about 1.94.
            const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
            m_appData->size = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    PedAppData_Attach(m_appData, m_lump);
    // fetch_add returns the value before the addition, so the first ped after a reset gets 0. In a
    // network race this number also seeds the random draws of the ped's update.
    m_uid = g_nextPedUid.fetch_add(1, std::memory_order_relaxed);

    const CPedTypeDefinition* definition = type.GetDefinition();
    const float radius = definition ? definition->Radius : 0.0f;
    if (m_brain && m_lump) {
        const qvM34& m = m_lump->localMatrix;
        // The brain starts out walking the way the body faces, which is row 2 of the lump's
        // matrix.
        m_brain->SetDirection(qvV3{m.m[2][0], m.m[2][1], m.m[2][2]});
    }
    if (m_navigationData && m_lump) {
        const qvM34& m = m_lump->localMatrix;
        m_navigationData->SetRadius(radius);
        m_navigationData->SetHeading(m.m[2][0], m.m[2][2]);
        // The navigation is placed at the lump's position first. If it finds a valid spot, the
        // lump is moved onto that spot, so body and navigation begin at the same place.
        m_navigationData->Move(Translation(m), 0, false, nullptr);
        if (m_navigationData->IsValid()) {
            m_lump->SetPosition(*m_navigationData->GetPosition());
            m_lump->MarkMatrixDirty();
        }
    }
    if (m_dynamics) {
        m_dynamics->SetPed(this);
        m_dynamics->SetupRiding(type, m_lump, props);
        // A rider needs more room than a walker, so the ride's height is added to the radius: 0.3
        // with a ride height of 0.5 gives 0.8.
        if (m_navigationData) m_navigationData->SetRadius(radius + m_dynamics->GetRideHeight());
        if (m_dynamics->HasBikeRig()) SetLowLevelState(kPedLowLevelCycling, qv_Time_GetMechanicsMs());
    }
    if (m_counter) m_counter->AddPresent();
    // Taken after the navigation has moved the lump, so the first step does not see that
    // correction as movement.
    if (m_lump) m_transform = m_previousTransform = m_lump->localMatrix;
    if (definition) m_modeItemProps = definition->Modes.BindToPed(*this);
    // The ped watches every zone its type's animations ask about, so their filters can test it.
    if (definition) {
        for (const auto& [number, list] : definition->Animations.Lists) {
            // Both zone names of a filter are passed on unchecked; WatchVolumeGroup ignores an
            // empty name and returns the existing record for a repeated one.
            for (const CLuaPedAnimationEntry& entry : list.Entries) {
                WatchVolumeGroup(entry.Filter.NeededZone);
                WatchVolumeGroup(entry.Filter.NotNeededZone);
            }
        }
    }
    // Gives the zones watched above their first inside or outside state from the ped's position.
    // Later changes arrive through OnVolumeEvent.
    RefreshVolumeGroups();
    if (m_brain) m_brain->Attach(this);
    qv_AudioEmitter_Attach(&m_vocalEmitter, m_lump);
    qv_AudioEmitter_Attach(&m_gibsEmitter, m_lump);
    // A brain in state -1 with nothing requested has nothing to do. A ped without any brain does
    // not count as stateless here.
    const bool noState = m_brain && m_brain->GetState() == -1 && !m_brain->HasRequestedState();
    // A ped with no valid place on the navigation, or with an idle brain as tested above, starts
    // dormant: it is counted as excluded, its dynamics leave the scene, and Update stops early for
    // it.
    if (!m_navigationData || !m_navigationData->IsValid() || noState) {
        m_dormant = true;
        if (m_counter) m_counter->AddExcluded();
        if (m_dynamics) m_dynamics->RemoveFromScene();
    }
    // The hook registers this ped with the skin as the one to adjust its bone matrices. Shutdown
    // must take it off again before the lump goes, or the skin would keep a pointer to a deleted
    // ped.
    if (QV::LumpObject* object = m_lump ? m_lump->GetObject() : nullptr)
        if (auto* skin = dynamic_cast<QV::SkinnedModel*>(object)) skin->paletteHook = this;
    qv_AudioEmitter_SetDebugName(&m_vocalEmitter, "CPed::mVocalEmitter");
    qv_AudioEmitter_SetDebugName(&m_gibsEmitter, "CPed::mGibsEmitter");
    // A worn prop that loops a sample: the ped carries it as its body sound (none when it is not loaded).
    if (m_dynamics && !m_dynamics->GetBodySoundName().empty()) {
        if (qvSoundBuffer* buffer = qv_Audio_FindSoundBuffer(m_dynamics->GetBodySoundName().c_str()))
            StartBodySound(qv_SoundBuffer_CreateChannel(buffer, nullptr));
    }
    if (m_dynamics) m_impactSoundName = ImpactSoundFor(m_dynamics->GetRideKindName());
}

CPed::~CPed() {
    // No rollback may write into this ped once it has gone.
    qv_DynHistory_RemoveEventsOf(this);
    // Shutdown also destroys the low-level animation, which was given m_curve. That is why the
    // curve is released after this call and not before.
    Shutdown();
    qv_AudioEmitter_Destroy(&m_vocalEmitter);
    qv_AudioEmitter_Destroy(&m_gibsEmitter);
    if (m_curve) m_curve->Release();
    m_curve = nullptr;
    // The script objects of the ped are released by its class base, after this body.
    m_effects.clear();
    m_volumeGroups.clear();
    if (m_appData) {
        // The record stays in the type's list after the ped lets go of it, so its link back is
        // cleared before the list is collected.
        m_appData->ped = nullptr;
        m_appData = nullptr;
    }
    PedAppDataList_Collect(m_type.GetBodies());
}

void CPed::Shutdown() {
    // Off its spike while the body and its joints are whole: the record names this ped.
    if (m_manager) m_manager->ReleaseImpaledPed(this);
    if (m_lump) {
        // The body leaves the physics pool and the octree while the lump still exists, since both
        // calls work on the lump or on an item it holds.
        if (m_lump->physicsObject) qv_DynPool_Deactivate(m_lump);
        if (m_lump->octreeItem && !(m_lump->flags & QV::Lump::HAS_OCTREE)) qv_OctreeItem_Remove(m_lump->octreeItem);
    }
    StopBodySound();
    m_freeze.reset();
    // The volume listeners were registered with raw pointers to the records, so they are removed
    // before the records are freed.
    ClearVolumeGroups();
    // This ped is being deleted already: the list's hold on it is let go, not deleted a second time.
    if (m_manager) (void)m_manager->RemovePed(this).release();
    m_snapshot.reset();
    m_animationQueue.reset();
    m_brain.reset();
    m_animationManager.reset();
    m_lowLevel.reset();
    m_navigationData.reset();
    // The parts these pointers named were destroyed just above. Clearing the set keeps a later
    // reader from following one of them.
    m_components = PedComponents{};
    for (qvAudioEmitter* emitter : {&m_vocalEmitter, &m_gibsEmitter})
        if (qv_AudioEmitter_IsBusy(emitter)) qv_AudioEmitter_Clear(emitter);
    if (m_lump) {
        // The hook is cleared only if it still names this ped; another owner may have set its own
        // since.
        if (auto* skin = dynamic_cast<QV::SkinnedModel*>(m_lump->GetObject()))
            if (skin->paletteHook == this) skin->paletteHook = nullptr;
        PedAppData_Detach(m_appData, m_lump);
    }
    // The body instance is registered with the engine's animated instances and points at the lump: it goes
    // first, so that no step finds it without its lump.
    delete m_dynamics;
    m_dynamics = nullptr;
    // Deleting the lump and lowering the present count go together, so a shutdown that finds no
    // lump does not lower the count.
    if (m_lump) {
        delete m_lump;
        m_lump = nullptr;
        if (m_counter) m_counter->RemovePresent();
    }
    m_counter = nullptr;
}

// The next ped gets number 0 again. Peds that are still alive keep theirs, so a reset while some
// exist can give the same number twice.
void CPed::ResetUidCounter() { g_nextPedUid.store(0, std::memory_order_relaxed); }

// ---- State ---------------------------------------------------------------------------------------------

const char* CPed::GetLowLevelStateName(std::int32_t state) {
    switch (state) {
        case kPedLowLevelCycling: return "PED_LOW_LEVEL_CYCLING";
        case kPedLowLevelNormal: return "PED_LOW_LEVEL_NORMAL";
        case kPedLowLevelKnockedDown: return "PED_LOW_LEVEL_KNOCKED_DOWN";
        case kPedLowLevelDead: return "PED_LOW_LEVEL_DEAD";
        case kPedLowLevelExploded: return "PED_LOW_LEVEL_EXPLODED";
        default: return "NO STATE SPECIFIED";
    }
}

void CPed::SetLowLevelState(std::int32_t state, std::int32_t timeMs) {
    // The sync event is raised before the field changes, while the ped still holds its old state
    // and time. Setting the same state again raises no event but does renew the time below.
    if (state != m_lowLevelState) PedSync_Raise<CPedSync::LowLevelStateChange>(this, state);
    m_lowLevelState = state;
    m_lowLevelStateTime = timeMs;
}

bool CPed::IsHidden() const { return m_lump && (m_lump->flags2 & kLumpHiddenFlag) != 0; }

int CPed::SetRagDoll(bool on) {
    // The change alone: the knock-down's and the getting-up's animations are the low-level animation's.
    SetLowLevelState(on ? kPedLowLevelKnockedDown : kPedLowLevelNormal, qv_Time_GetMechanicsMs());
    return m_lowLevelState;
}

// The state it returns to is cycling, not normal; SetRagDoll(false) is the call that goes to
// normal.
void CPed::ResetState() { SetLowLevelState(kPedLowLevelCycling, qv_Time_GetMechanicsMs()); }

void CPed::Thud(qvPhysicsObject* other) {
    // This relies on the numeric order of the states: whatever lies above normal is already down
    // or worse, and a further knock is ignored.
    if (m_lowLevelState > kPedLowLevelNormal) return;
    if (m_freeze) m_freeze->Unfreeze();
    // The props that fall when the ped is knocked about.
    if (CPedProps* props = m_dynamics ? m_dynamics->GetPropsRecord() : nullptr) props->DropWhenRagdoll();
    if (m_dynamics) m_dynamics->SetWasHit(true);
    StopBodySound();
    // The appearance record is raised to bleeding only when the dynamics answer that this impact's
    // blood loss calls for it.
    if (m_dynamics && m_dynamics->AddImpactBloodLoss() && m_appData) m_appData->RaiseType(PedAppData::kTypeBleeding);
    SetLowLevelState(kPedLowLevelKnockedDown, qv_Time_GetMechanicsMs());
    RecordActionCamIncident(0.5f, other);
    const CGameParameters* parameters = GameParameters_Current();
    // The parameter is in miles per hour and the velocity in metres per second. The default of 25
    // gives 25 * 0.44704, about 11.18 m/s, and the other object must be faster than that for the
    // hard sound.
    const float hardSpeed = (parameters ? parameters->Ped_PushRagDollVelocity : 25.0f) * 0.44704f;
    if (other && qv_V3_Length(other->velocity) > hardSpeed) PlayCollisionHard();
    else PlayCollision();
    m_downSince = 0;
    // The name chosen from the ride kind is replaced after the collision calls above, so this
    // first knock still finds the ride's own sound in place.
    m_impactSoundName = "Thud";
    ClearPush();
}

void CPed::RequestPropDrop() {
    PedLockGuard guard;
    PedLock_Acquire(guard);
    // The mask has all 64 bits set, so the request is not limited to certain props. The change is
    // queued with the manager under the ped lock and is not carried out here.
    if (m_manager) m_manager->QueuePropChange(m_appData, ~std::uint64_t{0}, nullptr);
}

bool CPed::GoRagdoll() {
    PedLockGuard guard;
    PedLock_Acquire(guard);
    // False means that nothing was changed: the ped is hidden, already down, or, by the test
    // below, there is no room for another rag doll.
    if (IsHidden() || m_lowLevelState >= kPedLowLevelKnockedDown) return false;
    // Either of two things is enough: the lump already has its pieces or the pieces pool has room,
    // or else at least kRagDollFreeEntries entries are free in the dynamics pool.
    const bool bodyCan = m_lump && ((m_lump->flags & CPedType::kLumpHasPiecesFlag) || CPedType::PiecesPoolHasRoom());
    if (!bodyCan && qv_DynPool_FreeCount() <= CPedType::kRagDollFreeEntries - 1) return false;
    if (m_brain && m_lump) {
        const qvV3 at{m_lump->localMatrix.m[3][0], m_lump->localMatrix.m[3][1], m_lump->localMatrix.m[3][2]};
        // The event is raised at the ped's position before it goes down and carries its own
        // duration.
        m_brain->RaisePedEvent(kHurtPedEvent, &at, kHurtPedEventSeconds);
    }
    // Thud clears the push, so the flag has to be read before the call; the start velocity below
    // depends on it.
    const bool pushed = m_pushed;
    Thud(nullptr);
    ClearPush();
    if (m_dynamics) m_dynamics->GoRagDoll(true);
    // left out(physics): the rag-doll flag of the body's and its direct children's physics objects (the ped
    // code's list of body fields names a rag-doll flag byte beside the frozen flag, but nothing in the game
    // or the physics reads it).
    qvPhysicsObject* root = m_lump ? m_lump->physicsObject : nullptr;
    if (root) {
        const qvM34& m = m_lump->localMatrix;
        // A pushed ped keeps the speed its body already has. Otherwise it falls forward: facing
        // (0, 0, 1) gives (0, -0.4, 2), two units along the facing and a little downwards.
        const qvV3 start = pushed ? root->velocity : qvV3{2.0f * m.m[2][0], -0.4f, 2.0f * m.m[2][2]};
        // The whole tree of bodies gets the same velocity, so the limbs start out moving with the
        // root and do not pull at their joints.
        for (qvPhysicsObject* b = root; b; b = qv_Physics_NextInTree(b)) b->velocity = start;
    }
    return true;
}

// ---- Body and parts ------------------------------------------------------------------------------------

std::uint64_t CPed::GetIntactPartMask() const { return m_dynamics ? m_dynamics->GetIntactPartMask() : 0; }
bool CPed::IsGirl() const { return m_type.IsGirl(); }
bool CPed::IsAnimal() const { return m_type.IsAnimal(); }
bool CPed::IsOAP() const { return m_type.IsOAP(); }

bool CPed::HasLostMostBlood(float bloodLost, float totalBlood) const {
    // Written as a negation so that a total that is not a number is refused along with zero and
    // negative ones, and the division below has a positive divisor.
    if (!(totalBlood > 0.0f)) return false;
    const CGameParameters* parameters = GameParameters_Current();
    const float percent = parameters ? parameters->Ped_HideNSeekPercent : 75.0f;
    // The limit itself counts: 3 lost of 4 is 75 percent and passes the default of 75.
    return bloodLost / totalBlood * 100.0f >= percent;
}

bool CPed::HasLostMostBlood() const {
    const CPedTypeDefinition* definition = m_type.GetDefinition();
    return m_dynamics && definition && HasLostMostBlood(m_dynamics->GetBloodLost(), definition->BloodLoss.TotalBlood);
}

// A ped without dynamics reports a clearance of 1.
float CPed::GetClearanceDistance() const { return m_dynamics ? m_dynamics->GetClearanceDistance() : 1.0f; }

void CPed::GetFacing(qvV3* out) const {
    QV_ASSERT_MSG(out, "GetFacing needs its vector");
    *out = m_lump ? qvV3{m_lump->localMatrix.m[2][0], m_lump->localMatrix.m[2][1], m_lump->localMatrix.m[2][2]} : qvV3{0, 0, 1};
    const CPedTypeDefinition* definition = m_type.GetDefinition();
    // Bodies of a flipped type face against their own row 2, so the whole vector is negated, its
    // height included.
    if (definition && definition->isFlipped) *out = {-out->x, -out->y, -out->z};
}

void CPed::GetPosition(qvV3* out) const {
    QV_ASSERT_MSG(out, "GetPosition needs its vector");
    *out = m_lump ? Translation(m_lump->localMatrix) : qvV3{};
    // A ped lying under kParkedBelow has been parked out of the way, so its height is reported
    // with kParkDepth added. The lump itself is not moved.
    if (out->y < kParkedBelow) out->y += kParkDepth;
}

bool CPed::HasNavigationFlags(std::uint32_t mask) const {
    // One shared bit is enough: a mask of 6 matches region flags of 2. Without a valid place on
    // the navigation the answer is false for any mask.
    return m_navigationData && m_navigationData->IsValid() && (m_navigationData->GetRegionFlags() & mask) != 0;
}

// ---- Movement and physics ------------------------------------------------------------------------------

void CPed::SetSkinState(std::int32_t state) {
    const CPedTypeDefinition* definition = m_type.GetDefinition();
    // Stops when the record already has this state, which spares the texture change.
    if (!m_appData || !definition || PedSkinState_Get(m_appData) == state) return;
    PedVariations_SetTextureState(definition->Variations, *m_appData, kPedTexturePositionSkin, state, true);
}

bool CPed::TeleportTo(const qvV3& position) {
    // The navigation must accept the place before anything else changes. On false, the lump, the
    // body and the animation are as they were.
    if (!m_navigationData || !m_lump || !m_navigationData->Place(position, false)) return false;
    // The running animation and its queue are dropped because they were started for the old place.
    if (m_lowLevel) m_lowLevel->Abort();
    if (m_animationQueue) m_animationQueue->Clear();
    m_lump->SetPosition(position);
    m_lump->MarkMatrixDirty();
    if (qvPhysicsObject* body = m_lump->physicsObject) {
        // The body's world matrix is set by hand as well, because Update reads a pushed ped's
        // position from there and would otherwise lead the navigation back to the old place.
        body->worldMatrix.m[3][0] = position.x;
        body->worldMatrix.m[3][1] = position.y;
        body->worldMatrix.m[3][2] = position.z;
    }
    // The rotation comes from the previous transform and only the position is new.
    // m_previousTransform itself is left as it was.
    m_transform = m_previousTransform;
    m_transform.m[3][0] = position.x;
    m_transform.m[3][1] = position.y;
    m_transform.m[3][2] = position.z;
    m_transformChanged = true;
    m_teleported = true;
    // The root motion is given its new base too, so that the next animation step starts from here.
    if (m_lowLevel) m_lowLevel->SetBasePosition(position);
    return true;
}

void CPed::SetPhysicing(bool on) {
    // During playback just the flag and the attachment follow. No time is stamped and no culling
    // change is recorded, since the replay brings its own.
    if (qv_AR_IsPlayingBack()) {
        m_physicing = on;
        if (on) ReattachToParent();
        else DetachFromParent();
        return;
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (!on && m_physicing) {
        m_physicing = false;
        m_physicsOffTime = now;
        m_physicsOnTime = 0;
        // The animation time stops here; the stamp and accumulator it gives back go with the replay item.
        std::int32_t oldStamp = 0, oldAccumulator = 0;
        // The old stamp and accumulator are fetched by the same call that replaces them, so the
        // recorded change can hold the values from before it.
        if (m_lowLevel) m_lowLevel->RestampTime(now, &oldStamp, &oldAccumulator, m_lowLevelState);
        RecordCullingChange(false, now, oldStamp, oldAccumulator);
    } else if (on && !m_physicing) {
        m_physicsOnTime = now;
        m_physicing = true;
        // The animation time goes on from now, without the time it was switched off.
        std::int32_t oldStamp = 0, oldAccumulator = 0;
        if (m_lowLevel) m_lowLevel->RestampTimeFrozen(now, &oldStamp, &oldAccumulator);
        RecordCullingChange(true, now, oldStamp, oldAccumulator);
    }
    // Runs even if the flag did not change. Both functions test the lump's parent first, so a
    // repeated call does nothing.
    if (on) ReattachToParent();
    else DetachFromParent();
}

void CPed::DetachFromParent() {
    // A lump with a physics object stays where it is. The parent is remembered before the
    // detaching, as the lump no longer names it afterwards.
    if (!m_lump || m_lump->physicsObject || !m_lump->parent) return;
    m_parkedParent = m_lump->parent;
    m_lump->Detach();
}

void CPed::ReattachToParent() {
    // m_parkedParent is not cleared after attaching; the test of the lump's own parent is what
    // prevents a second attachment.
    if (!m_lump || m_lump->parent || !m_parkedParent) return;
    m_parkedParent->AttachChild(m_lump);
}

bool CPed::IsAttachedToParent() { return m_lump && m_lump->parent; }

void CPed::EnsureAttached() {
    if (!IsAttachedToParent()) ReattachToParent();
}

bool CPed::IsFrozen() const { return m_freeze && m_freeze->IsFrozen(); }

void CPed::ToggleModeTimer(bool restart, bool ifScared) {
    if (IsDown() || !m_brain) return;
    const int state = m_brain->GetState();
    // Only walking to idle, cycling and standing with the cycle can be toggled. The first part is
    // a range test, so it depends on the order of the state numbers.
    if (!((state >= kPedStateWalk && state <= kPedStateIdle) || state == kPedStateCycling || state == kPedStateCycleStand))
        return;
    if (m_lowLevel) m_lowLevel->Abort();
    if (m_animationQueue) m_animationQueue->Clear();
    // left out(game/peds): the brain's walk counter cleared (the brain's description keeps no such counter).
    m_brain->ToggleModeTimer(!m_brain->IsModeTimerPaused());
    bool ignored = false;
    // ifScared takes precedence over restart: a brain that is not scared is not updated here even
    // when restart is set. The finished result of either update is dropped.
    if (ifScared) {
        if (!m_brain->IsScared()) return;
        // left out(game/peds): the brain's scare reaction started (the brain's description names no such
        // reaction of its own); the restart below runs the scared brain.
        m_brain->Update(m_lowLevelState, true, &ignored, 0, 0);
    } else if (restart) {
        m_brain->Update(m_lowLevelState, true, &ignored, 0, 0);
    }
}

void CPed::UpdateNearestVehicle(const qvV3& position) {
    CVehicle* nearest = nullptr;
    PedNearVehicle found;
    if (m_vehicleFinder && m_vehicleFinder->FindNearestVehicle(position, &found) && found.vehicle) {
        const CGameParameters* parameters = GameParameters_Current();
        const float minMph = parameters ? parameters->Ped_RunRabbitRun_VehicleMinSpeedMPH : 10.0f;
        const float range = parameters ? parameters->Ped_RunRabbitRun_Range : 10.0f;
        // The speed must reach the minimum and the distance must lie strictly inside the range.
        // With the defaults, 5 m/s is about 11.2 mph and passes, 4 m/s is about 8.9 and does not;
        // a distance of exactly 10 is out.
        if (found.speed * kMetresPerSecondToMph >= minMph && found.distance < range) nearest = found.vehicle;
    }
    // The same vehicle keeps its start time, so the chase goes on counting. One that becomes too
    // slow or too distant gives null here, and its time begins anew when it returns.
    if (nearest == m_nearestVehicle) return;
    // The event is given the addresses of both fields before they change, while they still hold
    // the old vehicle and time.
    PedSync_Raise<CPedSync::NearestVehicle>(static_cast<const void*>(this), &m_nearestVehicle, &m_nearestVehicleSince);
    m_nearestVehicle = nearest;
    m_nearestVehicleSince = qv_Time_GetMechanicsSeconds();
}

bool CPed::IsNearestVehicleChaseLong() const {
    if (!m_nearestVehicle) return false;
    const CGameParameters* parameters = GameParameters_Current();
    const float duration = parameters ? parameters->Ped_RunRabbitRun_Duration : 2.0f;
    return qv_Time_GetMechanicsSeconds() - m_nearestVehicleSince >= duration;
}

float CPed::GetChaseSeconds() const {
    // -1 stands for no chase, which keeps it apart from a chase that has only just begun at 0.
    return m_nearestVehicle ? qv_Time_GetMechanicsSeconds() - m_nearestVehicleSince : -1.0f;
}

void CPed::ResumeAfterPause() {
    if (m_dormant) return;
    // A frozen body's velocities are zeroed so that it does not set off with old speed once it is
    // freed.
    if (qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr; body && body->frozen) {
        body->velocity = {0.0f, 0.0f, 0.0f};
        body->omega = {0.0f, 0.0f, 0.0f};
    }
    if (m_lowLevel) {
        // The pause must not count as animation time. A ped with its physics switched off is
        // skipped here because SetPhysicing restamps the time when it is switched on again.
        if (m_physicing) {
            std::int32_t oldStamp = 0, oldAccumulator = 0;
            m_lowLevel->RestampTimeFrozen(qv_Time_GetMechanicsMs(), &oldStamp, &oldAccumulator);
        }
        m_lowLevel->RefreshPose(m_lowLevelState, &m_components, 0.0f);
    }
}

// ---- The per-step update -------------------------------------------------------------------------------

bool CPed::IsConditionOn(const char* name) const { return m_manager && m_manager->TestForCondition(name); }

void CPed::GoDormant() {
    // Update returns early for dormant peds, so it reaches this call once at most, and the
    // excluded count rises by one.
    m_dormant = true;
    if (m_lump) m_lump->flags &= ~QV::Lump::ACTIVE;
    if (m_counter) m_counter->AddExcluded();
}

void CPed::RoundTransformThroughPackedRotation() {
    qvM34& m = m_lump->localMatrix;
    qvQuat q;
    qv_Quat_FromMatrix(&q, m);
    // The rotation is packed to its 16-bit form and unpacked again, so the ped goes on from a
    // rotation that the packed form can hold exactly. The caller makes sure that there is a lump.
    qv_M34_FromPackedQuat(&m, qv_Quat_Pack16(q));
    m_lump->MarkMatrixDirty();
}

void CPed::Update(std::int32_t stepMs) {
    // In a network race the generator starts from the ped's own number in each step, so the draws
    // do not depend on how many other peds drew before it.
    if (m_networkRace && m_manager) m_manager->GetRandom().Reseed(static_cast<std::uint32_t>(m_uid));
    if (IsAliveState() && IsHidden()) Kill(nullptr, false, false, true);
    if (m_freeze) m_freeze->Update();
    if (m_networkRace) {
        SnapshotStepStart();
        // Seeded a second time so that draws made by the freeze update or the snapshot above do
        // not shift those of the rest of the step.
        if (m_manager) m_manager->GetRandom().Reseed(static_cast<std::uint32_t>(m_uid));
    } else {
        m_snapshotState = 1;
    }
    TakeTransform();
    if (m_networkRace && m_snapshot) {
        RecordHistory(qv_Time_GetMechanicsMs());
    } else if (m_lump) {
        m_lump->SetMatrix(m_previousTransform);
        m_lump->MarkMatrixDirty();
    }
    // The step is given in milliseconds and the blood loss works in seconds: 20 ms is passed as
    // 0.02.
    if (m_dynamics && m_dynamics->AccumulateBloodLoss(static_cast<float>(stepMs) * 0.001f,
                                                      m_manager ? m_manager->GetBleedOutRate() : CPedManager::kDefaultBleedOutRate) &&
        m_appData) {
        m_appData->RaiseType(PedAppData::kTypeBleeding);
    }
    // A dormant ped still has its transform taken and its bleeding counted above; navigation,
    // animation and brain are skipped.
    if (m_dormant) return;
    qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    if (m_pushed && body && m_navigationData) {
        const qvV3 at = Translation(body->worldMatrix);
        // The navigation follows the pushed body. An ordinary move is tried first, then a fresh
        // placement, and when neither finds a spot the body goes limp.
        if (!m_navigationData->Move(at, 0, false, nullptr) && !m_navigationData->Place(at, false) && m_dynamics)
            m_dynamics->GoRagDoll(true);
    }
    std::uint32_t flags = 0;
    m_lastAnimResult = 0;
    if (m_lowLevel) {
        std::uint32_t events = 0;
        m_lastAnimResult = static_cast<std::int32_t>(
            m_lowLevel->Step(&m_components, m_lowLevelState, 0, 0, stepMs, &events, m_pushed));
        // The animation's events fill the low 16 bits and the brain's result is shifted above
        // them. Events of 3 and a result of 2 give 0x20003.
        flags |= events & 0xFFFFu;
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (IsAliveState() && IsDown() && body && !body->frozen) {
        // The first step in which a live ped lies with an unfrozen body starts the clock. The ped
        // dies when more than kDownTimeoutMs has passed since then.
        if (!m_downRunning) {
            m_downRunning = true;
            m_downSince = now;
        } else if (now - m_downSince > kDownTimeoutMs) {
            Kill(nullptr, false, false, true);
            ClearDownTimer();
        }
    }
    // A live ped on its feet gets its bones posed here; one that is down is skipped.
    if (IsAliveState() && !IsDown() && m_lump) {
        QV::LumpObject* object = m_lump->GetObject();
        if (auto* skin = dynamic_cast<QV::SkinnedModel*>(object)) qv_Animation_ApplyPendingPose(m_lump, skin->mesh);
    }
    bool finished = false;
    if (m_brain) {
        // The brain runs after the animation step because it is told whether that step's result
        // was 1, and can so react within the same step.
        const int result = m_brain->Update(m_lowLevelState, m_lastAnimResult == 1, &finished, 0, 0);
        flags |= static_cast<std::uint32_t>(result) << 16;
    }
    // After the brain: a timed death that comes due in this step ends a step the brain took alive.
    CheckDeathTimer();
    if (m_networkRace && m_snapshot && m_snapshot->SleepBitChanged()) flags |= kPedSnapshotSleepChanged;
    if (m_forceSnapshot) {
        // The request holds for one step: it is cleared as soon as its flag has been set.
        m_forceSnapshot = false;
        flags |= kFlagForcedSnapshot;
    }
    // Rounded before the snapshot is updated, so that the snapshot and the next step work with the
    // same rotation.
    if (m_lump) RoundTransformThroughPackedRotation();
    if (m_networkRace) UpdateSnapshot(flags, now);
    m_lastStepFlags = flags;
    // Dormancy comes last so that the final step still gets its flags and its snapshot.
    if (finished) GoDormant();
}

void CPed::AnimateBody(float seconds) {
    // The step moved the ped; between steps the skin is posed for the frame's time. That pose is the
    // frame's to draw: the next step goes on from the skin and the lump the last step left, so a frame run
    // between two steps must leave them as they were, or the step would follow the frame rate. The frame's
    // pose is taken into the bones at once, and the rest goes back.
    if (IsFrozen() || !m_lowLevel) return;
    QV::SkinnedModel* skin = m_lump ? qv_Lump_GetSkinnedModel(m_lump) : nullptr;
    // Without a skinned model there is no step pose to keep, so the animation is just refreshed.
    if (!skin) {
        m_lowLevel->RefreshPose(m_lowLevelState, &m_components, seconds);
        return;
    }
    const StepPose kept = KeepStepPose(*m_lump, *skin);
    m_lowLevel->RefreshPose(m_lowLevelState, &m_components, seconds);
    // The pose must be applied before the fields go back, because the pending flag that marks it
    // is among those restored below.
    qv_Animation_ApplyPendingPose(m_lump, skin->mesh);
    GiveBackStepPose(kept, m_lump, skin);
}

void CPed::AnimateBodyReplay() {
    if (m_dormant || !m_lowLevel) return;
    // The replay's time while one plays back, else the frame time less the pauses.
    m_lowLevel->PoseAtTime(&m_components, qv_AR_GetAnimationTimeMs());
}

void CPed::SetLowLevelAnimation(CLowLevelAnimation* lowLevel) {
    // The ped takes ownership and the former animation is destroyed here. Null is allowed and
    // leaves the ped without one; the lent pointer is renewed at once so that it does not name the
    // destroyed one.
    m_lowLevel.reset(lowLevel);
    m_components.lowLevel = lowLevel;
    if (lowLevel) lowLevel->SetCurve(m_curve);
}

const void* CPed::FindPropByNameCrc(std::uint32_t nameCrc) const {
    const CPedProps* props = m_dynamics ? m_dynamics->GetPropsRecord() : nullptr;
    // A key of 0 means no name and finds nothing, even if an item has that key.
    if (!props || nameCrc == 0) return nullptr;
    for (std::size_t i = 0; i < props->Size(); ++i) {
        const CPedProps::Item& item = (*props)[i];
        // The first attached item with the key wins. The pointer leads into the props record and
        // is good only as long as that record keeps the item.
        if (item.folderKey == nameCrc && props->IsAttached(item)) return &item;
    }
    return nullptr;
}

std::vector<std::uint32_t> CPed::CarriedPropKeys() const {
    std::vector<std::uint32_t> keys;
    const CPedProps* props = m_dynamics ? m_dynamics->GetPropsRecord() : nullptr;
    if (!props) return keys;
    for (std::size_t i = 0; i < props->Size(); ++i)
        if (props->IsAttached((*props)[i])) keys.push_back((*props)[i].folderKey);
    return keys;
}

const char* CPed::GetHighLevelStateName() const {
    std::int32_t state = -1;
    // During playback the state comes from the recording, not from the brain.
    if (qv_AR_IsPlayingBack()) {
        if (m_lowLevel) state = m_lowLevel->GetRecordedHighLevelState();
    } else if (m_brain) {
        state = m_brain->GetHighLevelState();
    }
    // Negative states are caught before the cast, which would turn -1 into 4294967295.
    const PedAnimType* type = state >= 0 ? PedAnimType_FindByNumber(static_cast<std::uint32_t>(state)) : nullptr;
    return type ? type->name.c_str() : "NO HIGH LEVEL STATE SPECIFIED";
}

void CPed::ApplyFrameEvent(const CLuaPedOnFrame& event) {
    // The sound does not depend on the effect: it plays even when the event has no effect lump.
    if (!event.Sound.empty()) PlayReaction(event.Sound.c_str());
    const auto* eventLump = static_cast<const QV::Lump*>(event.EffectRecord);
    if (!eventLump || !m_lump) return;
    // The event's lump is the type's, shared by every ped of it and walked by their update jobs at once: it
    // is never moved; its effects start where its bone of this body stands, taken from the body's pose.
    qvM34 placement = eventLump->localMatrix;
    // With a negative bone, or one beyond the skin's pose, the placement stays the event lump's
    // own matrix.
    if (event.AttachedBone >= 0) {
        const auto* skin = dynamic_cast<const QV::SkinnedModel*>(m_lump->GetObject());
        if (skin && static_cast<std::size_t>(event.AttachedBone) < skin->pose.size()) {
            const auto& bone = skin->pose[static_cast<std::size_t>(event.AttachedBone)];
            qv_M34_FromQuat(&placement, bone.rotation, false);
            placement.m[3][0] = bone.position.x;
            placement.m[3][1] = bone.position.y;
            placement.m[3][2] = bone.position.z;
        }
    }
    // Each effect of the event's tree starts once on the body; a replay plays back the effects it recorded
    // instead.
    for (const QV::Lump* at = eventLump; at; at = at->NextInSubtree(eventLump)) {
        QV::LumpObject* object = at->GetObject();
        const QV::VFXInstance* effect = object ? object->AsVFXInstance() : nullptr;
        const char* name = effect ? effect->GetEffectName() : nullptr;
        // An effect whose name is already listed is not started again until StopStartedEffects
        // empties the list, so a looping clip does not pile up copies.
        if (!name || !*name || m_effects.count(name)) continue;
        // During playback the name is entered with handle 0: it counts as started, but nothing is
        // spawned.
        m_effects[name] = qv_AR_IsPlayingBack() ? 0u : qv_VFX_SpawnEffect(name, placement, -1.0f, m_lump);
    }
}

void CPed::StopStartedEffects() {
    // A handle of 0 has nothing to stop. During playback the list is just emptied.
    if (!qv_AR_IsPlayingBack()) {
        for (const auto& [name, handle] : m_effects)
            if (handle) qv_VFX_StopEffect(handle, 0);
    }
    m_effects.clear();
}

PedFilterFacts CPed::GatherFilterFacts(FilterScratch& scratch) const {
    PedFilterFacts facts;
    if (m_dynamics) facts.presentBones = m_dynamics->GetIntactPartMask();
    if (m_navigationData && m_navigationData->IsValid()) {
        facts.onMesh = true;
        facts.areaFlags = m_navigationData->GetRegionFlags();
    }
    if (m_lump) {
        // The signs of the two axes' heights tell how the body lies: row 2 pointing below the
        // horizontal means face down, and row 0 is tested the same way.
        facts.faceDown = m_lump->localMatrix.m[2][1] < 0.0f;
        facts.xAxisDown = m_lump->localMatrix.m[0][1] < 0.0f;
    }
    scratch.propKeys = CarriedPropKeys();
    // The facts point into scratch and do not copy its lists, so scratch must outlive them and
    // stay unchanged while filters are tested.
    facts.propNameCrcs = &scratch.propKeys;
    scratch.zoneNames.clear();
    scratch.zonesInside.clear();
    for (const auto& group : m_volumeGroups) {
        // Names and inside flags are pushed in pairs, so one index serves both lists. PassesFilter
        // depends on this when it resolves zone names to indices.
        scratch.zoneNames.push_back(group->name);
        scratch.zonesInside.push_back(group->inside);
    }
    facts.zonesInside = &scratch.zonesInside;
    return facts;
}

bool CPed::PassesFilter(const CLuaPedFilter& filter, PedFilterFacts facts, const FilterScratch& scratch) {
    // The facts are passed by value, so the zone indices set for one filter do not carry over to
    // the next.
    const CLuaPedFilter::ZoneIndices zones = filter.ResolveZones(scratch.zoneNames);
    facts.neededZone = zones.needed;
    facts.notNeededZone = zones.notNeeded;
    return filter.Test(facts);
}

// ---- Static volumes ------------------------------------------------------------------------------------

int CPed::WatchVolumeGroup(const std::string& name) {
    // An empty name means no zone and gives -1, which GetWatchedGroup answers with null.
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < m_volumeGroups.size(); ++i)
        if (m_volumeGroups[i]->name == name) return static_cast<int>(i);
    auto record = std::make_unique<WatchedGroup>();
    record->name = name;
    record->ped = this;
    // The listener keeps this raw pointer as its user data. The records are held by unique_ptr so
    // that their addresses stay the same when the vector grows.
    WatchedGroup* raw = record.get();
    m_volumeGroups.push_back(std::move(record));
    qv_StaticVolumes_AddListener(this, name, raw);
    return static_cast<int>(m_volumeGroups.size() - 1);
}

void CPed::RefreshVolumeGroups() {
    if (!m_lump) return;
    const qvV3 at = Translation(m_lump->localMatrix);
    // Uses the lump's raw position, without the correction for parked peds that GetPosition makes.
    for (auto& record : m_volumeGroups) record->inside = qv_StaticVolumes_FindFirstVolume(at, record->name) != nullptr;
}

void CPed::ClearVolumeGroups() {
    for (auto& record : m_volumeGroups) qv_StaticVolumes_RemoveListener(this, record->name);
    m_volumeGroups.clear();
}

const CPed::WatchedGroup* CPed::GetWatchedGroup(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_volumeGroups.size()) return nullptr;
    return m_volumeGroups[static_cast<std::size_t>(index)].get();
}

void CPed::OnVolumeEvent(const QV::SStaticVolumeEvent* event) {
    // Events with a negative kind are ignored before their user data is read.
    if (!event || event->kind < 0) return;
    auto* record = static_cast<WatchedGroup*>(event->userData);
    if (!record) return;
    // Entering and being inside are treated alike, so a ped that missed the entry is still set
    // right by the next event.
    if (event->kind == QV::SStaticVolumeEvent::kEntered || event->kind == QV::SStaticVolumeEvent::kInside) {
        record->inside = true;
        if (event->volume) {
            // Only x and z are taken over; the record's height keeps its value.
            record->position.x = event->volume->GetPosition().x;
            record->position.z = event->volume->GetPosition().z;
        }
    } else if (event->kind == QV::SStaticVolumeEvent::kLeft) {
        record->inside = false;
    }
}

const qvV3* CPed::GetPosition() {
    if (!m_lump) return nullptr;
    // Points straight into the lump's matrix: it follows the ped as it moves, lacks the parked
    // correction of the other GetPosition, and ends with the lump. It relies on the three floats
    // of row 3 lying next to each other.
    return reinterpret_cast<const qvV3*>(&m_lump->localMatrix.m[3][0]);
}

// ---- Skin ----------------------------------------------------------------------------------------------

void CPed::ModifyBonePositions(qvM34* boneMatrices, int boneCount) {
    if (!boneMatrices) return;
    // Scales rows 1 and 2 of each bone and leaves row 0 and the position alone, so the body grows
    // thicker or thinner around the bones' x axis while the joints stay in place.
    const auto scaleRows = [&](float s) {
        for (int b = 0; b < boneCount; ++b)
            for (int row = 1; row <= 2; ++row)
                for (int c = 0; c < 3; ++c) boneMatrices[b].m[row][c] *= s;
    };
    // The two conditions do not exclude each other; with both on, the scales multiply.
    if (IsConditionOn("PEDFAT")) scaleRows(kFatScale);
    if (IsConditionOn("PEDSTICK")) scaleRows(kStickScale);
    // Props and fire come after the scaling, so they are given the bones as they will be drawn.
    if (m_dynamics) m_dynamics->PlaceProps(boneMatrices, boneCount);
    if (m_appData) m_appData->UpdateFire(m_lump, boneMatrices, boneCount);
}

void CPed::OnBoneMatrices(QV::Lump* lump, qvM34* boneMatrices, int boneCount) {
    (void)lump;
    ModifyBonePositions(boneMatrices, boneCount);
}

// "SKIN" and "BLOOD" give "PED|SKIN|BLOOD|MAT". A null name leaves its place empty but keeps the
// separators, so the two parts cannot be confused.
std::string CPed::ComposeMaterialName(const char* base, const char* overlay) {
    std::string name = "PED|";
    name += base ? base : "";
    name += "|";
    name += overlay ? overlay : "";
    name += "|MAT";
    return name;
}

QV::Material* CPed::ComposeMaterial(QV::Material* base, QV::Material* overlay, QV::Material* templ) {
    if (!base) return nullptr;
    if (overlay && templ) {
        const std::string name = ComposeMaterialName(base->GetName().c_str(), overlay->GetName().c_str());
        // A pair that has been composed before is found by name and shared, with a reference added
        // for this caller.
        if (QV::Material* loaded = qv_Material_FindAndAddRef(name.c_str())) return loaded;
        // The template draws the base's colour under the overlay's (its detail and normal maps with it);
        // the copy is listed under the composed name, so the next ped wearing the pair shares it.
        if (QV::Material* composed = QV::Material::Clone(templ, name.c_str())) {
            // The base gives its colour texture alone; the overlay gives its colour and the
            // textures of slots 1 and 2.
            composed->SetTexture(kComposedBaseSlot, base->GetTexture(0));
            composed->SetTexture(kComposedOverlaySlot, overlay->GetTexture(0));
            composed->SetTexture(1, overlay->GetTexture(1));
            composed->SetTexture(2, overlay->GetTexture(2));
            return composed;
        }
    }
    // Reached without an overlay or a template, or when the copy could not be made. The base gets
    // its own reference here, so the caller releases the result in the same way whichever material
    // it was given.
    qv_Material_AddRef(base);
    return base;
}

// ---- CPowerupVfxTarget ---------------------------------------------------------------------------------

void CPed::GetAngularVelocity(qvV3* out) {
    const qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    if (!body) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    // The stored omega is turned by the body's world matrix before it is handed out, unlike the
    // velocity in GetLocalVelocity.
    TurnByMatrix(body->omega, body->worldMatrix, out);
}

void CPed::GetLocalVelocity(qvV3* out) {
    QV_ASSERT_MSG(out, "GetLocalVelocity needs its vector");
    // The velocity is handed out as the body stores it, with no turn into the ped's own axes.
    // Without a body it is zero.
    const qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    *out = body ? body->velocity : qvV3{0.0f, 0.0f, 0.0f};
}
