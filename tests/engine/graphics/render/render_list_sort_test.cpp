// A view's draw buckets after sorting: the translucent split at refractive planes (what is drawn before
// the refraction copy), far-to-near order inside each part, the material orders, and the shadow mode.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_RenderListSort.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qv_render_list_sort_test {

using QV::Graphics::BucketItem;
using QV::Graphics::RenderListSortMode;

// Lumps placed by hand: a world box (and for refractive items a world matrix) is all the sort reads.
class SortFixture : public ::testing::Test {
protected:
    QV::Lump* MakeLump(const char* name, const qvBox& box) {
        lumps.push_back(std::make_unique<QV::Lump>(name));
        QV::Lump* lump = lumps.back().get();
        lump->worldBounds = box;
        return lump;
    }
    // A horizontal refractive surface at height y (its Y axis up).
    QV::Lump* MakeSurface(float y) {
        QV::Lump* lump = MakeLump("surface", qvBox{{-10, y, -10}, {10, y, 10}});
        lump->worldMatrix = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, y, 0}}};
        return lump;
    }
    void AddTranslucent(int bucket, const char* name, const qvBox& box, float sortDistance) {
        BucketItem item;
        item.lump = MakeLump(name, box);
        item.sortDistance = sortDistance;
        context.Add(bucket, item);
    }
    std::vector<std::string> Names(int bucket) const {
        std::vector<std::string> out;
        for (const BucketItem& item : context.GetList(bucket)) out.emplace_back(item.lump ? item.lump->GetName() : "-");
        return out;
    }

    std::vector<std::unique_ptr<QV::Lump>> lumps;
    QV::RenderContext context;
};

// A unit box centred on (0, y, z): its radius is half the diagonal, sqrt(3) / 2.
qvBox UnitBox(float y, float z = 0.0f) { return qvBox{{-0.5f, y - 0.5f, z - 0.5f}, {0.5f, y + 0.5f, z + 0.5f}}; }

TEST_F(SortFixture, WithoutRefractiveItemsEveryTranslucentDrawsAfterTheRefractionCopy) {
    AddTranslucent(QV::Graphics::kBucketTranslucentFirst, "near", UnitBox(0), 5.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentFirst, "far", UnitBox(0), 20.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentThird, "other", UnitBox(0), 1.0f);
    QV::Graphics::qv_RenderLists_Sort(context, RenderListSortMode::Ordinary, qvV3{0, 100, 0});
    for (int bucket = 0; bucket < QV::RenderContext::kListCount; ++bucket) EXPECT_EQ(context.GetSplitCount(bucket), 0u) << bucket;
    EXPECT_EQ(Names(QV::Graphics::kBucketTranslucentFirst), (std::vector<std::string>{"far", "near"}));
}

