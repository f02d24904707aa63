// Model finalisation and the model record: face planes, smoothed corner normals, bounds, the render
// steps taken, the registry and materials.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/maths_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::Model;

namespace qv_modelfinalise_test {

// A model of the given vertices and faces (smoothing mask 1 unless given).
Model* MakeModel(const std::vector<qvV3>& vertices, const std::vector<std::vector<int>>& faces,
                 const std::vector<std::uint32_t>& masks = {}) {
    // The caller owns the one reference of the returned model and must release it. When masks are
    // given there must be one for each face, since the list is read by face index without a check;
    // an empty list puts all faces into group 1.
    Model* model = qv_Model_Create(static_cast<int>(vertices.size()), static_cast<int>(faces.size()), nullptr, "test", 0);
    for (std::size_t i = 0; i < vertices.size(); ++i) model->appData->vertices[i].position = vertices[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[f].vertices[c] = faces[f][static_cast<std::size_t>(c)];
        model->appData->faces[f].smoothing = masks.empty() ? 1u : masks[f];
    }
    return model;
}

// Counts the render steps finalisation asks for.
struct RenderSpy {
    // The current hooks are copied before the global table is cleared and filled with counters,
    // and the destructor puts them back, so later tests see the old table. The counter is static
    // because the lambdas capture nothing and have no object to reach. Two spies alive at once
    // would share it and reset each other's count.
    RenderSpy() : saved(qv_Model_GetRenderHooks()) {
        calls = 0;
        qv_Model_GetRenderHooks() = {};
        qv_Model_GetRenderHooks().buildRenderData = [](Model*) { return ++calls, 0; };
        qv_Model_GetRenderHooks().refreshRenderData = [](Model*) { return ++calls, 0; };
    }
    ~RenderSpy() { qv_Model_GetRenderHooks() = saved; }
    qvModelRenderHooks saved;
    static inline int calls = 0;
};

}  // namespace qv_modelfinalise_test

using qv_modelfinalise_test::MakeModel;

TEST(ModelFinalise, FacePlanesComeFromTheCornersOrFallBackForCollapsedFaces) {
    // Face 0 spans +z and +x, whose cross product is +y. Face 1 repeats its first corner and takes
    // the normal stored at corner 2, set by hand below. Face 2 has three points on the x axis, so
    // it falls back to +z and is marked degenerate.
    Model* model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1e-4f, 0, 0}}, {{0, 2, 1}, {0, 0, 1}, {0, 3, 1}});
    model->appData->faces[1].cornerNormals[2] = {0, 1, 0};
    ASSERT_EQ(qv_Model_ComputeFacePlanes(model), 0);
    const auto& faces = model->appData->faces;
    EXPECT_TRUE(QvV3Near(faces[0].normal, {0, 1, 0}, 1e-6f));
    EXPECT_EQ(faces[0].degenerate, 0);
    EXPECT_TRUE(QvV3Near(faces[1].normal, {0, 1, 0}, 0)) << "(a, a, b) takes corner 2's normal";
    EXPECT_TRUE(QvV3Near(faces[2].normal, {0, 0, 1}, 0)) << "a sliver";
    EXPECT_EQ(faces[2].degenerate, 1);
    model->Release();
}

TEST(ModelFinalise, CornersSmoothOnlyAcrossSharedMasks) {
    // Two faces meeting along the edge (0,0,0)-(0,0,1) at a right angle.
    const std::vector<qvV3> vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 3, 1}};
    struct Case {
        std::uint32_t maskA, maskB;
        bool averaged;
    };
    // Masks 1 and 2 have no common bit, so the corners keep the face normals. Masks 1 and 3 share
    // bit 1: the normals +y and +x are summed, and dividing the length, the root of 2, out again
    // gives the expected unit mean (0.707, 0.707, 0).
    for (const Case& c : {Case{1, 2, false}, Case{1, 3, true}}) {
        Model* model = MakeModel(vertices, faces, {c.maskA, c.maskB});
        ASSERT_EQ(qv_Model_Finalise(model, kModelFinalise_All, nullptr), 0);
        const QV::ModelAppFace& a = model->appData->faces[0];
        const QV::ModelAppFace& b = model->appData->faces[1];
        if (c.averaged) {
            const float s = 0.70710677f;
            const qvV3 mean{(a.normal.x + b.normal.x) * s, (a.normal.y + b.normal.y) * s, (a.normal.z + b.normal.z) * s};
            EXPECT_TRUE(QvV3Near(a.cornerNormals[0], mean, 1e-5f));
            EXPECT_TRUE(QvV3Near(b.cornerNormals[0], mean, 1e-5f));
        } else {
            EXPECT_TRUE(QvV3Near(a.cornerNormals[0], a.normal, 1e-6f));
            EXPECT_TRUE(QvV3Near(b.cornerNormals[0], b.normal, 1e-6f));
        }
        model->Release();
    }
}

TEST(ModelFinalise, BoundsPadASinglePointAndMissingGeometryIsRefused) {
    Model* model = MakeModel({{0, 0, 0}}, {});
    // A box of no size is widened by 0.001 to each side so that it has an extent, while the radius
    // stays 0.
    ASSERT_EQ(qv_Model_ComputeBounds(model), 0);
    EXPECT_TRUE(QvV3Near(model->boundMin, {-0.001f, -0.001f, -0.001f}, 0));
    EXPECT_TRUE(QvV3Near(model->boundMax, {0.001f, 0.001f, 0.001f}, 0));
    EXPECT_EQ(model->boundRadius, 0.0f);
    model->Release();

    Model* bare = qv_Model_Create(0, 0, nullptr, "bare", 0);
    EXPECT_EQ(qv_Model_Finalise(bare, kModelFinalise_All, nullptr), 30);
    bare->Release();
}

