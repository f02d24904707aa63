// The animation types as the ped modules meet them: the built-ins are registered before any module runs,
// and a type module's "Animations" fills its definition's lists (a new type name registered after them).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/peds/ped/PedTypeScripts.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_animation_types_scripts_test {

class PedAnimationTypeScripts : public qv_tuningtest::TuningTest {
protected:
    // The type registry is reached through free functions and outlives a fixture, so it is emptied
    // on both sides of the test; a leftover type could shift the numbers checked below.
    PedAnimationTypeScripts() { PedAnimType_Clear(); }
    ~PedAnimationTypeScripts() override {
        // The destructor body runs before members are destroyed, so the report target is dropped
        // while manager still exists.
        PedType_SetReportTarget(nullptr);
        PedAnimType_Clear();
    }
    std::unique_ptr<CPedManager> manager = std::make_unique<CPedManager>(nullptr, "");
};

TEST_F(PedAnimationTypeScripts, BuiltInsComeFirstAndATypeModuleFillsItsLists) {
    RegisterPedTypeClasses(Lua().GetLuaState(), *Lua().GetLuaLock());
    PedTypes_RegisterScriptFunctions(Lua().GetLuaState(), *manager);
    ASSERT_NE(PedAnimType_Find("walk"), nullptr) << "registered before any module ran";
    EXPECT_EQ(PedAnimType_Find("walk")->number, 2u);

    // The definition is made first and Animations assigned afterwards, so the assignment itself
    // must reach the C++ lists. WALK is upper case here but is read back below as walk.
    Do("t = { _NAME = 'walker' } pedestrian_definition(t) "
       "t.Animations = { stagger = { { anim = 'reel01', Weight = 3 } }, WALK = { { anim = 'shuffle' } } }");
    ASSERT_EQ(manager->GetTypeCache().definitions.size(), 1u);
    CPedTypeDefinition& walker = *manager->GetTypeCache().definitions[0];
    // A name that is not built in takes the next free number, here 14.
    EXPECT_EQ(PedAnimType_Find("stagger")->number, 14u);
    ASSERT_NE(walker.Animations.FindByNumber(14), nullptr);
    EXPECT_EQ(walker.Animations.FindByNumber(14)->Entries.at(0).Weight, 3.0f);
    // Entries read back from index 0, although the Lua table literal counts from 1. A mode the
    // module never gave reads as nil.
    EXPECT_EQ(Eval("t.Animations.walk[0].anim, t.Animations.run"), "shuffle,nil");
    // The script gives stagger first, yet walk (2) is printed directly under the heading, ahead of
    // stagger (14).
    EXPECT_NE(Eval("tostring(t)").find("\tAnimations = \n\t\twalk = \n"), std::string::npos) << "in number order";
}

}  // namespace ped_animation_types_scripts_test
