// The damage materials of a ped type: the part lists' readers and dumps, the four lists of the record, the
// parameters' "DamageMaterials" key and the one name per list the body dynamics are given.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaPedDamageMaterials.h"
#include "game/pedtypes/CLuaPedTypeParameters.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_damage_materials_test {

// Binds a natively owned parameter record to the Lua global params. The tests assign tables and
// objects through script and then check the four lists, their dumps and the names drawn from them
// on the C++ side.
class PedDamageMaterials : public qv_tuningtest::TuningTest {
protected:
    PedDamageMaterials() {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        RegisterPedTypeClasses(L, *Lua().GetLuaLock());
        CLuaTypeBinding<CLuaPedTypeParameters>::Push(L, &parameters);
        lua_setglobal(L, "params");
    }
    // The globals are released and collected while parameters is still alive, since members are
    // destroyed after the destructor body.
    ~PedDamageMaterials() override { Do("params = nil dm = nil other = nil collectgarbage()"); }

    CLuaPedTypeParameters parameters;
    // Returns a reference into the record, so a list fetched once shows later assignments too; the
    // tests rely on this with skinBlood.
    const CLuaPedPartArray& List(CLuaPedDamageMaterials::List list) const { return parameters.DamageMaterials.Get(list); }
};

TEST_F(PedDamageMaterials, ListsAreReadPartByPartUnderTheirKeysWhateverTheCase) {
    Do("params.DamageMaterials = { skin_BLOOD = { { Name = 'blood_a', Weight = 3 }, { Name = 'blood_b' } },"
       " Body_Charred = { { Name = 'soot' } }, Unknown = { { Name = 'dropped' } } }");
    // The Unknown key in the table above is dropped without an error, and the keys that are known
    // match in any case.
    const CLuaPedPartArray& skinBlood = List(CLuaPedDamageMaterials::kSkinBlood);
    ASSERT_EQ(skinBlood.Size(), 2u);
    EXPECT_EQ(skinBlood[0].Name, "blood_a");
    EXPECT_EQ(skinBlood[0].Weight, 3.0f);
    EXPECT_EQ(skinBlood[1].Weight, 1.0f) << "a part without a weight weighs 1";
    EXPECT_EQ(List(CLuaPedDamageMaterials::kBodyCharred).Size(), 1u);
    EXPECT_TRUE(List(CLuaPedDamageMaterials::kSkinCharred).Empty());

    // Read back by reference: a part written through the list changes the record.
    EXPECT_EQ(Eval("params.DamageMaterials.Skin_blood[1].Name, params.DamageMaterials.Skin_blood[3],"
                   " params.DamageMaterials.Skin_blood[0], params.DamageMaterials.nothing"),
              "blood_a,nil,nil,nil");
    Do("params.DamageMaterials.Skin_blood[2].Weight = 0.5");
    EXPECT_EQ(skinBlood[1].Weight, 0.5f);
    // Assigning to any key of a list appends one part; a whole table replaces the list.
    Do("params.DamageMaterials.Body_blood.x = { Name = 'fresh' }");
    // The key 7 is neither used as a position nor checked: this part lands second, right after
    // 'fresh'.
    Do("params.DamageMaterials.Body_blood[7] = { Name = 'more' }");
    ASSERT_EQ(List(CLuaPedDamageMaterials::kBodyBlood).Size(), 2u);
    EXPECT_EQ(List(CLuaPedDamageMaterials::kBodyBlood)[1].Name, "more");
    Do("params.DamageMaterials = { Skin_blood = { { Name = 'only' } } }");
    ASSERT_EQ(skinBlood.Size(), 1u);
    EXPECT_EQ(skinBlood[0].Name, "only");
    // A table replaces only the lists it names: Skin_blood shrinks from two parts to one while
    // Body_blood keeps its two.
    EXPECT_EQ(List(CLuaPedDamageMaterials::kBodyBlood).Size(), 2u) << "the lists a table does not name stay";
    // An object copies every list.
    Do("other = CLuaPedDamageMaterials() other.Skin_Charred = { { Name = 'ash' } } params.DamageMaterials = other");
    // An object carries all four lists, including the empty ones. Since other never filled
    // Skin_blood, the copy empties it, which a table would not have done.
    EXPECT_TRUE(skinBlood.Empty());
    ASSERT_EQ(List(CLuaPedDamageMaterials::kSkinCharred).Size(), 1u);
    EXPECT_EQ(List(CLuaPedDamageMaterials::kSkinCharred)[0].Name, "ash");
}

TEST_F(PedDamageMaterials, TheDumpsFollowTheRecordsOwnTexts) {
    // Without a name the text is only this marker, with no weight and no closing \r.
    CLuaPedPart unnamed;
    EXPECT_EQ(unnamed.Dump(), "INVALID NAME");
    Do("params.DamageMaterials = { Body_blood = { { Name = 'red', Weight = 2 }, {} } }");
    // Indexes start at 0 and are padded to four places, and weights have six decimals. The \r
    // belongs to the named part's text, so nothing follows the unnamed one.
    EXPECT_EQ(List(CLuaPedDamageMaterials::kBodyBlood).Dump(),
              "\t\t\t\t[   0]\tName = 'red' Weight = 2.000000\r\t\t\t\t[   1]\tINVALID NAME");
    // The lists appear in a fixed order under the record's own spelling, so Body_blood prints as
    // Body_Blood. The single letters t around the braces are part of the text and are compared as
    // such.
    EXPECT_EQ(parameters.DamageMaterials.Dump(),
              "\t\tSkin_Blood =\nt\t{t\t},\t\tSkin_Charred =\nt\t{t\t},"
              "\t\tBody_Blood =\nt\t{\t\t\t\t[   0]\tName = 'red' Weight = 2.000000\r\t\t\t\t[   1]\tINVALID NAME"
              "t\t},\t\tBody_Charred =\nt\t{t\t},");
    // The parameters' dump carries it right after the category list.
    const std::string dump = parameters.Dump();
    const std::size_t category = dump.find("Category = \r\t\t\t\t\t\t<empty>\n");
    ASSERT_NE(category, std::string::npos);
    // The materials have to begin exactly where the category text ends, so nothing may be printed
    // between the two.
    EXPECT_EQ(dump.find("\t\tSkin_Blood =\n"), category + std::string("Category = \r\t\t\t\t\t\t<empty>\n").size());
    EXPECT_EQ(Eval("tostring(params.DamageMaterials.Body_blood[1])"), "Name = 'red' Weight = 2.000000\r");
}

TEST_F(PedDamageMaterials, TheBodyIsGivenEachListsFirstNameAndNothingForAnEmptyList) {
    // The second skin part has by far the greater weight, 9 against 0.1, to show that the weights
    // play no part in this choice: the first name is taken.
    Do("params.DamageMaterials = { Skin_blood = { { Name = 'skin_red', Weight = 0.1 }, { Name = 'skin_dark', Weight = 9 } },"
       " Body_Charred = { { Name = 'cloth_burnt' } } }");
    const PedDamageMaterialChoice names = PedDamageMaterials_Names(parameters.DamageMaterials);
    EXPECT_EQ(names.skinBlood, "skin_red");
    // An empty list gives an empty string, so a caller must be ready for a missing name.
    EXPECT_EQ(names.skinCharred, "");
    EXPECT_EQ(names.bodyBlood, "");
    EXPECT_EQ(names.bodyCharred, "cloth_burnt");
}

}  // namespace ped_damage_materials_test
