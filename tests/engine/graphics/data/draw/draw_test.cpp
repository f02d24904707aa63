// Draw items and meshes: gathering draw items, mesh connectivity and mesh parts.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/draw/qv_MeshConnectivity.h"
#include "engine/graphics/data/draw/qv_MeshPart.h"
#include "engine/graphics/data/model_file_test_support.h"
#include "engine/system/platform/qv_SystemFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Draw-item gathering: the bucket table, sort distances, the record's life cycle, the hierarchy walk with
// a culler, and the shadow casters; models queue through the installed hooks.
using QV::Graphics::DrawItem;

namespace qv_gather_test {

// Each row feeds one flag word to qv_Model_RenderBucketOf. The first row sets two flags and shows
// which one wins: a translucent material alone lands in bucket 4, as the next test shows, but with
// the refractive flag added the answer is 9. A material with no flag set goes to bucket 2.
TEST(RenderBuckets, MaterialFlagsChooseTheBucket) {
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
    // EXPECT lets the remaining rows run after a failure, and the hex output matches the way the
    // table writes its flags.
    for (const auto& each : cases) EXPECT_EQ(qv_Model_RenderBucketOf(each.flags), each.bucket) << std::hex << each.flags;
}

// A distance of 0 counts as missing. For a distance-keyed bucket it is replaced by the squared
// distance from the view's camera to the translation row of the lump's world matrix, while a
// nonzero distance from the caller is kept.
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
    lump.worldMatrix.m[3][0] = 4.0f;  // (4, 2, 3): 9 from the camera, squared
    lump.worldMatrix.m[3][1] = 2.0f;
    lump.worldMatrix.m[3][2] = 3.0f;
    // Both translucent items use the same lump, so computing the distance would give 9 for either
    // of them. The 5 on the second item shows that a given value survives.
    qv_Model_AssignRenderBucket(&gather, DrawItem{&lump, nullptr, &translucent, 0.0f, 1});
    qv_Model_AssignRenderBucket(&gather, DrawItem{&lump, nullptr, &translucent, 5.0f, 2});
    qv_Model_AssignRenderBucket(&gather, DrawItem{&lump, nullptr, &solid, 0.0f, 3});
    ASSERT_EQ(gather.buckets[4].size(), 2u);
    EXPECT_EQ(gather.buckets[4][0].distanceSquared, 9.0f);
    EXPECT_EQ(gather.buckets[4][1].distanceSquared, 5.0f);
    ASSERT_EQ(gather.buckets[2].size(), 1u);
    EXPECT_EQ(gather.buckets[2][0].distanceSquared, 0.0f) << "unsorted buckets keep what they are given";
}

// Effect objects append to the bucket they draw in; the distance-keyed buckets take the camera distance
// of an entry that comes without one, whoever appends it.
TEST(RenderBuckets, DirectAppendsToKeyedBucketsGetTheirDistance) {
    // The camera sits at the origin and the lump at (0, 0, 3), so a filled-in distance is 3 * 3 =
    // 9. The rows expecting 0 are buckets that leave the entry alone.
    QV::Graphics::GatherView view;
    view.cameraPosition = {0.0f, 0.0f, 0.0f};
    qvDrawItemGather gather;
    qv_DrawItemGather_Construct(&gather, 0, nullptr, {}, &view, 0);
    QV::Lump lump("particles");
    lump.worldMatrix = {};
    lump.worldMatrix.m[3][2] = 3.0f;
    const struct {
        int bucket;
        float distance;
    } cases[] = {{kQvBucketTranslucent, 9.0f}, {kQvBucketPostSortAlpha, 9.0f}, {kQvBucketPostPostSortAlpha, 9.0f},
                 {kQvBucketParticles, 0.0f},   {kQvBucketNoSortAlpha, 0.0f},    {kQvBucketLit, 0.0f}};
    for (const auto& each : cases) {
        // The bucket is named directly, so no material is needed to choose it. One gather serves
        // all the rows, so each row has to name a different bucket for the size of 1 to hold.
        qv_DrawItemGather_Append(&gather, each.bucket, DrawItem{&lump, nullptr, nullptr, 0.0f, 0});
        ASSERT_EQ(gather.buckets[static_cast<std::size_t>(each.bucket)].size(), 1u) << each.bucket;
        EXPECT_EQ(gather.buckets[static_cast<std::size_t>(each.bucket)][0].distanceSquared, each.distance) << each.bucket;
    }
}

