// Forward lighting: the light set and the 464-byte light constant block, read back byte by byte.
#include "engine/graphics/render/qv_ForwardLighting.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/render/qv_InstanceSlots.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_Types.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace qv_forward_lighting_test {

using QV::Light;

// The red, green and blue values differ, so a swapped channel shows up in the block. An intensity
// of 2 turns them into 2, 1 and 0.5.
constexpr float kColour[4] = {1.0f, 0.5f, 0.25f, 1.0f};

// A light on its own lump; the lump holds the light's one reference.
struct LitLump {
    explicit LitLump(int kind, const char* name = "lamp") : lump(name) {
        Light* light = QV::qv_Light_Create(kind, kColour, 100.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
        lump.SetObject(light);
        light->Release();
        // Clears the matrix and sets the rotation to identity, which leaves the light at the
        // origin facing along Z until a test changes it.
        lump.worldMatrix = {};
        lump.worldMatrix.m[0][0] = lump.worldMatrix.m[1][1] = lump.worldMatrix.m[2][2] = 1.0f;
    }
    // A light projecting the image (null: none).
    LitLump(int kind, qvImage* gobo) : lump("gobo lamp") {
        // Unlike the other constructor this one leaves the world matrix alone; the gobo test reads
        // bound images, not positions.
        Light* light = QV::qv_Light_Create(kind, kColour, 100.0f, 20.0f, 40.0f, 1.0f, 0, gobo, 256, 256, 0.0f, 1.0f, 1.0f);
        lump.SetObject(light);
        light->Release();
    }
    // Gives back the lump's reference to the light, the only one left after the constructor's
    // Release.
    ~LitLump() { lump.SetObject(nullptr); }
    // The pointer is borrowed and valid only while the lump holds its object.
    Light* light() const { return lump.object->AsLight(); }
    QV::Lump lump;
};

// Assembles the bits from little-endian bytes and copies them into a float, which needs neither an
// aligned offset nor a pointer cast between unrelated types.
float FloatAt(const std::uint8_t* block, std::uint32_t offset) {
    const std::uint32_t bits = QV::LittleEndian::ReadU32(block + offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
// An unused table entry is stored as 0xFFFFFFFF and reads back as -1 through this cast.
std::int32_t IntAt(const std::uint8_t* block, std::uint32_t offset) {
    return static_cast<std::int32_t>(QV::LittleEndian::ReadU32(block + offset));
}

// The set stores pointers to the lumps and keeps them ordered by kind: 0 for the sun, then 1 for
// points, then 2 for spots. The lumps must therefore outlive the set's use.
TEST(ForwardLightSet, LightsAreGroupedByKindAndTheSetHoldsFour) {
    LitLump spot(2), point(1), sun(0), second(1), extra(2);
    QV::Lump bare("bare");
    qvForwardLightSet set;
    EXPECT_FALSE(qv_LightSet_AddLight(&set, nullptr));
    EXPECT_FALSE(qv_LightSet_AddLight(&set, &bare)) << "a lump without an object";
    ASSERT_TRUE(qv_LightSet_AddLight(&set, &spot.lump));
    ASSERT_TRUE(qv_LightSet_AddLight(&set, &point.lump));
    ASSERT_TRUE(qv_LightSet_AddLight(&set, &sun.lump));
    // Adding spot, point and sun in that order has pushed the spot from slot 0 to slot 2.
    set.flags[2] = kForwardLight_KeyLow;  // the spot's flags move with it
    // Goes behind the first point light into slot 2 and shifts the spot to slot 3. Slot 2 must
    // then start with flags of 0 and not keep those of the spot.
    ASSERT_TRUE(qv_LightSet_AddLight(&set, &second.lump));
    EXPECT_EQ(set.count, 4);
    const QV::Lump* order[4] = {&sun.lump, &point.lump, &second.lump, &spot.lump};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(set.lumps[i], order[i]) << i;
    EXPECT_EQ(set.flags[3], kForwardLight_KeyLow);
    EXPECT_EQ(set.flags[2], 0);
    EXPECT_EQ(set.kindCounts[0], 1);
    EXPECT_EQ(set.kindCounts[1], 2);
    EXPECT_EQ(set.kindCounts[2], 1);

    // The whole struct is compared, so a refused light must be turned away before any lump, flag,
    // shadow or kind count is touched.
    const qvForwardLightSet before = set;
    EXPECT_FALSE(qv_LightSet_AddLight(&set, &extra.lump)) << "a fifth light";
    EXPECT_EQ(std::memcmp(&before, &set, sizeof set), 0) << "the full set is unchanged";
}

// A light's record is 64 bytes: colour at 0, inverse range at 12, position at 16, direction at 32
// and cascade splits at 48. Four of them fill the first 256 bytes, and the tables follow.
TEST(ForwardLightConstants, OnePointLightFillsItsRecordAndLeavesTheTablesEmpty) {
    LitLump point(1);
    point.light()->SetIntensity(2.0f);
    point.light()->SetRange(0.0f);
    // Points the Z row along Y, so the direction check reads 1 at offset 36, the second component.
    // An identity matrix would have put it at 40.
    point.lump.worldMatrix.m[2][0] = 0.0f;
    point.lump.worldMatrix.m[2][1] = 1.0f;
    point.lump.worldMatrix.m[2][2] = 0.0f;
    point.lump.worldMatrix.m[3][0] = 5.0f;
    point.lump.worldMatrix.m[3][1] = 6.0f;
    point.lump.worldMatrix.m[3][2] = 7.0f;
    qvForwardLightSet set;
    ASSERT_TRUE(qv_LightSet_AddLight(&set, &point.lump));
    std::uint8_t block[kQvForwardLightBlockBytes];
    // The fill pattern makes any byte that the function leaves unwritten differ from the zeros and
    // -1 expected below.
    std::memset(block, 0xAB, sizeof block);
    qv_LightSet_FillConstants(set, block);

    const float colour[3] = {2.0f, 1.0f, 0.5f};
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(FloatAt(block, 4 * c), colour[c]);
    // The block holds the reciprocal of the range, and the range is kept from reaching 0 so that
    // the division stays finite.
    EXPECT_FLOAT_EQ(FloatAt(block, 12), 1000000.0f) << "range 0 gives 1 / 0.000001";
    EXPECT_EQ(FloatAt(block, 16), 5.0f);
    EXPECT_EQ(FloatAt(block, 20), 6.0f);
    EXPECT_EQ(FloatAt(block, 24), 7.0f);
    EXPECT_EQ(FloatAt(block, 36), 1.0f) << "the direction is the Z row";
    for (std::uint32_t at = 48; at < 256; at += 4) EXPECT_EQ(IntAt(block, at), 0) << "records 1 to 3 and splits zero, " << at;
    // These are running totals of the lights by kind: no suns, then one light up to the end of the
    // points, and still one up to the end of the spots.
    EXPECT_EQ(FloatAt(block, 256), 0.0f);
    EXPECT_EQ(FloatAt(block, 260), 1.0f);
    EXPECT_EQ(FloatAt(block, 264), 1.0f);
    EXPECT_EQ(FloatAt(block, 268), 0.0f);
    // Four shadow entries of 16 bytes each, all zero because no light is shadowed.
    for (std::uint32_t at = 272; at < 336; at += 4) EXPECT_EQ(IntAt(block, at), 0) << at;
    // Four tables of four integers: shadow index, shadow layer, gobo index and gobo layer. -1
    // stands for none, since 0 is a valid index.
    for (std::uint32_t at = 336; at < 400; at += 4) EXPECT_EQ(IntAt(block, at), -1) << "index tables, " << at;
    for (std::uint32_t at = 400; at < 464; at += 4) EXPECT_EQ(IntAt(block, at), 0) << at;
}

TEST(ForwardLightConstants, ShadowEntriesAndGoboLayersCountTheCascades) {
    // A cascaded sun (three cascades), a point light with one shadow map, a spot light with a gobo and a
    // second spot flagged as shadowed whose shadow renderer has no cascades.
    LitLump sun(0), point(1), spot(2), dark(2);
    QV::LightShadowParams params;
    // The settings are read from each light before two fields are changed, so the values it was
    // made with are otherwise kept.
    sun.light()->GetShadowSettings(&params);
    params.cascadeCount = 3;
    params.fade = 0.75f;
    sun.light()->SetShadowSettings(params);
    point.light()->GetShadowSettings(&params);
    params.cascadeCount = 1;
    params.fade = 0.5f;
    point.light()->SetShadowSettings(params);
    // The light was made without a gobo image. Setting this is enough for the block to give it a
    // gobo number.
    spot.light()->SetUsesGobo();
    spot.light()->SetGoboScale(2.0f, 3.0f);
    spot.light()->SetGoboOffset(0.25f, 0.5f);

    qvForwardShadowRenderer sunShadow;
    sunShadow.values[0] = 11.0f;
    sunShadow.values[1] = 12.0f;
    sunShadow.cascadeCount = 3;
    // The first element and the last two must not reach the block: three cascades take elements 1
    // to 3.
    const float splits[6] = {0.5f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f};
    std::memcpy(sunShadow.splitDistances, splits, sizeof splits);
    qvForwardShadowRenderer pointShadow;
    pointShadow.values[0] = 21.0f;
    pointShadow.cascadeCount = 1;
    // A recognisable value that must not appear, because a light with a single shadow map sends no
    // splits.
    pointShadow.splitDistances[1] = 99.0f;
    qvForwardShadowRenderer empty;

    qvForwardLightSet set;
    // The lights are added in kind order, so none is shifted and slot i below is the i-th light of
    // this list.
    for (LitLump* each : {&sun, &point, &spot, &dark}) ASSERT_TRUE(qv_LightSet_AddLight(&set, &each->lump));
    set.flags[0] = set.flags[1] = set.flags[3] = kForwardLight_ShadowedThisFrame;
    set.shadows[0] = &sunShadow;
    set.shadows[1] = &pointShadow;
    set.shadows[2] = &sunShadow;  // not flagged: no shadow entry
    // With no cascades there is no layer to sample, so this light gets no entry although it is
    // flagged as shadowed.
    set.shadows[3] = &empty;
    std::uint8_t block[kQvForwardLightBlockBytes];
    qv_LightSet_FillConstants(set, block);

    // The sun: cascaded entry 0 at layer 0, its record's splits from elements 1..3 of the list.
    EXPECT_EQ(FloatAt(block, 48), 10.0f);
    EXPECT_EQ(FloatAt(block, 52), 20.0f);
    EXPECT_EQ(FloatAt(block, 56), 30.0f);
    EXPECT_EQ(FloatAt(block, 60), 0.0f) << "only as many splits as cascades";
    EXPECT_EQ(FloatAt(block, 272), 11.0f);
    EXPECT_EQ(FloatAt(block, 276), 12.0f);
    // The third value of an entry is one over its cascade count: 1/3 for the sun, 1 for the point
    // light.
    EXPECT_FLOAT_EQ(FloatAt(block, 280), 1.0f / 3.0f);
    EXPECT_EQ(FloatAt(block, 284), 0.75f);
    // The point light: single entry 1, its first layer after the sun's three.
    EXPECT_EQ(FloatAt(block, 64 + 48), 0.0f) << "a single entry sends no splits";
    EXPECT_EQ(FloatAt(block, 288), 21.0f);
    EXPECT_EQ(FloatAt(block, 296), 1.0f);
    EXPECT_EQ(FloatAt(block, 300), 0.5f);
    const std::int32_t shadowIndex[4] = {0, 1, -1, -1};
    // Layers are handed out in light order. The sun takes 0, 1 and 2 for its three cascades, so
    // the point light starts at 3.
    const std::int32_t shadowLayer[4] = {0, 3, -1, -1};
    const std::int32_t goboIndex[4] = {-1, -1, 0, -1};
    // This table is indexed by gobo number, not by light: the spot is light 2 but its gobo is
    // number 0. Its layer is 3 + 1 = 4, the count of all shadow layers before it.
    const std::int32_t goboLayer[4] = {4, -1, -1, -1};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(IntAt(block, 336 + 4 * i), shadowIndex[i]) << i;
        EXPECT_EQ(IntAt(block, 352 + 4 * i), shadowLayer[i]) << i;
        EXPECT_EQ(IntAt(block, 368 + 4 * i), goboIndex[i]) << i;
        EXPECT_EQ(IntAt(block, 384 + 4 * i), goboLayer[i]) << "the gobo layer follows every shadow layer, " << i;
    }
    for (std::uint32_t at = 304; at < 336; at += 4) EXPECT_EQ(IntAt(block, at), 0) << "no third entry, " << at;
    // The scale and then the offset of gobo 0, in the first of four 16-byte slots.
    const float gobo[4] = {2.0f, 3.0f, 0.25f, 0.5f};
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(FloatAt(block, 400 + 4 * c), gobo[c]);
    // Running totals again: one sun, two lights with the point, four with both spots.
    EXPECT_EQ(FloatAt(block, 256), 1.0f);
    EXPECT_EQ(FloatAt(block, 260), 2.0f);
    EXPECT_EQ(FloatAt(block, 264), 4.0f);
}

TEST(ForwardLightConstants, TheUploadWritesTheBlockIntoTheConstantBuffer) {
    QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    {
        LitLump point(1);
        qvForwardLightSet set;
        ASSERT_TRUE(qv_LightSet_AddLight(&set, &point.lump));
        QV::Graphics::ConstantBuffer buffer = QV::Graphics::CreateConstantBuffer(device, kQvForwardLightBlockBytes);
        ASSERT_TRUE(buffer.IsValid());
        QV::Graphics::CommandProcessor processor(device->GetImmediateContext());
        EXPECT_TRUE(qv_LightSet_UploadConstants(processor, buffer, set));
        std::uint8_t expected[kQvForwardLightBlockBytes];
        // Filling a second block from the same set gives the reference, so this test checks the
        // transfer and leaves the contents to the tests above.
        qv_LightSet_FillConstants(set, expected);
        ASSERT_EQ(buffer.buffer->GetBytes().size(), kQvForwardLightBlockBytes);
        EXPECT_EQ(std::memcmp(buffer.buffer->GetBytes().data(), expected, sizeof expected), 0);
        // The whole block goes up in a single discarding map, so no earlier contents of the buffer
        // need to be kept.
        EXPECT_EQ(buffer.buffer->GetDiscardMapCount(), 1u);
        // The buffer has to be released before the graphics system and its device are destroyed
        // below.
        buffer.Release();
        EXPECT_FALSE(qv_LightSet_UploadConstants(processor, QV::Graphics::ConstantBuffer{}, set)) << "no buffer";
    }
    QV::GraphicSystem::Destroy();
}

// A lit draw takes the gobo images of its lights in the order the light block numbers the gobos (the set's
// kind order), each with the gobo sampler; a gobo inside the virtual texture keeps its number but binds
// nothing, and a later draw of the same material with no gobo light leaves none of them bound.
TEST(ForwardLightGobos, ALitDrawBindsItsLightsGoboImagesInTheBlocksOrder) {
    qv_image_test::HeadlessGraphics graphics;
    {
        auto renderer = std::make_unique<QV::Renderer>();
        qv_image_test::ImageRef page(qv_Image_Create(64, 64, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
        qv_image_test::ImageRef window(qv_Image_Create(16, 16, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "window", nullptr));
        qv_image_test::ImageRef leaves(qv_Image_Create(16, 16, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "leaves", nullptr));
        qv_image_test::ImageRef paged(qv_Image_CreateAtlasView(page.Get(), 2, 0, 0, 16, 16, "paged"));
        ASSERT_TRUE(window && leaves && paged);
        LitLump spotWindow(QV::kLightSpot, window.Get());
        LitLump spotPaged(QV::kLightSpot, paged.Get());
        // A bare nullptr would fit the name and the image constructor equally well, so the cast is
        // needed to choose the image one.
        LitLump plainPoint(QV::kLightPoint, static_cast<qvImage*>(nullptr));
        LitLump pointLeaves(QV::kLightPoint, leaves.Get());
        qvForwardLightSet set;
        // Added as spot, spot, point, point, but the set orders them plain point, leaves, window,
        // paged. Counting only lights with a gobo gives leaves number 0, window 1 and paged 2.
        for (LitLump* lit : {&spotWindow, &spotPaged, &plainPoint, &pointLeaves}) ASSERT_TRUE(qv_LightSet_AddLight(&set, &lit->lump));

        QV::Material* material = new QV::Material("lit");
        qv_Renderer_BindLightsToMaterial(*renderer, *material, &set, nullptr);
        // The sampler cache returns the same object for the same key, so comparing pointers is
        // enough to identify the gobo sampler.
        qvD3D11SamplerState* goboSampler = qv_GetCachedSamplerState(15);
        struct Slot {
            qvImage* image;
            bool sampled;
            const char* what;
        };
        const Slot slots[QV::Graphics::kQvGoboSlotCount] = {
            {leaves.Get(), true, "the point light's gobo comes first, as the block counts it"},
            {window.Get(), true, "then the first spot light's"},
            {nullptr, false, "the paged gobo keeps its number but binds nothing"},
            {nullptr, false, "no fourth gobo"},
        };
        for (int g = 0; g < QV::Graphics::kQvGoboSlotCount; ++g) {
            EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_Gobo0 + g), slots[g].image) << slots[g].what;
            EXPECT_EQ(material->GetSampler(QV::Graphics::kQvSamplerId_Gobo0 + g), slots[g].sampled ? goboSampler : nullptr)
                << slots[g].what;
        }

        qvForwardLightSet plain;
        ASSERT_TRUE(qv_LightSet_AddLight(&plain, &plainPoint.lump));
        // Binds the same material again without clearing it first, so each empty slot has to be
        // written as null or the leaves and window images would stay.
        qv_Renderer_BindLightsToMaterial(*renderer, *material, &plain, nullptr);
        for (int g = 0; g < QV::Graphics::kQvGoboSlotCount; ++g) {
            EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_Gobo0 + g), nullptr) << "slot " << g;
            EXPECT_EQ(material->GetSampler(QV::Graphics::kQvSamplerId_Gobo0 + g), nullptr) << "slot " << g;
        }
        qv_Material_Release(material);
        renderer.reset();
    }
}

}  // namespace qv_forward_lighting_test

