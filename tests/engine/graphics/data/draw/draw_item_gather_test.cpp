// Draw-item gathering: the bucket table, sort distances, the record's life cycle, the hierarchy walk with
// a culler, and the shadow casters; models queue through the installed hooks.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/model_file_test_support.h"

#include "engine/system/platform/qv_SystemFrame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using QV::Graphics::DrawItem;

namespace qv_gather_test {

// Checks how the draw items of a pass are collected and sorted into buckets. A material's flags
// pick the bucket, and an item bound for a sorted bucket gets a camera distance if it brings none.
// The hierarchy walk asks the culler about the lumps it reaches, and separate result bits decide
// whether a lump gathers and whether its children are walked. Models queue through global hooks,
// which the fixture installs and takes out again.
TEST(RenderBuckets, MaterialFlagsChooseTheBucket) {
    // The first row sets two flags and shows which one wins: translucent alone goes to bucket 4,
    // as the next test shows, but with the refractive flag the result is 9. No flags at all gives
    // bucket 2.
    const struct {
        std::uint32_t flags;
        int bucket;
    } cases[] = {
        {QV::kMaterialFlag_Refractive | QV::kMaterialFlag_Translucent, 9},
        {0x400000, 7},
        {0x80000, 8},
        {0x200000, 6},
        {0x800000, 4},
        {0x100000, 3},
        {0x1000000, 1},
        {0x80, 0},
        {0, 2},
    };
    for (const auto& each : cases) EXPECT_EQ(qv_Model_RenderBucketOf(each.flags), each.bucket) << std::hex << each.flags;
}

// A distance of 0 stands for "not computed". The lump is 3 from the camera along x alone, so the
// first item gets 3 * 3 = 9, while the second keeps its 5.
TEST(RenderBuckets, SortedBucketsComputeMissingDistancesOnly) {
    QV::Graphics::GatherView view;
    view.cameraPosition = {1.0f, 2.0f, 3.0f};
    qvDrawItemGather gather;
    qv_DrawItemGather_Construct(&gather, 0, nullptr, {}, &view, 7);
    QV::Material translucent("glass");
    translucent.mFlags = QV::kMaterialFlag_Translucent;
    QV::Material solid("rock");
    solid.mFlags = 0;  // unlit
    QV::Lump lump("thing");
    lump.worldMatrix = {};
    // The translation sits in row 3. The rest of the matrix may stay zero, because the distance
    // needs the position alone.
    lump.worldMatrix.m[3][0] = 4.0f;  // (4, 2, 3): 9 from the camera, squared
    lump.worldMatrix.m[3][1] = 2.0f;
    lump.worldMatrix.m[3][2] = 3.0f;
    qv_Model_AssignRenderBucket(&gather, DrawItem{&lump, nullptr, &translucent, 0.0f, 1});
    qv_Model_AssignRenderBucket(&gather, DrawItem{&lump, nullptr, &translucent, 5.0f, 2});
    qv_Model_AssignRenderBucket(&gather, DrawItem{&lump, nullptr, &solid, 0.0f, 3});
    ASSERT_EQ(gather.buckets[4].size(), 2u);
    EXPECT_EQ(gather.buckets[4][0].distanceSquared, 9.0f);
    EXPECT_EQ(gather.buckets[4][1].distanceSquared, 5.0f);
    ASSERT_EQ(gather.buckets[2].size(), 1u);
    EXPECT_EQ(gather.buckets[2][0].distanceSquared, 0.0f) << "unsorted buckets keep what they are given";
}

TEST(DrawItemGather, ConstructionReservesAndSetCopyRunClearOrKeep) {
    qvDrawItemGather gather;
    QV::Graphics::PassViewBlock block;
    block.scale = 0.5f;
    qv_DrawItemGather_Construct(&gather, 1, nullptr, block, nullptr, 9);
    EXPECT_GE(gather.buckets[0].capacity(), 128u);
    EXPECT_GE(gather.buckets[2].capacity(), 64u);
    EXPECT_GE(gather.buckets[3].capacity(), 64u);
    EXPECT_GE(gather.buckets[4].capacity(), 128u);
    EXPECT_EQ(gather.passKind, 1);
    EXPECT_EQ(gather.value, 9u);
    EXPECT_EQ(gather.viewBlock.scale, 0.5f);
    QV::Material solid("rock");
    solid.mFlags = 0;
    // The item has no lump and the gather no view. That is enough here, since bucket 2 is unsorted
    // and asks for no distance.
    qv_Model_AssignRenderBucket(&gather, DrawItem{nullptr, nullptr, &solid, 0.0f, 0});
    qvDrawItemGather copy;
    qv_DrawItemGather_Copy(&copy, gather);
    // Copying onto itself must keep the item; a copy that emptied its target first would lose it.
    qv_DrawItemGather_Copy(&copy, copy);
    EXPECT_EQ(copy.buckets[2].size(), 1u);
    qv_DrawItemGather_Set(&copy, 0, nullptr, {}, nullptr, 3);
    EXPECT_TRUE(copy.buckets[2].empty());
    EXPECT_EQ(qv_DrawItemGather_Run(&gather), 0u) << "no culler, nothing run";
    EXPECT_TRUE(gather.buckets[2].empty());
    qv_DrawItemGather_Reset(&gather);
    EXPECT_EQ(gather.passKind, 0);
    EXPECT_EQ(gather.culler, nullptr);
}

// A culler that answers per lump name: result bits and the visibility value 1.
class NamedCuller : public QV::Graphics::PassCuller {
public:
    // Notes each lump asked about, in walk order, so a test can tell a lump that was never reached
    // from one that was turned away. Lumps without an entry get result 0, which lets both the lump
    // and its children through.
    std::uint32_t Test(QV::Lump* lump, const QV::Graphics::PassViewBlock&, std::uint32_t* result) override {
        tested.push_back(lump->name);
        auto found = results.find(lump->name);
        *result = found == results.end() ? 0 : found->second;
        return 1;
    }
    // A value of its own, so a test can see that the gather's Run hands back the culler's answer.
    std::uint32_t Run(const QV::Graphics::PassViewBlock&, QV::Graphics::DrawList*) override { return 0x40; }
    std::map<std::string, std::uint32_t> results;
    std::vector<std::string> tested;
};

// A hierarchy of model lumps, every lump active:  root - a (a1, a2) - b (b1)
class GatherWalk : public testing::Test {
protected:
    void SetUp() override {
        qv_DrawItemGather_InstallHooks();
        paint.mFlags = QV::kMaterialFlag_Lit;
        model = qv_modelfile_test::RenderQuad("quad", &paint);
        root = new QV::Lump("root");
        for (const char* name : {"a", "a1", "a2", "b", "b1"}) lumps[name] = new QV::Lump(name);
        root->AppendChild(lumps["a"]);
        root->AppendChild(lumps["b"]);
        lumps["a"]->AppendChild(lumps["a1"]);
        lumps["a"]->AppendChild(lumps["a2"]);
        lumps["b"]->AppendChild(lumps["b1"]);
        // Entered before the loop, so that root gets the model and the active flag like the
        // others.
        lumps["root"] = root;
        for (auto& [name, lump] : lumps) {
            lump->SetObject(model);
            lump->flags |= QV::Lump::ACTIVE;
        }
        qv_DrawItemGather_Construct(&gather, 0, &culler, {}, nullptr, 0);
    }
    void TearDown() override {
        // The map holds bare pointers and deletes nothing; root is the one lump deleted here. The
        // model is released while paint, the material it was built with, still exists.
        delete root;
        model->Release();
        // The hooks are global and would otherwise stay installed for the tests that follow.
        qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
        hooks.drawListPassKind = nullptr;
        hooks.queueDrawItem = nullptr;
    }
    // Reading bucket 0 is enough, because all lumps share one model whose lit material goes there.
    // The names come in the order the items were queued.
    std::vector<std::string> Gathered() const {
        std::vector<std::string> names;
        for (const DrawItem& item : gather.buckets[0]) names.push_back(item.lump->name);
        return names;
    }
    QV::Material paint{"paint"};
    QV::Model* model = nullptr;
    QV::Lump* root = nullptr;
    std::map<std::string, QV::Lump*> lumps;
    NamedCuller culler;
    qvDrawItemGather gather;
};

TEST_F(GatherWalk, ACulledLumpKeepsTheWalkOutOfItsChildrenOnly) {
    // Bit 1 closes the way to the children: a1 and a2 are not even tested, while the walk goes on
    // to b.
    culler.results["a"] = 0x2;
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(culler.tested, (std::vector<std::string>{"root", "a", "b", "b1"}));
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"root", "a", "b", "b1"})) << "the culled lump's own items still count";
    EXPECT_EQ(gather.visited.size(), 4u);
    // Bit 0 ends the lump's own visit before it gathers; its children are still walked.
    qv_DrawItemGather_ClearBuckets(&gather);
    culler.tested.clear();
    culler.results = {{"b", 0x1}};
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"root", "a", "a1", "a2", "b1"}));
    EXPECT_EQ(qv_DrawItemGather_Run(&gather), 0x40u);
}

