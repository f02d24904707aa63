// Ground and skybox models: the height-map grid, its texture coordinates and material, bad maps; the
// skyboxes' inset coordinates, shared side materials, inward faces, the six-file skybox's tessellation and
// its output list, and the lump wrappers.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/environment/qv_EnvironmentModels.h"
#include "engine/graphics/data/image_test_support.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qv_environment_test {

using QV::Material;
using QV::Model;

// The render parts are built (and hold the materials) as in the engine: the model library's render steps
// installed for each test.
class EnvironmentTest : public ::testing::Test {
protected:
    // The file layer has to run before a test writes or loads a map, and the render steps must be
    // in before the first model is made.
    void SetUp() override {
        qv_File_Init();
        qv_ModelRenderBuffers_Install();
    }
    // Undone in the reverse order of SetUp.
    void TearDown() override {
        qv_ModelRenderBuffers_Uninstall();
        qv_File_Shutdown();
    }

    // Each call writes a new file, h0.raw, h1.raw and so on, so several maps in one test do not
    // overwrite each other. Callers pass c_str() of the returned temporary, which lasts until the
    // end of the statement that makes the model.
    std::string HeightMap(const std::vector<std::uint8_t>& bytes) {
        const std::string path = folder / ("h" + std::to_string(count++) + ".raw");
        qv_test::WriteBytes(path, bytes);
        return path;
    }
    qv_test::TempFolder folder{"qv_ground"};
    int count = 0;
};

TEST_F(EnvironmentTest, AFourByteMapMakesATwoByTwoGridOfTwoFaces) {
    // The side of the grid is the whole part of the square root of the byte count, so 4 and 5
    // bytes both give 2 x 2.
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{0, 255, 0, 0}, std::vector<std::uint8_t>{0, 255, 0, 0, 99}}) {
        Model* model = qv_Model_CreateGround("ground", HeightMap(bytes).c_str(), nullptr, nullptr, 10.0f, 3.0f);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->appData->VertexCount(), 4) << "the fifth byte is ignored";
        ASSERT_EQ(model->appData->FaceCount(), 2);
        const auto& v = model->appData->vertices;
        // The spacing is the size over the side, 10 / 2 = 5, and starts at -5, so the last row and
        // column lie at 0 and not at +5. X runs fastest. Byte 1 holds 255, the full height of 3.
        const qvV3 expected[4] = {{-5, 0, -5}, {0, 3, -5}, {-5, 0, 0}, {0, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[static_cast<std::size_t>(i)].position.x, expected[i].x) << i;
            EXPECT_NEAR(v[static_cast<std::size_t>(i)].position.y, expected[i].y, 1e-5f) << i;
            EXPECT_FLOAT_EQ(v[static_cast<std::size_t>(i)].position.z, expected[i].z) << i;
        }
        const QV::ModelAppFace& first = model->appData->faces[0];
        const QV::ModelAppFace& second = model->appData->faces[1];
        // The cell is split along the diagonal from vertex 0 to vertex 3, and both triangles are
        // wound so that the cross product of their edges points up. Swapping two indices would
        // turn a face over.
        EXPECT_EQ(std::vector<int>(first.vertices, first.vertices + 3), (std::vector<int>{0, 3, 1}));
        EXPECT_EQ(std::vector<int>(second.vertices, second.vertices + 3), (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(first.smoothing, 1u);
        model->Release();
    }
}

