// The default materials and the material helpers.
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

namespace material_defaults_test {

using QV::Material;

// The two defaults are shared objects: one call creates them, the getters hand them out without
// passing on a reference, and one call releases them.
TEST(MaterialDefaults, TheTwoDefaultsAreMadeAndReleasedOnce) {
    qv_Material_CreateDefaults();
    Material* fallback = qv_Material_GetDefault();
    Material* invalid = qv_Material_GetInvalidUV();
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(fallback->GetName(), "Default");
    EXPECT_EQ(invalid->GetName(), "InvalidUV");
    EXPECT_EQ(fallback->GetEffectName(), "default");
    EXPECT_EQ(invalid->GetEffectName(), "invalid_uv");
    // 0x4D / 255 is about 0.302, which has no exact float form, hence the tolerance. The alpha of
    // 1.0 is exact and compared directly.
    EXPECT_NEAR(fallback->mDiffuseColour[0], 0x4D / 255.0f, 1e-6f);
    EXPECT_EQ(fallback->mDiffuseColour[3], 1.0f);
    // The match ignores case and returns the material itself, or null when the name differs.
    EXPECT_EQ(qv_Material_MatchName(fallback, "DEFAULT"), fallback);
    EXPECT_EQ(qv_Material_MatchName(fallback, "other"), nullptr);
    fallback->AddRef();  // a holder of its own: the release below must leave exactly this one
    qv_Material_ReleaseDefaults();
    // The first call took the count from 2 to 1 and cleared the defaults, so this one finds
    // nothing to release. A second decrement would free the material while the test still reads
    // it.
    qv_Material_ReleaseDefaults();
    EXPECT_EQ(qv_Material_GetDefault(), nullptr);
    EXPECT_EQ(fallback->GetRefCount(), 1) << "released once";
    qv_Material_Release(fallback);
}

TEST(MaterialDefaults, StandAloneMaterialsBindTheDefaultTextureAndThePlainSampler) {
    qv_image_test::HeadlessGraphics graphics;
    auto* texture = new QV::Graphics::GpuResource();
    // The default texture is set before the material is made, so that the new material finds it
    // for slot 0.
    QV::GraphicSystem::Instance()->SetDefaultTexture(texture);
    Material* material = qv_Material_CreateDefault("m", nullptr);
    EXPECT_EQ(material->GetTexture(0), texture);
    // Pointers are compared, so the material must use the very state the cache holds for key 0,
    // not an equal copy.
    EXPECT_EQ(material->GetSampler(42), qv_GetCachedSamplerState(0));
    EXPECT_EQ(material->GetEffectName(), "mtl_emulation");
    qv_Material_Release(material);
    texture->Release();
}

TEST(MaterialDefaults, ACheckerMaterialHoldsItsCheckerImage) {
    // This call has to come before the headless graphics object is built, because it checks that a
    // missing device gives null.
    EXPECT_EQ(qv_Material_CreateChecker("no device", 0xFF000000u, 0xFFFFFFFFu), nullptr);
    qv_image_test::HeadlessGraphics graphics;
    Material* material = qv_Material_CreateChecker("checker", 0xFF102030u, 0xFFA0B0C0u);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "checker");
    // The slot is typed as a general resource; the downcast is valid because the checker material
    // puts a qvImage there.
    auto* image = static_cast<qvImage*>(material->GetTexture(0));
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(qv_Image_GetName(image), "checker");
    EXPECT_EQ(image->width.load(), 64);
    EXPECT_EQ(image->format, QV_IMAGE_8888);
    // 4 x 4 squares, b first: pixel (0, 0) and (4, 4) are b, (4, 0) and (0, 4) are a.
    const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(image->texture);
    // Pixel (4, 4) is the farthest one read, at byte 4 * 256 + 16 = 1040. Five rows of 64 pixels
    // at 4 bytes make 1280, which covers it.
    ASSERT_GE(bytes.size(), 64u * 4u * 5u);
    // The lambda drops the alpha byte, so 0xFFA0B0C0 is expected as 0xA0B0C0.
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * 64 * 4 + static_cast<std::size_t>(x) * 4];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];  // red, green, blue bytes
    };
    EXPECT_EQ(pixel(0, 0), 0xA0B0C0u);
    EXPECT_EQ(pixel(3, 3), 0xA0B0C0u);
    EXPECT_EQ(pixel(4, 0), 0x102030u);
    EXPECT_EQ(pixel(0, 4), 0x102030u);
    EXPECT_EQ(pixel(4, 4), 0xA0B0C0u);
    qv_Material_Release(material);
}

TEST(MaterialDefaults, HalfTexelReadsTheWidthOfTheLayersImage) {
    qvImage image;
    image.width = 64;
    Material* material = new Material("layered");
    material->SetLayerCount(1);
    material->GetLayers().front().SetImage(&image);
    // Half a texel of a 64 pixel wide image is 0.5 / 64 = 0.0078125, a power of two and therefore
    // exact in a float.
    EXPECT_EQ(qv_Material_HalfTexel(material), 0.0078125f);
    // The image lives on the stack, so the layer lets go of it before the material is released.
    material->GetLayers().front().SetImage(nullptr);
    qv_Material_Release(material);
}

TEST(MaterialDefaults, LayerTransformsGrowTheLayerList) {
    Material* material = new Material("layers");
    material->SetLayerCount(1);
    const float transform[6] = {2, 0, 0, 2, 0.5f, 0.5f};
    // Index 5 on a list of one layer grows the list to six. The layers added in between exist but
    // carry no transform, so code that walks the list must test the pointer.
    EXPECT_EQ(qv_SetMaterialTransformPtr(material, 5, transform), 0);
    ASSERT_EQ(material->GetLayers().size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(material->GetLayers()[i].transform) << i;
    ASSERT_TRUE(material->GetLayers()[5].transform);
    EXPECT_EQ(material->GetLayers()[5].transform[4], 0.5f);
    Material* copy = Material::Clone(material, "copy");
    ASSERT_TRUE(copy->GetLayers()[5].transform);
    // Clone copies the six floats into a new block. With a shared block, freeing the original's
    // transform below would take the copy's away too.
    EXPECT_NE(copy->GetLayers()[5].transform.get(), material->GetLayers()[5].transform.get()) << "its own block";
    EXPECT_EQ(qv_Material_FreeLayerTransform(material, 5), 0);
    EXPECT_FALSE(material->GetLayers()[5].transform);
    // Index 9 lies past the six layers; freeing there is accepted and returns 0, as for a layer
    // that had a transform.
    EXPECT_EQ(qv_Material_FreeLayerTransform(material, 9), 0);
    EXPECT_EQ(qv_Material_GetSecondLayer(material), &material->GetLayers()[1]);
    EXPECT_EQ(qv_Material_GetSecondLayer(nullptr), nullptr);
    qv_Material_Release(copy);
    qv_Material_Release(material);
}

}  // namespace material_defaults_test