TEST_F(GatherWalk, VisitedLumpsCarryTheFrameCountAndStoppedOnesDoNot) {
    qv_System_ResetFrameState();
    // The ticks take the frame count away from 0, the value an unvisited lump carries; at 0 the
    // two could not be told apart.
    qv_System_FrameTick();
    qv_System_FrameTick();
    const std::uint32_t frame = qv_System_GetFrameCount();
    ASSERT_NE(frame, 0u);
    culler.results["a"] = 0x1;
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(root->visitFrame, frame);
    EXPECT_EQ(lumps["a1"]->visitFrame, frame);
    EXPECT_EQ(lumps["a"]->visitFrame, 0u) << "a visit the culler ends is no visit";
    // Puts the global frame state back for later tests.
    qv_System_ResetFrameState();
}

TEST_F(GatherWalk, InactiveOrNonGatheringLumpsAddNothing) {
    lumps["a1"]->flags &= ~QV::Lump::ACTIVE;
    lumps["a2"]->flags |= 0x10000000u;
    lumps["b"]->flags |= 0x20000000u;  // gathers, but keeps the walk out of b1
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"root", "a", "b"}));
}

// The view block starts with a scale of 0, and then the casters are passed over. With a scale set,
// the listed lumps alone are gathered: a comes without its children a1 and a2.
TEST_F(GatherWalk, CastersNeedAPassScale) {
    const std::vector<QV::Lump*> casters = {lumps["a"], lumps["b1"]};
    qv_DrawItemGather_AddCasters(&gather, casters);
    for (const auto& bucket : gather.buckets) EXPECT_TRUE(bucket.empty());
    gather.viewBlock.scale = 1.0f;
    qv_DrawItemGather_AddCasters(&gather, casters);
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"a", "b1"}));
}

}  // namespace qv_gather_test
