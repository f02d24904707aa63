// The render device's shader compiler and shader caches: defines, includes and the library switch, the
// profile tables, reflection into parameter ids, and the by-name, byte-code and source caches over test
// blob providers.
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderCompiler.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/device/device_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qv_shader_cache_test {

using QV::Graphics::ShaderCompiler;
using QV::Graphics::ShaderDefine;
using QV::Graphics::ShaderDigest;
using QV::Graphics::ShaderReflection;

// Compiles small shader sources and passes the results to the compiler's reflection, or to the
// caches of a headless device that asks a table-backed provider for digests and bytes. The
// compiler tests use a ShaderCompiler of their own, while the CacheFixture tests share one set-up
// of system, blob table and question counter. A by-name test first stores a blob under
// "profile/name" and then asks the device for the name alone, so the profile set in the fixture
// has to match the key. Cache hits show as equal pointers, a steady live object count or a steady
// question counter.
constexpr const char* kPixelMain = "float4 shadermain(float4 p : SV_Position) : SV_Target { return p; }\n";
constexpr const char* kVertexMain = "float4 shadermain(float3 p : POSITION) : SV_Position { return 0; }\n";

// Copies the contents out, so the vector stays valid after the blob is released. The reference
// count is not touched; releasing the blob remains the caller's task.
std::vector<std::uint8_t> Bytes(qvD3DBlob* blob) {
    const auto* p = static_cast<const std::uint8_t*>(blob->GetBufferPointer());
    return {p, p + blob->GetBufferSize()};
}

// Uses EXPECT because the ASSERT macros only work in functions that return void. An unreadable
// blob therefore marks the test as failed, and the caller still gets a container to go on with.
qvShaderContainer Read(qvD3DBlob* blob) {
    qvShaderContainer c;
    EXPECT_TRUE(qvD3D11_ReadShaderContainer(blob->GetBufferPointer(), blob->GetBufferSize(), &c));
    return c;
}

// Returns an empty vector when the compile fails, after recording the failure with the source
// text. EXPECT does not stop the function, so the null check below it is what keeps Bytes from
// reading a null blob.
std::vector<std::uint8_t> CompileBytes(const std::string& source, bool vertex) {
    ShaderCompiler compiler;
    qvD3DBlob* blob = vertex ? compiler.CompileVertexShader(source.c_str(), nullptr)
                             : compiler.CompilePixelShader(source.c_str(), nullptr);
    EXPECT_NE(blob, nullptr) << source;
    if (!blob) return {};
    std::vector<std::uint8_t> bytes = Bytes(blob);
    blob->Release();
    return bytes;
}

// A blob provider of the tests: "profile/name" -> digest and bytes, counting the questions it is asked.
class TableProvider final : public QV::Graphics::ShaderBlobProvider {
public:
    struct Blob {
        ShaderDigest digest;
        std::vector<std::uint8_t> bytes;
    };
    // Points to the fixture's map, so blobs that a test adds or changes after the provider was
    // handed over are seen by the next question.
    std::map<std::string, Blob>* blobs;
    // The counter lives in the fixture because the provider itself is moved into the device, and
    // the tests could not read it there.
    int* keyCalls;
    TableProvider(std::map<std::string, Blob>* table, int* calls) : blobs(table), keyCalls(calls) {}
    // Hands out a fresh copy from qv_Mem_Alloc, so whoever receives it can free it without harm to
    // the table. For an unknown name it returns 20 and leaves data and size as they were.
    int ReadBlob(const char* name, const char* profile, void** data, std::size_t* size) override {
        auto found = blobs->find(std::string(profile) + "/" + name);
        if (found == blobs->end()) return 20;
        *data = qv_Mem_Alloc(found->second.bytes.size(), 0);
        std::memcpy(*data, found->second.bytes.data(), found->second.bytes.size());
        *size = found->second.bytes.size();
        return 0;
    }
    // Counts before the lookup, so misses count as well; reading a blob does not count. Two
    // requests for an absent name therefore add 2.
    int GetBlobDigest(const char* name, const char* profile, ShaderDigest* digest) override {
        ++*keyCalls;
        auto found = blobs->find(std::string(profile) + "/" + name);
        if (found == blobs->end()) return 20;
        *digest = found->second.digest;
        return 0;
    }
};

// All bytes but the first are zero. Equal numbers make two names look like the same shader, and
// different numbers keep them apart, whatever bytes the blobs hold.
ShaderDigest Digest(std::uint8_t first) {
    ShaderDigest d{};
    d[0] = first;
    return d;
}

// A headless graphics system whose device asks one table provider, with the engine's profiles.
struct CacheFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the system outlives the map and the counter
    // below. TableProvider only keeps pointers to those two and must not follow them while it is
    // being destroyed.
    qv_device_test::HeadlessSystem system;
    std::map<std::string, TableProvider::Blob> blobs;
    int keyCalls = 0;
    QV::Graphics::RenderDevice* device = nullptr;
    void SetUp() override {
        device = system.Device();
        // These profiles give the first half of the table keys: with them a pixel shader named
        // water_opaque_1_fx is looked up as ps_4_1/water_opaque_1_fx.
        device->SetShaderProfiles(kQvShaderProfileVertex41, kQvShaderProfileGeometry41, kQvShaderProfilePixel41);
        device->AddShaderBlobProvider(std::make_unique<TableProvider>(&blobs, &keyCalls));
    }
    // Meant for comparing with an earlier reading, since the device may already hold other objects
    // before a test makes its shaders.
    std::int32_t LiveObjects() const { return device->GetDevice()->GetLiveObjectCount(); }
};

