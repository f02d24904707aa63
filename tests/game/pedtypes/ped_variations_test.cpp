// The variations of a ped type: reading positions from Lua (unknown ones reported), the texture and prop
// lists' readers and dumps, where a texture's material comes from, the weighted picks with their skin types
// and network rule, and the checks and selections of the whole record.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/content/model/qv_Material.h"
#include "game/pedtypes/CLuaPedVariations.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/IPedRandom.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_variations_test {

// Hands out the given values in order, so a test decides what a pick draws. It also counts the
// calls, which lets a test tell a pick that drew from one that settled without the generator.
class ScriptedRandom : public IPedRandom {
public:
    explicit ScriptedRandom(std::deque<std::uint32_t> values = {}) : m_values(std::move(values)) {}
    std::uint32_t Step() override {
        ++steps;
        // An empty script answers 0, but the call has already been counted above. A test that only
        // wants the count can therefore pass no values.
        if (m_values.empty()) return 0;
        const std::uint32_t value = m_values.front();
        m_values.pop_front();
        return value;
    }
    int steps = 0;

private:
    std::deque<std::uint32_t> m_values;
};

// A linear congruential generator for picks that need a spread of values. The fixed seed makes
// every run draw the same sequence, so the statistical check below can't fail by chance from one
// run to the next.
class LinearRandom : public IPedRandom {
public:
    std::uint32_t Step() override {
        m_seed = m_seed * 214013u + 2531011u;
        // Bits 16 to 30 of the state give a result from 0 to 32767. The unsigned state wraps on
        // overflow, which is well defined.
        return (m_seed >> 16) & 0x7FFFu;
    }

private:
    std::uint32_t m_seed = 77;
};

// With no skins given the texture suits any skin type; the picks below rely on this.
CLuaPedPartTexture Texture(const char* name, float weight, std::vector<std::string> skins = {}) {
    CLuaPedPartTexture texture;
    texture.Name = name;
    texture.Weight = weight;
    texture.Skin.Items = std::move(skins);
    return texture;
}

CLuaPedPartProp Prop(const char* name, float weight, bool dropWhenRagdoll = false, bool fallsOff = false) {
    CLuaPedPartProp prop;
    prop.Name = name;
    prop.Weight = weight;
    prop.DropWhenRagdoll = dropWhenRagdoll;
    prop.FallsOff = fallsOff;
    return prop;
}

// Registers the ped type classes with the test's Lua state and collects the reports in a string.
// The reporting switch and target are global, so both are set for each test and put back after it.
class PedVariations : public qv_tuningtest::TuningTest {
protected:
    PedVariations() {
        QV::CStack stack(Lua());
        RegisterPedTypeClasses(stack.getState(), *Lua().GetLuaLock());
        PedType_SetReportEnabled(true);
        PedType_SetReportTarget(&report);
    }
    ~PedVariations() override {
        // The target points into this fixture, so it has to go before the string is destroyed.
        PedType_SetReportTarget(nullptr);
        PedType_SetReportEnabled(false);
        for (QV::Material* material : materials) qv_Material_Release(material);
    }
    // A material the library knows by that name (a load of the name shares it).
    QV::Material* Known(const char* name) {
        // The list remembers the new material so that the destructor can release it. Make
        // materials before PrepareTextures runs, or its loads by name will not find them.
        materials.push_back(new QV::Material(name));
        return materials.back();
    }
    // Lua gets the caller's own object: what a script writes to the global shows in the C++
    // variable. That variable has to outlive the scripts that use the name.
    void Push(const char* name, CLuaPedVariations* variations) {
        QV::CStack stack(Lua());
        CLuaTypeBinding<CLuaPedVariations>::Push(stack.getState(), variations);
        lua_setglobal(stack.getState(), name);
    }

    std::string report;
    std::vector<QV::Material*> materials;
};

