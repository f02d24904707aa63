// A component's render resources: the generated particle material, named materials used through private
// copies, images with the fallback texture, the texture-animation constants, and the switches that reach
// the material, both directly and through a component's parameters.
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXBehaviourResources.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace qv_behaviour_resources_test {

using QV::Material;
using QV::VFXBehaviourResources;

// Particle constants are stored as raw 32-bit words, so floats are compared by their bit pattern.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(BehaviourResources, ANewComponentDrawsWithAGeneratedParticleMaterial) {
    VFXBehaviourResources resources;
    // The constructor has already made the material; no load call is needed before drawing.
    Material* material = resources.GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(resources.IsGenerated());
    EXPECT_EQ(material->GetName(), "VFX_Generated");
    EXPECT_EQ(material->mFlags, 0x40000401u);
    EXPECT_EQ(material->GetEffectName(), "particles");
    ASSERT_EQ(material->mPassBlendModes.size(), 1u);
    EXPECT_EQ(material->mPassBlendModes[0], 0);
    EXPECT_EQ(resources.softParticleDistance, 0.9f);

    // The argument becomes the blend mode of the material's single pass. The caller owns the one
    // reference and has to release it.
    Material* additive = qv_VFX_CreateGeneratedMaterial(1);
    EXPECT_EQ(additive->mPassBlendModes[0], 1);
    EXPECT_EQ(additive->GetRefCount(), 1);
    qv_Material_Release(additive);
}

TEST(BehaviourResources, NamedMaterialsAreCopiedAndFailuresKeepAParticleMaterial) {
    qv_test::LogCapture log;
    VFXBehaviourResources resources;
    // Kept to check by address that a failed load does not replace the material.
    Material* generated = resources.GetMaterial();

    resources.material = "missing";
    resources.LoadMaterial();
    EXPECT_EQ(log.Lines(), "VFX: failed to load material 'missing'\n");
    EXPECT_EQ(resources.GetMaterial(), generated) << "the generated material is kept as it is";

    // A material of an old-style file carries the particle bit as well: it is still a named copy.
    Material* rock = new Material("rock");
    rock->SetLayerCount(1);
    rock->mDiffuseColour[0] = 0.25f;
    // Constructing the material was enough for the load to find it by this name; no file is
    // involved.
    resources.material = "rock";
    // Set before loading, because the load also writes the scroll values into the new copy: x into
    // word 1, y into word 2.
    resources.uvScrolling = {0.25f, 0.5f};
    resources.LoadMaterial();
    Material* copy = resources.GetMaterial();
    ASSERT_NE(copy, rock);
    EXPECT_FALSE(resources.IsGenerated());
    EXPECT_EQ(copy->GetName(), "rock");
    EXPECT_EQ(copy->mDiffuseColour[0], 0.25f);
    EXPECT_EQ(rock->GetRefCount(), 1) << "the loaded material's reference is given back";
    EXPECT_EQ(copy->GetParticleConstant(1), Bits(0.25f)) << "the constants go into the copy";
    // Components that name the same material can scroll at different speeds, because the shared
    // original is never written.
    EXPECT_EQ(rock->GetParticleConstant(1), 0u);

    resources.material = "";
    resources.LoadMaterial();
    EXPECT_TRUE(resources.IsGenerated());
    EXPECT_EQ(resources.GetMaterial()->GetName(), "VFX_Generated");
    // The material was replaced again, so the scroll values had to be written once more; they
    // survive in the component, not in the material.
    EXPECT_EQ(resources.GetMaterial()->GetParticleConstant(2), Bits(0.5f));
    qv_Material_Release(rock);
}

TEST(BehaviourResources, TextureAnimationValuesFillTheirWordsAndBytes) {
    VFXBehaviourResources resources;
    Material* material = resources.GetMaterial();
    material->mParticleConstants[12] = 0xAA0000BBu;  // bytes the writes leave alone
    // Cleared so that the next check proves the write itself marks the constants as changed.
    material->mParticleConstantsChanged = 0;

    resources.uvScrolling = {0.25f, 0.5f};
    resources.ApplyUVScrolling();
    EXPECT_EQ(material->GetParticleConstant(1), Bits(0.25f));
    EXPECT_EQ(material->GetParticleConstant(2), Bits(0.5f));
    EXPECT_EQ(material->mParticleConstantsChanged, 1);

    // Frame counts are truncated into one byte each; out-of-range values are clamped first.
    const struct {
        float x, y;
        std::uint32_t packed;
    } cases[] = {
        {4.7f, 2.2f, 0xAA0204BBu},
        {-3.0f, 300.0f, 0xAAFF00BBu},
        {std::bit_cast<float>(0x7FC00000u), 255.9f, 0xAAFF00BBu},
    };
    for (const auto& c : cases) {
        material->mParticleConstantsChanged = 0;
        resources.flipBook = {c.x, c.y, 10.0f, 1.0f};
        resources.ApplyFlipBook();
        EXPECT_EQ(material->GetParticleConstant(12), c.packed) << c.x << ", " << c.y;
        EXPECT_EQ(material->GetParticleConstant(10), Bits(10.0f));
        EXPECT_EQ(material->mParticleConstantsChanged, 1);
    }

    // The flags replace the top byte of word 12, AA becoming 05. The FF and 00 below it are left
    // from the last flip-book case, so this check depends on the order of the table.
    resources.textureFlags = QV::kVFXTextureFlipBook | QV::kVFXTextureUvScrolling;
    resources.ApplyTextureFlags();
    EXPECT_EQ(material->GetParticleConstant(12), 0x05FF00BBu);
    EXPECT_EQ(material->GetParticleConstant(0), 0u);
}