// Clear has to empty the buckets, the extra list and the counters while the vectors hold on to
// their memory. A later pass can then refill a grown list without allocating again.
TEST(RenderBuckets, ClearEmptiesEveryListButKeepsItsStorage) {
    QV::Graphics::RenderBuckets record;
    // Indexed by bucket: the least capacity a new record must have. The check is >= because
    // vector::reserve may allocate more than it was asked for.
    const std::size_t reserved[] = {128, 0, 64, 64, 128, 0, 0, 0, 0, 0};
    for (int i = 0; i < QV::Graphics::RenderBuckets::kBucketCount; ++i) {
        EXPECT_TRUE(record.buckets[static_cast<std::size_t>(i)].empty());
        EXPECT_GE(record.buckets[static_cast<std::size_t>(i)].capacity(), reserved[i]) << "bucket " << i;
    }
    // Bucket 5 has no required reservation, so 300 appends force it to grow well past its starting
    // capacity.
    for (int i = 0; i < 300; ++i) record.Append(5, DrawItem{nullptr, nullptr, nullptr, 0.0f, 1});
    record.Append(10, DrawItem{});  // no such bucket: dropped
    record.Append(-1, DrawItem{});
    record.extra.push_back(DrawItem{});
    record.counters[3] = 7;
    EXPECT_FALSE(record.IsEmpty());
    // Both values are read before Clear. An equal capacity could also come from a new block of the
    // same size, so the data pointer is compared as well.
    const std::size_t grown = record.buckets[5].capacity();
    const DrawItem* storage = record.buckets[5].data();

    record.Clear();
    EXPECT_TRUE(record.IsEmpty());
    EXPECT_TRUE(record.extra.empty());
    EXPECT_EQ(record.counters[3], 0u);
    EXPECT_EQ(record.buckets[5].capacity(), grown);
    EXPECT_EQ(record.buckets[5].data(), storage) << "the next pass reuses the grown list";
}

// Takes a gather through construct, copy, set, run and reset. Set and Run empty the buckets, a
// copy keeps them, and Reset puts passKind back to 0 and drops the culler.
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
    // Flags of 0 pick bucket 2, which takes no camera distance, so the item can do without a lump
    // and the gather without a view.
    qv_Model_AssignRenderBucket(&gather, DrawItem{nullptr, nullptr, &solid, 0.0f, 0});
    qvDrawItemGather copy;
    qv_DrawItemGather_Copy(&copy, gather);
    // Copying a gather onto itself must leave its items in place. Clearing the target before
    // reading the source would lose the one entry in bucket 2.
    qv_DrawItemGather_Copy(&copy, copy);
    EXPECT_EQ(copy.buckets[2].size(), 1u);
    // Set is applied to the copy, so the original still has its item for Run to clear.
    qv_DrawItemGather_Set(&copy, 0, nullptr, {}, nullptr, 3);
    EXPECT_TRUE(copy.buckets[2].empty());
    EXPECT_EQ(qv_DrawItemGather_Run(&gather), 0u) << "no culler, nothing run";
    // Run empties the buckets even when there is no culler to ask.
    EXPECT_TRUE(gather.buckets[2].empty());
    qv_DrawItemGather_Reset(&gather);
    EXPECT_EQ(gather.passKind, 0);
    EXPECT_EQ(gather.culler, nullptr);
}