// Positions are keyed by number whatever the case of their Lua name: Skin is 0, Body 1 and Hat 5.
// The first two go to the texture map and Hat to the prop map. Tail is reported and leaves no
// entry, and the positions beside it are still read.
TEST_F(PedVariations, ATypeReadsItsPositionsInAnyCaseAndReportsTheRest) {
    CPedTypeDefinition definition;
    {
        QV::CStack stack(Lua());
        CLuaTypeBinding<CPedTypeDefinition>::Push(stack.getState(), &definition);
        lua_setglobal(stack.getState(), "walker");
    }
    Do("walker.Variations = {\n"
       "  SkinTypes = { 'pale', 'dark' },\n"
       "  skin = { { Name = 'S0' }, { Name = 'S1', Weight = 2, Skin = 'pale' } },\n"
       "  BODY = { { Name = '#Kcoat' } },\n"
       "  Hat = { { Name = 'cap', FallsOff = true, LoopingSample = 'jingle' }, { Name = 'NOT_USED' } },\n"
       "  Tail = { { Name = 'wag' } },\n"
       "}");
    EXPECT_EQ(report, "variations ::  'Tail' is not a valid position on the body\n");
    const CLuaPedVariations& v = definition.Variations;
    EXPECT_EQ(v.SkinTypes.Items, (std::vector<std::string>{"pale", "dark"}));
    ASSERT_EQ(v.Textures.size(), 2u);
    ASSERT_EQ(v.Textures.at(0).Size(), 2u);
    EXPECT_EQ(v.Textures.at(0)[1].Name, "S1");
    EXPECT_EQ(v.Textures.at(0)[1].Weight, 2.0f);
    EXPECT_TRUE(v.Textures.at(0)[1].Skin.Contains("PALE"));
    EXPECT_EQ(v.Textures.at(1)[0].Name, "#Kcoat");
    ASSERT_EQ(v.Props.size(), 1u);
    ASSERT_EQ(v.Props.at(5).Size(), 2u);
    EXPECT_TRUE(v.Props.at(5)[0].FallsOff);
    EXPECT_EQ(v.Props.at(5)[0].LoopingSample, "jingle");

    // Lua counts from 1 and the C++ lists from 0, so Skin[2] is entry 1, 'S1'. A position without
    // a list and an index past the end both read as nil rather than raising an error.
    EXPECT_EQ(Eval("walker.Variations.Skin[2].Name, walker.Variations.hat[1].FallsOff, walker.Variations.Hair, "
                   "walker.Variations.Skin[3]"),
              "S1,true,nil,nil");
    // Positions come out in the order of their numbers, textures before props, whatever their
    // order in the script. Only texture lists print an Override line, and a weight the script left
    // out shows as 1.
    EXPECT_EQ(v.Dump(),
              "\t\t\t[Skin]\n\t\t\t\tOverride = \r\t\t\t\t[   0]\tName = 'S0'\rWeight = 1.000000\rSkins = {\r}\r"
              "\t\t\t\t[   1]\tName = 'S1'\rWeight = 2.000000\rSkins = {\r}\r"
              "\t\t\t[Body]\n\t\t\t\tOverride = \r\t\t\t\t[   0]\tName = '#Kcoat'\rWeight = 1.000000\rSkins = {\r}\r"
              "\t\t\t[Hat]\n\t\t\t\t[   0]\tName = 'cap' Weight = 1.000000 FallsOff = TRUE DropWhenRagdoll = FALSE "
              "DropWhenScared = FALSE\r\t\t\t\t[   1]\tName = 'NOT_USED' Weight = 1.000000 FallsOff = FALSE "
              "DropWhenRagdoll = FALSE DropWhenScared = FALSE\r");
    EXPECT_NE(definition.Dump().find("\tVariations = \n\t\t\t[Skin]\n"), std::string::npos);
}

TEST_F(PedVariations, AWholeTextureListIsAListOfLists) {
    CLuaPedVariations variations;
    // The assignment through Lua only fills a list that already exists, so Hair gets one here.
    // Face, further down, has none and stays absent.
    variations.Textures[2].Append(Texture("old", 1));
    Push("v", &variations);
    Do("v.Hair = { { { Name = 'a' }, { Name = 'b' } } }");
    ASSERT_EQ(variations.Textures[2].Size(), 2u) << "the old entries go";
    EXPECT_EQ(variations.Textures[2][1].Name, "b");
    // One level of braces too few: the entry itself is taken for the inner list. Its two fields,
    // Name and Weight, each become a texture without a name, hence a size of 2 and not 1.
    Do("v.Hair = { { Name = 'x', Weight = 3 } }");
    EXPECT_EQ(variations.Textures[2].Size(), 2u) << "one nameless texture per field of the inner table";
    EXPECT_EQ(variations.Textures[2][0].Name, "");
    EXPECT_EQ(variations.Textures[2][0].Dump(), "INVALID NAME");
    Do("v.Face = { { { Name = 'f' } } }");
    EXPECT_EQ(variations.Textures.count(3), 0u) << "a position without a list takes nothing this way";
    // The key 7 is not used as an index: the list holds two entries, and the new one becomes the
    // third, without a gap.
    Do("v.Hair.Override = 'B' v.Hair[7] = { Name = 'c' }");
    EXPECT_EQ(variations.Textures[2].Override, "B");
    EXPECT_EQ(variations.Textures[2].Size(), 3u) << "any number key appends";
}

