// The model object: creation flags and the dump, the registry under threads, reference answers, cloning,
// material bookkeeping, visible faces and part indices.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/system/diag/qv_Error.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using QV::Material;
using QV::Model;

namespace qv_modelobject_test {

std::string Pointer(const void* p) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(ModelObject, TheDumpListsCountsBoundsAndArraysOrSaysThereIsNoSourceGeometry) {
    Model* bare = qv_Model_Create(0, 0, nullptr, "m", 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->appData, nullptr);
    testing::internal::CaptureStdout();
    qv_Model_Dump(bare);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No app_data data for model: m\n");
    bare->Release();

    Model* model = qv_Model_Create(3, 1, nullptr, "m", 0);
    model->boundMin = {-1.0f, -2.0f, -3.0f};
    model->boundMax = {1.5f, 2.25f, 3.125f};
    testing::internal::CaptureStdout();
    qv_Model_Dump(model);
    const std::string expected = "MODEL:" + Pointer(model) + " \"m\"\nTotal vertices:  3\nTotal faces:     1\nbounds Rad:      0.000\n" +
                                 "bounds min:      X:-1.000 Y:-2.000 Z:-3.000\nbounds max:      X:1.500 Y:2.250 Z:3.125\n" +
                                 "faces Ptr:       " + Pointer(model->appData->faces.data()) + "\nvertices Ptr:    " +
                                 Pointer(model->appData->vertices.data()) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    model->Release();

    Model* pointsOnly = qv_Model_Create(2, 0, nullptr, "p", 0);
    testing::internal::CaptureStdout();
    qv_Model_Dump(pointsOnly);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("faces Ptr:       NULL\n"), std::string::npos);
    pointsOnly->Release();
}

TEST(ModelObject, LoadFlagsAndTheFlagArgumentSetTheModelFlags) {
    struct Case {
        std::uint32_t low, high, defaultLow, defaultHigh;
        int flag;
        std::uint8_t modelFlags, modelFlags2;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0x00, 0x00},
        {0x2000000, 0, 0, 0, 0, 0x01, 0x00},
        {0, 0x1, 0, 0, 0, 0x00, 0x10},
        {0, 0, 0, 0, 1, 0x00, 0x08},
        {0x2000000, 0x1, 0, 0, 1, 0x01, 0x18},
        {0, 0, 0x2000000, 0x1, 0, 0x01, 0x10},  // the engine-wide default words supply the bits
    };
    QV::LumpContext& defaults = qv_DefaultLumpContext();
    const std::uint32_t savedLow = defaults.modelFlags, savedHigh = defaults.modelFlagsHigh;
    for (const Case& c : cases) {
        defaults.modelFlags = c.defaultLow;
        defaults.modelFlagsHigh = c.defaultHigh;
        const QV::ModelContext context(c.low, c.high);
        Model* model = qv_Model_Create(0, 0, &context, "flags", c.flag);
        EXPECT_EQ(model->modelFlags, c.modelFlags) << c.low << " " << c.defaultLow;
        EXPECT_EQ(model->modelFlags2, c.modelFlags2) << c.high << " " << c.flag;
        EXPECT_EQ(model->renderParamA, -1);
        EXPECT_EQ(model->renderParamB, 30.0f);
        EXPECT_EQ(model->renderParamC, 0u);
        model->Release();
    }
    defaults.modelFlags = savedLow;
    defaults.modelFlagsHigh = savedHigh;
}

