// Powerup definition files read into types: the version rule, what each element's start and text do,
// the attributes of actions and visual effects, the sharing of compiled action scripts, the kind a type
// derives from its block, and bad files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/definitions/PowerupXMLHandler.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/tuning_test_support.h"

namespace {

class PowerupDefinitions : public qv_tuningtest::TuningTest {
protected:
    // Writes "<folder>/Types/<name>/<name>.xml" and reads it into a type, the load's answer in *kept.
    std::unique_ptr<CPowerupType> Read(const std::string& xml, float previous = -1.0f, bool* kept = nullptr,
                                       const std::string& name = "NITRO") {
        Script("Types\\" + name + "\\" + name + ".xml", xml);
        auto type = std::make_unique<CPowerupType>(nullptr, name);
        ClearPrinted();
        const bool result = type->Load(previous, folder.Path() + "/Types\\");
        if (kept) *kept = result;
        return type;
    }
    static const CPowerupEffectDefinition& Effect(const CPowerupType& type, std::size_t i) { return *type.GetEffects().at(i); }
    static const std::vector<CPowerupAction>& Actions(const CPowerupType& type, std::size_t effect, PowerupActionKind kind) {
        return Effect(type, effect).GetActions(kind);
    }
    // The use count of an engine reference of the game script context.
    int UseCount(int reference) {
        QV::CStack stack(Lua());
        return qv_LuaAddRefCount(stack.getState(), reference, 0);
    }
    // Runs an action's script as a function of the eight parameters and answers its first result.
    std::string Call(const CPowerupAction& action) {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        qv_LuaPushRef(L, action.GetScript());
        if (lua_pcall(L, 0, 1, 0) != 0) return std::string("error: ") + lua_tostring(L, -1);
        const std::string result = qv_tuningtest::LuaValueText(L);
        lua_pop(L, 1);
        return result;
    }
};

TEST_F(PowerupDefinitions, TheVersionRuleStopsAtAVersionNotAboveTheThreshold) {
    struct Case {
        const char* name;
        const char* xml;
        float threshold;
        bool kept;
        float version;
        std::size_t effects;
        float duration;  // what the POWERUP chunk leaves
    };
    const Case cases[] = {
        {"equal on the first element", "<POWERUP version='1.0'>CTypeParameters:Set_Duration(5)<EFFECT/></POWERUP>",
         1.0f, false, 1.0f, 0, -1.0f},
        {"above on the first element", "<POWERUP version='2.0'>CTypeParameters:Set_Duration(5)<EFFECT/></POWERUP>",
         1.0f, true, 2.0f, 1, 5.0f},
        {"-1 never stops", "<POWERUP version='-1'>CTypeParameters:Set_Duration(5)<EFFECT/></POWERUP>", 1.0f, false,
         -1.0f, 1, 5.0f},
        {"on a later element: what came before stays",
         "<POWERUP>CTypeParameters:Set_Duration(5)<EFFECT/><EFFECT version='0.5'/><EFFECT/></POWERUP>", 1.0f,
         false, 0.5f, 1, 5.0f},
        {"no version at all", "<POWERUP>CTypeParameters:Set_Duration(5)<EFFECT/></POWERUP>", -1.0f, true, 0.0f, 1,
         5.0f},
    };
    for (const Case& c : cases) {
        bool kept = false;
        auto type = Read(c.xml, c.threshold, &kept);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(type->GetVersion(), c.version) << c.name;
        EXPECT_EQ(type->GetEffects().size(), c.effects) << c.name;
        EXPECT_EQ(type->parameters.Duration, c.duration) << c.name;
    }
}

TEST_F(PowerupDefinitions, ElementsAreDispatchedByNameAndByTheCurrentEffectAndAction) {
    auto type = Read(
        "<powerup>"
        "  <sphere>CSphereParameters:Set_FarRadius(99)</sphere>"
        "  <finish_action>return 'lost'</finish_action>"
        "  <effect>CParameters:Set_Power(CParameters:Get_Power() + 1)"
        "    <sphere>CSphereParameters:Set_FarRadius(12)</sphere>"
        "    <VFX vfx_id='spark'/>"
        "    <PERIODIC_ACTION periodicity='0.5'>return 'periodic'</PERIODIC_ACTION>"
        "    <VFX vfx_id='glow'/>"
        "    <FIRE_ACTION sound='boom'>return 'fire'</FIRE_ACTION>"
        "    <SCRIPT>return 'replaced'</SCRIPT>"
        "  CParameters:Set_Power(CParameters:Get_Power() + 1)</effect>"
        "  <EFFECT>"
        "    <NOTE>return 'still the first effect'</NOTE>"
        "    <VFX vfx_id='ignored'/>"
        "    <START_ACTION>return 'start'</START_ACTION>"
        "  </EFFECT>"
        "</powerup>");
    ASSERT_EQ(type->GetEffects().size(), 2u);
    const CPowerupEffectDefinition& first = Effect(*type, 0);
    // "EFFECT" text before and after its children ran twice, in order.
    EXPECT_EQ(first.parameters.block.Power, 2.0f);
    // Block text outside any effect is ignored; inside, the effect's block.
    EXPECT_EQ(first.targets.sphere.block.FarRadius, 12.0f);
    // A "FINISH_ACTION" outside an effect made no action, so its text went nowhere.
    EXPECT_TRUE(Actions(*type, 0, kPowerupActionFinish).empty());

    const auto& periodic = Actions(*type, 0, kPowerupActionPeriodic);
    ASSERT_EQ(periodic.size(), 1u);
    EXPECT_EQ(periodic[0].period, 0.5f);
    // The VFX written after the periodic action's element (outside it) still went to it; the one before
    // any action was ignored.
    ASSERT_EQ(periodic[0].vfx.size(), 1u);
    EXPECT_EQ(periodic[0].vfx[0].name, "glow");
    EXPECT_EQ(Call(periodic[0]), "periodic");

    // Another element's text inside an action replaces the action's script; a new effect does not clear
    // the current action, so text before its first action still compiles into the previous one.
    const auto& fire = Actions(*type, 0, kPowerupActionFire);
    ASSERT_EQ(fire.size(), 1u);
    EXPECT_EQ(fire[0].sound, "boom");
    EXPECT_EQ(Call(fire[0]), "still the first effect");

    const CPowerupEffectDefinition& second = Effect(*type, 1);
    const auto& start = Actions(*type, 1, kPowerupActionStart);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_TRUE(start[0].vfx.empty());
    EXPECT_EQ(Call(start[0]), "start");
    EXPECT_EQ(second.GetCurrentActionKind(), kPowerupActionStart);
    EXPECT_EQ(second.GetSerialNumber(), first.GetSerialNumber() + 1);
}

TEST_F(PowerupDefinitions, ActionAndVisualEffectAttributes) {
    auto type = Read(
        "<POWERUP><EFFECT>"
        "  <END_ACTION sound='clang' periodicity='3'>return 1</END_ACTION>"
        "  <VFX vfx_id='a' chase_mode='chase_target' relate_to_script_outcome='TRUE' duration='1.5'/>"
        "  <VFX vfx_id='b' chase_mode='Chase_Target' position_tag='wheel' scale_to_fit_owner='true'"
        "       instant_kill='yes' deactivate_on_end='false'/>"
        "  <VFX position_tag='wheel'/>"
        "  <VFX vfx_id='c' chase_mode='fixed_on_owner'/>"
        "</EFFECT></POWERUP>");
    const auto& end = Actions(*type, 0, kPowerupActionEnd);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].sound, "clang");
    EXPECT_EQ(end[0].period, 0.0f) << "periodicity is read on PERIODIC_ACTION only";
    EXPECT_TRUE(end[0].isEnd);
    EXPECT_FALSE(end[0].isFinish);
    ASSERT_EQ(end[0].vfx.size(), 4u);
    const CPowerupActionVfx& a = end[0].vfx[0];
    EXPECT_EQ(a.chaseMode, kPowerupChaseTarget);
    EXPECT_TRUE(a.relateToScriptOutcome);
    EXPECT_EQ(a.duration, 1.5f);
    EXPECT_TRUE(a.deactivateOnEnd) << "the default";
    EXPECT_EQ(a.positionTag, "default") << "no position tag";
    const CPowerupActionVfx& b = end[0].vfx[1];
    EXPECT_EQ(b.chaseMode, kPowerupChaseFixed) << "the names compare exactly";
    EXPECT_EQ(b.positionTag, "wheel");
    EXPECT_TRUE(b.scaleToFitOwner);
    EXPECT_FALSE(b.instantKill);
    EXPECT_FALSE(b.deactivateOnEnd);
    EXPECT_EQ(end[0].vfx[2].positionTag, "default") << "no vfx_id";
    EXPECT_EQ(end[0].vfx[3].chaseMode, kPowerupChaseFixedOnOwner);
}

