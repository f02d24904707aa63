// The blood, effect and powerup records of a ped type: the lost limbs' bleeding rate, the records' field
// rules and dumps, the effects map's keys and loading, and the powerups' name hash and modes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaPedBloodRecords.h"
#include "game/pedtypes/CLuaPedPowerUps.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_blood_records_test {

// Binds two natively owned records to the Lua globals p and d, so a test can write through script
// and check the C++ members, or change a member and read it back through script. The report
// channel is redirected into a string for the life of each test.
class PedBloodRecords : public qv_tuningtest::TuningTest {
protected:
    PedBloodRecords() {
        // The powerup test expects PedAnimType_Find to know "walk", so the built-in types are
        // registered before any test body runs.
        PedAnimType_RegisterBuiltIns();
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        RegisterPedTypeClasses(L, *Lua().GetLuaLock());
        CLuaTypeBinding<CLuaPedTypeParameters>::Push(L, &parameters);
        lua_setglobal(L, "p");
        CLuaTypeBinding<CPedTypeDefinition>::Push(L, &definition);
        lua_setglobal(L, "d");
        PedType_SetReportEnabled(true);
        // The old target is kept so that the destructor can put it back; the channel must not go
        // on pointing at the report member after the fixture is gone.
        previousTarget = PedType_SetReportTarget(&report);
    }
    ~PedBloodRecords() override {
        PedType_SetReportTarget(previousTarget);
        PedType_SetReportEnabled(false);
        // A destructor body runs before the members are destroyed, so Lua drops and collects its
        // references while parameters and definition still exist.
        Do("p = nil d = nil collectgarbage()");
    }

    CLuaPedTypeParameters parameters;
    // Built from parameters, so parameters has to stay declared before it.
    CPedTypeDefinition definition{parameters};
    std::string report;
    std::string* previousTarget = nullptr;
};