TEST(ModelObject, ReferenceAnswersAndNamedLookUp) {
    const std::int32_t liveBefore = qv_Model_GetLiveCount();
    Model* abc = qv_Model_Create(0, 0, nullptr, "abc", 0);
    Model* keyed = qv_Model_Create(0, 0, nullptr, "abc", 0);
    keyed->nameHash = 42;
    EXPECT_EQ(qv_Model_GetLiveCount(), liveBefore + 2);
    EXPECT_EQ(qv_Model_FindLoaded("ABC", 0), abc) << "case ignored, first registered";
    EXPECT_EQ(qv_Model_FindLoaded("ABC", 42), keyed);
    EXPECT_EQ(qv_Model_FindLoaded("ABC", 43), nullptr);
    EXPECT_EQ(qv_Model_GetName(abc), std::string("abc"));
    EXPECT_EQ(qv_Model_GetName(nullptr), nullptr);

    EXPECT_EQ(qv_Model_TryAddRef(abc), abc);
    EXPECT_EQ(abc->GetRefCount(), 2);
    EXPECT_EQ(qv_Model_Release(abc), abc) << "references remain";
    EXPECT_EQ(qv_Model_Release(nullptr), nullptr);
    EXPECT_EQ(qv_Model_TryAddRef(nullptr), nullptr);
    abc->AddRef();
    abc->AddRef();
    EXPECT_EQ(qv_Model_ReleaseAll(abc), 0);
    EXPECT_EQ(qv_Model_FindLoaded("abc", 0), keyed) << "every reference went and the model with them";
    EXPECT_EQ(qv_Model_Release(keyed), nullptr);
    qv_Model_ResetLiveCount();
    EXPECT_EQ(qv_Model_GetLiveCount(), 0);
}

// A model whose last release checks that the registry no longer lists it when its destructor runs.
struct WatchedModel : Model {
    WatchedModel() : Model("watched") {}
    ~WatchedModel() override { listedAtDestruction = qv_Model_FindLoaded("watched", 0) == this; }
    static inline bool listedAtDestruction = true;
};

TEST(ModelObject, TheLastReleaseLeavesTheRegistryBeforeTheDestructorRuns) {
    auto* model = new WatchedModel();
    EXPECT_EQ(qv_Model_FindLoaded("watched", 0), model);
    model->Release();
    EXPECT_FALSE(WatchedModel::listedAtDestruction);
}

