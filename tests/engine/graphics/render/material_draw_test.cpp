// Drawing with materials: the lighting and deferred technique keys and the rasterizer entry of a draw.
#include "engine/graphics/render/qv_MaterialDraw.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_ForwardLighting.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv_material_draw_test {

using MaterialRef = std::unique_ptr<QV::Material, QV::Material* (*)(QV::Material*)>;

// The unique_ptr calls qv_Material_Release as its deleter, so the material's reference is given
// back even when an ASSERT leaves the test early; the pointer the deleter returns is ignored.
MaterialRef MakeMaterial(const char* name) { return MaterialRef(new QV::Material(name), qv_Material_Release); }

// A point light on its own lump; the lump holds the light's one reference.
struct LitLump {
    LitLump() : lump("lamp") {
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        QV::Light* light = QV::qv_Light_Create(1, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
        lump.SetObject(light);
        light->Release();
    }
    // The destructor body runs before the lump member is destroyed, so the light's reference is
    // dropped while the lump is still whole.
    ~LitLump() { lump.SetObject(nullptr); }
    QV::Lump lump;
};

// The factor of each fold step: the hash is multiplied by P, then XORed with a value. The
// arithmetic is unsigned, so overflow simply wraps modulo 2^32.
constexpr std::uint32_t P = 16777619u;

TEST(TechniqueKeys, LightFlagsOldLayersAndTheDeferredBitFoldIntoTheKeys) {
    MaterialRef material = MakeMaterial("paint");
    material->SetLightingTechnique("Lighting");
    material->SetDeferredTechnique("Deferred");
    const std::uint32_t word = 0x24A84;
    const std::uint32_t h = qv_Graphics_HashStateBits(word, material->GetLightingTechniqueHash());

    LitLump a, b, c;
    qvForwardLightSet set;
    for (LitLump* each : {&a, &b, &c}) ASSERT_TRUE(qv_LightSet_AddLight(&set, &each->lump));
    set.flags[0] = kForwardLight_KeyHigh;
    set.flags[1] = kForwardLight_KeyHigh | kForwardLight_ShadowedThisFrame;
    set.flags[2] = kForwardLight_KeyLow;
    QV::Graphics::TechniqueKey key;
    qv_Renderer_MakeTechniqueKey(&key, word, &set, *material);
    // The low count is folded first and the high count second. The shadowed bit on light 1 does
    // not stop it counting as high.
    EXPECT_EQ(key.hash, ((h * P) ^ 1u) * P ^ 2u) << "one low light, two high ones";
    EXPECT_EQ(key.pipelineState, word);

    QV::Graphics::TechniqueKey unlit;
    qv_Renderer_MakeTechniqueKey(&unlit, word, nullptr, *material);
    EXPECT_EQ(unlit.hash, (h * P) * P) << "no set: both counts 0";

    // An old-style material whose first layer has code 1 starts from 1 XOR (h x P); code 0 from h x P.
    material->SetLayerCount(1);
    material->GetLayers()[0].code = 1;
    qv_Renderer_MakeTechniqueKey(&key, word, nullptr, *material);
    // The layer's step comes before the two light-count steps, which with no set are bare
    // multiplications.
    EXPECT_EQ(key.hash, ((1u ^ (h * P)) * P) * P);
    material->GetLayers()[0].code = 0;
    qv_Renderer_MakeTechniqueKey(&key, word, nullptr, *material);
    // Code 0 still costs one multiplication, so this key differs from that of the same material
    // without layers.
    EXPECT_EQ(key.hash, ((h * P) * P) * P);

    const std::uint32_t d = qv_Graphics_HashStateBits(word, material->GetDeferredTechniqueHash());
    for (std::uint32_t bit : {0u, 1u}) {
        const QV::Graphics::TechniqueKey deferred = qv_Renderer_MakeDeferredTechniqueKey(word, *material, bit);
        // The material still has its layer here, yet the deferred key takes a single step, for the
        // bit alone.
        EXPECT_EQ(deferred.hash, (d * P) ^ bit);
        EXPECT_EQ(deferred.pipelineState, word);
    }
}

TEST(MaterialDraw, DoubleSidedMaterialsCullNothingAndMirroredViewsUseTheOtherWinding) {
    MaterialRef material = MakeMaterial("m");
    struct Case {
        bool doubleSided, mirrored;
        int index;
    };
    // The indices form two groups of three: mirrored views start at 0 and others at 3, and a
    // material that is not double-sided adds 2. Neither flag set gives 3 + 2 = 5.
    const Case cases[] = {{true, true, 0}, {false, true, 2}, {true, false, 3}, {false, false, 5}};
    for (const Case& c : cases) {
        material->SetFlag(QV::kMaterialFlag_DoubleSided, c.doubleSided);
        EXPECT_EQ(qv_Renderer_MaterialRasterizerIndex(*material, c.mirrored), c.index) << c.doubleSided << c.mirrored;
    }
}

}  // namespace qv_material_draw_test
