// CRigidBodyAnimation ("RigidBodyAnimation"): a level accessory whose lumps (doors, lifts, swinging signs,
// collapsing scenery) follow a keyframed hierarchy animation while they still take part in physics: the
// moving bodies push vehicles, and a body blocked too hard either holds the whole animation still or breaks
// free and becomes an ordinary loose body.
//
//   CRigidBodyAnimation            the type: the animation, its swept box, trigger kind, limits, the shared
//                                  force-limited breakable and the rest matrices of locked lumps
//   CRigidBodyAnimationInstance    one per placed accessory: the playing animation and its clock
//   CRigidBodyAnimationElement     one per physics-bearing lump: its dynamics instance and body delegate
//                                  (CRigidBodyAnimationInstance.h)
//
// Description keys (after the standard accessory's): "anim" (the hierarchy animation beside the type's
// description), "looping", "hit_to_trigger", "message_triggered" (a trigger message name), "speed" (1),
// "time_offset" (seconds, 0), "max_acceleration", "max_angular_acceleration", "break_factor",
// "stop_factor", "max_force", "max_force_linear" (all 0: off).
//
// Trigger kinds: 0 none and 1 hit (a hit starts the animation), 2 looping, 3 message.
//
// Threads: the game-update thread (the dynamics step and its callback stages).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/levels/data/CTriggerMessageRegistry.h"
#include "game/levels/accessories/CStandardAccessory.h"

struct qvHierarchyAnim;
class CBreakableStopforLargeForceBase;
class CRigidBodyAnimationInstance;

enum RigidBodyTriggerKind : std::int32_t {
    kRbaTriggerNone = 0,
    kRbaTriggerHit = 1,
    kRbaTriggerLooping = 2,
    kRbaTriggerMessage = 3,
};

// A box of more than this volume (with its height counted as at most 10) is too large to be held or broken
// by the bodies it moves.
inline constexpr float kQvRbaLargeVolume = 15000.0f;
inline constexpr float kQvRbaTallHeight = 10.0f;
// The joint angular state of a lump locked to its parent: its rest matrix is kept.
inline constexpr int kQvRbaLockedAngularState = 3;

// Seconds as whole milliseconds (x 1000 + 0.0001, truncated), saturating at the 32-bit range; not a
// number gives 0.
std::int32_t Rba_SecondsToMs(float seconds);
// Whether the bodies may hold or break an animation that sweeps the box.
bool Rba_IsBreakableBox(const qvBox& box);
// The start phase (seconds) and playing speed of a placement: with an animation and placement data,
// speed x scale and (phase x length + offset), else the type's own; the phase divided by the type's
// speed (0 for a speed of 0).
void Rba_PlacementTiming(float typeSpeed, float typeOffset, bool withPlacement, float speedScale, float phase,
                         float lengthSeconds, float* timeOffset, float* speed);

class CRigidBodyAnimation : public CStandardAccessory {
public:
    static constexpr const char* kClassName = "RigidBodyAnimation";

    CRigidBodyAnimation();
    // Lets go of its instances (their message subscribers go), frees the breakable and the animation, then
    // the standard part.
    ~CRigidBodyAnimation() override;

    using CStandardAccessory::Initialise;
    // The standard set-up, then the animation and its keys.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // The standard binding, then (with an animation) an instance over the placed subtree.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    bool AllowsJointing(QV::Lump* lump) override { (void)lump; return false; }
    // Forgets the instances, whose message subscribers go, then the standard reset.
    void Reset() override;

    // Every looping instance starts again as though it had started at the time (ms).
    void RestartLooping(std::int32_t timeMs);
    void RemoveInstance(CRigidBodyAnimationInstance* instance);

    qvHierarchyAnim* GetAnimation() const { return m_animation; }
    const qvBox& GetBox() const { return m_box; }
    std::int32_t GetLengthMs() const { return m_lengthMs; }
    float GetLengthSeconds() const;
    std::int32_t GetTriggerKind() const { return m_triggerKind; }
    bool IsBreakable() const { return m_breakable != 0; }
    float GetSpeed() const { return m_speed; }
    float GetTimeOffset() const { return m_timeOffset; }
    float GetMaxAcceleration() const { return m_maxAcceleration; }
    float GetMaxAngularAcceleration() const { return m_maxAngularAcceleration; }
    float GetBreakFactor() const { return m_breakFactor; }
    float GetStopFactor() const { return m_stopFactor; }
    CBreakableStopforLargeForceBase* GetBreakable() const { return m_breakableObject.get(); }
    // The message that starts instances of kind message ("" for the other kinds).
    const std::string& GetMessageName() const { return m_messageName; }
    const std::vector<CRigidBodyAnimationInstance*>& GetInstances() const { return m_instances; }
    // The rest matrix (relative to its parent) of a locked lump by its pool entry, or null.
    const qvM34* FindRestMatrix(std::uint16_t poolIndex) const;

private:
    bool LoadAnimation(qvDynAccessoryType* type, const std::string& text);
    void ReadKeys(const std::string& text);
    void SweepBox(QV::Lump* root);
    void ShareBreakable(QV::Lump* root, float maxForce, float maxForceLinear);
    void KeepRestMatrices(QV::Lump* root);
    void MakeElements(CRigidBodyAnimationInstance* instance, QV::Lump* root);
    void SetTrigger(CRigidBodyAnimationInstance* instance);

    qvHierarchyAnim* m_animation = nullptr;
    qvBox m_box{};
    std::int32_t m_lengthMs = 0;
    std::int32_t m_triggerKind = kRbaTriggerNone;
    std::uint8_t m_breakable = 1;
    float m_maxAcceleration = 0.0f;
    float m_maxAngularAcceleration = 0.0f;
    float m_breakFactor = 0.0f;
    float m_stopFactor = 0.0f;
    float m_speed = 1.0f;
    float m_timeOffset = 0.0f;
    std::string m_messageName;
    std::unique_ptr<CBreakableStopforLargeForceBase> m_breakableObject;
    std::vector<CRigidBodyAnimationInstance*> m_instances;  // not owning: the elements hold them
    std::map<std::uint16_t, qvM34> m_restMatrices;
};
