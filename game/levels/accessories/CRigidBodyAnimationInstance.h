// CRigidBodyAnimationInstance and CRigidBodyAnimationElement: the playing side of a rigid-body animation
// (CRigidBodyAnimation.h). The instance owns the animation instance over the placed subtree and its clock;
// each element stands for one body of the subtree (its lump and the lumps that share its body point at
// it) and steers that body towards the animation's pose every step.
//
// Clocks (T the mechanics time, S the start time, 0 when never started):
//   stage 3   while the bodies are not active: the pose shown, (frame time - S) x speed (a one-shot
//             animation ends at its length and its stage goes)
//   stage 1   while active: the animation time, from T - S (a looping one moves S on by the steps its
//             bodies missed, so it resumes where it stopped; a finished one-shot one is posed at 0)
//   stage 2   while active: bodies still where the animation put them rest again
//   element   while its body is active: the body driven to its pose within the type's limits; a body that
//             misses them holds the animation still (stop_factor) or, the second step in a row, breaks
//             free with the elements below it (break_factor)
//
// Undo records (applied when the dynamics world rewinds past them): the fail count, a break and the start
// time. Each names the element or instance it restores as its owner, and that object takes its records out
// of the history when it goes, so that no rewind writes into it afterwards.
//
// Counting: an instance is held by its elements (and its creation reference until binding ends), an
// element by every lump that shares its body.
//
// Threads: the game-update thread (the dynamics step and its callback stages).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "game/levels/data/CTriggerMessageRegistry.h"

struct qvHierarchyAnimInstance;
class CRigidBodyAnimation;
class CRigidBodyAnimationElement;

class CRigidBodyAnimationInstance : public QV::ReferenceCount, public qvIDynStageHandler {
public:
    static constexpr int kAdvanceStage = 1;
    static constexpr int kSettleStage = 2;
    static constexpr int kShowStage = 3;

    // The animation instance over the root, the root's matrix, the speed and the start phase (seconds).
    CRigidBodyAnimationInstance(CRigidBodyAnimation& type, QV::Lump* root, float speed, float timeOffset);
    // Clears the animation instance's time and destroys it, leaves the three stages and the message, and
    // takes its undo records out of the history.
    ~CRigidBodyAnimationInstance() override;

    // A hit (or the message) at the mechanics time starts the animation unless it still runs.
    void Start(QV::Lump* toucher);
    // The stages: true when the stage is done (its node goes).
    bool Run(void* data, int stage) override;
    bool Show(std::int32_t frameTimeMs);
    bool Advance(std::int32_t timeMs);
    bool Settle();

    // Poses at t seconds, then the world matrices of the root's children and of the root.
    void Pose(float seconds);
    // (T - S) x 0.001 x speed, limited to the length unless looping.
    float ClampedTime(std::int32_t timeMs) const;
    // Active: stages 1 and 2 run (registered when missing).
    void Activate();
    void SetTriggerKind(std::int32_t kind);
    void ListenTo(CTriggerMessageBinding& binding);
    void StopListening() { m_message.Release(); }
    // The type is going: the instance no longer reaches it when it goes itself.
    void ForgetType() { m_typeAlive = false; }

    void AddElement(CRigidBodyAnimationElement* element);
    void RemoveElement(CRigidBodyAnimationElement* element);
    const std::vector<CRigidBodyAnimationElement*>& GetElements() const { return m_elements; }

    // The behaviours registered by the elements (their count).
    void AddBehaviour() { ++m_behaviours; }
    void DropBehaviour() {
        if (m_behaviours > 0) --m_behaviours;
    }
    int GetBehaviourCount() const { return m_behaviours; }

    CRigidBodyAnimation& GetType() const { return m_type; }
    QV::Lump* GetRoot() const { return m_root; }
    const qvM34& GetRootMatrix() const { return m_rootMatrix; }
    qvHierarchyAnimInstance* GetAnimation() const { return m_animation; }
    float GetSpeed() const { return m_speed; }
    float GetTimeOffset() const { return m_timeOffset; }
    std::int32_t GetTriggerKind() const { return m_triggerKind; }
    std::int32_t GetStartTime() const { return m_startTime; }
    void SetStartTime(std::int32_t t) { m_startTime = t; }
    std::int32_t* StartTimeAddress() { return &m_startTime; }
    std::int32_t GetLastHitTime() const { return m_lastHitTime; }
    void SetLastHitTime(std::int32_t t) { m_lastHitTime = t; }
    std::int32_t GetLastBehaviourTime() const { return m_lastBehaviourTime; }
    void SetLastBehaviourTime(std::int32_t t) { m_lastBehaviourTime = t; }
    bool IsActive() const { return m_active != 0; }
    void SetActive(bool on) { m_active = on ? 1 : 0; }
    bool IsRunning() const { return m_running != 0; }
    bool IsParked() const { return m_parked != 0; }
    void SetParked(bool on) { m_parked = on ? 1 : 0; }
    bool HasStage(int stage) const;

private:
    qvDynStageNode*& StageNode(int stage);
    void AddStage(int stage);
    void DropStage(int stage);
    void WorldMatrices();
    void BringToLife(QV::Lump* toucher);