TEST_F(PedVariations, MaterialsComeFromTheSkinsOrTheBodyFormFolder) {
    QV::Material* kfoo = Known("Kfoo");
    QV::Material* face = Known("face");
    QV::Material* plain = Known("plain");
    CLuaPedVariations variations;
    variations.Textures[1].Append(Texture("#Kfoo", 1));
    variations.Textures[1].Append(Texture("plain", 2));
    variations.Textures[1].Append(Texture("#", 1));  // no folder letter: no material
    variations.Textures[1].Append(Texture("..\\plain", 1));  // would leave the peds' folders
    variations.Textures[3].Append(Texture("kface", 1));
    variations.Textures[3].Override = "KFACE";
    // Finds the materials, adds up the weights and turns the override's name into a selection. The
    // checks below read these results, so the lists must be filled before this call.
    variations.PrepareTextures("lead");
    const CLuaPedPartTextureArray& body = variations.Textures[1];
    EXPECT_EQ(body[0].GetMaterial(), kfoo) << "the name after the #";
    EXPECT_EQ(body[1].GetMaterial(), plain);
    EXPECT_EQ(body[2].GetMaterial(), nullptr);
    EXPECT_EQ(body[3].GetMaterial(), nullptr);
    // 1 + 2 + 1 + 1: the two textures that got no material still count towards the total.
    EXPECT_EQ(body.TotalWeight, 5.0f);
    EXPECT_EQ(variations.Textures[3][0].GetMaterial(), face) << "a face texture loses its first character";
    EXPECT_EQ(variations.Textures[3].CurrentSelection, 0) << "the override chosen in any case";

    EXPECT_FALSE(variations.CheckMaterials());
    EXPECT_EQ(report, "Cannot load material #\nCannot load material ..\\plain\nin Variation Body\n");
    // Reports are appended to the string, so the first check's lines would otherwise stand in
    // front of the second's.
    report.clear();
    variations.Textures[0].Append(Texture("ghost", 1));
    EXPECT_FALSE(variations.CheckMaterials());
    // Skin is position 0 and Body 1, so Skin's lines come first although its texture was added
    // last. Face found its material and is not mentioned.
    EXPECT_EQ(report,
              "Cannot load material ghost\nin Variation Skin\nCannot load material #\nCannot load material ..\\plain\n"
              "in Variation Body\n")
        << "one line per texture and one per position";

    // A copy shares the material and holds a reference of its own.
    CLuaPedPartTexture copy = body[0];
    EXPECT_EQ(copy.GetMaterial(), kfoo);
}

// A pick settles in this order: a current selection wins outright, otherwise the weights decide
// among the textures that suit the skin type. A texture suits when it lists no skins or lists the
// wanted one in any case.
TEST_F(PedVariations, TexturePicksFollowSelectionSkinsAndWeights) {
    CLuaPedPartTextureArray list;
    list.Append(Texture("A", 1, {"S"}));
    list.Append(Texture("B", 3));
    std::int32_t index = -1;
    {
        LinearRandom random;
        int a = 0;
        // For "s" both textures are eligible with weights 1 and 3, so A is expected in 1/4 of 4000
        // picks, which is 1000. For "other" A drops out, and B must come up each time.
        for (int i = 0; i < 4000; ++i) {
            list.Pick(random, index, "other");
            ASSERT_EQ(index, 1) << "only B suits another skin";
            list.Pick(random, index, "s");
            a += index == 0 ? 1 : 0;
        }
        EXPECT_NEAR(a, 1000, 100) << "A about one time in four";
    }
    list.CurrentSelection = 1;
    ScriptedRandom none;
    // Set to an index no entry has, so the 1 below can only come from this pick and not from the
    // loop above.
    index = -1;
    list.Pick(none, index, "S");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(none.steps, 0) << "a selection draws nothing";

    CLuaPedPartTextureArray zero;
    zero.Append(Texture("Z0", 0, {"x"}));
    zero.Append(Texture("Z1", 0));
    // A large draw would lead past the first entry if it were used with weights. Z0 wants skin x,
    // so for y the first eligible texture is Z1, index 1.
    ScriptedRandom random({20000});
    index = -1;
    zero.Pick(random, index, "y");
    EXPECT_EQ(index, 1) << "all eligible weights 0: the first eligible";
    CLuaPedPartTextureArray unsuited;
    unsuited.Append(Texture("U", 1, {"x"}));
    ScriptedRandom step;
    // 7 is outside the list and shows that a failed pick leaves the caller's index alone. Callers
    // must look at the returned pointer, not at the index.
    index = 7;
    EXPECT_EQ(unsuited.Pick(step, index, "y"), nullptr);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(step.steps, 1) << "the generator steps even when nothing suits";
}

