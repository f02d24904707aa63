// game/powerups/definitions: what a powerup definition file describes, as its reader builds it: the type
// (CPowerupType), its effects (CPowerupEffectDefinition) and their actions (CPowerupAction with its visual
// effects, CPowerupActionVfx), and the reader itself (_PowerupXMLHandler).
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

namespace QV {
class CXMLScriptContext;
}
class CPowerupEffectDefinition;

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