TEST(ShaderCompilerTest, DefinesAreCountedUpToTheFirstMissingValueAndCappedAt29) {
    ShaderCompiler compiler;
    // The texture names reveal which defines reached the compiler: "both" needs A and B together,
    // and "third" would appear if C had been passed on.
    const std::string source = std::string("#if defined(A) && defined(B)\nTexture2D both;\n#endif\n"
                                           "#ifdef C\nTexture2D third;\n#endif\n") + kPixelMain;
    const ShaderDefine defines[] = {{"A", "1"}, {"B", "1"}, {"C", nullptr}, {"D", "1"}, {nullptr, nullptr}};
    EXPECT_EQ(QV::Graphics::qv_ShaderDefines_Count(defines), 2);
    qvD3DBlob* blob = compiler.CompilePixelShader(source.c_str(), defines);
    ASSERT_NE(blob, nullptr);
    const qvShaderContainer c = Read(blob);
    blob->Release();
    ASSERT_EQ(c.resources.size(), 1u);
    EXPECT_EQ(c.resources[0].name, "both") << "C has no value, so it and every pair after it are dropped";

    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("D" + std::to_string(i));
    std::vector<ShaderDefine> many;
    // A define refers to its name by pointer, so the addresses are taken only once the names
    // vector is complete. Taking them while it still grew could leave pointers to strings that
    // have moved.
    for (const std::string& n : names) many.push_back({n.c_str(), "1"});
    many.push_back({nullptr, nullptr});
    // Leaving out D0 keeps D1 to D29, which is 29 defines, and the closing null pair stays in
    // place.
    std::vector<ShaderDefine> most(many.begin() + 1, many.end());
    qvD3DBlob* fine = compiler.CompilePixelShader(kPixelMain, most.data());
    EXPECT_NE(fine, nullptr) << "29 defines compile";
    if (fine) fine->Release();
    // Clearing the last error first makes sure that the 79 comes from this compile. It is cleared
    // again afterwards so that later tests do not see it.
    qv_Error_Reset();
    EXPECT_EQ(compiler.CompilePixelShader(kPixelMain, many.data()), nullptr) << "30 do not";
    EXPECT_EQ(qv_Error_GetLast(), 79);
    qv_Error_Reset();
}