    CRigidBodyAnimation& m_type;
    bool m_typeAlive = true;
    qvHierarchyAnimInstance* m_animation = nullptr;
    QV::Lump* m_root;
    qvM34 m_rootMatrix{};
    float m_speed;
    float m_timeOffset;
    std::int32_t m_triggerKind = 0;
    std::int32_t m_startTime = 0;
    std::int32_t m_lastHitTime = 0;
    std::int32_t m_lastBehaviourTime = 0;
    std::uint8_t m_active = 0;
    std::uint8_t m_running = 0;
    std::uint8_t m_parked = 0;
    bool m_starting = false;
    int m_behaviours = 0;
    qvDynStageNode* m_stages[3] = {nullptr, nullptr, nullptr};  // stages 1, 2, 3
    std::vector<CRigidBodyAnimationElement*> m_elements;
    CTriggerMessageBinding::SubscriberHandle m_message;
};

class CRigidBodyAnimationElement : public qvIDynInstance,
                                   public qvIDynSimpleObjectDelegate,
                                   public QV::ReferenceCount,
                                   public qvIDynStageHandler {
public:
    static constexpr int kBehaviourStage = 1;
    // A body's contact mode in which its delegate's OnContactMode hears each contact.
    static constexpr std::int32_t kContactModeDelegate = 2;

    // Copies the lump's matrix and takes one reference on the instance.
    CRigidBodyAnimationElement(CRigidBodyAnimationInstance* instance, QV::Lump* lump);
    // Leaves the behaviour stage, takes its undo records out of the history and drops its reference.
    ~CRigidBodyAnimationElement() override;

    // ---- The lump's dynamics instance ----
    int Initialise(void* argument) override { (void)argument; return 0; }
    void Bind(QV::Lump* instance, qvDynAccessoryType* type) override { (void)instance, (void)type; }
    // The pool lent the lump a body: it follows the animation and the instance comes to life.
    bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) override;
    // A recorded body came back: as when it was made.
    void OnBodyRebound(QV::Lump* lump) override;
    // Touched into life: a start (kinds none and hit), unless the world is rewinding.
    void OnActivate(QV::Lump* lump) override;
    // The body went back to its pool.
    void OnDeactivate(QV::Lump* lump) override;
    // A lump that shared the element goes.
    void DeleteSelf() override { Release(); }
    // The element lump's matrix, posed at the clamped time while the bodies are not active.
    const qvM34* GetMatrix(QV::Lump* lump) override;

    // ---- The body's delegate ----
    void OnFrozen(qvPhysicsObject* body) override;
    // A contact: a self-collision is reported once; a start for kinds none and hit; the step goes on (10).
    int OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) override;

    // ---- Stage 1 while the body is active: the element behaviour ----
    bool Run(void* data, int stage) override;
    void Behave(std::int32_t timeMs);
    // Breaks the element and, below it, the elements that are not broken yet.
    void Break(std::int32_t timeMs);

    QV::Lump* GetLump() const { return m_lump; }
    CRigidBodyAnimationInstance* GetInstance() const { return m_instance; }
    std::int32_t GetFailCount() const { return m_failCount; }
    void SetFailCount(std::int32_t count) { m_failCount = count; }
    bool WithinLimits() const { return m_withinLimits != 0; }
    bool HasBehaviour() const { return m_behaviour != nullptr; }
    bool ReportedSelfCollision() const { return m_reported != 0; }

private:
    void RegisterBehaviour();
    void DropBehaviour();
    // One lump's step; false when the element broke (the rest of the walk is skipped).
    bool BehaveLump(QV::Lump* lump, qvPhysicsObject* body, std::int32_t timeMs, bool* failed);
    void Wake(QV::Lump* lump, qvPhysicsObject* body);

    CRigidBodyAnimationInstance* m_instance;
    QV::Lump* m_lump;
    qvM34 m_matrix{};
    qvDynStageNode* m_behaviour = nullptr;
    std::int32_t m_failCount = 0;
    std::uint8_t m_withinLimits = 1;
    std::uint8_t m_previousWithinLimits = 1;
    std::uint8_t m_reported = 0;
};

// The element a lump points at, or null.
CRigidBodyAnimationElement* Rba_ElementOf(const QV::Lump* lump);
// Whether the lump is broken free of its animation.
bool Rba_IsBroken(const QV::Lump* lump);

// ---- Undo records ----

// Puts an element's fail count back.
class CRBARestoreFailCount : public qvIDynConfigEvent {
public:
    CRBARestoreFailCount(CRigidBodyAnimationElement* element, std::int32_t count) : m_element(element), m_count(count) {}
    void Apply() override { m_element->SetFailCount(m_count); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_element; }

private:
    CRigidBodyAnimationElement* m_element;
    std::int32_t m_count;
};

// Takes a break back: the lump follows the animation again, with its earlier world-absolute bit.
class CRBAUndoBreak : public qvIDynConfigEvent {
public:
    CRBAUndoBreak(CRigidBodyAnimationElement* element, QV::Lump* lump, bool worldAbsolute)
        : m_element(element), m_lump(lump), m_worldAbsolute(worldAbsolute) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_element; }

private:
    CRigidBodyAnimationElement* m_element;
    QV::Lump* m_lump;
    bool m_worldAbsolute;
};

// Puts an instance's start time back.
class CRBAStartTimeEvent : public qvIDynConfigEvent {
public:
    explicit CRBAStartTimeEvent(CRigidBodyAnimationInstance* instance)
        : m_instance(instance), m_saved(instance->GetStartTime()) {}
    void Apply() override { m_instance->SetStartTime(m_saved); }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

private:
    CRigidBodyAnimationInstance* m_instance;
    std::int32_t m_saved;
};
