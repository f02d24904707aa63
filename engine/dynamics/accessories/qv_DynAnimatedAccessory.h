// qv_DynAnimatedAccessory: accessory instances whose lump follows a scripted motion (a turning windmill, a
// bobbing buoy, a swinging sign) given by a game-side delegate, that contact can knock off that motion and
// that settle back onto it.
//
// An instance is "on target" while its body follows the motion: each dynamics step gives the body the
// velocities that carry it to the motion's next pose. A contact that would need a faster turn than the
// maximum angular speed (30 by default) hands the body to the physics ("knocked off"); once the motion
// can be followed again within that speed the instance is on target again. Both changes are undo records
// of the event history (COnTargetEvent); returning on target is recorded only in a network session, where
// a re-simulation may roll back over it.
//
// The registry spreads every instance over at most 16 buckets, round robin, so that each dynamics step
// runs one job per bucket ("DynAnimatedAccessory ProcessDynamics"): the instances of one bucket run in
// order on one thread, buckets in parallel. The dispatch waits for every bucket (running the jobs no
// worker has started yet on the calling thread).
//
//   registry: buckets[0 .. count-1], each a list of instances; next: the bucket the next binding joins
//
// Threads: binding, Update and the registry changes on the main (game-update) thread; ProcessDynamics in
// the bucket jobs, whose only shared write is the event history (guarded by its own lock).
#pragma once

#include <cstdint>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"

class qvDynAnimatedAccessoryInstance;

inline constexpr int kQvAnimatedAccessoryMaxBuckets = 16;
inline constexpr float kQvAnimatedAccessoryMaxAngularSpeed = 30.0f;
inline constexpr std::int32_t kQvDefaultEventPlaybackDelayMs = 40;

// The motion of an animated accessory, created by class name from the type's description (the game
// supplies the rotating, angular damped and bicycle delegates). It belongs to the accessory type.
class qvIDynAnimatedAccessoryDelegate : public qvIClassFactoryBase {
public:
    using qvIClassFactoryBase::Initialise;
    // Once, when the instance is made.
    virtual void Initialise(qvDynAnimatedAccessoryInstance* instance) = 0;
    // The lump's local matrix at a time (ms); false when the motion has nothing for it.
    virtual bool Animate(qvDynAnimatedAccessoryInstance* instance, qvM34* out, std::int32_t time_ms) = 0;
    // The box and placement of the instance's octree item.
    virtual void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance* instance, qvBox* bounds, qvM34* placement) = 0;
};

// The part shared with the game's ped body instances: the body's link to the motion, the registration and
// the octree item upkeep.
class qvDynAnimatedAccessoryInstanceBase : public qvIDynInstance, public qvIDynSimpleObjectDelegate {
public:
    ~qvDynAnimatedAccessoryInstanceBase() override;

    int Initialise(void* argument) override { (void)argument; return 0; }
    // Registers the instance (round robin into the buckets) and makes it the lump's dynamics instance.
    void Bind(QV::Lump* lump, qvDynAccessoryType* type) override;
    bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) override;
    void OnBodyRebound(QV::Lump* lump) override;
    const qvM34* GetMatrix(QV::Lump* lump) override;

    // Once per dynamics step, from the bucket job; true when the instance was handled.
    virtual bool ProcessDynamics() = 0;
    // Once per frame on the main thread, posing at the animation time (qv_AR_GetAnimationTimeMs).
    virtual void Update() = 0;
    virtual void ReplayUpdate() = 0;

    // The physics step asks an instance in contact mode 2 what to do with a contact.
    int OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) override;

    // Points the lump's octree item at a new box and placement (taken out of its cells and filed again
    // when it was filed).
    void RefileOctreeItem(const qvBox* bounds, const qvM34* placement);
    // Copies a box and matrix into the item's own storage and files it again when it was filed.
    void PlaceOctreeItem(const qvBox& bounds, const qvM34& matrix);
    // A lump with an octree item, in the world: refiled with its body's shape bounds and its local matrix.
    void RefileFromShape();

    QV::Lump* GetLump() const { return m_lump; }
    qvDynAccessoryType* GetType() const { return m_type; }
    bool IsOnTarget() const { return m_onTarget != 0; }
    void SetOnTarget(bool on) { m_onTarget = on ? 1 : 0; }
    float GetMaximumAngularSpeed() const { return m_maxAngularSpeed; }
    void SetMaximumAngularSpeed(float speed) { m_maxAngularSpeed = speed; }
    const qvV3& GetWorldAnchor() const { return m_worldAnchor; }
    std::int32_t GetBindTime() const { return m_bindTime; }