TEST_F(PowerupDefinitions, CopiesOfAnActionShareItsScriptUntilTheLastGoes) {
    auto type = Read("<POWERUP><EFFECT><FIRE_ACTION>return pOwner</FIRE_ACTION></EFFECT></POWERUP>");
    const CPowerupAction& fire = Actions(*type, 0, kPowerupActionFire).at(0);
    const int reference = fire.GetScript();
    ASSERT_NE(reference, 0);
    EXPECT_EQ(fire.GetScriptContext(), qv_Lua_GetGameScriptContext());
    EXPECT_EQ(UseCount(reference), 1);
    {
        const CPowerupAction copy(fire);
        EXPECT_EQ(copy.GetScript(), reference);
        EXPECT_EQ(UseCount(reference), 2);
    }
    EXPECT_EQ(UseCount(reference), 1);
    // Growing the list keeps one owner per action.
    CPowerupEffectDefinition& effect = *type->GetEffects().at(0);
    for (int i = 0; i < 20; ++i) effect.AddAction(kPowerupActionFire);
    EXPECT_EQ(UseCount(effect.GetActions(kPowerupActionFire)[0].GetScript()), 1);
    type.reset();
    EXPECT_EQ(UseCount(reference), 0);
}

TEST_F(PowerupDefinitions, BadFilesKeepWhatWasRead) {
    // A missing file: reported, the type at its defaults with version 0.
    auto missing = std::make_unique<CPowerupType>(nullptr, "GHOST");
    EXPECT_TRUE(missing->Load(-1.0f, folder.Path() + "/Types\\"));
    EXPECT_EQ(missing->GetVersion(), 0.0f);
    EXPECT_EQ(missing->parameters.Kind, kPowerupInstant);

    // Malformed: what came before the fault stays.
    auto broken = Read("<POWERUP>CTypeParameters:Set_Duration(7)<EFFECT></POWERUP>");
    EXPECT_EQ(broken->parameters.Duration, 7.0f);
    EXPECT_EQ(broken->GetEffects().size(), 1u);

    // A chunk that does not compile is reported by the context and leaves its block and action alone.
    auto syntax = Read("<POWERUP><EFFECT>CParameters:Set_Power((<FIRE_ACTION>return (</FIRE_ACTION></EFFECT></POWERUP>");
    EXPECT_NE(Printed().find("unexpected symbol"), std::string::npos) << Printed();
    EXPECT_EQ(Effect(*syntax, 0).parameters.block.Power, CParameters().Power);
    EXPECT_EQ(Actions(*syntax, 0, kPowerupActionFire).at(0).GetScript(), 0);

    // A preload name that would leave the accessories folder is refused before anything is opened.
    auto escape = Read("<POWERUP><EFFECT><PRELOAD_ACCESSORY a='..\\..\\secret' b='\\root'/></EFFECT></POWERUP>");
    EXPECT_TRUE(Effect(*escape, 0).GetPreloads().empty());
}