TEST(ShaderCompilerTest, StagesCompileForTheirProfilesAndBadSourcesGiveNull) {
    ShaderCompiler compiler;
    qv_test::LogCapture log;
    struct Case {
        qvD3DBlob* (ShaderCompiler::*compile)(const char*, const ShaderDefine*);
        const char* profile;
    } cases[] = {{&ShaderCompiler::CompileVertexShader, "vs_4_1"},
                 {&ShaderCompiler::CompileGeometryShader, "gs_4_1"},
                 {&ShaderCompiler::CompilePixelShader, "ps_4_1"}};
    // The source is the same in all three rounds, so the profile found in the container can only
    // come from the method that was called.
    for (const Case& c : cases) {
        qvD3DBlob* blob = (compiler.*c.compile)(kPixelMain, nullptr);
        ASSERT_NE(blob, nullptr) << c.profile;
        EXPECT_EQ(Read(blob).profile, c.profile);
        blob->Release();
    }
    EXPECT_EQ(compiler.CompilePixelShader("cbuffer B { float a;\n", nullptr), nullptr);
    EXPECT_EQ(compiler.CompilePixelShader("Texture2D t;\n", nullptr), nullptr) << "no shadermain";
    // A plain name that does not exist fails as a missing file, without the refusal line. The two
    // includes after it, one through the parent folder and one absolute, account for the count of
    // 2.
    EXPECT_EQ(compiler.CompilePixelShader((std::string("#include \"absent.hlsl\"\n") + kPixelMain).c_str(), nullptr), nullptr);
    EXPECT_EQ(compiler.CompilePixelShader((std::string("#include \"../secret.hlsl\"\n") + kPixelMain).c_str(), nullptr), nullptr);
    EXPECT_EQ(compiler.CompilePixelShader((std::string("#include \"/etc/passwd\"\n") + kPixelMain).c_str(), nullptr), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("is refused"), 2) << "only the names that leave the folder are refused";
}

TEST(ShaderCompilerTest, AMissingLibraryGivesFiveUntilItIsBack) {
    // The bytes are made while the library is still present, through the helper's own compiler.
    // The compiler declared next has loaded nothing yet, so its first Load meets the missing
    // library.
    const std::vector<std::uint8_t> code = CompileBytes("Texture2D DiffuseMap;\n" + std::string(kPixelMain), false);
    ShaderCompiler compiler;
    qvD3DCompiler_SetLibraryPresent(false);
    EXPECT_EQ(compiler.Load(), 5);
    EXPECT_EQ(compiler.CompilePixelShader(kPixelMain, nullptr), nullptr);
    ShaderReflection record;
    compiler.Reflect(code.data(), code.size(), &record);
    EXPECT_TRUE(record.textures.empty()) << "reflection leaves the record unchanged";
    // The switch is shared by the whole process, so it must be turned on again for the tests that
    // follow. The same compiler object then loads, which shows that a failed load is not final,
    // and loading twice does no harm.
    qvD3DCompiler_SetLibraryPresent(true);
    EXPECT_EQ(compiler.Load(), 0);
    EXPECT_EQ(compiler.Load(), 0);
    compiler.Reflect(code.data(), code.size(), &record);
    EXPECT_EQ(record.textures.size(), 1u);
}