// A culler that answers per lump name: result bits and the visibility value 1.
class NamedCuller : public QV::Graphics::PassCuller {
public:
    // Logs the name before answering, so tested shows which lumps the walk reached and in what
    // order. The lookup uses find because operator[] would add an entry for each unknown name. A
    // lump without an entry gets 0, which neither ends its visit nor bars its children.
    std::uint32_t Test(QV::Lump* lump, const QV::Graphics::PassViewBlock&, std::uint32_t* result) override {
        tested.push_back(lump->name);
        auto found = results.find(lump->name);
        *result = found == results.end() ? 0 : found->second;
        return 1;
    }
    // A fixed, recognisable value, so a test can see that qv_DrawItemGather_Run hands the culler's
    // answer back.
    std::uint32_t Run(const QV::Graphics::PassViewBlock&, QV::Graphics::DrawList*) override { return 0x40; }
    int TestBox(const qvBox&, const QV::Graphics::PassViewBlock&, float* size) override {
        *size = 1.0f;
        return 2;
    }
    // Result bits by lump name: 0x1 ends the lump's own visit before it gathers, 0x2 keeps the
    // walk out of its children.
    std::map<std::string, std::uint32_t> results;
    std::vector<std::string> tested;
};

// A hierarchy of model lumps, every lump active:  root - a (a1, a2) - b (b1)
class GatherWalk : public testing::Test {
protected:
    // The hooks go in before any walk because the models queue their items through them. The lumps
    // share one model with one lit material, so a gathered lump adds one entry to bucket 0 and the
    // tests can compare names alone.
    void SetUp() override {
        qv_DrawItemGather_InstallHooks();
        paint.mFlags = QV::kMaterialFlag_Lit;
        model = qv_modelfile_test::RenderQuad("quad", &paint);
        root = new QV::Lump("root");
        for (const char* name : {"a", "a1", "a2", "b", "b1"}) lumps[name] = new QV::Lump(name);
        // Children are walked in the order they are appended, so these calls decide the expected
        // name lists: root, a, a1, a2, b, b1.
        root->AppendChild(lumps["a"]);
        root->AppendChild(lumps["b"]);
        lumps["a"]->AppendChild(lumps["a1"]);
        lumps["a"]->AppendChild(lumps["a2"]);
        lumps["b"]->AppendChild(lumps["b1"]);
        lumps["root"] = root;
        for (auto& [name, lump] : lumps) {
            lump->SetObject(model);
            lump->flags |= QV::Lump::ACTIVE;
        }
        qv_DrawItemGather_Construct(&gather, 0, &culler, {}, nullptr, 0);
    }
    // Only root is deleted by hand. The map holds plain pointers and frees nothing, so its entries
    // must not be used after this.
    void TearDown() override {
        delete root;
        model->Release();
        // The hook table outlives the fixture, so both entries go back to null. Later tests would
        // otherwise run with these hooks still installed.
        qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
        hooks.drawListPassKind = nullptr;
        hooks.queueDrawItem = nullptr;
    }
    // Reads bucket 0 only, where the lit material's items land. Names come out in append order, so
    // comparing the vectors also checks the order of the walk.
    std::vector<std::string> Gathered() const {
        std::vector<std::string> names;
        for (const DrawItem& item : gather.buckets[0]) names.push_back(item.lump->name);
        return names;
    }
    // Handed to the model by address. As a member it lives until after TearDown, so it still
    // exists when the model is released.
    QV::Material paint{"paint"};
    QV::Model* model = nullptr;
    QV::Lump* root = nullptr;
    std::map<std::string, QV::Lump*> lumps;
    // The gather is given a pointer to this culler. Being declared first, the culler is destroyed
    // after the gather.
    NamedCuller culler;
    qvDrawItemGather gather;
};

