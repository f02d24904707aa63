// Running one powerup action for one target: the gates, the script call and its contract, the sound and
// the visual effects (the action half of the effects; the list loops are in effects/PowerupActionLists).
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/targets/CPowerupVfxTarget.h"
#include "game/powerups/definitions/CPowerupAction.h"

#include "game/core/race/RaceActivity.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/targets/CAccessoryTargetInstance.h"
#include "game/tuning/PropertyClass.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// Runs a single powerup action against a single target and reports what happened in a
// PowerupActionCall. Run passes through the timeout and period gates, then the Lua script, then
// the sounds, then the visual effects, and the script's answer decides which of the later steps
// take place. The RunOn methods wrap their target in a PowerupActionTarget and hand back just the
// sustained result. Times come from the mechanics clock in milliseconds and are measured from the
// owning type instance's preFireTime. While past steps are re-run, scripts still execute but no
// sound or effect is started.
constexpr float kQvActionSecondsPerMs = 0.001f;
// A period's seconds to whole ms (the small bias keeps 0.5 at 500).
constexpr float kQvPeriodBias = 0.0001f;
constexpr const char* kQvIsSolidKey = "is_solid";
// Has to stay lower case, because the name is lowered before it is searched for this text.
constexpr const char* kQvTendrilMark = "tendrils.";
// Must equal the number of values CallScript pushes after the function; lua_pcall takes the
// function from the slot just below that many arguments.
constexpr int kQvScriptArguments = 8;

std::int32_t ActionRunNow() { return qv_Time_GetMechanicsMs(); }

// Sounds and particle effects are not started while the dynamics re-run past steps.
bool IsResimulating() { return qv_Physics_GetResimulationMode() != 0; }

// Row 3 of the world matrix holds the translation. The lump is dereferenced unchecked, so callers
// test for null first.
qvV3 ActionLumpPosition(const QV::Lump* lump) {
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// Ignores case and matches anywhere in the name: "Fx.Tendrils.Blue" matches, while "tendrils"
// without the dot does not. The unsigned char parameter matters because tolower is undefined for
// negative char values.
bool HasTendrilMark(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(kQvTendrilMark) != std::string::npos;
}

// Without an instance or its owner the start is 0, so the elapsed time becomes the clock's own
// reading.
std::int32_t ActivationTime(const CPowerupEffectInstance* instance) {
    const CPowerupTypeInstance* owner = instance ? instance->GetOwner() : nullptr;
    return owner ? owner->preFireTime : 0;
}

// Null is a normal answer here, for a target without a lump as well as for no target, and the
// users of the result have to allow for it.
QV::Lump* TargetLump(const PowerupActionTarget& target) {
    switch (target.kind) {
        case kActionTargetVehicle:
            return target.vehicle ? target.vehicle->GetVehicleLump() : nullptr;
        case kActionTargetAccessory:
            return target.accessory ? target.accessory->GetLump() : nullptr;
        case kActionTargetPart:
            return target.part;
        case kActionTargetPed:
            // ped is an untyped pointer, so the cast is valid only if a CPowerupVfxTarget pointer
            // was stored in it. Storing a pointer to a derived class directly could give a wrong
            // address under multiple inheritance.
            return PowerupPeds_Lump(static_cast<CPowerupVfxTarget*>(target.ped));
        default:
            return nullptr;
    }
}

// Parts fall to the default and get null: a bare lump has no object that could play or stop
// effects. A pedestrian is asked for liveness first, so one that is gone yields null too.
CPowerupVfxTarget* TargetVfx(const PowerupActionTarget& target) {
    switch (target.kind) {
        case kActionTargetVehicle:
            return target.vehicle;
        case kActionTargetAccessory:
            return target.accessory;
        case kActionTargetPed:
            return PowerupPeds_IsLive(static_cast<CPowerupVfxTarget*>(target.ped)) ? static_cast<CPowerupVfxTarget*>(target.ped)
                                                                                   : nullptr;
        default:
            return nullptr;
    }
}

// Each case has to leave exactly one value on the stack, nil included; otherwise the arguments
// after the target shift and the fixed argument count no longer fits.
void PushTarget(lua_State* L, QV::CLuaStack& stack, const PowerupActionTarget& target) {
    switch (target.kind) {
        case kActionTargetVehicle:
            if (target.vehicle) CVehicle::Push(L, target.vehicle);
            else lua_pushnil(L);
            break;
        case kActionTargetAccessory:
            if (target.accessory) CAccessoryTargetInstance::Push(L, target.accessory);
            else lua_pushnil(L);
            break;
        case kActionTargetPart:
            stack.push_qvLump(target.part);
            break;
        case kActionTargetPed:
            PowerupPeds_Push(L, static_cast<CPowerupVfxTarget*>(target.ped));
            break;
        default:
            // No target: a light userdata that stands for none.
            lua_pushlightuserdata(L, nullptr);
            break;
    }
}

// The script's call: its results (the count it returned and the first as a boolean), or a failure reported
// by the protected call.
struct ScriptResult {
    // Stays false both when there is no script context or Lua state and when the call raised an
    // error.
    bool ok = false;
    // Tells a script that returned nothing from one that returned false or nil; Run treats the two
    // differently.
    bool returned = false;
    bool value = false;
};

// Calls the action's script in protected mode with, in order: effect instance, effect parameters,
// owner, target, factor, offset, seconds since activation and award data. Absent objects are
// passed as nil so that the later arguments keep their places. The stack is put back to its
// starting height on success and on error alike.
ScriptResult CallScript(const CPowerupAction& action, CPowerupEffectInstance* instance, CVehicle* owner,
                        const PowerupActionTarget& target, float factor, const qvV3& offset, float seconds) {
    ScriptResult result;
    QV::CXMLScriptContext* context = action.GetScriptContext();
    if (!context || !context->GetLua()) return result;
    QV::CStack hold(*context->GetLua());
    lua_State* L = hold.getState();
    QV::CLuaStack stack(L);
    // Taken before the function is pushed, so whatever lies above it after the call is a result of
    // the script.
    const int base = lua_gettop(L);
    qv_LuaPushRef(L, action.GetScript());
    if (instance) CPowerupEffectInstance::Push(L, instance);
    else lua_pushnil(L);
    CPowerupEffectDefinition* definition = action.effect;
    if (definition) PropertyClass_PushObject(L, &definition->parameters.block);
    else lua_pushnil(L);
    if (owner) CVehicle::Push(L, owner);
    else lua_pushnil(L);
    PushTarget(L, stack, target);
    lua_pushnumber(L, factor);
    stack.push_qvV3(offset);
    lua_pushnumber(L, seconds);
    CPowerupTypeInstance* typeInstance = instance ? instance->GetOwner() : nullptr;
    if (typeInstance) stack.push_CDataObject(typeInstance->GetAwardData());
    else lua_newtable(L);
    // With LUA_MULTRET the results are not padded or cut to a fixed count, which is what lets the
    // stack height show whether anything was returned.
    if (lua_pcall(L, kQvScriptArguments, LUA_MULTRET, 0) != 0) {
        qv_LuaReportError(L);
        lua_settop(L, base);
        return result;
    }
    result.ok = true;
    result.returned = lua_gettop(L) > base;
    // Lua's truth rules apply: nil and false give false, while the number 0 and an empty string
    // give true. Results after the first are ignored.
    if (result.returned) result.value = lua_toboolean(L, base + 1) != 0;
    lua_settop(L, base);
    return result;
}

}  // namespace

