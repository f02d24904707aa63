// The sample's shader archive: the checked-in archive is what the generator makes from the shader sources,
// its hash list gives shared sources one hash text, and start-up's archive load gives the render device a
// provider from which every manifest name makes its shader, with the reflection the sources declare.
#include "engine/content/front/qv_Content.h"
#include "engine/content/front/qv_ContentMetadata.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tools/datagen/qv_SampleShaders.h"
#include "tools/qvshc/qv_ShaderTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv_sample_shaders_test {

// Shaders are reached by name: the fixture creates a device, a test gives the content system the
// archive from memory or from disk, and Loads then asks the device for a name, picking the stage
// from the name's ending. Tests of the archive bytes and of the name rules need no device and use
// a plain suite. A derived fixture repeats the loading on an OpenGL device. The remaining tests
// cover an absent archive and shaders compiled from source with an include.
const std::string kSample = QV_SAMPLE_DATA_DIR;
constexpr const char* kRegenerate = "run: datagen data/sample game/core/content/ZadHashes.inc";

// A file that cannot be opened gives an empty vector and no failure of its own, so callers have to
// notice emptiness themselves.
std::vector<std::uint8_t> CheckedInArchive() {
    std::ifstream in(kSample + "/" + kQvSampleShaderArchive, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A headless graphics system with the engine's shader profiles over a content system.
class SampleShaders : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(1);
        qv_Content_SetEnabled(true);
        // The shader profiles are set once the device exists and before any test asks for a
        // shader.
        device = QV::GraphicSystem::Get()->GetRenderDevice();
        device->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        device->SetShaderProfiles(kQvShaderProfileVertex41, kQvShaderProfileGeometry41, kQvShaderProfilePixel41);
    }
    void TearDown() override {
        // The graphics system goes first, while the content system it was set up over is still
        // running.
        QV::GraphicSystem::Destroy();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // The name must end in a known stage suffix: for others the profile is null, from which no
    // std::string may be built. Whatever is neither a vertex nor a geometry profile is made as a
    // pixel shader.
    bool Loads(const std::string& name, QV::Graphics::ShaderReflection* reflection = nullptr) {
        const char* profile = qv_Datagen_ShaderProfile(name);
        if (std::string(profile) == "vs_4_1") return static_cast<bool>(device->CreateVertexShaderByName(name.c_str(), 0x2001, reflection));
        if (std::string(profile) == "gs_4_1") return static_cast<bool>(device->CreateGeometryShaderByName(name.c_str(), reflection));
        return static_cast<bool>(device->CreatePixelShaderByName(name.c_str(), reflection));
    }
    QV::Graphics::RenderDevice* device = nullptr;
};

TEST(SampleShaderArchive, TheCheckedInArchiveIsWhatTheGeneratorMakes) {
    std::string error;
    const std::vector<std::uint8_t> made = qv_Datagen_ShaderArchive(kSample, &error);
    ASSERT_FALSE(made.empty()) << error;
    // Comparing as a plain boolean keeps the archive's bytes out of the failure text, which then
    // ends in the command to run.
    EXPECT_TRUE(made == CheckedInArchive()) << kRegenerate;
}

TEST(SampleShaderArchive, ManifestLinesMustNameAStageAndASource) {
    EXPECT_STREQ(qv_Datagen_ShaderProfile("a_1_vx"), "vs_4_1");
    EXPECT_STREQ(qv_Datagen_ShaderProfile("a_1_gx"), "gs_4_1");
    EXPECT_STREQ(qv_Datagen_ShaderProfile("a_1_fx"), "ps_4_1");
    // An unknown stage suffix gives null and no default profile.
    EXPECT_EQ(qv_Datagen_ShaderProfile("a_1_cx"), nullptr);
    // The text has 32 characters even for empty input. It is repeatable and depends on the order
    // of the bytes, not just on which bytes there are.
    EXPECT_EQ(qv_Datagen_ShaderHashText({}).size(), 32u);
    EXPECT_EQ(qv_Datagen_ShaderHashText({1, 2}), qv_Datagen_ShaderHashText({1, 2}));
    EXPECT_NE(qv_Datagen_ShaderHashText({1, 2}), qv_Datagen_ShaderHashText({2, 1}));
}

TEST_F(SampleShaders, EveryManifestNameLoadsItsShaderFromTheMountedArchive) {
    std::vector<std::uint8_t> image = CheckedInArchive();
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(qv_Content_LoadShaderArchiveFromMemory(image.data(), image.size()));
    std::string error;
    const std::vector<qvSampleShader> shaders = qv_Datagen_ReadShaderManifest(kSample + "/" + kQvSampleShaderFolder, &error);
    ASSERT_FALSE(shaders.empty()) << error;
    for (const qvSampleShader& shader : shaders) EXPECT_TRUE(Loads(shader.name)) << shader.name;

    QV::Graphics::ShaderReflection lights;
    ASSERT_TRUE(Loads("deferred_global_lights_1_fx", &lights));
    std::vector<std::uint32_t> textures;
    // Bindings carry ids instead of names, so the expected names below are turned into ids before
    // the search.
    for (const QV::Graphics::ShaderBinding& b : lights.textures) textures.push_back(b.id);
    for (const char* name : {"Gbuffer0", "Gbuffer1", "Gbuffer2", "Gbuffer3", "z_LinearBuffer"})
        EXPECT_NE(std::find(textures.begin(), textures.end(), qv_ShaderParam_GetId(name)), textures.end()) << name;
    // Id and bind point must match in the same binding: the right block in another slot counts as
    // absent. Constant buffer ids come from their own lookup, not the one used for textures.
    const auto hasBuffer = [&](const char* name, std::uint32_t bindPoint) {
        return std::any_of(lights.constantBuffers.begin(), lights.constantBuffers.end(), [&](const QV::Graphics::ShaderBinding& b) {
            return b.id == qv_ShaderParam_GetConstantBufferId(name) && b.bindPoint == bindPoint;
        });
    };
    EXPECT_TRUE(hasBuffer("ViewportValues", 1));
    // A directional light's pass reads its own block beside the view's.
    QV::Graphics::ShaderReflection sun;
    ASSERT_TRUE(Loads("deferred_directional_lights_1_fx", &sun));
    EXPECT_TRUE(std::any_of(sun.constantBuffers.begin(), sun.constantBuffers.end(), [&](const QV::Graphics::ShaderBinding& b) {
        return b.id == qv_ShaderParam_GetConstantBufferId("LightingResolveData") && b.bindPoint == 2;
    }));

    // All four results are held to the end of the test, so comparing addresses is sound; a shader
    // released early could have its address reused by the next one.
    const auto a = device->CreatePixelShaderByName("default_Deferred_1_fx", nullptr);
    const auto b = device->CreatePixelShaderByName("default_DeferredInstanced_1_fx", nullptr);
    EXPECT_EQ(a.Get(), b.Get()) << "one source, one digest, one shader";
    const auto global = device->CreatePixelShaderByName("deferred_global_lights_1_fx", nullptr);
    const auto directional = device->CreatePixelShaderByName("deferred_directional_lights_1_fx", nullptr);
    EXPECT_NE(global.Get(), directional.Get()) << "two sources, two shaders";
}

// The same archive on a device that draws: every shader's GLSL body compiles (a body that does not is
// refused at creation, so the name would not load).
class SampleShadersDrawn : public SampleShaders {
protected:
    void SetUp() override {
        std::string why;
        // Skipping comes before the backend request, so a skipped test leaves that setting as it
        // was.
        if (!qvGL_IsAvailable(&why)) GTEST_SKIP() << "no OpenGL here: " << why;
        // The backend has to be requested before the base SetUp creates the device. It is then set
        // back to "record", so devices made by later tests do not use OpenGL.
        qvD3D11_RequestBackend("gl");
        SampleShaders::SetUp();
        qvD3D11_RequestBackend("record");
    }
};

TEST_F(SampleShadersDrawn, EveryManifestShaderCarriesABodyThatCompiles) {
    // Loading proves that the bodies compile only if the device really runs on OpenGL, so this is
    // settled first.
    ASSERT_EQ(device->GetDevice()->GetBackend(), qvD3D11Backend::GL);
    std::vector<std::uint8_t> image = CheckedInArchive();
    ASSERT_TRUE(qv_Content_LoadShaderArchiveFromMemory(image.data(), image.size()));
    std::string error;
    const std::vector<qvSampleShader> shaders = qv_Datagen_ReadShaderManifest(kSample + "/" + kQvSampleShaderFolder, &error);
    ASSERT_FALSE(shaders.empty()) << error;
    for (const qvSampleShader& shader : shaders) {
        std::string body;
        std::string glsl = shader.source;
        // Only the extension changes: "a.hlsl" becomes "a.glsl". The source name must contain a
        // dot, since replacing at npos throws.
        glsl.replace(glsl.rfind('.'), std::string::npos, ".glsl");
        // The text itself is not examined; the check is that each source has a readable GLSL file
        // beside it.
        EXPECT_TRUE(qv_ShaderTool_ReadText(kSample + "/" + kQvSampleShaderFolder + "/" + glsl, &body)) << glsl;
        EXPECT_TRUE(Loads(shader.name)) << shader.name;
    }
}

TEST_F(SampleShaders, TheArchiveFileOnDiskServesAsWell) {
    // The path version must serve names just as the memory version does; one vertex and one
    // geometry shader stand for the rest.
    ASSERT_TRUE(qv_Content_LoadShaderArchiveFromFile((kSample + "/" + kQvSampleShaderArchive).c_str()));
    EXPECT_TRUE(Loads("shadows_Shadow_1_vx"));
    EXPECT_TRUE(Loads("particle_composition_upscale_particles_1_gx"));
}

TEST_F(SampleShaders, WithoutTheArchiveNoNameIsKnown) {
    // Null data of size 0 is accepted as a successful load. One provider is present all the same,
    // so the names below fail because they are unknown, not because there is nobody to ask.
    ASSERT_TRUE(qv_Content_LoadShaderArchiveFromMemory(nullptr, 0));
    EXPECT_EQ(device->GetShaderBlobProviderCount(), 1u);
    EXPECT_FALSE(Loads("deferred_global_lights_1_fx"));
    EXPECT_FALSE(Loads("deferred_global_lights_1_vx"));
    // A failed lookup must not leave an entry behind in the cache.
    EXPECT_EQ(device->GetCachedShaderCount(2), 0u);
}

TEST_F(SampleShaders, SourcesCompiledAtRunTimeIncludeFromTheShaderHeaderFolder) {
    // The sample's include folder as the folder of "[#SHADERS_HEADER]".
    ASSERT_EQ(qv_Content_AddLooseFolder((kSample + "/" + kQvSampleShaderFolder).c_str(), "", true, 1), 0);
    qv_Content_AddSectionEntry("#SHADERS_HEADER", "include", "include");
    // The shader uses nothing from the include, so the single block reflected below comes from
    // viewport.hlsl and is listed although it is unused.
    const char* source = "#include \"viewport.hlsl\"\n"
                         "float4 shadermain(float4 p : SV_Position) : SV_Target { return p; }\n";
    QV::Graphics::ShaderReflection reflection;
    ASSERT_TRUE(device->CreatePixelShaderFromSource(source, &reflection, nullptr));
    ASSERT_EQ(reflection.constantBuffers.size(), 1u);
    EXPECT_EQ(reflection.constantBuffers[0].id, qv_ShaderParam_GetConstantBufferId("ViewportValues"));
    EXPECT_EQ(reflection.constantBuffers[0].bindPoint, 1u);
    // An include that cannot be found makes creation fail with an empty result, and it must do so
    // even when the caller passes null for both the reflection and the last argument.
    EXPECT_FALSE(device->CreatePixelShaderFromSource("#include \"absent.hlsl\"\nfloat4 shadermain() : SV_Target { return 0; }\n",
                                                     nullptr, nullptr));
}

}  // namespace qv_sample_shaders_test