TEST_F(PedBloodRecords, ALostLimbBleedsAtItsRateAndALimbWithoutBonesCountsAsGone) {
    // The keys match in any case ("RIGHT_ARM"), and WhenHit, which the table does not name, keeps
    // its 0.
    Do("p.BloodLoss = {TotalBlood = 3, LostLimbsRates = {head = 0.5, RIGHT_ARM = 0.25}}");
    EXPECT_EQ(Eval("p.BloodLoss.TotalBlood, p.BloodLoss.WhenHit, p.BloodLoss.LostLimbsRates.head"), "3,0,0.5");
    const CLuaLostLimbs& rates = parameters.BloodLoss.LostLimbsRates;
    // Masks in the record's order: right arm, left arm, right leg, left leg, head.
    const std::array<std::uint64_t, CLuaLostLimbs::kLimbs> masks{0x30, 0x0C, 0xC00, 0x300, 0x3000};
    // The union of the five masks: 0x30 | 0x0C = 0x3C for the arms, 0xC00 | 0x300 = 0xF00 for the
    // legs, and 0x3000 for the head.
    const std::uint64_t whole = 0x3F3C;
    struct Case {
        const char* name;
        std::uint64_t attached;
        float rate;
    };
    // A limb counts as lost only when none of its mask's bits is still attached, and the rates of
    // the lost limbs add up: head 0.5 + right arm 0.25 = 0.75. The last case clears 0x1000 but
    // leaves 0x2000 of the head, so only the arm's 0.25 remains.
    const Case cases[] = {{"whole", whole, 0.0f},
                          {"no head", whole & ~0x3000ull, 0.5f},
                          {"no head, no right arm", whole & ~0x3030ull, 0.75f},
                          {"one bone of the head left", whole & ~0x1030ull, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(rates.BleedRate(masks, c.attached), c.rate);
    }
    // An empty mask shares no bit with any attached set, so the head's 0.5 is charged even though
    // the body is whole.
    std::array<std::uint64_t, CLuaLostLimbs::kLimbs> noHeadBones = masks;
    noHeadBones[CLuaLostLimbs::kHead] = 0;
    EXPECT_FLOAT_EQ(rates.BleedRate(noHeadBones, whole), 0.5f) << "an empty mask is always gone";
}

TEST_F(PedBloodRecords, TheBloodRecordsPrintInTheirOrderAndTheParametersShowThem) {
    const std::string loss = parameters.BloodLoss.Dump();
    // rfind with position 0 can only match at the very start, so this is a prefix check.
    EXPECT_EQ(loss.rfind("\tTotalBlood\t\t\t= 1\r\tWhenHit\t\t\t= 0\r\tLostLimbsRates = \r\t\tright_arm\t\t\t= 0\r", 0), 0u) << loss;
    EXPECT_NE(loss.find("\t\thead\t\t\t\t= 0\r"), std::string::npos);
    const std::string all = parameters.Dump();
    // The positions are compared to prove the order. npos is the largest size_t, so a missing
    // BloodImpact or BloodLoss fails the comparison in which it stands on the left.
    const std::size_t spurts = all.find("Bloodspurts =\r\t{\r\t\tHead={\r\t{\r\t\tTorso={\r");
    const std::size_t impact = all.find("BloodImpact =\r");
    const std::size_t bloodLoss = all.find("BloodLoss =\r\tTotalBlood");
    const std::size_t immolate = all.find("Immolate =\r");
    ASSERT_NE(spurts, std::string::npos) << all;
    EXPECT_LT(spurts, impact);
    EXPECT_LT(impact, bloodLoss);
    EXPECT_LT(bloodLoss, immolate);
    EXPECT_EQ(all.find("Split"), std::string::npos) << "the split pair is not printed";
}

TEST_F(PedBloodRecords, EverySpurtListStartsWithTheDefaultSpurtAndAPairTakesOnlyWhatItIsGiven) {
    for (const CLuaPedBloodSpurtPair* pair : {&parameters.BloodSpurt.Head, &parameters.BloodSpurt.Arms,
                                              &parameters.BloodSpurt.Legs, &parameters.BloodSpurt.Split}) {
        EXPECT_EQ(pair->Torso.Items, std::vector<std::string>{"[#PEDS]\\gibs\\spurt"});
        EXPECT_EQ(pair->Limb.Items, std::vector<std::string>{"[#PEDS]\\gibs\\spurt"});
    }
    // The table names only torso, so Limb keeps its default entry; the second assignment passes an
    // object rather than a table.
    Do("p.BloodSpurt = {Head = {torso = {'neck'}}} p.BloodSpurt.Split = p.BloodSpurt.Head");
    EXPECT_EQ(parameters.BloodSpurt.Head.Torso.Items, std::vector<std::string>{"neck"});
    EXPECT_EQ(parameters.BloodSpurt.Head.Limb.Items, std::vector<std::string>{"[#PEDS]\\gibs\\spurt"});
    EXPECT_EQ(parameters.BloodSpurt.Split.Torso.Items, std::vector<std::string>{"neck"}) << "copied from an object";
    EXPECT_EQ(Eval("p.BloodSpurt.Head.torso[1]"), "neck");
}

TEST_F(PedBloodRecords, EffectKeysKeepTheirCaseAndAnEffectThatDoesNotLoadIsReportedAndStaysNull) {
    // The three assignments make two entries, because the second write to "Fire" replaces "a" with
    // "c". Unlike the record fields, these keys are compared with their case.
    Do("p.Effects = {Fire = 'a'} p.Effects.fire = 'b' p.Effects.Fire = 'c'");
    ASSERT_EQ(parameters.Effects.Size(), 2u) << "\"Fire\" and \"fire\" are two entries";
    EXPECT_EQ(parameters.Effects.Find("Fire")->file, "c") << "set twice: one entry, the second name";
    EXPECT_EQ(parameters.Effects.Find("fire")->file, "b");
    // An entry reads as userdata even before anything is loaded, while a key that matches no entry
    // exactly gives nil.
    EXPECT_EQ(Eval("type(p.Effects.Fire), p.Effects.FIRE"), "userdata,nil");
    EXPECT_EQ(Run("print(tostring(p.Effects) ~= nil)").find("[lua]"), std::string::npos);

    // A failed load reports the key with its file and keeps the entry, so Find still returns it
    // afterwards.
    parameters.Effects.Load();
    EXPECT_NE(report.find("Effects cannot load Fire (c) , it will not be available in game"), std::string::npos) << report;
    EXPECT_NE(report.find("Effects cannot load fire (b) , it will not be available in game"), std::string::npos);
    EXPECT_EQ(parameters.Effects.Find("Fire")->effect, nullptr);
    // In Lua a light userdata holding a null pointer is not equal to nil, so a script cannot use a
    // nil test to find out whether an effect loaded.
    EXPECT_EQ(Eval("p.Effects.Fire == nil"), "false") << "a null light userdata, not nil";

    // A copy of the parameters holds the names only.
    const CLuaPedTypeParameters copy = parameters;
    EXPECT_EQ(copy.Effects.Find("fire")->file, "b");
    parameters.Effects.Clear();
    EXPECT_EQ(parameters.Effects.Size(), 0u);
}

TEST_F(PedBloodRecords, APowerupNameIsHashedFromItsSeedWithSignExtendedBytes) {
    const std::uint32_t seed = CLuaPedPowerUpItem::kNameHashSeed;
    EXPECT_EQ(CLuaPedPowerUpItem::HashName(""), 0x050C5D1Fu);
    // Each byte is xored in first and the result is then multiplied by 16777619, wrapping at 32
    // bits. Swapping the two steps would give other hashes.
    EXPECT_EQ(CLuaPedPowerUpItem::HashName("a"), (seed ^ 0x61u) * 16777619u);
    // As a signed char, 0xE9 is -23 and widens to 0xFFFFFFE9, so the upper 24 bits are flipped
    // too. Hashing the byte as unsigned would give a different value for any name with bytes above
    // 0x7F.
    EXPECT_EQ(CLuaPedPowerUpItem::HashName("\xE9"), (seed ^ 0xFFFFFFE9u) * 16777619u);
    EXPECT_EQ(CLuaPedPowerUpItem::HashName("ab"), (((seed ^ 0x61u) * 16777619u) ^ 0x62u) * 16777619u);
}

TEST_F(PedBloodRecords, APowerupListKeepsItsItemsInOrderAndAnUnknownModeStaysInvalid) {
    Do("d.Powerups = {{name = 'glue', Mode = 'walk'}, {name = 'glue', Mode = 'no_such_mode'}, {name = 'ice'}}");
    ASSERT_EQ(definition.Powerups.Size(), 3u) << "duplicates are kept";
    // Refers to an element inside the list, so it must not be used after the Clear at the end.
    const CLuaPedPowerUpItem& glue = definition.Powerups[0];
    EXPECT_EQ(glue.GetName(), "glue");
    EXPECT_EQ(glue.GetNameHash(), CLuaPedPowerUpItem::HashName("glue"));
    ASSERT_NE(PedAnimType_Find("walk"), nullptr);
    EXPECT_EQ(glue.Mode, static_cast<std::int32_t>(PedAnimType_Find("walk")->number));
    // The item itself is kept when its mode is unknown: Mode holds -1, the name goes to the
    // report, and a script reads "INVALID MODE".
    EXPECT_EQ(definition.Powerups[1].Mode, -1);
    EXPECT_NE(report.find("WARNING ignoring Mode 'no_such_mode' as it not recognized"), std::string::npos) << report;
    // Scripts count from 1, so d.Powerups[2] is the item that C++ reaches as Powerups[1].
    EXPECT_EQ(Eval("d.Powerups[1].Mode, d.Powerups[2].Mode, d.Powerups[3].name"), "walk,INVALID MODE,ice");
    const std::string dump = definition.Dump();
    EXPECT_NE(dump.find("\n\tPowerups = \n{\r\t\t\t\t\tName = glue\r\t\t\t\tMode = walk\r}\r{\r"), std::string::npos) << dump;
    definition.Powerups.Clear();
    EXPECT_EQ(definition.Powerups.Dump(), "\t\t\t\t\t\t<empty>\n");
}

}  // namespace ped_blood_records_test