namespace qv_forward_lighting_test {

// A lit draw reflects the environment image its material names, else the shared one; a named index the
// renderer holds nothing at (an empty entry, or past the list) reflects the shared image, not black.
TEST(ForwardLightEnvironment, AMaterialNamingAMissingEnvironmentReflectsTheSharedOne) {
    qv_image_test::HeadlessGraphics graphics;
    {
        auto renderer = std::make_unique<QV::Renderer>();
        qv_image_test::ImageRef shared(qv_Image_Create(8, 8, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "shared sky", nullptr));
        qv_image_test::ImageRef tunnel(qv_Image_Create(8, 8, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "tunnel", nullptr));
        ASSERT_TRUE(shared && tunnel);
        renderer->SetEnvironmentImage(QV::Graphics::kQvDefaultCubeMapId, shared.Get());
        // Setting entry 4 makes the list reach that far and leaves a gap at 3, which gives the
        // cases both an empty entry and an index past the end.
        renderer->SetEnvironmentImage(4, tunnel.Get());  // entry 3 stays empty
        struct Case {
            std::int32_t override;
            qvImage* expected;
            const char* what;
        };
        const Case cases[] = {
            {0, shared.Get(), "no override: the shared image"},
            {4, tunnel.Get(), "its own image"},
            {3, shared.Get(), "an empty entry"},
            {9, shared.Get(), "past the list"},
        };
        // One material serves all the cases in turn. After the tunnel case, the empty entry must
        // actively put the shared image back; a bind that skipped it would leave the tunnel.
        QV::Material* material = new QV::Material("lit");
        for (const Case& c : cases) {
            material->mEnvIdOverride = c.override;
            // The light set is null here: the environment image is bound whether or not the draw
            // has lights.
            qv_Renderer_BindLightsToMaterial(*renderer, *material, nullptr, nullptr);
            EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_EnvMap), c.expected) << c.what;
        }
        qv_Material_Release(material);
        renderer.reset();
    }
}

}  // namespace qv_forward_lighting_test