TEST_F(EnvironmentTest, TheGroundsTextureCoordinatesRunAcrossTheGridAndTheSecondSetRepeats) {
    // Sixteen equal bytes give a flat 4 x 4 grid: 3 x 3 cells with two faces each make 18.
    std::vector<std::uint8_t> bytes(16, 10);
    Model* model = qv_Model_CreateGround("ground", HeightMap(bytes).c_str(), nullptr, nullptr, 8.0f, 1.0f);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->appData->VertexCount(), 16);
    ASSERT_EQ(model->appData->FaceCount(), 18);
    // Vertex 0 at (0, 0); the last vertex at ((N - 1)/N, (N - 1)/N); the second set 2.3 times the first.
    for (const QV::ModelAppFace& face : model->appData->faces) {
        for (int k = 0; k < 3; ++k) {
            const int vertex = face.vertices[k];
            // Exact coordinates are checked only at the two opposite corners; -1 marks the
            // vertices that are skipped. With a side of 4 the last vertex is at 3 / 4 = 0.75.
            const float expected = vertex == 0 ? 0.0f : (vertex == 15 ? 0.75f : -1.0f);
            if (expected >= 0.0f) {
                EXPECT_NEAR(face.uv[k * 4 + 0], expected, 1e-6f);
                EXPECT_NEAR(face.uv[k * 4 + 1], expected, 1e-6f);
            }
            // A corner has four numbers, the first set and then the second, hence the step of k *
            // 4. This ratio is checked on every corner; at the last vertex it gives 0.75 x 2.3 =
            // 1.725.
            EXPECT_NEAR(face.uv[k * 4 + 2], face.uv[k * 4 + 0] * 2.3f, 1e-6f);
            EXPECT_NEAR(face.uv[k * 4 + 3], face.uv[k * 4 + 1] * 2.3f, 1e-6f);
        }
    }
    Material* material = model->appData->faces[0].material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "GroundMatt");
    EXPECT_EQ(material->mDiffuseColour[0], 1.0f);
    // Without a second texture the material is lit; the next test shows that a second texture
    // takes this flag away.
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_Lit);
    model->Release();
}

TEST_F(EnvironmentTest, ASecondTextureGivesAModulatingSecondLayer) {
    // Giving a second texture name is enough to get the second layer; the layer's image is not
    // looked at here.
    Model* model = qv_Model_CreateGround("ground", HeightMap(std::vector<std::uint8_t>(9, 0)).c_str(), "no_such_detail", nullptr,
                                         4.0f, 1.0f);
    ASSERT_NE(model, nullptr);
    Material* material = model->appData->faces[0].material;
    ASSERT_EQ(material->GetLayers().size(), 2u);
    EXPECT_EQ(material->GetLayers()[1].code, 2) << "QV_BLEND_MODE_MODULATE";
    EXPECT_EQ(material->GetLayers()[1].option2, 0) << "texture-coordinate set 0";
    // The two flags trade places: a ground with a second layer loses the lit flag and carries the
    // second-layer flag instead.
    EXPECT_FALSE(material->mFlags & QV::kMaterialFlag_Lit);
    EXPECT_TRUE(material->mFlags & kQvGroundSecondLayerFlag);
    model->Release();
}

TEST_F(EnvironmentTest, AMissingMapGivesNullAndAMapTooSmallForAGridGivesError30) {
    qv_Error_Reset();
    EXPECT_EQ(qv_Model_CreateGround("ground", (folder / "missing.raw").c_str(), nullptr, nullptr, 10.0f, 1.0f), nullptr);
    // A map that cannot be found is reported by the null result alone and sets no error.
    EXPECT_EQ(qv_LastError(), 0);
    // Clearing leaves 55 as the last error and 0 as the current one. The failed load must change
    // neither, which a check starting from 0 alone would not show.
    qv_Error_Set(55);
    qv_Error_Clear();
    EXPECT_EQ(qv_Model_CreateGround("ground", (folder / "missing.raw").c_str(), nullptr, nullptr, 10.0f, 1.0f), nullptr);
    EXPECT_EQ(qv_LastError(), 55);
    EXPECT_EQ(qv_Error_GetCurrent(), 0);
    // No bytes give a side of 0 and three bytes a side of 1, and neither makes a single cell. The
    // file itself is found, so unlike a missing map this sets an error.
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 2, 3}}) {
        qv_Error_Reset();
        EXPECT_EQ(qv_Model_CreateGround("ground", HeightMap(bytes).c_str(), nullptr, nullptr, 10.0f, 1.0f), nullptr) << bytes.size();
        EXPECT_EQ(qv_LastError(), 30);
    }
    QV::Lump* lump = QV::Lump::CreateGround("field", HeightMap({5, 5, 5, 5}).c_str(), nullptr, nullptr, 2.0f, 1.0f);
    EXPECT_EQ(lump->name, std::string("field"));
    ASSERT_NE(lump->object, nullptr);
    // The ground's material sits on the model's faces, and the lump has none of its own.
    EXPECT_EQ(lump->material, nullptr);
    delete lump;
}