protected:
    // The motion's pose at a time into *out; false when there is none.
    virtual bool AnimateAt(qvM34* out, std::int32_t time_ms) = 0;
    // The anchor and delegate of a newly attached (or rebound) body.
    void LinkBody(qvPhysicsObject* body);
    // Knocked off: the angular velocity scaled to the maximum, contact mode 0 over the jointed hierarchy
    // and the body handed to the physics.
    void HandToPhysics(qvPhysicsObject* body);
    // Files the change of the on-target byte in the event history at a time, before it changes.
    void RecordOnTarget(std::int32_t time_ms);

    qvDynAccessoryType* m_type = nullptr;
    QV::Lump* m_lump = nullptr;
    float m_maxAngularSpeed = kQvAnimatedAccessoryMaxAngularSpeed;
    std::uint8_t m_onTarget = 1;
    qvV3 m_worldAnchor{};
    std::int32_t m_bindTime = 0;
};

class qvDynAnimatedAccessoryInstance : public qvDynAnimatedAccessoryInstanceBase {
public:
    // Binds to the lump, initialises the delegate and refiles the lump's octree item with the delegate's
    // box and placement.
    qvDynAnimatedAccessoryInstance(qvDynAccessoryType* type, QV::Lump* lump, qvIDynAnimatedAccessoryDelegate* delegate);
    ~qvDynAnimatedAccessoryInstance() override;

    void OnPoseUpdate(QV::Lump* lump, int argument) override;
    void DeleteSelf() override { delete this; }
    bool ProcessDynamics() override;
    void Update() override;
    void ReplayUpdate() override { Update(); }

    qvIDynAnimatedAccessoryDelegate* GetDelegate() const { return m_delegate; }
    const qvBox& GetBounds() const { return m_bounds; }
    const qvM34& GetPlacement() const { return m_placement; }

protected:
    bool AnimateAt(qvM34* out, std::int32_t time_ms) override;

private:
    qvIDynAnimatedAccessoryDelegate* m_delegate;
    qvBox m_bounds{};
    qvM34 m_placement{};
};

// The undo record of an instance's on-target byte: applying it puts the saved value back.
class COnTargetEvent : public qvIDynConfigEvent {
public:
    COnTargetEvent(int saved, qvDynAnimatedAccessoryInstanceBase* instance) : m_saved(saved), m_instance(instance) {}
    void Apply() override { m_instance->SetOnTarget(m_saved != 0); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

private:
    int m_saved;
    qvDynAnimatedAccessoryInstanceBase* m_instance;
};

// ---- The registry and the per-frame and per-step passes ----

// Bucket count := min(n, 16); the next bucket is 0; buckets beyond the count are dropped, their instances
// moving round robin into the remaining ones (so that they are still updated and their end finds them).
void qv_AnimatedAccessories_SetBucketCount(int n);
int qv_AnimatedAccessories_GetBucketCount();
int qv_AnimatedAccessories_GetNextBucket();
// The instances of one bucket (0 .. count-1), in order; 0 outside.
int qv_AnimatedAccessories_GetBucketSize(int bucket);
qvDynAnimatedAccessoryInstanceBase* qv_AnimatedAccessories_GetInstance(int bucket, int index);
// Once per frame on the main thread: every instance's ReplayUpdate while a replay plays back, else Update.
void qv_AnimatedAccessories_Update();
// Once per dynamics step: one job per bucket, waited for; the pre- and post-dispatch callbacks around it.
void qv_AnimatedAccessories_ProcessDynamics();
void qv_AnimatedAccessories_SetDispatchCallbacks(void (*pre)(), void (*post)());
// left out(game/peds): qv_AnimatedAccessories_UseRaceJobWait (the pre-dispatch call a wait on the current
// race's ped job group, no post-dispatch call): the engine cannot reach the race's job groups, nothing asks
// for it, and the ped manager installs its own wait before the pass (with its deferred activations after
// it) through qv_AnimatedAccessories_SetDispatchCallbacks.
// Raised while the bucket jobs run.
bool qv_AnimatedAccessories_IsProcessing();
// The delay (ms) at which the event playback runs behind the mechanics: the bodies aim for the pose there.
void qv_AnimatedAccessories_SetEventPlaybackDelay(std::int32_t ms);
std::int32_t qv_AnimatedAccessories_GetEventPlaybackDelay();
// The dynamics start-up and shut-down: the physics tick's dispatch slot, and the task group's end.
void qv_AnimatedAccessories_Startup();
void qv_AnimatedAccessories_Shutdown();