// The cast cuts off the fraction, so a product that lands just under a whole number would lose a
// millisecond without the bias. A period of 0.0005 gives 0.5001 and so 0, which IsPeriodDue
// handles separately from a period that is not set.
std::int32_t CPowerupAction::GetPeriodMs() const {
    if (period <= 0.0f) return 0;
    return static_cast<std::int32_t>(period * 1000.0f + kQvPeriodBias);
}

// Steps rarely land exactly on a multiple of the period, so the action is due in the first step at
// or after each multiple. With a period of 0.5 and a step of 10 ms, elapsed 1003 leaves 3 and is
// due, while 1013 leaves 13 and is not. Elapsed 0 is due as well, so the first run comes at
// activation.
bool CPowerupAction::IsPeriodDue(std::int32_t elapsed) const {
    if (period <= 0.0f) return true;
    const std::int32_t periodMs = GetPeriodMs();
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    // Before the activation nothing is due (a whole multiple below zero would leave no remainder).
    if (elapsed < 0) return false;
    // A period shorter than a millisecond is shorter than a step: every step.
    if (periodMs <= 0) return true;
    // When the period is no longer than the step, the remainder is below the step each time and
    // the action runs on every step.
    const std::int32_t r = elapsed % periodMs;
    return r >= 0 && r < step;
}