// One water surface at y = 0. Seen from above, what reaches below it is refracted (drawn first); seen
// from below, what reaches above it is.
TEST_F(SortFixture, ARefractivePlaneSplitsTheTranslucentsByTheCameraSide) {
    BucketItem surface;
    surface.lump = MakeSurface(0.0f);
    context.Add(QV::Graphics::kBucketRefractive, surface);
    // Boxes: wholly above (y 2), straddling (y 0.25: reaches to -0.25), wholly below (y -3).
    AddTranslucent(QV::Graphics::kBucketTranslucentSecond, "above-near", UnitBox(2), 3.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentSecond, "below", UnitBox(-3), 10.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentSecond, "above-far", UnitBox(2, 5), 30.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentSecond, "straddling", UnitBox(0.25f), 40.0f);

    const struct {
        float cameraY;
        std::uint32_t split;
        std::vector<std::string> order;
    } cases[] = {
        {10.0f, 2, {"straddling", "below", "above-far", "above-near"}},
        {-10.0f, 2, {"above-far", "above-near", "straddling", "below"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameraY);
        QV::Graphics::qv_RenderLists_Sort(context, RenderListSortMode::Ordinary, qvV3{0, c.cameraY, 0});
        EXPECT_EQ(context.GetSplitCount(QV::Graphics::kBucketTranslucentSecond), c.split);
        EXPECT_EQ(Names(QV::Graphics::kBucketTranslucentSecond), c.order);
    }
}

// Far to near counts the object's size: a large object close by starts farther back than a small one.
TEST_F(SortFixture, FarToNearSubtractsTheObjectRadius) {
    AddTranslucent(QV::Graphics::kBucketTranslucentFirst, "small", UnitBox(0), 10.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentFirst, "huge", qvBox{{-20, -20, -20}, {20, 20, 20}}, 12.0f);
    AddTranslucent(QV::Graphics::kBucketTranslucentFirst, "farthest", UnitBox(0), 11.0f);
    QV::Graphics::qv_RenderLists_Sort(context, RenderListSortMode::Ordinary, qvV3{0, 0, 0});
    EXPECT_EQ(Names(QV::Graphics::kBucketTranslucentFirst), (std::vector<std::string>{"farthest", "small", "huge"}));
}

TEST_F(SortFixture, OpaquesGroupByMaterialKeyAndShadowViewsPutMaskedMaterialsFirst) {
    QV::Material* plain = new QV::Material("plain");
    QV::Material* masked = new QV::Material("masked");
    plain->mBatchSortKey = 2;
    masked->mBatchSortKey = 1;
    masked->mFlags |= QV::kQvMaterialFlagShadowMask;
    QV::ModelPart part;
    const struct {
        QV::Material* material;
        QV::ModelPart* part;
        const char* name;
    } items[] = {{plain, &part, "plain-part"}, {masked, &part, "masked-part"}, {plain, nullptr, "plain-none"}, {masked, nullptr, "masked-none"}};
    for (int bucket : {QV::Graphics::kBucketOpaques, QV::Graphics::kBucketNoSortAlpha}) {
        for (const auto& it : items) {
            BucketItem item;
            item.material = it.material;
            item.part = it.part;
            item.lump = MakeLump(it.name, UnitBox(0));
            context.Add(bucket, item);
        }
    }
    QV::RenderContext shadow;
    for (const BucketItem& item : context.GetList(QV::Graphics::kBucketNoSortAlpha)) shadow.Add(QV::Graphics::kBucketNoSortAlpha, item);

    QV::Graphics::qv_RenderLists_Sort(context, RenderListSortMode::Ordinary, qvV3{0, 0, 0});
    EXPECT_EQ(Names(QV::Graphics::kBucketOpaques), (std::vector<std::string>{"masked-none", "masked-part", "plain-none", "plain-part"}));
    // Unsorted alpha keeps its capture order in a view.
    EXPECT_EQ(Names(QV::Graphics::kBucketNoSortAlpha), (std::vector<std::string>{"plain-part", "masked-part", "plain-none", "masked-none"}));

    QV::Graphics::qv_RenderLists_Sort(shadow, RenderListSortMode::Shadow, qvV3{0, 0, 0});
    std::vector<std::string> order;
    for (const BucketItem& item : shadow.GetList(QV::Graphics::kBucketNoSortAlpha)) order.emplace_back(item.lump->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"masked-part", "masked-none", "plain-part", "plain-none"}));
    plain->Release();
    masked->Release();
}

// Parts of one material draw by their order keys before their identity (an item without a part still
// first); a shadow view orders the parts of each material class by their keys, keeping capture order
// between equal keys.
TEST_F(SortFixture, MeshPartsOfOneMaterialDrawByTheirOrderKeys) {
    QV::Material* paint = new QV::Material("paint");
    QV::Material* masked = new QV::Material("masked");
    masked->mFlags |= QV::kQvMaterialFlagShadowMask;
    // The parts' addresses run against their keys: the key must decide.
    QV::ModelPart parts[3];
    parts[0].orderKey = 9;
    parts[1].orderKey = 4;
    parts[2].orderKey = 0;
    const struct {
        QV::Material* material;
        QV::ModelPart* part;
        const char* name;
    } items[] = {{paint, &parts[0], "key9"}, {paint, &parts[2], "key0"}, {paint, nullptr, "none"},
                 {paint, &parts[1], "key4"}, {masked, &parts[0], "masked-key9"}, {masked, &parts[1], "masked-key4"}};
    QV::RenderContext shadow;
    for (const auto& it : items) {
        BucketItem item;
        item.material = it.material;
        item.part = it.part;
        item.lump = MakeLump(it.name, UnitBox(0));
        if (it.material == paint) context.Add(QV::Graphics::kBucketOpaques, item);
        shadow.Add(QV::Graphics::kBucketOpaques, item);
    }
    QV::Graphics::qv_RenderLists_Sort(context, RenderListSortMode::Ordinary, qvV3{0, 0, 0});
    EXPECT_EQ(Names(QV::Graphics::kBucketOpaques), (std::vector<std::string>{"none", "key0", "key4", "key9"}));

    QV::Graphics::qv_RenderLists_Sort(shadow, RenderListSortMode::Shadow, qvV3{0, 0, 0});
    std::vector<std::string> order;
    for (const BucketItem& item : shadow.GetList(QV::Graphics::kBucketOpaques)) order.emplace_back(item.lump->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"masked-key4", "masked-key9", "key0", "none", "key4", "key9"}));
    paint->Release();
    masked->Release();
}