// The tables have gaps in different places: index 5 has no geometry name, and 7 and 8 have a pixel
// name only. Negative indices and 9 give the text "Unknown" in every column, never null, so the
// result can go straight into a string compare or a blob key.
TEST(ShaderCompilerTest, ProfileNamesByIndex) {
    struct Case {
        std::int32_t index;
        const char* vertex;
        const char* pixel;
        const char* geometry;
        const char* model;
    } cases[] = {{-1, "Unknown", "Unknown", "Unknown", "Unknown"}, {-2, "Unknown", "Unknown", "Unknown", "Unknown"},
                 {0, "vs_2_0", "ps_2_0", "gs_4_0", "2.0"},         {1, "vs_2_x", "ps_2_x", "gs_4_1", "2.0b"},
                 {2, "vs_2_x", "ps_2_x", "gs_5_0", "2.0a"},        {5, "vs_4_1", "ps_4_1", "Unknown", "4.1"},
                 {7, "Unknown", "sce_ps_orbis", "Unknown", "Unknown"}, {8, "Unknown", "es300_ps", "Unknown", "Unknown"},
                 {9, "Unknown", "Unknown", "Unknown", "Unknown"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(qv_ShaderProfile_GetVertexName(c.index), c.vertex) << c.index;
        EXPECT_STREQ(qv_ShaderProfile_GetPixelName(c.index), c.pixel) << c.index;
        EXPECT_STREQ(qv_ShaderProfile_GetGeometryName(c.index), c.geometry) << c.index;
        EXPECT_STREQ(qv_ShaderProfile_GetModelName(c.index), c.model) << c.index;
    }
}

TEST(ShaderCompilerTest, ReflectionGivesParameterIdsAndGlobalsAndRefusesBadContainers) {
    ShaderCompiler compiler;
    const std::vector<std::uint8_t> code = CompileBytes(
        "Texture2D DiffuseMap : register(t3);\nSamplerState Diffuse_Sampler : register(s1);\n"
        "cbuffer ViewportValues : register(b1) { float4 v; };\nfloat a;\nfloat3 b;\nint c;\nfloat4x4 m;\n" +
            std::string(kPixelMain),
        false);
    ShaderReflection record;
    compiler.Reflect(code.data(), code.size(), &record);
    ASSERT_EQ(record.textures.size(), 1u);
    // The id comes from the parameter registry and the bind point from the source: DiffuseMap has
    // id 0 and sits at t3, Diffuse_Sampler has id 42 and sits at s1.
    EXPECT_EQ(record.textures[0].id, 0u);
    EXPECT_EQ(record.textures[0].bindPoint, 3u);
    ASSERT_EQ(record.samplers.size(), 1u);
    EXPECT_EQ(record.samplers[0].id, 42u);
    EXPECT_EQ(record.samplers[0].bindPoint, 1u);
    // The source declares one buffer; the loose variables a, b, c and m are gathered in a second
    // one, $Globals.
    ASSERT_EQ(record.constantBuffers.size(), 2u);
    EXPECT_EQ(record.constantBuffers[0].id, qv_ShaderParam_GetConstantBufferId("ViewportValues"));
    EXPECT_EQ(record.constantBuffers[0].bindPoint, 1u);
    EXPECT_EQ(record.constantBuffers[1].id, 0u) << "$Globals";
    ASSERT_EQ(record.variables.size(), 4u);
    // Constants are packed into 16-byte registers. The float a takes bytes 0 to 3 and b fits
    // behind it at 4 to 15, so c opens the next register at 16. A matrix starts on a register of
    // its own, which puts m at 32 with 4 x 16 = 64 bytes. Components are counted for float scalars
    // and vectors; the int and the matrix give 0.
    struct Expect {
        const char* name;
        std::uint32_t components, offset, size;
    } expected[] = {{"a", 1, 0, 4}, {"b", 3, 4, 12}, {"c", 0, 16, 4}, {"m", 0, 32, 64}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(record.variables[i].name, expected[i].name);
        EXPECT_EQ(record.variables[i].components, expected[i].components) << expected[i].name;
        EXPECT_EQ(record.variables[i].offset, expected[i].offset) << expected[i].name;
        EXPECT_EQ(record.variables[i].size, expected[i].size) << expected[i].name;
    }

    // A container whose checksum is broken, and one that binds past the register files: nothing appended.
    std::vector<std::uint8_t> broken = code;
    broken[broken.size() - 3] ^= 1;
    // Direct3D 11 has 128 texture, 16 sampler and 14 constant buffer slots per stage, so 128, 16
    // and 14 are each the first slot too far. The valid DiffuseMap in the first container must not
    // be kept either: one bad binding rejects the whole container, and the record is never half
    // filled.
    qvShaderContainer wide;
    wide.resources = {{"DiffuseMap", QVD3D_SIT_TEXTURE, 0, 1}, {"Far", QVD3D_SIT_TEXTURE, 128, 1}};
    qvShaderContainer sampler;
    sampler.resources = {{"S", QVD3D_SIT_SAMPLER, 16, 1}};
    qvShaderContainer buffer;
    buffer.resources = {{"B", QVD3D_SIT_CBUFFER, 14, 1}};
    qv_test::LogCapture log;
    for (const std::vector<std::uint8_t>& bytes : {broken, qvD3D11_WriteShaderContainer(wide), qvD3D11_WriteShaderContainer(sampler),
                                                   qvD3D11_WriteShaderContainer(buffer)}) {
        ShaderReflection unchanged;
        compiler.Reflect(bytes.data(), bytes.size(), &unchanged);
        EXPECT_TRUE(unchanged.textures.empty() && unchanged.samplers.empty() && unchanged.constantBuffers.empty());
    }
    // The container with the broken checksum binds nothing out of range, so only the three built
    // by hand log this line.
    EXPECT_EQ(qv_test::LogCapture::Count("past the stage's"), 3);
}

TEST_F(CacheFixture, NamesWithOneDigestShareOneShader) {
    const std::vector<std::uint8_t> ps = CompileBytes("Texture2D DiffuseMap : register(t3);\n" + std::string(kPixelMain), false);
    blobs["ps_4_1/water_opaque_1_fx"] = {Digest(1), ps};
    blobs["ps_4_1/glass_opaque_1_fx"] = {Digest(1), ps};
    const std::int32_t before = LiveObjects();
    auto first = device->CreatePixelShaderByName("water_opaque_1_fx", nullptr);
    ShaderReflection reflection;
    auto second = device->CreatePixelShaderByName("glass_opaque_1_fx", &reflection);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(LiveObjects(), before + 1) << "the device holds one shader";
    ASSERT_EQ(reflection.textures.size(), 1u) << "the cached reflection is copied out for a cached shader too";
    EXPECT_EQ(reflection.textures[0].bindPoint, 3u);
    // Two names make one entry because the digest is what identifies a shader here. The argument 2
    // selects the pixel shaders.
    EXPECT_EQ(device->GetCachedShaderCount(2), 1u);
}

TEST_F(CacheFixture, AVertexShaderByNameMakesTheLayoutOfTheFirstFormatOnly) {
    blobs["vs_4_1/sky_1_vx"] = {Digest(2), CompileBytes(kVertexMain, true)};
    QV::Graphics::VertexLayoutRegistry* layouts = QV::GraphicSystem::Instance()->GetVertexLayouts();
    auto first = device->CreateVertexShaderByName("sky_1_vx", 0x0001, nullptr);
    // Format 0x2001 adds a texture coordinate to the position, so it would suit this shader too.
    // The missing layout is thus no refusal: the digest is already cached, and the call returns
    // that shader without looking at the format.
    auto second = device->CreateVertexShaderByName("sky_1_vx", 0x2001, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    bool found = false;
    layouts->FindInputLayout(0x0001, &found);
    EXPECT_TRUE(found);
    layouts->FindInputLayout(0x2001, &found);
    EXPECT_FALSE(found) << "the cached shader made no layout for the second format";
}

TEST_F(CacheFixture, UnknownNamesAreAskedAgainAndMissingBlobsCacheNothing) {
    EXPECT_FALSE(device->CreatePixelShaderByName("absent_fx", nullptr));
    EXPECT_FALSE(device->CreatePixelShaderByName("absent_fx", nullptr));
    EXPECT_EQ(keyCalls, 2) << "a miss is not remembered";
    EXPECT_EQ(device->GetCachedShaderCount(2), 0u);
    EXPECT_FALSE(device->CreateVertexShaderByName("absent_vx", 0, nullptr));
    // Index -1 has the name "Unknown" in the profile tables, so the device now asks for
    // Unknown/late_fx and finds the blob stored under that key.
    device->SetShaderProfiles(-1, -1, -1);
    blobs["Unknown/late_fx"] = {Digest(3), CompileBytes(kPixelMain, false)};
    EXPECT_TRUE(device->CreatePixelShaderByName("late_fx", nullptr)) << "an unset profile asks for \"Unknown\"";
}

TEST_F(CacheFixture, AFailedCreationIsReplacedByTheNextThatSucceeds) {
    std::vector<std::uint8_t> good = CompileBytes(kPixelMain, false);
    std::vector<std::uint8_t> broken = good;
    // Flipping a bit in the last byte makes the device refuse the code, while the provider still
    // delivers it under the same digest.
    broken.back() ^= 1;
    blobs["ps_4_1/fixed_fx"] = {Digest(4), broken};
    EXPECT_FALSE(device->CreatePixelShaderByName("fixed_fx", nullptr));
    EXPECT_EQ(device->GetCachedShaderCount(2), 1u) << "the failure is stored";
    // Only the bytes change. The digest stays the same, so this request meets the stored failure
    // and has to try again instead of returning it.
    blobs["ps_4_1/fixed_fx"].bytes = good;
    auto made = device->CreatePixelShaderByName("fixed_fx", nullptr);
    ASSERT_TRUE(made);
    const std::int32_t live = LiveObjects();
    EXPECT_EQ(device->CreatePixelShaderByName("fixed_fx", nullptr).Get(), made.Get()) << "and now cached";
    EXPECT_EQ(LiveObjects(), live);
    // The new shader took the place of the failure, so there is still one entry and not two.
    EXPECT_EQ(device->GetCachedShaderCount(2), 1u);
}

TEST_F(CacheFixture, ByteCodeIsKeyedByItsBytes) {
    const std::vector<std::uint8_t> gs = CompileBytes("Texture2D DiffuseMap : register(t2);\n" + std::string(kPixelMain), false);
    ShaderCompiler compiler;
    qvD3DBlob* geometry = compiler.CompileGeometryShader(("Texture2D DiffuseMap : register(t2);\n" + std::string(kPixelMain)).c_str(), nullptr);
    ASSERT_NE(geometry, nullptr);
    const std::vector<std::uint8_t> code = Bytes(geometry);
    geometry->Release();
    ShaderReflection reflection;
    auto a = device->CreateGeometryShaderFromByteCode(code.data(), code.size(), &reflection);
    // Null is accepted for the reflection, and the equal bytes lead to the shader made by the call
    // before.
    auto b = device->CreateGeometryShaderFromByteCode(code.data(), code.size(), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    ASSERT_EQ(reflection.textures.size(), 1u);
    EXPECT_EQ(reflection.textures[0].bindPoint, 2u);
    // These bytes have just given a geometry shader, yet a pixel request is not answered from that
    // entry.
    EXPECT_FALSE(device->CreatePixelShaderFromByteCode(code.data(), code.size())) << "a geometry program is no pixel shader";
    const std::vector<std::uint8_t> vs = CompileBytes(kVertexMain, true);
    EXPECT_TRUE(device->CreateVertexShaderFromByteCode(vs.data(), vs.size(), 0x0001));
}

TEST_F(CacheFixture, AVertexShaderWhoseInputsTheLayoutLacksIsRefusedWhole) {
    // The program reads TEXCOORD0, which format 0x0001 cannot supply and 0x2001 can.
    const std::vector<std::uint8_t> vs = CompileBytes(
        "float4 shadermain(float3 p : POSITION, float2 uv : TEXCOORD0) : SV_Position { return 0; }\n", true);
    QV::Graphics::VertexLayoutRegistry* layouts = QV::GraphicSystem::Instance()->GetVertexLayouts();
    const std::int32_t live = LiveObjects();
    EXPECT_FALSE(device->CreateVertexShaderFromByteCode(vs.data(), vs.size(), 0x0001)) << "position only";
    // The count would be one higher if the shader had been kept after its layout failed.
    EXPECT_EQ(LiveObjects(), live) << "the shader is released";
    bool found = false;
    layouts->FindInputLayout(0x0001, &found);
    EXPECT_FALSE(found) << "nothing is registered";
    // The same bytes succeed right after the refusal, so the failure does not block a later call
    // with a fitting format.
    EXPECT_TRUE(device->CreateVertexShaderFromByteCode(vs.data(), vs.size(), 0x2001)) << "position and a texture coordinate";
}

TEST_F(CacheFixture, SourceKeysCoverTheDefinesAndSourcesCompileOnce) {
    const char* source = kPixelMain;
    // Without defines the key is simply the 64-bit FNV hash of the source text; a define changes
    // it, so variants of one source stay apart.
    EXPECT_EQ(QV::Graphics::qv_ShaderSource_Key(source, nullptr), qv_FNV64_String(source));
    const ShaderDefine one[] = {{"A", "1"}, {nullptr, nullptr}};
    EXPECT_NE(QV::Graphics::qv_ShaderSource_Key(source, one), qv_FNV64_String(source));
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) names.push_back("D" + std::to_string(i));
    std::vector<ShaderDefine> many;
    for (const std::string& n : names) many.push_back({n.c_str(), "1"});
    many.push_back({nullptr, nullptr});
    // With 32 defines the key is 0, which here means that no key could be made. The compiler's own
    // limit is lower, at 29.
    EXPECT_EQ(QV::Graphics::qv_ShaderSource_Key(source, many.data()), 0u);

    ShaderReflection reflection;
    const std::string textured = "Texture2D DiffuseMap : register(t3);\n" + std::string(kPixelMain);
    auto a = device->CreatePixelShaderFromSource(textured.c_str(), &reflection, nullptr);
    auto b = device->CreatePixelShaderFromSource(textured.c_str(), nullptr, nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(reflection.textures.size(), 1u);
    EXPECT_TRUE(device->CreateVertexShaderFromSource(kVertexMain, 0x0001, nullptr, nullptr));
    EXPECT_FALSE(device->CreateGeometryShaderFromSource("cbuffer B {", nullptr, nullptr));
}

TEST_F(CacheFixture, ASourceCompiledWithoutTheLibraryIsCompiledAgainOnceItIsThere) {
    // The device's compiler has not loaded the library yet; a failed load is tried again by the next call.
    qvD3DCompiler_SetLibraryPresent(false);
    // The source never tests B, so the define has no effect on the program and only goes into the
    // cache key.
    const ShaderDefine other[] = {{"B", "1"}, {nullptr, nullptr}};
    EXPECT_FALSE(device->CreatePixelShaderFromSource(kPixelMain, nullptr, other));
    qvD3DCompiler_SetLibraryPresent(true);
    // Source and defines equal those of the failed call, and so does the key. Getting a shader now
    // shows that the earlier failure is not handed out again.
    EXPECT_TRUE(device->CreatePixelShaderFromSource(kPixelMain, nullptr, other));
}

TEST_F(CacheFixture, ATechniqueLoadsItsPassShadersByNameWhenFirstUsed) {
    // The names are built from the effect in lower case, the technique, the pass number counted
    // from 1 and a suffix for the stage: "Water", "opaque" and the first pass give
    // water_opaque_1_vx. The second pass gets a pixel shader only, with the digest of the first.
    blobs["vs_4_1/water_opaque_1_vx"] = {Digest(5), CompileBytes(kVertexMain, true)};
    blobs["ps_4_1/water_opaque_1_fx"] = {Digest(6), CompileBytes("Texture2D DiffuseMap : register(t3);\n" + std::string(kPixelMain), false)};
    blobs["ps_4_1/water_opaque_2_fx"] = {Digest(6), blobs["ps_4_1/water_opaque_1_fx"].bytes};
    QV::Graphics::Effect effect("Water");
    QV::Graphics::Technique technique;
    technique.name = "opaque";
    technique.hash = 9;
    technique.passes.Resize(2);
    std::vector<QV::Graphics::Technique> techniques(1, technique);
    effect.SetTechniques(std::move(techniques));

    // The 9 has to match the hash set on the technique above, because the lookup goes by hash and
    // not by name.
    const QV::Graphics::Effect::PassRange passes = effect.GetTechnique({9, 0x0001});
    ASSERT_EQ(passes.second - passes.first, 2);
    // Two passes with three stages each make 6 questions, and the stages that the table lacks are
    // counted too.
    EXPECT_EQ(keyCalls, 6) << "geometry, vertex and pixel shader of each pass";
    EXPECT_NE(passes.first[0].vertexShader, nullptr);
    EXPECT_EQ(passes.first[0].geometryShader, nullptr) << "no geometry shader in the archive";
    EXPECT_EQ(passes.first[1].vertexShader, nullptr) << "a pass without its vertex shader keeps the holder empty";
    EXPECT_EQ(passes.first[0].pixelShader, passes.first[1].pixelShader) << "one digest, one shader";
    const QV::Graphics::Effect::Slot slot = effect.FindImageSlot(qv_ShaderParam_GetId("DiffuseMap"));
    ASSERT_NE(slot.index, QV::Graphics::kQvEffectNoSlot);
    // The register list is indexed by the effect's slot, so its length is checked before the
    // element is read.
    ASSERT_GT(passes.first[0].registers[2][0].size(), slot.index);
    EXPECT_EQ(passes.first[0].registers[2][0][slot.index], 3u) << "the pixel stage reads the image at register 3";
    effect.GetTechnique({9, 0x0001});
    EXPECT_EQ(keyCalls, 6) << "a built technique loads nothing";
}

}  // namespace qv_shader_cache_test