// The flags describe the drawn prop: 0x1 stands for FallsOff and 0x4 for DropWhenRagdoll, so a cap
// with both gives 0x5. They are written even when the drawn name means no prop, since that entry
// was still chosen.
TEST_F(PedVariations, PropChoicesKeepNetworkRacesApartAndNamesOfNone) {
    struct Case {
        const char* what;
        std::vector<CLuaPedPartProp> props;
        bool network;
        std::uint32_t value;
        const char* chosen;  // null: no prop
        std::uint32_t flags;
        int steps;
    };
    // In the first case the cap has weight 5 of 6 and a draw of 0 would take it, yet a network
    // race leaves it out and the hat is all that remains. The last case draws the generator's
    // highest value, 32767, which must still land on an entry.
    const Case cases[] = {
        {"network skips the rag-doll drop", {Prop("cap", 5, true, true), Prop("hat", 1)}, true, 0, "hat", 0, 1},
        {"outside one it counts", {Prop("cap", 5, true, true), Prop("hat", 1)}, false, 0, "cap", 0x5, 1},
        {"a name of none sets the flags", {Prop("NOT_USED", 1, false, true)}, false, 100, nullptr, 0x1, 1},
        {"NOT USED too", {Prop("a NOT USED b", 1)}, false, 100, nullptr, 0, 1},
        {"a zero sum draws nothing", {Prop("cap", 0), Prop("hat", 0)}, false, 0, nullptr, 0xFF, 0},
        {"all rag-doll drops in a network race", {Prop("cap", 1, true)}, true, 0, nullptr, 0xFF, 0},
        {"rounding falls on the last", {Prop("cap", 1), Prop("hat", 1)}, false, 32767, "hat", 0, 1},
    };
    for (const Case& c : cases) {
        CLuaPedPartPropArray list;
        for (const CLuaPedPartProp& prop : c.props) list.Append(prop);
        ScriptedRandom random({c.value});
        // Starts with a value no drawn prop in the table gives, so 0xFF afterwards means that
        // Choose returned before it touched the flags.
        std::uint32_t flags = 0xFF;
        std::string loop, sound;
        const CLuaPedPartProp* chosen = list.Choose(random, c.network, flags, loop, sound);
        EXPECT_EQ(chosen ? chosen->Name : std::string("<none>"), c.chosen ? c.chosen : "<none>") << c.what;
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_EQ(random.steps, c.steps) << c.what;
    }
}

// Position and entry names are matched without regard to case, and a selection of -1 means none.
// Textures and props share the same calls: position 2 is Hair and 8 is Glasses.
TEST_F(PedVariations, SelectionsAndNamesByPosition) {
    CLuaPedVariations variations;
    variations.Textures[2].Append(Texture("short", 1));
    variations.Textures[2].Append(Texture("Long", 1));
    variations.Props[8].Append(Prop("specs", 1));
    EXPECT_TRUE(variations.SelectByName("hair", "LONG"));
    EXPECT_EQ(variations.Textures[2].CurrentSelection, 1);
    EXPECT_FALSE(variations.SelectByName("hair", "bald"));
    EXPECT_EQ(variations.Textures[2].CurrentSelection, 1) << "no match changes nothing";
    // The call fails, but looking up a known position leaves an empty list behind. Code that
    // counts positions after such a call will see one more.
    EXPECT_FALSE(variations.SelectByName("Hat", "cap"));
    EXPECT_EQ(variations.Props.count(5), 1u) << "a known position gets an empty list";
    EXPECT_FALSE(variations.SelectByName("Tail", "wag"));
    variations.ClearSelections();
    EXPECT_EQ(variations.Textures[2].CurrentSelection, -1);

    // The ped tool's choices: pairs after the type's name, a lone last element ignored, earlier
    // selections cleared.
    variations.Props[8].CurrentSelection = 0;
    // Element 0 is the type's name and is skipped, "HAIR" and "long" form the pair, and "glasses"
    // has no partner. The prop selection set above is cleared all the same, because clearing comes
    // before the pairs are read.
    variations.ApplyChoices({"walker", "HAIR", "long", "glasses"});
    EXPECT_EQ(variations.Textures[2].CurrentSelection, 1);
    EXPECT_EQ(variations.Props[8].CurrentSelection, -1) << "the lone last element is no pair";
    variations.ApplyChoices({"walker", "glasses", "SPECS"});
    EXPECT_EQ(variations.Textures[2].CurrentSelection, -1) << "cleared before the new choices";
    EXPECT_EQ(variations.Props[8].CurrentSelection, 0);
    // Even without a pair to apply the earlier selections go, so this list acts as a plain clear.
    variations.ApplyChoices({"walker", "hair"});
    EXPECT_EQ(variations.Props[8].CurrentSelection, -1) << "a list of two passes no pair";
    variations.ClearSelections();

    std::vector<std::string> names;
    variations.GetVariationNames(names, "HAIR");
    variations.GetVariationNames(names, "glasses");
    variations.GetVariationNames(names, "Face");
    // Names are added to what the vector already holds, in the order of the calls. Face has no
    // list and Tail is no position; neither adds a name.
    variations.GetVariationNames(names, "Tail");
    EXPECT_EQ(names, (std::vector<std::string>{"short", "Long", "specs"}));
}

}  // namespace ped_variations_test
