// CRockingAccessory ("RockingAccessory"): a level accessory that sways in place by a keyframed hierarchy
// animation played relative to a base frame (where it was placed) while it sits under a special face of
// the level, and that goes physically free when something runs into it: its bodies are then moved by the
// physics while the animation keeps steering their spin, and once they have been still for three steps in
// a row they follow the animation again.
//
//   CRockingAccessory            the type: the animation, its swept box, trigger kind and limits
//   CRockingAccessoryInstance    one per placed accessory: the animation instance, the base frame, the
//                                times, the free byte and the still count; its state block travels with
//                                the root body's recorded state
//   CRockingAccessoryElement     one per pooled lump (a body): the lump's dynamics instance and its body's
//                                delegate; it runs the per-step behaviour while the body is live
//
// Description keys (after the standard accessory's): "anim" (hierarchy animation file beside the type's
// description), "looping", "hit_to_trigger", "max_acceleration" (kept only), "max_angular_acceleration"
// (default 0.3: the largest change a step of a free body's angular velocity towards the animation),
// "break_factor" (kept only).
//
// State block (50 bytes, little-endian, written field by field):
//   offset  size  field
//   0       1     free byte (0 or 1)
//   1       1     still count
//   2       48    base frame: twelve floats, the X, Y and Z axis rows then the translation
//
// Two choices made here: the body value the behaviour tests for 0 to treat a body as fixed in place is its
// inverse mass, and the rocking axis of a free body is the body's own Y axis in the world.
//
// Elements and instances are counted: an instance is held by its elements (and its creation reference
// until binding ends); an element by every lump that shares its body.
//
// Threads: the game-update thread (the dynamics step).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "game/levels/accessories/CStandardAccessory.h"

struct qvHierarchyAnim;
struct qvHierarchyAnimInstance;
class CRockingAccessory;
class CRockingAccessoryElement;

enum RockingTriggerKind : std::int32_t {
    kRockingTriggerNone = 0,
    kRockingTriggerHit = 1,
    kRockingTriggerLooping = 2,
};

// Lump flag of a rocking root that sits under a special face: only such roots are posed.
inline constexpr std::uint32_t kQvLumpUnderSpecialFace = 0x80;

inline constexpr int kQvRockingStateSize = 50;
// A free body at most this fast (squared speed) and turning at most this fast about Y counts as still.
inline constexpr float kQvRockingStillSpeedSquared = 0.010000001f;
inline constexpr float kQvRockingStillOmegaY = 0.1f;
// More still steps than this in a row hand a free instance back to the animation.
inline constexpr std::uint8_t kQvRockingStillSteps = 2;
// Below this squared length an axis of the rebuilt base frame falls back to X.
inline constexpr float kQvRockingAxisEpsilon = 1.4210855e-14f;
inline constexpr float kQvRockingDefaultAngularLimit = 0.3f;
// A box of more than this volume holds the animation however hard it is hit.
inline constexpr float kQvRockingBreakableVolume = 500.0f;

// ---- The pieces of the behaviour --------------------------------------------------------------------------
// The base frame of a free body: upright, turned about Y to follow the body's heading, at its position;
// turned 180 degrees about X when the body's Y axis points down.
qvM34 Rocking_BaseFrameFromBody(const qvM34& body);
// The angular velocity after one step of free steering: the demanded change without its part along the
// axis, limited in length to limit, added to omega.
qvV3 Rocking_SteerOmega(const qvV3& omega, const qvV3& demanded, const qvV3& axis, float limit);
bool Rocking_IsStill(const qvV3& velocity, const qvV3& omega);
// Whether bodies may break the animation of a type with the box: not when its volume is above 500.
bool Rocking_IsBreakableBox(const qvBox& box);

class CRockingAccessoryInstance : public QV::ReferenceCount, public QV::DynSubStateBase, public qvIDynStageHandler {
public:
    CRockingAccessoryInstance(CRockingAccessory& type, QV::Lump* root);
    ~CRockingAccessoryInstance() override;