TEST_F(PowerupDefinitions, TheVfxPreloadCountIsAtLeastOneAndCapped) {
    EXPECT_EQ(_PowerupXMLHandler::VfxPreloadCount(0), 1);
    EXPECT_EQ(_PowerupXMLHandler::VfxPreloadCount(5), 5);
    EXPECT_EQ(_PowerupXMLHandler::VfxPreloadCount(0x7FFFFFFF), _PowerupXMLHandler::kMaxVfxPreloads);
}

TEST_F(PowerupDefinitions, TheKindIsDerivedFromTheBlock) {
    CGameParameters game;
    game.Powerup_StandardDuration = 8.0f;
    ASSERT_EQ(CGameParameters::Current(), &game);
    struct Case {
        const char* chunk;
        std::int32_t kind;
        float duration;
        std::int32_t accumulate;
    };
    const Case cases[] = {
        {"CTypeParameters:Set_StandardDuration(true)", kPowerupTimed, 8.0f, 0},
        {"CTypeParameters:Set_Duration(5)", kPowerupTimed, 5.0f, 0},
        {"CTypeParameters:Set_ActivationCount(3)", kPowerupActivated, -1.0f, 1},
        {"CTypeParameters:Set_ActivationCount(3) CTypeParameters:Set_TimeCharge(2)", kPowerupActivatedFused, -1.0f, 1},
        {"CTypeParameters:Set_TimeCharge(2)", kPowerupMomentary, 2.0f, 1},
        {"", kPowerupInstant, -1.0f, -1},
        {"CTypeParameters:Set_Duration(5) CTypeParameters:Set_Accumulate(4)", kPowerupTimed, 5.0f, 4},
    };
    for (const Case& c : cases) {
        auto type = Read(std::string("<POWERUP>") + c.chunk + "</POWERUP>");
        EXPECT_EQ(type->parameters.Kind, c.kind) << c.chunk;
        EXPECT_EQ(type->parameters.Duration, c.duration) << c.chunk;
        EXPECT_EQ(type->parameters.Accumulate, c.accumulate) << c.chunk;
    }
}

}  // namespace
