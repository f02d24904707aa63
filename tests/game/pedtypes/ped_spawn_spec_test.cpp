// The spawn spec: its defaults, the shape names, the derived members and their refresh, a spawn
// script filling one, and the two lists of CPedSpawnSpecs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_spawn_spec_test {

// Sets spawn specs natively and from Lua, and checks the values derived from them: the area per
// ped, which is 10000 divided by the density, and the upper-case copy of the group or type name.
// Setters store a value and then refresh both, while a direct write to a member leaves them stale
// until the next refresh. The last test follows the whole path, from script files through the
// runner into the two lists.
class PedSpawnSpec : public qv_tuningtest::TuningTest {};

TEST_F(PedSpawnSpec, ANewSpawnSpecHoldsItsDefaultsAndItsDerivedValues) {
    CPedSpawnSpec spec;
    EXPECT_EQ(spec.Type, kPedSpawnMaterial);
    EXPECT_EQ(spec.Density, 0.0f);
    EXPECT_EQ(spec.Direction, -1.0f);
    EXPECT_EQ(spec.Count, 0);
    for (const qvV3& v : {spec.Location, spec.Location_0, spec.Location_1}) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    EXPECT_EQ(spec.RandomSpacing.x, 0.0f);
    EXPECT_EQ(spec.RandomSpacing.y, 0.0f);
    EXPECT_FALSE(spec.Homogeneous || spec.EvenlySpaced || spec.TextureFacing);
    EXPECT_TRUE(spec.MaterialName.empty() && spec.GroupOrType.empty() && spec.InitialMode.empty());
    EXPECT_EQ(spec.MaterialId, 0);
    // A density of 0 gives positive infinity for the area, already in a new spec.
    EXPECT_TRUE(std::isinf(spec.AreaPerPed) && spec.AreaPerPed > 0.0f);
    EXPECT_EQ(spec.GroupOrTypeUpper, "");
    Bind("CPedSpawnSpec", &spec);
    EXPECT_EQ(Eval("CPedSpawnSpec:Get_Type(), CPedSpawnSpec:Get_Direction(), CPedSpawnSpec:Get_Homogeneous()"),
              "0,-1,false");
    // A getter and a setter for each of 18 members; adding a scripted member changes this number.
    EXPECT_EQ(MethodCount("CPedSpawnSpec"), 2 * 18);
}

TEST_F(PedSpawnSpec, TypeIsSetByShapeNameAndReadAsItsCode) {
    CPedSpawnSpec spec;
    Bind("CPedSpawnSpec", &spec);
    struct Case {
        const char* name;
        int code;
    };
    // The order matters, because an unmatched name leaves the type alone: blob keeps the 5 set by
    // Torus, and the empty name keeps the 4 set by LiNe.
    const Case cases[] = {
        {"radius", 2}, {"Torus", 5}, {"blob", 5}, {"POINT", 1}, {"material", 0}, {"LiNe", 4}, {"", 4}, {"RECTANGLE", 3},
    };
    for (const Case& c : cases) {
        Do(std::string("CPedSpawnSpec:Set_Type('") + c.name + "')");
        EXPECT_EQ(Eval("CPedSpawnSpec:Get_Type()"), std::to_string(c.code)) << c.name;
    }
    // A name that matches nothing refreshes nothing either.
    spec.Density = 4.0f;
    // The density was written directly, so a refresh here would have made the area 10000 / 4 =
    // 2500. It stays infinite.
    Do("CPedSpawnSpec:Set_Type('blob')");
    EXPECT_TRUE(std::isinf(spec.AreaPerPed));
    // A number is not a shape name; the typed setter stores any code as it is.
    ExpectOutcome("CPedSpawnSpec:Set_Type(2)", nullptr);
    // Still the code left by RECTANGLE, the last case of the loop.
    EXPECT_EQ(spec.Type, 3);
    ExpectOutcome("CPedSpawnSpec:Set_Type({})", "[expected");
    spec.Set(spec.Type, 42);
    EXPECT_EQ(spec.Type, 42);
}