// The side a face lies on: its three corners share one coordinate at +-50.
std::string SideOf(const Model* model, const QV::ModelAppFace& face) {
    // Looks for an axis on which all three corners have exactly the same value of +50 or -50, and
    // names the side after the axis and the sign: corners that all have z = 50 give "z+".
    // Comparing floats exactly works because 50 has an exact float value.
    const char* names[3] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        float value = qv_V3_Component(model->appData->vertices[static_cast<std::size_t>(face.vertices[0])].position, axis);
        bool shared = std::fabs(value) == 50.0f;
        for (int k = 1; k < 3; ++k)
            shared &= qv_V3_Component(model->appData->vertices[static_cast<std::size_t>(face.vertices[k])].position, axis) == value;
        if (shared) return std::string(names[axis]) + (value > 0 ? "+" : "-");
    }
    // A face that lies on no side gives a name that no expected value matches, so the calling
    // check fails.
    return "?";
}

// The face's normal points to the cube's centre.
bool FacesInwards(const Model* model, const QV::ModelAppFace& face) {
    const qvV3& a = model->appData->vertices[static_cast<std::size_t>(face.vertices[0])].position;
    const qvV3& b = model->appData->vertices[static_cast<std::size_t>(face.vertices[1])].position;
    const qvV3& c = model->appData->vertices[static_cast<std::size_t>(face.vertices[2])].position;
    // The order of the corners decides the direction of this normal, so the test covers the
    // winding as well as the position.
    const qvV3 n = qv_V3_CrossOf({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
    // The cube is centred on the origin, so a is also the way from the centre to the face, and a
    // negative product means that the normal points back. On the side z = 50 a normal along -z
    // gives a negative product; any corner of the face would give the same result.
    return qv_V3_Dot(n, a) < 0.0f;
}

TEST_F(EnvironmentTest, TheOneImageSkyboxInsetsEveryFaceByHalfATexelOfItsImage) {
    qv_image_test::HeadlessGraphics graphics;
    // Width and height differ on purpose of the numbers below: the inset is 0.5 / 512 =
    // 0.0009765625 in both directions, so it comes from the width. Half of one of the 8 rows would
    // be 0.0625.
    qvImage* image = qv_Image_Create(512, 8, QV_IMAGE_8888, kQvImageCreate_KeepUncompressed, "sky", nullptr);
    ASSERT_NE(image, nullptr);
    Model* model = qv_Model_CreateSkybox("sky", image);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->appData->VertexCount(), 8);
    ASSERT_EQ(model->appData->FaceCount(), 12);
    // The order in which the sides are built, with two faces for each, so face f belongs to side f
    // / 2.
    const char* sides[6] = {"z-", "z+", "x-", "x+", "y+", "y-"};
    for (int f = 0; f < 12; ++f) {
        const QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        SCOPED_TRACE(f);
        EXPECT_FLOAT_EQ(face.uv[0], 0.9990234375f);
        EXPECT_FLOAT_EQ(face.uv[1], 0.0009765625f);
        EXPECT_EQ(face.colours[0], 0xFF7F7F7Fu) << "no colour from the material";
        // Clearing the lowest bit gives the first face of the pair: faces 6 and 7 are both
        // compared with face 6, so the two halves of a side share one material.
        EXPECT_EQ(face.material, model->appData->faces[static_cast<std::size_t>(f & ~1)].material);
        EXPECT_EQ(face.material->GetName(), "skybox" + std::to_string(f / 2));
        // All the skybox flags must be set; further flags on the material are allowed.
        EXPECT_EQ(face.material->mFlags & kQvSkyboxMaterialFlags, kQvSkyboxMaterialFlags);
        EXPECT_EQ(face.material->GetLayers()[0].image, image);
        EXPECT_EQ(SideOf(model, face), sides[f / 2]);
        EXPECT_TRUE(FacesInwards(model, face));
    }
    model->Release();
    // Creating the image gave the test a reference of its own, which is returned separately from
    // the model's.
    qv_Image_Release(image);
}

TEST_F(EnvironmentTest, TheSixFileSkyboxIsTessellatedWeldedAndHandsItsMaterialsOver) {
    std::vector<Material*> materials;
    // No file names are given, so the materials are made without images, but the geometry is
    // complete.
    Model* model = qv_Model_CreateSkyboxFromFiles("sky", nullptr, &materials);
    ASSERT_NE(model, nullptr);
    // Each side has 5 x 5 cells of two triangles: 6 x 25 x 2 = 300.
    EXPECT_EQ(model->appData->FaceCount(), 300);
    // Separate grids would have 6 x 36 = 216 vertices. Welded, there remain 6 x 16 inside the
    // sides, 12 x 4 along the edges and 8 corners, 152 in all.
    EXPECT_EQ(model->appData->VertexCount(), 152) << "a 6 x 6 grid per side, shared along edges and corners";
    ASSERT_EQ(materials.size(), 6u);
    for (int s = 0; s < 6; ++s) {
        Material* m = materials[static_cast<std::size_t>(s)];
        EXPECT_EQ(m->GetName(), "skybox" + std::to_string(s));
        EXPECT_EQ(m->GetLayers().size(), 1u);
        EXPECT_EQ(m->GetLayers()[0].image, nullptr);
        // One reference of the output list, one of the model's render part.
        EXPECT_EQ(m->GetRefCount(), 2) << s;
    }
    for (const QV::ModelAppFace& face : model->appData->faces) {
        EXPECT_FLOAT_EQ(face.colours[0], 0xFF7F7F7Fu);
        EXPECT_TRUE(FacesInwards(model, face));
    }
    // Side 0 is z = +50 here.
    EXPECT_EQ(SideOf(model, model->appData->faces[0]), "z+");
    // Releasing the model drops only the model's own reference. The materials in the output list
    // live on until the caller releases each of them, as the loop below does.
    model->Release();
    for (Material* m : materials) {
        EXPECT_EQ(m->GetRefCount(), 1);
        m->Release();
    }
    // Six names of exactly 32 characters each (no terminator in the block): read within the block.
    const std::string block(6 * kQvSkyboxFileNameChars, 'n');
    // Names are 32 characters apart, and the only terminator comes after all 192. Reading up to a
    // terminator would run the first name through the other five. The null last argument means
    // that no material list is wanted.
    Model* named = qv_Model_CreateSkyboxFromFiles("sky", block.c_str(), nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->appData->FaceCount(), 300);
    named->Release();
    QV::Lump* lump = QV::Lump::CreateSkyboxFromFiles("sky", nullptr, nullptr);
    // The lump is named "SB" whatever name is passed; the given name goes to its object.
    EXPECT_EQ(lump->name, std::string("SB"));
    ASSERT_NE(lump->object, nullptr);
    EXPECT_STREQ(lump->object->GetName(), "sky");
    delete lump;
}

TEST_F(EnvironmentTest, TheBrokenBoxLumpWearsItsOwnCheckerMaterial) {
    qv_image_test::HeadlessGraphics graphics;
    qv_Material_InstallLumpHooks();  // the lump holds its material, as after engine start-up
    QV::Lump* lump = QV::Lump::CreateBrokenBox();
    ASSERT_NE(lump, nullptr);
    EXPECT_EQ(lump->name, std::string("BrokenBox"));
    ASSERT_NE(lump->object, nullptr);
    Model* model = lump->object->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "Broken box");
    EXPECT_EQ(model->appData->VertexCount(), 13);
    EXPECT_EQ(model->appData->FaceCount(), 18);
    Material* material = lump->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "BrokenBoxMaterial");
    // The lump and the faces point to one and the same material, not to two equal ones.
    EXPECT_EQ(model->appData->faces[0].material, material);
    auto* image = static_cast<qvImage*>(material->GetTexture(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width.load(), 256);
    EXPECT_EQ(image->format, QV_IMAGE_565);
    // The lump is deleted while the hooks are still in, so that its material reference can be
    // given back through them. The hooks are shared by all lumps and are cleared afterwards, so
    // that later tests start without them.
    delete lump;
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.materialAddRef = nullptr;
    hooks.materialRelease = nullptr;
}

}  // namespace qv_environment_test
