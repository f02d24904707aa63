// A ped's animation manager: turns "play this animation type" from the brain and the reactions into one
// or two requests on the ped's animation queue (a turn first when asked, then the animation itself), with
// the blend worked out from what played before: from physics, from the previous animation standing or
// moving, or along a curve to the target. While the ped manager's "GLUED", "DANCING" or "BLIND" condition
// is on, ordinary requests of a walking or idle ped play the matching powerup animation instead.
//
// The manager remembers the last main animation, its turn, its type and its entry's flag masks, so that a
// repeated request goes on with the same animation without a new blend.
//
// Threads: the ped's update (one ped per job); the ped manager's generator is stepped unlocked, as the
// brain's own draws are.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/peds/ped/PedConditions.h"

class CLuaPedAnimationEntry;
class CPed;
class IPedAnimationBrain;
class qvAnimation;

// Behaviour mode flags the manager reads and sets.
inline constexpr std::uint32_t kPedModeFromPhysics = 0x4;        // the mode starts from the rag-doll pose
inline constexpr std::uint32_t kPedAnimDoNotBlendPhysics = 0x200;
inline constexpr std::uint32_t kPedAnimLyingDown = 0x400;        // a physics blend of a type that does not stand

class IAnimationManager {
public:
    virtual ~IAnimationManager() = default;
    virtual void PlayAnimation(std::int32_t ignored, std::int32_t type, const qvV3& target, const qvV3& direction,
                               bool restart, bool turnFirst, const void* faceObject) = 0;
    virtual void Release() = 0;
    virtual bool GetFirstPlayFlag() const = 0;
    virtual void PlayNamedType(const char* typeName, const qvV3& direction) = 0;
};

class CAnimationManager : public IAnimationManager {
public:
    explicit CAnimationManager(CPed* ped = nullptr) : m_ped(ped) {}

    void PlayAnimation(std::int32_t ignored, std::int32_t type, const qvV3& target, const qvV3& direction, bool restart,
                       bool turnFirst, const void* faceObject) override;
    void Release() override { delete this; }
    bool GetFirstPlayFlag() const override { return m_firstPlay; }
    void PlayNamedType(const char* typeName, const qvV3& direction) override;
    // The named animation queued when the condition is on and the ped is up and walking, running or idle.
    bool PlayPowerupAnimation(int condition, const char* typeName, const qvV3& direction);

    void SetBrain(IPedAnimationBrain* brain) { m_brain = brain; }
    IPedAnimationBrain* GetBrain() const { return m_brain; }
    qvAnimation* GetCurrentAnimation() const { return m_currentAnimation; }
    qvAnimation* GetTurnAnimation() const { return m_turnAnimation; }
    std::int32_t GetCurrentType() const { return m_currentType; }

private:
    // The chosen entry of a type for this ped, or null (no list, or an empty one).
    const CLuaPedAnimationEntry* Choose(std::int32_t type) const;
    std::uint32_t ModeFlags() const;

    CPed* m_ped = nullptr;
    IPedAnimationBrain* m_brain = nullptr;  // the ped's; null without a brain
    qvAnimation* m_currentAnimation = nullptr;
    qvAnimation* m_turnAnimation = nullptr;
    std::int32_t m_currentType = 0;
    const CLuaPedAnimationEntry* m_flagEntry = nullptr;  // the entry whose flag masks the last request took
    bool m_firstPlay = true;
};