TEST_F(PedSpawnSpec, EverySetterRefreshesTheDerivedValues) {
    CPedSpawnSpec spec;
    Bind("CPedSpawnSpec", &spec);
    Do("CPedSpawnSpec:Set_Density(4)");
    // 10000 / 4.
    EXPECT_EQ(spec.AreaPerPed, 2500.0f);
    Do("CPedSpawnSpec:Set_GroupOrType('Old_Man')");
    EXPECT_EQ(spec.GroupOrTypeUpper, "OLD_MAN");
    // Native typed setters refresh too, and a negative density places nobody.
    spec.Set(spec.Density, -2.0f);
    // Plain division would give -5000; a negative density is treated like 0 instead.
    EXPECT_TRUE(std::isinf(spec.AreaPerPed) && spec.AreaPerPed > 0.0f);
    spec.Set(spec.Density, 0.0f);
    EXPECT_TRUE(std::isinf(spec.AreaPerPed));
    // Any later setter keeps the upper-case copy current; one called during a refresh only stores.
    spec.GroupOrType = "city_Girl";
    // Count has nothing to do with the name, but its setter refreshes every derived value, so the
    // direct write above is picked up.
    Do("CPedSpawnSpec:Set_Count(3)");
    EXPECT_EQ(spec.GroupOrTypeUpper, "CITY_GIRL");
    // While this flag is set, both the setter's refresh and an explicit one do nothing. The
    // density becomes 1, but the area stays infinite until the flag is cleared and Refresh runs
    // again.
    spec.changing = true;
    Do("CPedSpawnSpec:Set_Density(1)");
    spec.Refresh();
    spec.changing = false;
    EXPECT_TRUE(std::isinf(spec.AreaPerPed));
    spec.Refresh();
    EXPECT_EQ(spec.AreaPerPed, 10000.0f);
}

TEST_F(PedSpawnSpec, SettersReadTheirOwnTypes) {
    CPedSpawnSpec spec;
    Bind("CPedSpawnSpec", &spec);
    Do("CPedSpawnSpec:Set_Location(qvV3(1, 2, 3)) CPedSpawnSpec:Set_RandomSpacing(qvV2(0.5, 2))"
       " CPedSpawnSpec:Set_EvenlySpaced(true) CPedSpawnSpec:Set_InitialMode('wander')");
    EXPECT_EQ(spec.Location.y, 2.0f);
    EXPECT_EQ(spec.RandomSpacing.x, 0.5f);
    EXPECT_TRUE(spec.EvenlySpaced);
    EXPECT_EQ(spec.InitialMode, "wander");
    ExpectOutcome("CPedSpawnSpec:Set_Density('x')", " parameter mismatch or too few parameters [expected qvScalar]");
    // A getter takes nothing but the object, so an extra argument raises an error.
    ExpectOutcome("CPedSpawnSpec:Get_Density(1)", "call parameter mismatch");
    EXPECT_EQ(spec.Density, 0.0f);
}

TEST_F(PedSpawnSpec, AScriptFillsTheBoundSpawnSpecAndCopiesAreFiledByShape) {
    Script("spawn_a.lua",
           "CPedSpawnSpec:Set_Type('Radius')\n"
           "CPedSpawnSpec:Set_Location(qvV3(10, 0, -4))\n"
           "CPedSpawnSpec:Set_Radius(12)\n"
           "CPedSpawnSpec:Set_Count(6)\n"
           "CPedSpawnSpec:Set_GroupOrType('city_folk')\n");
    // This script sets no type, so its spec keeps the default, material.
    Script("spawn_b.lua",
           "CPedSpawnSpec:Set_MaterialName('pavement')\n"
           "CPedSpawnSpec:Set_Density(2)\n");
    CPedSpawnSpecs specs;
    ParameterChunkRunner runner(CPedSpawnSpec::kClassName);
    for (const char* script : {"spawn_a", "spawn_b"}) {
        // A fresh spec for each script; otherwise the radius type and count from spawn_a would
        // carry over into spawn_b.
        CPedSpawnSpec spec;
        ASSERT_EQ(runner.RunFile(script, "CPedSpawnSpec", &spec), 0) << script << Printed();
        // The type decides the list. The entries are read after this local spec is gone, so the
        // lists cannot merely point to it.
        specs.Add(spec);
    }
    // The sizes are asserted first because the entries are then read by index.
    ASSERT_EQ(specs.ShapeSpecs().size(), 1u);
    ASSERT_EQ(specs.MaterialSpecs().size(), 1u);
    const CPedSpawnSpec& disc = specs.ShapeSpecs()[0];
    EXPECT_EQ(disc.Type, kPedSpawnRadius);
    EXPECT_EQ(disc.Location.z, -4.0f);
    EXPECT_EQ(disc.Count, 6);
    EXPECT_EQ(disc.GroupOrTypeUpper, "CITY_FOLK");
    const CPedSpawnSpec& surface = specs.MaterialSpecs()[0];
    EXPECT_EQ(surface.MaterialName, "pavement");
    // 10000 / 2, refreshed by the script's own setter call.
    EXPECT_EQ(surface.AreaPerPed, 5000.0f);
    specs.Clear();
    EXPECT_TRUE(specs.ShapeSpecs().empty() && specs.MaterialSpecs().empty());
}

}  // namespace ped_spawn_spec_test
