// game/powerups/definitions: what a powerup definition file describes, as its reader builds it: the type
// (CPowerupType), its effects (CPowerupEffectDefinition) and their actions (CPowerupAction with its visual
// effects, CPowerupActionVfx), and the reader itself (_PowerupXMLHandler). Running the effects and
// actions takes their instances and targets, which stand above the definitions: those member functions
// are defined in effects/ (CPowerupEffectRun.cpp, CPowerupActionRun.cpp).
//
// CPowerupAction: one action of an effect: the Lua script an action element's text compiles to, the sound
// set played after it, its period and its visual effects. CPowerupActionVfx: one visual effect an action
// starts on its owner or its target.
//
// The script is an engine Lua reference in the context it was compiled in. Copies share it: a copy adds
// one to the reference's use count and every action drops one when it goes, the last releasing it; both
// under the context's Lua lock.
//
// Threads: built on the loading thread, read by the game update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class CXMLScriptContext;
class Lump;
}
class CAccessoryTargetInstance;
class CPowerupEffectDefinition;
class CPowerupEffectInstance;
class CPowerupVfxTarget;
class CVehicle;

// The eight action lists of an effect, by the element that makes an action.
enum PowerupActionKind : int {
    kPowerupActionPickup = 0,      // "PICKUP_ACTION"
    kPowerupActionDrop = 1,        // "DROP_ACTION"
    kPowerupActionStart = 2,       // "START_ACTION"
    kPowerupActionEnd = 3,         // "END_ACTION"
    kPowerupActionFinish = 4,      // "FINISH_ACTION"
    kPowerupActionFire = 5,        // "FIRE_ACTION"
    kPowerupActionContinuous = 6,  // "CONTINUOUS_ACTION"
    kPowerupActionPeriodic = 7,    // "PERIODIC_ACTION"
    kPowerupActionKinds = 8,
};

// Where a visual effect goes and whom it follows.
enum PowerupVfxChaseMode : std::int32_t {
    kPowerupChaseFixed = 0,         // "fixed"
    kPowerupChaseFixedOnOwner = 1,  // "fixed_on_owner"
    kPowerupChaseSource = 2,        // "chase_source"
    kPowerupChaseTarget = 3,        // "chase_target"
};

struct CPowerupActionVfx {
    static constexpr const char* kDefaultPositionTag = "default";

    std::string name;        // the visual effect; one holding "tendrils." (any case) is a tendril script
    float duration = 0.0f;   // seconds
    std::int32_t chaseMode = kPowerupChaseFixed;
    std::string positionTag = kDefaultPositionTag;
    bool relateToScriptOutcome = false;  // plays only when the action's script did not veto it
    bool scaleToFitOwner = false;
    bool instantKill = false;
    bool deactivateOnEnd = true;
};

// What one action is run on.
enum PowerupActionTargetKind : int {
    kActionTargetVehicle = 0,
    kActionTargetPed = 1,
    kActionTargetAccessory = 2,
    kActionTargetPart = 3,
    kActionTargetNone = 4,  // an effect whose TargetType is "NONE"
};

struct PowerupActionTarget {
    PowerupActionTargetKind kind = kActionTargetNone;
    CVehicle* vehicle = nullptr;
    void* ped = nullptr;
    CAccessoryTargetInstance* accessory = nullptr;
    QV::Lump* part = nullptr;
};

// One visual effect an action started, as PlayVfx decided it: at a position (fixed, fixed on owner),
// or handed to the owner's or the target's VFX target (chase source, chase target).
struct PowerupVfxPlay {
    const CPowerupActionVfx* entry = nullptr;
    std::int32_t chaseMode = kPowerupChaseFixed;
    qvV3 position{};                // fixed modes
    QV::Lump* reference = nullptr;  // fixed modes: the chase lump of the nearest earlier chase entry
    bool tendril = false;           // a "tendrils." effect: a lightning from the reference to the position
    CPowerupVfxTarget* playedOn = nullptr;  // chase modes
};