class BehaviourImages : public ::testing::Test {
protected:
    // Runs after the graphics member is constructed, so the graphics system already exists here.
    // The content system must be up and enabled before the folder is added.
    void SetUp() override {
        qv_File_Init();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        // The test keeps this first reference until TearDown, so the texture outlives every
        // component made in a test.
        fallback = new QV::Graphics::GpuResource();
        QV::GraphicSystem::Instance()->SetDefaultTexture(fallback);
        // The temporary stream closes at the end of this statement, so the image is completely
        // written before the folder is added.
        std::ofstream(folder.Path() + "/smoke.img", std::ios::binary) << qv_image_test::ImgFile(4, 4);
        ASSERT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        fallback->Release();
    }

    // Declared first and therefore destroyed last, after the folder and after TearDown has shut
    // the content down.
    qv_image_test::HeadlessGraphics graphics;
    qv_test::TempFolder folder;
    QV::Graphics::GpuResource* fallback = nullptr;
};

TEST_F(BehaviourImages, AnImageThatDoesNotLoadBindsTheFallbackTexture) {
    qv_test::LogCapture log;
    // Counted before the component exists, because its constructor already binds the fallback.
    // Binding it again after the failed load must not raise the count a second time.
    const int fallbackCount = fallback->GetRefCount();
    VFXBehaviourResources resources;
    Material* material = resources.GetMaterial();
    // Set by hand so that the check below shows that binding a texture clears it; the material has
    // changed since its last upload.
    material->mState |= QV::kMaterialState_VirtualUploaded;

    resources.image = "nope";
    resources.LoadImage();
    EXPECT_NE(log.Lines().find("VFX: failed to load image 'nope'\n"), std::string::npos) << log.Lines();
    EXPECT_EQ(material->GetTexture(QV::kVFXImageSlot), fallback);
    EXPECT_EQ(fallback->GetRefCount(), fallbackCount + 1) << "only the material's reference is kept";
    EXPECT_NE(material->GetSampler(QV::kVFXSamplerSlot), nullptr);
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_VirtualUploaded));
    EXPECT_EQ(resources.lastLoadedImage, "");
}

// The particle techniques sample the image slot, so a behaviour that names no image keeps a texture
// there that leaves the vertex colour as it is: the graphics system's default texture, else the renderer's
// white image; without either the slot stays empty.
TEST_F(BehaviourImages, WithoutAnImageTheGeneratedMaterialSamplesTheDefaultTexture) {
    {
        VFXBehaviourResources resources;
        EXPECT_EQ(resources.GetMaterial()->GetTexture(QV::kVFXImageSlot), fallback);
        EXPECT_NE(resources.GetMaterial()->GetSampler(QV::kVFXSamplerSlot), nullptr);
    }
    // The scope above has ended, so the second component looks for a default texture afresh in its
    // constructor and finds none.
    QV::GraphicSystem::Instance()->SetDefaultTexture(nullptr);
    {
        VFXBehaviourResources resources;
        EXPECT_EQ(resources.GetMaterial()->GetTexture(QV::kVFXImageSlot), nullptr) << "no renderer here";
    }
}

TEST(BehaviourImagesDrawn, WithoutAnImageOrDefaultTextureTheGeneratedMaterialSamplesTheRenderersWhite) {
    // Has to come before the graphics system is made, which uses the maker to create its renderer.
    qv_Renderer_InstallMaker();
    {
        qv_image_test::HeadlessGraphics graphics;
        ASSERT_NE(qv_GetRenderer(), nullptr);
        qv_GetRenderer()->InitDeviceResources();  // as the display's opening makes them
        qvImage* white = qv_GetRenderer()->GetWhiteImage();
        ASSERT_NE(white, nullptr);
        VFXBehaviourResources resources;
        EXPECT_EQ(resources.GetMaterial()->GetTexture(QV::kVFXImageSlot), white);
        resources.image = "nope";  // an image that does not load falls back to the same
        qv_test::LogCapture log;
        resources.LoadImage();
        EXPECT_EQ(resources.GetMaterial()->GetTexture(QV::kVFXImageSlot), white);
    }
    // Removed again so that later tests get a system without a renderer, which the fixture's test
    // of an empty slot relies on.
    qv_GraphicSystem_SetRendererMaker(nullptr);
}

TEST_F(BehaviourImages, TheImageThatLoadedLastIsLoadedAfreshTheNextTime) {
    qv_test::LogCapture log;
    VFXBehaviourResources resources;
    Material* material = resources.GetMaterial();

    resources.image = "smoke";
    resources.LoadImage();
    QV::Graphics::GpuResource* first = material->GetTexture(QV::kVFXImageSlot);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first, fallback);
    EXPECT_EQ(resources.lastLoadedImage, "smoke");
    // The loader's own reference was given back once the texture was bound, so replacing the
    // texture frees the image.
    EXPECT_EQ(first->GetRefCount(), 1) << "the material holds the only reference";

    // A shared load would hand out the image the material holds; the fresh one is another image.
    resources.LoadImage();
    QV::Graphics::GpuResource* second = material->GetTexture(QV::kVFXImageSlot);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, fallback);
    // The material held the only reference to the first image, so it may be gone by now: its
    // address may be compared, but it must not be read through.
    EXPECT_NE(second, first);
    EXPECT_EQ(resources.lastLoadedImage, "smoke");
    EXPECT_EQ(log.Lines().find("VFX: failed"), std::string::npos) << log.Lines();
}

}  // namespace qv_behaviour_resources_test