// Tries the two result bits one after the other. With 0x2 on a, that lump is tested and gathered
// but a1 and a2 are not reached, which leaves four visited lumps out of six.
TEST_F(GatherWalk, ACulledLumpKeepsTheWalkOutOfItsChildrenOnly) {
    culler.results["a"] = 0x2;
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(culler.tested, (std::vector<std::string>{"root", "a", "b", "b1"}));
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"root", "a", "b", "b1"})) << "the culled lump's own items still count";
    EXPECT_EQ(gather.visited.size(), 4u);
    // Bit 0 ends the lump's own visit before it gathers; its children are still walked.
    qv_DrawItemGather_ClearBuckets(&gather);
    culler.tested.clear();
    // Assigning a whole new map also drops the earlier entry for a, so a1 and a2 come back in the
    // second walk.
    culler.results = {{"b", 0x1}};
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"root", "a", "a1", "a2", "b1"}));
    EXPECT_EQ(qv_DrawItemGather_Run(&gather), 0x40u);
}

// A visit stamps the lump with the current frame count unless bit 0 ends it. a1 is stamped
// although its parent's visit was ended, because that bit does not bar the children.
TEST_F(GatherWalk, VisitedLumpsCarryTheFrameCountAndStoppedOnesDoNot) {
    qv_System_ResetFrameState();
    // Ticking after the reset makes the count nonzero. At frame 0 a stamped lump would look the
    // same as an untouched one.
    qv_System_FrameTick();
    qv_System_FrameTick();
    const std::uint32_t frame = qv_System_GetFrameCount();
    ASSERT_NE(frame, 0u);
    culler.results["a"] = 0x1;
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(root->visitFrame, frame);
    EXPECT_EQ(lumps["a1"]->visitFrame, frame);
    EXPECT_EQ(lumps["a"]->visitFrame, 0u) << "a visit the culler ends is no visit";
    qv_System_ResetFrameState();
}

// The culler has no entries here, so what is missing comes from the lump flags alone: a1 is
// inactive, and a2 is active but marked as not gathering.
TEST_F(GatherWalk, InactiveOrNonGatheringLumpsAddNothing) {
    lumps["a1"]->flags &= ~QV::Lump::ACTIVE;
    lumps["a2"]->flags |= 0x10000000u;
    lumps["b"]->flags |= 0x20000000u;  // gathers, but keeps the walk out of b1
    qv_Lump_VisitHierarchy(&gather, root);
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"root", "a", "b"}));
}

// Casters come from a list, not from a walk: a is queued without its children, and the order is
// that of the list. With the view block from SetUp the call adds nothing; once scale is 1 the same
// call does.
TEST_F(GatherWalk, CastersNeedAPassScale) {
    const std::vector<QV::Lump*> casters = {lumps["a"], lumps["b1"]};
    qv_DrawItemGather_AddCasters(&gather, casters);
    for (const auto& bucket : gather.buckets) EXPECT_TRUE(bucket.empty());
    gather.viewBlock.scale = 1.0f;
    qv_DrawItemGather_AddCasters(&gather, casters);
    EXPECT_EQ(Gathered(), (std::vector<std::string>{"a", "b1"}));
}

}  // namespace qv_gather_test