// The early returns leave call.ran unset, which is how a caller tells a gated action from one that
// ran. The order of the numbered steps matters: the script must see the solid flag, and the sounds
// and effects depend on the script's outcome.
PowerupActionCall CPowerupAction::Run(CPowerupEffectInstance* instance, CVehicle* owner, const PowerupActionTarget& target,
                                      float strength, const qvV3& offset, bool sustained) {
    PowerupActionCall call;
    const CParameters* parameters = effect ? &effect->parameters.block : nullptr;
    const std::int32_t elapsed = ActionRunNow() - ActivationTime(instance);
    // 1. The sustain timeout (a vehicle's finish actions pass it).
    const bool gated = !(target.kind == kActionTargetVehicle && isFinish);
    // A timeout of 0 means no limit. With a timeout of 2, an elapsed time of 2500 ms is 2.5
    // seconds and the action is skipped; reaching the limit exactly also skips it.
    if (gated && parameters && parameters->Sustain && parameters->SustainTimeout != 0.0f &&
        parameters->SustainTimeout <= static_cast<float>(elapsed) * kQvActionSecondsPerMs)
        return call;
    // 2. The period.
    if (!IsPeriodDue(elapsed)) return call;
    call.ran = true;
    if (effect && effect->GetType()) RaceActivity_NoteNamed("powerup " + effect->GetType()->GetName() + " actions");
    QV::Lump* targetLump = TargetLump(target);
    // 3. Accessory targets tell the script whether they are solid.
    CPowerupTypeInstance* typeInstance = instance ? instance->GetOwner() : nullptr;
    // Written before the script runs because CallScript passes this same award data as the last
    // argument. Without a type instance there is nowhere to store the flag.
    if (target.kind == kActionTargetAccessory && typeInstance) {
        if (QV::CDataObject* solid = typeInstance->GetAwardData().FindOrCreateChild(kQvIsSolidKey))
            solid->SetBool(qv_Lump_IsSolid(targetLump));
    }
    // 4. The script.
    const bool relate = sustained && parameters && parameters->Sustain;
    if (m_script != 0) {
        const float factor = target.kind == kActionTargetNone ? 0.0f : strength;
        const qvV3 delta = target.kind == kActionTargetNone ? qvV3{} : offset;
        const ScriptResult script =
            CallScript(*this, instance, owner, target, factor, delta, static_cast<float>(elapsed) * kQvActionSecondsPerMs);
        // A failed script counts as one that returned false.
        call.scriptFailed = !script.ok;
        const bool returned = script.ok ? script.returned : true;
        const bool value = script.ok ? script.value : false;
        // A sustained script has to return true to keep its result: returning nothing counts as
        // false here. In the other branch, returning nothing leaves the outcome at its initial
        // value.
        if (relate) call.result = returned && value;
        else if (returned) call.outcome = value;
    }
    // 5. The action's sound at the owner.
    QV::Lump* ownerLump = owner ? owner->GetVehicleLump() : nullptr;
    // An action without a script needs no outcome to be heard. The sound is placed at the owner
    // even when the target is something else.
    if ((m_script == 0 || call.outcome) && ownerLump && !IsResimulating() && !sound.empty()) {
        call.soundPlayed = true;
        call.soundPoint = ActionLumpPosition(ownerLump);
        // A name not in the definition map plays nothing.
        qv_SoundSet_PlayAtPoint(nullptr, sound.c_str(), call.soundPoint);
    }
    // 6. A pedestrian target's activation sound between the owner and the pedestrian.
    if (target.kind == kActionTargetPed && ownerLump && effect && effect->GetType() &&
        !effect->GetType()->parameters.VfxActivateSound.empty() && !IsResimulating()) {
        if (QV::Lump* pedLump = PowerupPeds_Lump(static_cast<CPowerupVfxTarget*>(target.ped))) {
            const qvV3 a = ActionLumpPosition(ownerLump);
            const qvV3 b = ActionLumpPosition(pedLump);
            // Halfway on each axis: with the owner at x = 10 and the pedestrian at x = 14, the
            // sound is played at x = 12.
            const qvV3 middle{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
            qv_SoundSet_PlayAtPoint(nullptr, effect->GetType()->parameters.VfxActivateSound.c_str(), middle);
        }
    }
    // 7. The visual effects (vehicles, pedestrians and accessories).
    if (target.kind == kActionTargetVehicle || target.kind == kActionTargetPed || target.kind == kActionTargetAccessory)
        call.vfx = PlayVfx(instance, owner, targetLump, owner, TargetVfx(target), call.outcome);
    return call;
}

// Walks the entries in order and returns a record of those that applied. The chase modes hand the
// entry to the owner's or target's effect object; the fixed modes play it at a world position.
// While steps are re-run the records are still made, but nothing is started.
std::vector<PowerupVfxPlay> CPowerupAction::PlayVfx(CPowerupEffectInstance* instance, CVehicle* owner,
                                                    QV::Lump* targetLump, CPowerupVfxTarget* ownerVfx,
                                                    CPowerupVfxTarget* targetVfx, bool outcome) {
    std::vector<PowerupVfxPlay> plays;
    // Carried from entry to entry, so the order of the list matters. A chase entry sets it before
    // its own checks, and so changes it even when that entry is then skipped; entries dropped by
    // the outcome or an empty name leave it alone.
    QV::Lump* chase = nullptr;
    const bool quiet = IsResimulating();
    for (const CPowerupActionVfx& entry : vfx) {
        if ((entry.relateToScriptOutcome && !outcome) || entry.name.empty()) continue;
        PowerupVfxPlay play;
        // Points into the action's own vfx list, so the returned records are valid only while that
        // list is neither changed nor destroyed.
        play.entry = &entry;
        play.chaseMode = entry.chaseMode;
        const PowerupVfxEntryRef ref{&entry, entry.name.c_str(), entry.positionTag.c_str(), entry.duration,
                                     entry.instantKill, entry.scaleToFitOwner};
        // A break leads to the shared code for fixed positions below the switch, while a continue
        // moves on to the next entry. The chase modes therefore add their own record before they
        // continue.
        switch (entry.chaseMode) {
            case kPowerupChaseFixed:
                if (!ownerVfx || !targetLump) continue;
                play.position = ActionLumpPosition(targetLump);
                break;
            case kPowerupChaseFixedOnOwner: {
                QV::Lump* ownerLump = ownerVfx ? ownerVfx->GetLump() : nullptr;
                if (!ownerLump) continue;
                play.position = ActionLumpPosition(ownerLump);
                break;
            }
            case kPowerupChaseSource:
                chase = owner ? owner->GetVehicleLump() : nullptr;
                if (!ownerVfx || !chase) continue;
                play.playedOn = ownerVfx;
                if (!quiet) ownerVfx->PlayEntry(ref, instance, chase, targetLump);
                plays.push_back(play);
                continue;
            case kPowerupChaseTarget:
                chase = targetLump;
                if (!targetVfx || !targetLump) continue;
                play.playedOn = targetVfx;
                if (!quiet) targetVfx->PlayEntry(ref, instance, targetLump, targetLump);
                plays.push_back(play);
                continue;
            default:
                continue;
        }
        // The fixed modes refer to the lump of the nearest earlier chase entry.
        play.reference = chase;
        play.tendril = HasTendrilMark(entry.name);
        // At the position for the entry's duration (a tendril from the reference to the position).
        if (!quiet) PowerupVfx_PlayByName(ref, play.position, play.reference, entry.duration);
        plays.push_back(play);
    }
    // Runs after the entries and also during a re-run of past steps, as stopping is not held back
    // by the quiet flag. The second argument tells the targets whether the effect has any
    // continuous actions.
    if (isEnd) {
        const bool stop = effect && !effect->GetActions(kPowerupActionContinuous).empty();
        if (ownerVfx) ownerVfx->StopEffects(instance, stop);
        if (targetVfx) targetVfx->StopEffects(instance, stop);
    }
    return plays;
}

// Only the sustained result comes back; the outcome, sound and effect records in the call are
// dropped. The same holds for the wrappers below.
bool CPowerupAction::RunOnVehicle(CPowerupEffectInstance* instance, CVehicle* owner, CVehicle* target, float strength,
                                  const qvV3& offset, bool sustained) {
    PowerupActionTarget t;
    t.kind = kActionTargetVehicle;
    t.vehicle = target;
    return Run(instance, owner, t, strength, offset, sustained).result;
}

// The target must come from a CPowerupVfxTarget pointer, since Run casts it straight back to that
// type.
bool CPowerupAction::RunOnPedestrian(CPowerupEffectInstance* instance, CVehicle* owner, void* target, float strength,
                                     const qvV3& offset, bool sustained) {
    PowerupActionTarget t;
    t.kind = kActionTargetPed;
    t.ped = target;
    return Run(instance, owner, t, strength, offset, sustained).result;
}

bool CPowerupAction::RunOnAccessory(CPowerupEffectInstance* instance, CVehicle* owner, CAccessoryTargetInstance* target,
                                    float strength, const qvV3& offset, bool sustained) {
    PowerupActionTarget t;
    t.kind = kActionTargetAccessory;
    t.accessory = target;
    return Run(instance, owner, t, strength, offset, sustained).result;
}

bool CPowerupAction::RunOnPart(CPowerupEffectInstance* instance, CVehicle* owner, QV::Lump* target, float strength,
                               const qvV3& offset, bool sustained) {
    PowerupActionTarget t;
    t.kind = kActionTargetPart;
    t.part = target;
    return Run(instance, owner, t, strength, offset, sustained).result;
}

// Strength and offset are passed as zero, and effects are not played for a call without a target.
bool CPowerupAction::RunWithoutTarget(CPowerupEffectInstance* instance, CVehicle* owner, bool sustained) {
    return Run(instance, owner, PowerupActionTarget{}, 0.0f, {}, sustained).result;
}