// Materials with one batch key draw in the order they were made, not by address: the heap hands a
// material made later the room of one released before, and the frame must still draw as in every run.
TEST_F(SortFixture, MaterialsWithOneKeyDrawInTheOrderTheyWereMade) {
    QV::Material* first = new QV::Material("first");
    QV::Material* gone = new QV::Material("gone");
    QV::Material* second = new QV::Material("second");
    gone->Release();
    QV::Material* third = new QV::Material("third");  // often where "gone" was, below "second"
    for (QV::Material* material : {third, first, second}) {
        BucketItem item;
        item.material = material;
        item.lump = MakeLump(material->GetName().c_str(), UnitBox(0));
        context.Add(QV::Graphics::kBucketOpaquesUnlit, item);
    }
    QV::Graphics::qv_RenderLists_Sort(context, RenderListSortMode::Ordinary, qvV3{0, 0, 0});
    EXPECT_EQ(Names(QV::Graphics::kBucketOpaquesUnlit), (std::vector<std::string>{"first", "second", "third"}));
    for (QV::Material* material : {first, second, third}) material->Release();
}

TEST(RenderListSort, ViewFlagsNeverSelectTheShadowMode) {
    EXPECT_EQ(QV::Graphics::qv_RenderLists_ModeOfView(0), RenderListSortMode::Ordinary);
    EXPECT_EQ(QV::Graphics::qv_RenderLists_ModeOfView(QV::Graphics::kQvViewRecordKeepCapture), RenderListSortMode::Secondary);
    EXPECT_EQ(QV::Graphics::qv_RenderLists_ModeOfView(0xffffffffu), RenderListSortMode::Secondary);
    EXPECT_FLOAT_EQ(QV::Graphics::qv_RefractivePlanes_PointDistance({}, qvV3{1, 2, 3}), QV::Graphics::kQvNoRefractivePlane);
}

}  // namespace qv_render_list_sort_test

namespace qv_renderer_worlds_test {

// The renderer keeps the worlds it draws through its world listener, the worlds made before it too.
TEST(RendererWorlds, TheWorldListenerKeepsTheRenderersWorldList) {
    QV::World* early = qv_World_Create("early", 4);
    {
        QV::Renderer renderer;
        renderer.StartListening();
        auto has = [&renderer](const QV::World* world) {
            const std::vector<QV::World*> worlds = renderer.GetWorlds();
            return std::find(worlds.begin(), worlds.end(), world) != worlds.end();
        };
        EXPECT_TRUE(has(early));
        EXPECT_NE(renderer.GetCaptureFilter(early), nullptr) << "a new world's set-up is the frustum filter";
        QV::World* late = qv_World_Create("late", 4);
        EXPECT_EQ(renderer.GetWorlds().back(), late);
        qv_World_Destroy(early);
        EXPECT_FALSE(has(early));
        EXPECT_EQ(renderer.GetCaptureFilter(early), nullptr);
    }
    // The renderer's destruction removed its listener: making a world now reaches no dead renderer.
    qv_World_Create("after", 4);
    qv_World_DestroyAll();
}

}  // namespace qv_renderer_worlds_test