// Mesh connectivity: welding within the tolerance, shared and unshared edges, the per-vertex edge lists
// and the byte size.
namespace qv_connectivity_test {

// A model whose render geometry holds the positions and faces given.
struct GeometryModel {
    // Face indices are not checked against the positions, which lets a test pass a face that
    // points past the end. Model and geometry are linked both ways.
    GeometryModel(std::vector<qvV3> positions, std::vector<std::array<std::uint32_t, 3>> faces) {
        model = qv_Model_Create(0, 0, nullptr, "mesh", 0);
        model->geometry = new QV::ModelGeometry();
        model->geometry->model = model;
        model->geometry->positions = std::move(positions);
        for (const auto& face : faces) model->geometry->faces.push_back({{face[0], face[1], face[2]}, 0, 0});
    }
    ~GeometryModel() { model->Release(); }
    QV::Model* model;
};

struct Built {
    // The member initializer sets connectivity to null before this body runs, so after a failed
    // build the destructor passes null to qv_MeshConnectivity_Free, which accepts it.
    explicit Built(const QV::Model* model) { result = qv_MeshConnectivity_Build(model, &connectivity); }
    ~Built() { qv_MeshConnectivity_Free(connectivity); }
    int result;
    qvMeshConnectivity* connectivity = nullptr;
};

TEST(MeshConnectivity, AnEdgeMetInTheOppositeDirectionIsShared) {
    // Two triangles of a quad: (0, 1, 2) and (2, 1, 3) share 1-2 as 1->2 and 2->1.
    GeometryModel quad({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {2, 1, 3}});
    Built built(quad.model);
    ASSERT_EQ(built.result, 0);
    const qvMeshConnectivity& c = *built.connectivity;
    EXPECT_EQ(c.edges.size(), 5u);
    // Side i runs from corner i to the next one, so 1->2 is side 1 of triangle 0 and 2->1 is side
    // 0 of triangle 1. The first triangle to use the edge is its left one, the one meeting it in
    // reverse its right one.
    const qvMeshEdge& shared = c.edges[c.triangles[0].edges[1]];
    EXPECT_EQ(shared.useCount, 2);
    EXPECT_EQ(shared.leftTriangle, 0u);
    EXPECT_EQ(shared.rightTriangle, 1u);
    EXPECT_EQ(c.triangles[1].edges[0], shared.id);
    // One bit per side: 1 << 1 = 0x2 for side 1, 1 << 0 = 0x1 for side 0.
    EXPECT_EQ(c.triangles[0].sharedEdges, 0x2);
    EXPECT_EQ(c.triangles[1].sharedEdges, 0x1);
    // Vertex 1 touches 0->1, 1->2 and 1->3.
    EXPECT_EQ(c.vertexEdges[1].size(), 3u);
    // If each of the 5 edges is listed at both its ends, entries is 10 and the size is 56 + 48 +
    // 120 + 32 + 40 = 296.
    std::uint32_t entries = 0;
    for (const auto& list : c.vertexEdges) entries += static_cast<std::uint32_t>(list.size());
    EXPECT_EQ(c.byteSize, 28u * 2 + 12u * 4 + 24u * 5 + 32u + 4u * entries);
}

// Both faces run 1->2 in the same direction, so neither can be the other side of the edge. All six
// sides stay separate, each used once.
TEST(MeshConnectivity, TheSameDirectionMakesTwoEdges) {
    GeometryModel model({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {1, 2, 3}});
    Built built(model.model);
    ASSERT_EQ(built.result, 0);
    EXPECT_EQ(built.connectivity->edges.size(), 6u);
    for (const qvMeshEdge& edge : built.connectivity->edges) EXPECT_EQ(edge.useCount, 1);
}

TEST(MeshConnectivity, VerticesWeldWithinTheTolerance) {
    const struct {
        float gap;
        std::size_t unique;
    } cases[] = {{0.00005f, 1}, {0.0002f, 2}};
    for (const auto& each : cases) {
        std::vector<qvV3> out;
        // The points differ by the gap in both x and z. The returned map gives, for each input
        // position, its index in the welded output, so equal entries mean a merge.
        const std::vector<std::uint32_t> map = qv_MeshConnectivity_WeldVertices({{1, 2, 3}, {1 + each.gap, 2, 3 - each.gap}}, &out);
        EXPECT_EQ(out.size(), each.unique) << each.gap;
        EXPECT_EQ(map[0] == map[1], each.unique == 1);
    }
    // Welded vertices make the two triangles of a split quad share their edge.
    GeometryModel split({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1.00003f, 0, 0}, {0, 0, 1.00003f}, {1, 0, 1}}, {{0, 1, 2}, {4, 3, 5}});
    Built built(split.model);
    ASSERT_EQ(built.result, 0);
    EXPECT_EQ(built.connectivity->positions.size(), 4u);
    EXPECT_EQ(built.connectivity->edges.size(), 5u);
}