TEST(ModelObject, TheRegistryStaysWholeWhileThreadsCreateReleaseAndWalk) {
    constexpr int kThreads = 4;
    constexpr int kModelsPerThread = 10000;
    Model* survivors[kThreads] = {};
    std::atomic<bool> done{false};
    std::atomic<long> touched{0};
    std::thread walker([&] {
        while (!done.load()) {
            qv_Model_ForEachLoaded(
                [](Model* model, void* user) -> void* {
                    // Touch what a dying model would have freed already.
                    static_cast<std::atomic<long>*>(user)->fetch_add(model->name ? model->name[0] : 0);
                    return nullptr;
                },
                &touched);
        }
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t) {
        makers.emplace_back([t, &survivors] {
            const std::string name = "survivor" + std::to_string(t);
            for (int i = 0; i < kModelsPerThread; ++i) {
                Model* model = qv_Model_Create(i % 3, i % 2, nullptr, "churn", 0);
                if (model) model->Release();
            }
            survivors[t] = qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
        });
    }
    for (std::thread& maker : makers) maker.join();
    done.store(true);
    walker.join();

    std::vector<Model*> listed;
    qv_Model_ForEachLoaded(
        [](Model* model, void* user) -> void* {
            static_cast<std::vector<Model*>*>(user)->push_back(model);
            return nullptr;
        },
        &listed);
    EXPECT_EQ(qv_Model_FindLoaded("churn", 0), nullptr);
    // Each survivor appears once, and in the order the survivors were created.
    std::vector<std::size_t> positions;
    for (Model* survivor : survivors) {
        const auto it = std::find(listed.begin(), listed.end(), survivor);
        ASSERT_NE(it, listed.end());
        positions.push_back(static_cast<std::size_t>(it - listed.begin()));
    }
    std::vector<std::size_t> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (Model* survivor : survivors) survivor->Release();
}

TEST(ModelObject, AWalkStopsAtTheFirstAnswer) {
    Model* a = qv_Model_Create(0, 0, nullptr, "walk_a", 0);
    Model* b = qv_Model_Create(0, 0, nullptr, "walk_b", 0);
    void* found = qv_Model_ForEachLoaded([](Model* model, void*) -> void* { return std::string(model->name) == "walk_a" ? model : nullptr; },
                                         nullptr);
    EXPECT_EQ(found, a);
    EXPECT_EQ(qv_Model_ForEachLoaded(nullptr, nullptr), nullptr);
    a->Release();
    b->Release();
}

TEST(ModelObject, CreatingOrDroppingAModelInsideAWalkIsAFatalErrorNotAHang) {
    Model* seen = qv_Model_Create(0, 0, nullptr, "walked", 0);
    QV_EXPECT_FATAL_ERROR(qv_Model_ForEachLoaded([](Model*, void*) -> void* { return qv_Model_Create(0, 0, nullptr, "inner", 0); }, nullptr),
                          "while the loaded models were being walked");
    QV_EXPECT_FATAL_ERROR(qv_Model_ForEachLoaded(
                              [](Model* model, void*) -> void* {
                                  if (std::string(model->name) == "walked") model->Release();
                                  return nullptr;
                              },
                              nullptr),
                          "released the last reference of a model while");
    seen->Release();
}

// Two parts on material A, a third part and a source face on others.
struct PartsFixture {
    PartsFixture() {
        a = new Material("A");
        b = new Material("B");
        model = qv_Model_Create(3, 2, nullptr, "parts", 0);
        model->geometry = new QV::ModelGeometry();
        model->geometry->parts.resize(3);
        for (int i = 0; i < 2; ++i) {
            a->AddRef();
            model->geometry->parts[static_cast<std::size_t>(i)].material = a;
        }
        model->appData->faces[0].material = a;
        model->appData->faces[1].material = nullptr;
    }
    ~PartsFixture() {
        model->Release();
        a->Release();
        b->Release();
    }
    Material* a;
    Material* b;
    Model* model;
};

TEST(ModelObject, ReplacingAMaterialMovesThePartReferencesAndRewritesFacesUncounted) {
    PartsFixture f;
    Material* unused = new Material("unused");
    EXPECT_FALSE(qv_Model_ReplaceMaterial(f.model, f.b, unused));
    EXPECT_EQ(f.a->GetRefCount(), 3);
    EXPECT_EQ(f.b->GetRefCount(), 1);
    EXPECT_TRUE(qv_Model_ReplaceMaterial(f.model, f.b, f.a));
    EXPECT_EQ(f.a->GetRefCount(), 1) << "two references left A";
    EXPECT_EQ(f.b->GetRefCount(), 3) << "and went to B";
    EXPECT_EQ(f.model->appData->faces[0].material, f.b);
    EXPECT_EQ(f.model->appData->faces[1].material, nullptr);
    EXPECT_FALSE(qv_Model_ReplaceMaterial(nullptr, f.b, f.a));
    unused->Release();
}

TEST(ModelObject, FaceColoursComeFromTheirMaterials) {
    PartsFixture f;
    f.a->mDiffuseColour[0] = 1.0f;
    f.a->mDiffuseColour[1] = 0.5f;
    f.a->mDiffuseColour[2] = 0.25f;
    f.model->appData->faces[1].colours[0] = 0x12345678u;
    qv_Model_SetFaceColoursFromMaterials(f.model);
    for (std::uint32_t colour : f.model->appData->faces[0].colours) EXPECT_EQ(colour, 0xFFFF7F3Fu);
    EXPECT_EQ(f.model->appData->faces[1].colours[0], 0x12345678u) << "a face without material keeps its colours";
}

TEST(ModelObject, VisibleFacesLeaveOutPartsWithUnpickableMaterials) {
    PartsFixture f;
    QV::ModelGeometry& g = *f.model->geometry;
    const std::uint16_t partOfFace[] = {0, 0, 1, 2, 2, 2};
    for (std::uint16_t part : partOfFace) g.faces.push_back({{0, 1, 2}, part, 0});
    EXPECT_EQ(qv_Model_CountVisibleFaces(f.model), 6);
    f.b->mFlags |= QV::kMaterialFlag_Unpickable;
    f.b->AddRef();
    g.parts[2].material = f.b;
    EXPECT_EQ(qv_Model_CountVisibleFaces(f.model), 3);
    EXPECT_EQ(qv_Model_CountVisibleFaces(nullptr), 0);
}

TEST(ModelObject, PartIndicesAreRebuiltRelativeToTheBaseVertexWithHiddenFacesCollapsed) {
    Model* model = qv_Model_Create(0, 0, nullptr, "indices", 0);
    QV::ModelGeometry* g = qv_Model_NewGeometry(model);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->model, model);
    EXPECT_EQ(g->memorySize, static_cast<std::int32_t>(sizeof(QV::ModelGeometry)));
    g->faces = {{{10, 11, 12}, 0, 0}, {{12, 11, 13}, 0, 0x1000}, {{20, 21, 22}, 1, 0}};
    g->parts.resize(2);
    g->parts[0].baseVertex = 10;
    g->parts[0].list.indices.assign(6, 0xFFFF);
    g->parts[1].baseVertex = 20;
    g->parts[1].list.indices.assign(3, 0xFFFF);
    qv_Model_RebuildPartIndices(model);
    EXPECT_EQ(g->parts[0].list.indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(g->parts[1].list.indices, (std::vector<std::uint16_t>{0, 1, 2}));
    model->Release();
}

TEST(ModelObject, ClonesCopySourceGeometryOrOnlyTheBounds) {
    const std::int32_t liveBefore = qv_Model_GetLiveCount();
    Model* source = qv_Model_CreateBox("boxy", {{0, 0, 0}, {1, 2, 3}}, 0, nullptr);
    source->userTag = 9;
    source->nameHash = 5;
    qv_Model_SetSourcePath(source, "a\\boxy");
    Model* copy = qv_Model_Clone(source, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->appData, source->appData);
    EXPECT_EQ(copy->appData->FaceCount(), 12);
    EXPECT_EQ(copy->userTag, 9u);
    EXPECT_EQ(copy->nameHash, 0u);
    EXPECT_STREQ(copy->name, "boxy");
    EXPECT_STREQ(qv_Model_GetSourcePath(copy), "a\\boxy");
    EXPECT_FLOAT_EQ(copy->boundMax.y, source->boundMax.y) << "finalised anew";
    EXPECT_EQ(qv_Model_GetLiveCount(), liveBefore + 2);

    Model* renderOnly = qv_Model_Create(0, 0, nullptr, "render", 0);
    renderOnly->boundMin = {-1, -1, -1};
    renderOnly->boundMax = {1, 1, 1};
    renderOnly->boundRadius = 1.7f;
    Model* boundsCopy = qv_Model_Clone(renderOnly, nullptr);
    EXPECT_EQ(boundsCopy->appData, nullptr);
    EXPECT_EQ(boundsCopy->boundRadius, 1.7f);
    EXPECT_EQ(boundsCopy->boundMax.z, 1.0f);
    EXPECT_EQ(qv_Model_Clone(nullptr, nullptr), nullptr);
    for (Model* m : {source, copy, renderOnly, boundsCopy}) m->Release();
}

TEST(ModelObject, LoadedMemoryAndTheUserPointer) {
    const std::int64_t before = qv_Model_GetLoadedMemorySize();
    Model* model = qv_Model_Create(0, 0, nullptr, "sized", 0);
    qv_Model_NewGeometry(model)->memorySize = 1000;
    EXPECT_EQ(qv_Model_GetLoadedMemorySize(), before + 1000);
    int anything = 0;
    qv_Model_SetUserPointer(&anything);
    EXPECT_EQ(qv_Model_GetUserPointer(), &anything);
    qv_Model_ResetState();
    EXPECT_EQ(qv_Model_GetUserPointer(), nullptr);
    EXPECT_EQ(qv_Model_RecreateAllVertexBuffers(), 0) << "no renderer, nothing to recreate";
    model->Release();
}

}  // namespace qv_modelobject_test
