// A ped's looks from its type's variations: a texture per position, the three states of one skin, the
// skin state switches and their replay records, and the looks a new ped of the type gets.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelDraw.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedDamageRecords.h"
#include "game/peds/ped/PedTextureSwaps.h"
#include "game/pedtypes/CLuaPedVariations.h"
#include "game/pedtypes/IPedRandom.h"
#include "tests/game/peds/ped_world.h"

namespace ped_texture_swaps_test {

// Answers 0 to every draw and counts the draws. The skin test reads the count: its lists already
// carry a selection, so applying them must leave steps at 0.
class FixedRandom : public IPedRandom {
public:
    std::uint32_t Step() override {
        ++steps;
        return 0;
    }
    int steps = 0;
};

// A list of count textures "<prefix>0".. each with a material of its own.
CLuaPedPartTextureArray List(const char* prefix, int count) {
    CLuaPedPartTextureArray list;
    for (int i = 0; i < count; ++i) {
        CLuaPedPartTexture texture;
        texture.Name = std::string(prefix) + std::to_string(i);
        // The new material is handed to the appended entry and not released here. It carries the
        // texture's own name, which is why the tests can expect the swap of index 3 in a "skin"
        // list to be called "skin3".
        list.Append(texture).AdoptMaterial(new QV::Material(texture.Name.c_str()));
    }
    return list;
}

// The compared fields of a PedTextureSwap, with the replacement reduced to its name, so that the
// defaulted equality compares whole lists by value rather than by material pointer.
struct Swap {
    int position, index;
    std::string replacement;
    bool active;
    bool operator==(const Swap&) const = default;
};
std::vector<Swap> Swaps(const PedAppData& body) {
    std::vector<Swap> out;
    // A swap without a replacement gives an empty name instead of a null access. The order of the
    // body's list is kept, because the comparison covers the order too.
    for (const PedTextureSwap& s : body.textureSwaps)
        out.push_back({s.position, s.index, s.replacement ? s.replacement->GetName() : "", s.active});
    return out;
}

// The models are made in the peds' world (its graphics data is up).
class BodyLooks : public ped_world::PedWorld {};

// Resolves the material of one batch through the body form's callback. Two swaps replace the same
// shirt, red before blue, so turning red on or off shows the rule: the first active match wins,
// hence red, and blue once red is passed over.
TEST_F(BodyLooks, ABodyIsDrawnInItsActiveSwapsOfThePartsMaterial) {
    QV::Material* shirt = new QV::Material("shirt");
    QV::Material* red = new QV::Material("shirt_red");
    QV::Material* blue = new QV::Material("shirt_blue");
    QV::Material* trousers = new QV::Material("trousers");
    const qvBox box{{0, 0, 0}, {1, 1, 1}};
    struct Case {
        const char* what;
        QV::Material* partMaterial;
        bool owned;     // the lump belongs to a ped body's record
        bool redActive;
        QV::Material* drawn;
    };
    const Case cases[] = {
        {"the first active swap of the material", shirt, true, true, red},
        {"an inactive swap is passed over", shirt, true, false, blue},
        {"another material is left alone", trousers, true, true, trousers},
        {"a lump of no ped body is left alone", shirt, false, true, shirt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One drawn batch of the part's material, with the body form's callback as its draw hook.
        QV::Model* model = qv_Model_CreateBox("body", box, 0, nullptr);
        ASSERT_NE(model, nullptr);
        // The box may come without geometry; then one is made so that the test can lay down its
        // single batch by hand.
        QV::ModelGeometry* geometry = model->geometry ? model->geometry : qv_Model_NewGeometry(model);
        ASSERT_NE(geometry, nullptr);
        geometry->parts.resize(1);
        geometry->parts[0].material = qv_Material_AddRef(c.partMaterial);  // the model's own reference
        geometry->parts[0].materialCallback = &CPedBodyForm::SwapMaterial;
        QV::Lump lump("body");
        lump.SetObject(model);
        PedAppData record;
        // Both swaps match the shirt and red stands first, so blue can only show while red is
        // inactive. Trousers match neither.
        record.textureSwaps = {{shirt, red, 0, 1, c.redActive}, {shirt, blue, 1, 1, true}};
        // Only an owned lump gets the owner type and the attached record. In the last case both
        // are left out, so the shirt comes back although red is active.
        if (c.owned) {
            lump.ownerType = 48;
            PedAppData_Attach(&record, &lump);
        }
        EXPECT_EQ(qv_Model_ResolvePartMaterial(model, &lump, 0, geometry), c.drawn);
        // The record is a local of this round, so it leaves the lump before either is destroyed.
        // The lump then lets go of the model, and Release drops the reference from its creation.
        if (c.owned) PedAppData_Detach(&record, &lump);
        lump.SetObject(nullptr);
        model->Release();
    }
    // Drops the four references from new; each batch took one of its own through
    // qv_Material_AddRef.
    for (QV::Material* m : {shirt, red, blue, trousers}) qv_Material_Release(m);
}

// Skins stand in groups of three, and a pick selects its whole group. With seven skins, pick 4
// falls in the group starting at 4 - 4 % 3 = 3, giving skin3 to skin5 as states 0 to 2. Pick 6
// starts the last group, which the end of the list cuts to one state.
TEST(PedTextureSwaps, ASkinGivesTheThreeStatesOfItsGroup) {
    struct Case {
        int pick;
        std::vector<Swap> swaps;
    };
    const Case cases[] = {
        {4, {{0, 0, "skin3", true}, {0, 1, "skin4", true}, {0, 2, "skin5", true}}},
        {5, {{0, 0, "skin3", true}, {0, 1, "skin4", true}, {0, 2, "skin5", true}}},
        {6, {{0, 0, "skin6", true}}},
    };
    for (const Case& c : cases) {
        CLuaPedVariations variations;
        variations.Textures[0] = List("skin", 7);
        variations.Textures[0].CurrentSelection = c.pick;
        variations.Textures[2] = List("hair", 2);
        variations.Textures[2].CurrentSelection = 1;
        PedAppData body;
        FixedRandom random;
        PedVariations_ApplyRandomTextures(variations, body, random, nullptr);
        PedVariations_ApplySkin(variations, body, random, nullptr);
        // The hair comes first because the random textures are applied before the skin. They pass
        // over position 0, which ApplySkin fills afterwards by appending its group.
        std::vector<Swap> want = {{2, 1, "hair1", true}};
        want.insert(want.end(), c.swaps.begin(), c.swaps.end());
        EXPECT_EQ(Swaps(body), want) << "pick " << c.pick;
        EXPECT_EQ(random.steps, 0);
        // Applying again starts afresh rather than adding to the old swaps.
        PedVariations_ApplyRandomTextures(variations, body, random, nullptr);
        // One swap is left: the hair again, with the skin group gone until ApplySkin is called
        // once more.
        EXPECT_EQ(body.textureSwaps.size(), 1u);
    }
    EXPECT_EQ(PedSkinState_Get(nullptr), 0);
    PedAppData bare;
    EXPECT_EQ(PedSkinState_Get(&bare), 0) << "no skin swaps";
}

class SkinStateRecords : public ::testing::Test {
protected:
    // Brings the recorder up and switches it on before the damage record types are registered.
    // ApplySkin marks all three states active, as the test above shows, so the final
    // PedTextureSwaps_Activate narrows them to state 0, from which the test starts.
    void SetUp() override {
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
        qv_AR_RecordSwitchOn();
        PedReplay_RegisterDamageTypes();
        variations.Textures[0] = List("skin", 3);
        variations.Textures[0].CurrentSelection = 0;
        FixedRandom random;
        PedVariations_ApplySkin(variations, body, random, nullptr);
        PedTextureSwaps_Activate(body, 0, 0);
    }
    void TearDown() override {
        // Reading the items puts the recorder into playback, so that is ended before the recorder
        // is shut down.
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        qv_AR_PrintMemoryDiagnostics();
        qv_AR_RecordSwitchOff();
    }
    // Collects the texture swap items recorded for this body, newest first, each copied out of its
    // 16 payload bytes as four integers. The recorder must be playing back to be walked, so the
    // first call starts playback and leaves it on for TearDown to stop.
    std::vector<std::vector<std::int32_t>> Items() {
        struct Walk {
            std::vector<std::vector<std::int32_t>> items;
        } walk;
        if (!qv_AR_IsPlayingBack()) {
            EXPECT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        qv_AR_Walk(PedReplay_GetDamageType(kPedRecordTextureSwap), &body, kQvARWalkBackwards,
                   [](qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
                       std::vector<std::int32_t> values(4);
                       std::memcpy(values.data(), payload, 16);
                       static_cast<Walk*>(user)->items.push_back(values);
                       // Returning false lets the walk go on to the next item.
                       return false;
                   },
                   0, nullptr, &walk, 0, nullptr, nullptr);
        return walk.items;
    }

    CLuaPedVariations variations;
    PedAppData body;
};

// Of the five changes one may leave an item. The first sets the state already shown, the second
// asks not to be recorded, the third goes from 2 to 1 and is recorded, and the last two name a
// skin and a position that do not exist.
TEST_F(SkinStateRecords, AChangedStateIsRecordedAndPlaysBothWays) {
    EXPECT_EQ(PedSkinState_Get(&body), 0);
    PedVariations_SetTextureState(variations, body, 0, 0, true);  // the state it has: flags only
    PedVariations_SetTextureState(variations, body, 0, 2, false);  // not to be recorded
    EXPECT_EQ(PedSkinState_Get(&body), 2);
    PedVariations_SetTextureState(variations, body, 0, 1, true);
    EXPECT_EQ(PedSkinState_Get(&body), 1);
    PedVariations_SetTextureState(variations, body, 0, 3, true);  // beyond the list
    PedVariations_SetTextureState(variations, body, 2, 0, true);  // no list there
    EXPECT_EQ(PedSkinState_Get(&body), 1);
    const auto items = Items();
    ASSERT_EQ(items.size(), 1u);
    // Position 0, new state 1, old state 2. The old state is the one set without recording, so an
    // item holds what was showing and not what was last recorded.
    EXPECT_EQ(items[0], (std::vector<std::int32_t>{0, 1, 2, 0}));

    qvARSessionType* type = PedReplay_GetDamageType(kPedRecordTextureSwap);
    const std::int32_t item[4] = {0, 1, 2, 0};
    // The sign of the last argument gives the direction: below zero puts the item's third value
    // back, above zero its second.
    type->apply(type, item, nullptr, &body, -1.0f);
    EXPECT_EQ(PedSkinState_Get(&body), 2) << "backwards: the old state";
    type->apply(type, item, nullptr, &body, 1.0f);
    EXPECT_EQ(PedSkinState_Get(&body), 1);
    int active = 0;
    for (const PedTextureSwap& swap : body.textureSwaps) active += swap.active ? 1 : 0;
    EXPECT_EQ(active, 1) << "one state shows at a time";
}

class NewPedLooks : public ped_world::PedWorld {};

// Six skins make two full groups, so whichever is drawn yields three states; with one of the two
// coats the body gets four swaps. All of this must happen inside CreatePed, since the test applies
// nothing itself.
TEST_F(NewPedLooks, ANewPedWearsItsTypesVariationsInSkinStateZero) {
    CLuaPedVariations& variations = type->GetDefinition()->Variations;
    variations.Textures[0] = List("skin", 6);
    variations.Textures[1] = List("coat", 2);
    variations.SkinTypes.Items = {"pale"};
    CPed* ped = manager->CreatePed("walker", ped_world::At(3.3f, 0.0f, 3.3f), manager->GetPedRoot(), map.get(), nullptr,
                                   nullptr, 0, nullptr);
    ASSERT_NE(ped, nullptr);
    const PedAppData* body = ped->GetAppData();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->textureSwaps.size(), 4u) << "one coat and three skin states";
    // The coat at position 1 stands before the skins, the same order as in the skin test.
    EXPECT_EQ(body->textureSwaps[0].position, 1);
    EXPECT_EQ(PedSkinState_Get(body), 0);
    int activeSkins = 0;
    for (const PedTextureSwap& swap : body->textureSwaps) activeSkins += swap.position == 0 && swap.active ? 1 : 0;
    EXPECT_EQ(activeSkins, 1);

    // Fright shows in the scared look, and calming down takes it off again.
    ped->GetBrain()->StartScared();
    // State 1 is the scared skin, and leaving fright must lead back to state 0.
    EXPECT_EQ(PedSkinState_Get(body), 1);
    ped->GetBrain()->StopScared();
    EXPECT_EQ(PedSkinState_Get(body), 0);
}

}  // namespace ped_texture_swaps_test