// What running one action for one target did.
struct PowerupActionCall {
    bool ran = false;       // past the sustain and period gates
    bool result = false;    // a sustained call whose script returned true
    bool outcome = true;    // the script's veto (false) of the sound and the effects
    bool scriptFailed = false;
    bool soundPlayed = false;
    qvV3 soundPoint{};
    bool vfxSoundPlayed = false;  // a pedestrian target's VfxActivateSound
    qvV3 vfxSoundPoint{};
    std::vector<PowerupVfxPlay> vfx;
};

class CPowerupAction {
public:
    // The parameters every action script is compiled with, in order.
    static constexpr const char* kScriptParameters =
        "pPowerup, pParameters, pOwner, pTarget, pFactor, pDelta, pTime, pAdditional_params";

    CPowerupAction(CPowerupEffectDefinition* effect, PowerupActionKind kind);
    CPowerupAction(const CPowerupAction& other);
    CPowerupAction(CPowerupAction&& other) noexcept;
    CPowerupAction& operator=(const CPowerupAction& other);
    CPowerupAction& operator=(CPowerupAction&& other) noexcept;
    ~CPowerupAction();

    // Compiles the text in the context as the body of a function of kScriptParameters (the text narrowed;
    // a character above 255 becomes 0xA4). The new script replaces the old one, even when it does not
    // compile (the context reports that, and the action then has none).
    void CompileScript(const std::u16string& text, QV::CXMLScriptContext* context);
    // The engine reference (0: no script) and the context that holds it.
    int GetScript() const { return m_script; }
    QV::CXMLScriptContext* GetScriptContext() const { return m_context; }

    // ---- Running (effects/CPowerupActionRun.cpp, with the effects that run the actions) ----
    // One run for one target of the kind: the sustain and period gates, the script call, the sound and the
    // visual effects. True only for a sustained call whose script returned true.
    bool RunOnVehicle(CPowerupEffectInstance* instance, CVehicle* owner, CVehicle* target, float strength,
                      const qvV3& offset, bool sustained);
    bool RunOnPedestrian(CPowerupEffectInstance* instance, CVehicle* owner, void* target, float strength,
                         const qvV3& offset, bool sustained);
    bool RunOnAccessory(CPowerupEffectInstance* instance, CVehicle* owner, CAccessoryTargetInstance* target,
                        float strength, const qvV3& offset, bool sustained);
    bool RunOnPart(CPowerupEffectInstance* instance, CVehicle* owner, QV::Lump* target, float strength,
                   const qvV3& offset, bool sustained);
    bool RunWithoutTarget(CPowerupEffectInstance* instance, CVehicle* owner, bool sustained);
    // The whole run, reported.
    PowerupActionCall Run(CPowerupEffectInstance* instance, CVehicle* owner, const PowerupActionTarget& target,
                          float strength, const qvV3& offset, bool sustained);
    // Starts the entries on the owner and the target; an end action then stops (with continuous actions in
    // the effect) or forgets what the owner's and the target's VFX targets hold for the effect instance.
    std::vector<PowerupVfxPlay> PlayVfx(CPowerupEffectInstance* instance, CVehicle* owner, QV::Lump* targetLump,
                                        CPowerupVfxTarget* ownerVfx, CPowerupVfxTarget* targetVfx, bool outcome);
    // Whether a periodic action is due at the elapsed time (ms since the activation).
    bool IsPeriodDue(std::int32_t elapsed) const;
    // The period in whole ms (0: every step).
    std::int32_t GetPeriodMs() const;

    CPowerupEffectDefinition* effect;
    PowerupActionKind kind;
    std::vector<CPowerupActionVfx> vfx;  // in file order
    bool isEnd = false;     // an "END_ACTION"
    bool isFinish = false;  // a "FINISH_ACTION"
    float period = 0.0f;    // seconds between runs of a "PERIODIC_ACTION"; 0 every step
    std::string sound;      // the sound set played at the owner after the script

private:
    void ShareScript();
    void DropScript();

    int m_script = 0;
    QV::CXMLScriptContext* m_context = nullptr;
};