// The positions stay put and only the indices are reordered. The input is the exact reverse of the
// sorted order, so each index has to move.
TEST(MeshConnectivity, SortingOrdersByXThenYThenZ) {
    const std::vector<qvV3> positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<std::uint32_t> order = {0, 1, 2, 3};
    qv_SortIndicesByPosition(order, positions);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 2, 1, 0}));
}

TEST(MeshConnectivity, NoModelAndBadFacesGiveErrors) {
    qvMeshConnectivity* out = nullptr;
    EXPECT_EQ(qv_MeshConnectivity_Build(nullptr, &out), 72);
    EXPECT_EQ(out, nullptr);
    // Index 9 points past the single position, and the build must report that instead of reading
    // there.
    GeometryModel broken({{0, 0, 0}}, {{0, 0, 9}});
    EXPECT_EQ(qv_MeshConnectivity_Build(broken.model, &out), 72);
    EXPECT_EQ(out, nullptr);
    qv_MeshConnectivity_Free(nullptr);
}

}  // namespace qv_connectivity_test

// Mesh part records: shared and cloned materials on copy, release, clear and the vertex format.
namespace qv_mesh_part_test {

// Follows the reference counts. Creation gives paint 1, source makes it 2 and the shared copy 3;
// the copy also drops the reference that shared held on old.
TEST(MeshPart, CopiesShareOrCloneTheMaterialAndReleaseTheOldOne) {
    QV::Material* paint = new QV::Material("paint");
    QV::Material* old = new QV::Material("old");
    QV::ModelPart source;
    source.material = paint;
    paint->AddRef();
    source.list.indices = {0, 1, 2};
    source.flags = 0x1;
    source.radius = 2.0f;
    QV::ModelPart shared;
    shared.material = old;
    old->AddRef();
    qv_MeshPart_CopyFrom(&shared, source, 0);
    EXPECT_EQ(shared.material, paint);
    EXPECT_EQ(paint->GetRefCount(), 3);
    EXPECT_EQ(old->GetRefCount(), 1) << "the old material was released";
    EXPECT_EQ(shared.list.indices.size(), 3u);
    EXPECT_EQ(shared.radius, 2.0f);
    QV::ModelPart own;
    // With this flag the part gets a material of its own with the same name, so the count of paint
    // does not move.
    qv_MeshPart_CopyFrom(&own, source, kQvMeshPartCopy_UniqueMaterial);
    ASSERT_NE(own.material, nullptr);
    EXPECT_NE(own.material, paint);
    EXPECT_EQ(own.material->GetName(), "paint");
    EXPECT_EQ(paint->GetRefCount(), 3);

    qv_MeshPart_Clear(&shared);
    EXPECT_TRUE(shared.list.indices.empty());
    EXPECT_EQ(shared.flags & 0x1, 0u);
    for (QV::ModelPart* part : {&source, &shared, &own}) {
        qv_MeshPart_Release(part);
        EXPECT_EQ(part->material, nullptr);
    }
    // Source and shared gave back one reference each, 3 - 2 = 1. Releasing own affected its clone
    // instead.
    EXPECT_EQ(paint->GetRefCount(), 1);
    paint->Release();
    old->Release();
}

// Setting the format also sets the stride, so a caller does not work it out separately.
TEST(MeshPart, TheVertexFormatBringsItsStride) {
    QV::ModelPart part;
    qv_MeshPart_SetVertexFormat(&part, 0x804);
    EXPECT_EQ(part.vertexFormat, 0x804u);
    EXPECT_EQ(part.vertexStride, 16u);
    EXPECT_EQ(part.inputLayout, 0u);
}

}  // namespace qv_mesh_part_test