TEST(ModelFinalise, BoundsAloneLeaveExistingRenderDataAlone) {
    qv_modelfinalise_test::RenderSpy spy;
    Model* model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 1}});
    // The render geometry is attached directly, because the hooks count as rebuilds of existing
    // render data. Finalising the bounds alone must not call them; new face planes call one of
    // them once.
    model->geometry = new QV::ModelGeometry();
    EXPECT_EQ(qv_Model_Finalise(model, kModelFinalise_Bounds, nullptr), 0);
    EXPECT_EQ(spy.calls, 0);
    EXPECT_EQ(qv_Model_Finalise(model, kModelFinalise_Planes, nullptr), 0);
    EXPECT_EQ(spy.calls, 1) << "new planes rebuild the render data";
    model->Release();
}

TEST(Models, TheRegistryFindsLiveModelsAndSharesThemSafely) {
    Model* model = qv_Model_Create(0, 0, nullptr, "Cars\\Wheel", 0);
    // The lookup ignores case, and a hash of 0 matches by name alone; any other hash must equal
    // the stored one, so 78 finds nothing. Release returns the model while references remain and
    // null when the last one goes.
    model->nameHash = 77;
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 0), model);
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 77), model);
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 78), nullptr);
    EXPECT_EQ(qv_Model_TryAddRef(model), model);
    EXPECT_EQ(qv_Model_Release(model), model);
    EXPECT_EQ(qv_Model_Release(model), nullptr);
    EXPECT_EQ(qv_Model_FindLoaded("cars\\wheel", 0), nullptr) << "gone with its last reference";
}

TEST(Models, ModelChunksNameTheModelPaddedToFourBytes) {
    struct Capture : QV::LumpWriter {
        bool Write(const void* data, std::size_t size) override {
            bytes.append(static_cast<const char*>(data), size);
            return true;
        }
        std::string bytes;
    };
    Model* model = qv_Model_Create(0, 0, nullptr, "wheel", 0);
    Capture capture;
    model->Serialise(nullptr, capture);
    // The chunk is a four-letter tag, the length 5 in four bytes with the lowest first, the name,
    // and three zeros up to the next multiple of four: 4 + 4 + 5 + 3 = 16. The length is passed to
    // the string because the text holds zero bytes, and the stored 5 leaves out the padding.
    EXPECT_EQ(capture.bytes, std::string("MODL\x05\0\0\0wheel\0\0\0", 16));
    model->Release();
}

TEST(Models, MaterialsAreReplacedOnFacesAndLumps) {
    QV::Material* red = QV::Material::MaterialWithColour("red.MT2", 0xFFFF0000u);
    QV::Material* blue = new QV::Material("blue");
    EXPECT_EQ(red->GetName(), "red");
    EXPECT_FLOAT_EQ(red->mDiffuseColour[0], 1.0f);
    Model* model = qv_Model_CreateBox("box", {{0, 0, 0}, {1, 1, 1}}, 0, red);
    QV::Lump lump("holder");
    lump.SetObject(model);
    lump.SetMaterial(red);
    EXPECT_TRUE(qv_Model_UsesMaterial(model, red));
    // Faces name a material without holding a reference. Blue's last release below succeeds
    // although the box on the lump still uses it. The lump does hold one, which is why its
    // material is cleared before that release.
    EXPECT_EQ(QV::Lump::ReplaceMaterialEverywhere(&lump, red, blue), 1);
    EXPECT_FALSE(qv_Model_UsesMaterial(model, red));
    EXPECT_EQ(lump.GetMaterial(), blue);
    EXPECT_EQ(qv_Material_Release(red), nullptr) << "the lump let go of it";
    model->Release();
    lump.SetMaterial(nullptr);
    EXPECT_EQ(qv_Material_Release(blue), nullptr);
}

TEST(Models, MaterialsAreFoundByNameOrFileNameInAHierarchy) {
    // The stored name drops the file extension, so "PAINT" matches what was made from "Paint.MT2",
    // in any case. Glass answers to its file name as well as to its own name. Both lumps give up
    // their materials first, so that the releases at the end are the last ones.
    QV::Material* paint = QV::Material::MaterialWithColour("Paint.MT2", 0xFF00FF00u);
    QV::Material* glass = new QV::Material("glass");
    glass->mFileName = "DATA/GLASS_01.MT2";
    QV::Lump root("root");
    auto* child = new QV::Lump("child");
    root.AppendChild(child);
    root.SetMaterial(paint);
    child->SetMaterial(glass);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "PAINT"), paint);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "data/glass_01.mt2"), glass);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "glass"), glass);
    EXPECT_EQ(qv_Lump_FindMaterialByName(&root, "metal"), nullptr);
    EXPECT_EQ(qv_Lump_FindMaterialByName(nullptr, "paint"), nullptr);
    root.SetMaterial(nullptr);
    child->SetMaterial(nullptr);
    EXPECT_EQ(qv_Material_Release(paint), nullptr);
    EXPECT_EQ(qv_Material_Release(glass), nullptr);
}