    // ---- Stage 3: poses the placed root while the animation runs; true when a one-shot run is done ----
    bool Run(void* data, int stage) override;
    bool Step(std::int32_t frameTimeMs);
    // Poses at the time (ms) unless active is given; then (unless active) the root's world matrices.
    void Pose(std::int32_t timeMs, bool active);
    // A hit or contact at the time (ms) starts a one-shot run unless one is still within its length.
    void Start(std::int32_t timeMs);
    // The elapsed milliseconds the behaviour poses at (step 2 of the element behaviour).
    std::int32_t ElapsedMs(std::int32_t timeMs, std::int32_t stepMs, bool held);
    void SetTriggerKind(std::int32_t kind);
    // Free: the bodies move by the physics (the animation only steers them).
    void MakeFree();
    void MakeAnimationDriven();
    // Counts a still step of a free instance; above the limit it follows the animation again.
    void CountStill();
    void ClearStill() { m_stillCount = 0; }

    // ---- The state block ----
    int GetStateSize() override { return kQvRockingStateSize; }
    void WriteState(std::uint8_t* destination) override;
    void ReadState(const std::uint8_t* source) override;

    void AddElement(CRockingAccessoryElement* element) { m_elements.push_back(element); }
    const std::vector<CRockingAccessoryElement*>& GetElements() const { return m_elements; }
    void RemoveElement(CRockingAccessoryElement* element);

    CRockingAccessory& GetType() const { return m_type; }
    QV::Lump* GetRoot() const { return m_root; }
    qvHierarchyAnimInstance* GetAnimation() const { return m_animation; }
    const qvM34& GetBaseFrame() const { return m_baseFrame; }
    void SetBaseFrame(const qvM34& frame) { m_baseFrame = frame; }
    bool IsActive() const { return m_active != 0; }
    void SetActive(bool on) { m_active = on ? 1 : 0; }
    bool IsFree() const { return m_free != 0; }
    std::uint8_t GetStillCount() const { return m_stillCount; }
    std::int32_t GetStartTime() const { return m_startTime; }
    std::int32_t GetPreviousStartTime() const { return m_previousStartTime; }
    std::int32_t GetLastHitTime() const { return m_lastHitTime; }
    void SetLastHitTime(std::int32_t t) { m_lastHitTime = t; }
    std::int32_t GetLastBehaviourTime() const { return m_lastBehaviourTime; }
    void SetLastBehaviourTime(std::int32_t t) { m_lastBehaviourTime = t; }
    std::int32_t GetTriggerKind() const { return m_triggerKind; }
    bool HasStageCallback() const { return m_stageCallback != nullptr; }

private:
    void RegisterStage();
    void DropStage();
    void PoseRoot(float seconds);
    void WakeSubtree();
    // The animation-driven flag of every element body that is not broken.
    void SetElementBodiesAnimationDriven(bool on);

    CRockingAccessory& m_type;
    qvHierarchyAnimInstance* m_animation = nullptr;
    QV::Lump* m_root = nullptr;
    qvM34 m_baseFrame{};
    qvDynStageNode* m_stageCallback = nullptr;
    std::uint8_t m_active = 0;
    std::uint8_t m_free = 0;
    std::int32_t m_lastHitTime = 0;
    std::int32_t m_startTime = 0;
    std::int32_t m_previousStartTime = 0;
    std::int32_t m_lastBehaviourTime = 0;
    std::int32_t m_triggerKind = kRockingTriggerHit;
    std::uint8_t m_stillCount = 0;
    std::vector<CRockingAccessoryElement*> m_elements;
};

class CRockingAccessoryElement : public qvIDynInstance,
                                 public qvIDynSimpleObjectDelegate,
                                 public QV::ReferenceCount,
                                 public qvIDynStageHandler {
public:
    CRockingAccessoryElement(CRockingAccessoryInstance* instance, QV::Lump* lump);
    ~CRockingAccessoryElement() override;

    // ---- The lump's dynamics instance ----
    int Initialise(void* argument) override { (void)argument; return 0; }
    void Bind(QV::Lump* instance, qvDynAccessoryType* type) override { (void)instance, (void)type; }
    // The pool lent the lump a body.
    bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) override;
    // A replay gave the lump back the body it had: the element drives it again and the instance is active.
    void OnBodyRebound(QV::Lump* lump) override;
    // Touched into life: a start.
    void OnActivate(QV::Lump* lump) override;
    // The body went back to its pool.
    void OnDeactivate(QV::Lump* lump) override;
    // A lump that shared the element goes.
    void DeleteSelf() override { Release(); }
    // The lump's matrix posed at the mechanics time.
    const qvM34* GetMatrix(QV::Lump* lump) override;

    // ---- The body's delegate ----
    // Woken: the instance goes free.
    void OnWoken(qvPhysicsObject* body) override;
    void OnFrozen(qvPhysicsObject* body) override;
    // A contact: a start, and the instance goes free; the step goes on.
    int OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) override;
    // A body in water each step (value: its submersion; flag: a replay's): its splash, as a standard
    // accessory's body has.
    void OnImpact(qvPhysicsObject* body, float value, int flag) override;

    // ---- Stage 0 while the body is live: the element behaviour ----
    bool Run(void* data, int stage) override;
    void Behave(std::int32_t timeMs);

    QV::Lump* GetLump() const { return m_lump; }
    CRockingAccessoryInstance* GetInstance() const { return m_instance; }
    // Whether the element has said that two bodies of its rocker touch.
    bool ReportedSelfCollision() const { return m_reported != 0; }
    bool HasBehaviour() const { return m_behaviour != nullptr; }

private:
    void RegisterBehaviour();
    void DropBehaviour();
    void SteerFree(qvPhysicsObject* body);

    CRockingAccessoryInstance* m_instance;
    qvDynStageNode* m_behaviour = nullptr;
    QV::Lump* m_lump;
    qvM34 m_matrix{};
    std::int32_t m_failCount = 0;
    std::uint8_t m_withinLimits = 1;
    std::uint8_t m_previousWithinLimits = 1;
    std::uint8_t m_reported = 0;
};

class CRockingAccessory : public CStandardAccessory {
public:
    static constexpr const char* kClassName = "RockingAccessory";

    CRockingAccessory() = default;
    // Frees the animation, then the standard part.
    ~CRockingAccessory() override;

    // No collision-audio settings of its own: 0.
    int Initialise(void* argument) override;
    // The standard set-up, then the animation and the rocking keys.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // A new instance over the placed subtree, with an element per pooled lump.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    // Made physical at once: the body's delegate is told of a contact with itself (a start, and the
    // instance goes free), then the body may rest again.
    void OnMadePhysical(QV::Lump* lump) override;
    // A collision clears the still count of the instance of the colliding lump, then the standard handling.
    void OnCollision(const qvDynCollisionReport& report) override;

    qvHierarchyAnim* GetAnimation() const { return m_animation; }
    const qvBox& GetBox() const { return m_box; }
    std::int32_t GetLengthMs() const { return m_lengthMs; }
    std::int32_t GetTriggerKind() const { return m_triggerKind; }
    bool IsBreakable() const { return m_breakable != 0; }
    float GetMaxAcceleration() const { return m_maxAcceleration; }
    float GetMaxAngularAcceleration() const { return m_maxAngularAcceleration; }
    float GetBreakFactor() const { return m_breakFactor; }

private:
    void ReadAnimation(qvDynAccessoryType* type, const std::string& text);
    void MakeElements(CRockingAccessoryInstance* instance, QV::Lump* root);

    qvHierarchyAnim* m_animation = nullptr;
    qvBox m_box{};
    std::int32_t m_lengthMs = 0;
    std::int32_t m_triggerKind = kRockingTriggerNone;
    std::uint8_t m_breakable = 1;
    float m_maxAcceleration = 0.0f;
    float m_maxAngularAcceleration = kQvRockingDefaultAngularLimit;
    float m_breakFactor = 0.0f;
};

// The rocking instance of a lump's element, or null.
CRockingAccessoryInstance* Rocking_InstanceOf(const QV::Lump* lump);
