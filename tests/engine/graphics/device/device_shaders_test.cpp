// Shaders: effect binding, the shader blob provider, shader devices and technique keys.
#include "device_test_support.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_TextCRC.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/device/device_test_support.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Effects and what they bind: parameter slots, the semantic tables, constant buffers on the headless
// device, the cached sampler states and the effect-script library.
namespace effect_binding_test {

using QV::Graphics::Effect;
using QV::Graphics::kQvEffectNoSlot;

using qv_device_test::HeadlessSystem;

// Find calls look an id up and leave the effect unchanged, while Get calls create the slot when it
// is absent. Id 9 therefore gives kQvEffectNoSlot at first, then slot 0 once GetImageSlot has run,
// and id 2 takes slot 1 although it is the smaller id.
TEST(Effect, NameIsLowerCaseAndSlotsAreHandedOutInOrderOfFirstUse) {
    Effect effect("Deferred");
    EXPECT_EQ(effect.GetName(), "deferred");
    EXPECT_EQ(effect.FindImageSlot(9).index, kQvEffectNoSlot);
    EXPECT_EQ(effect.GetImageSlot(9).index, 0u);
    EXPECT_EQ(effect.GetImageSlot(2).index, 1u) << "slots follow first use, not id order";
    EXPECT_EQ(effect.FindImageSlot(9).index, 0u);
    // Signed order: 0x80000000 sorts first and both stay found.
    EXPECT_EQ(effect.GetSamplerSlot(1).index, 0u);
    // Read as a signed number this id is negative, so it sorts ahead of id 1. Its slot number
    // still comes from arrival, so the sorted position and the slot index are separate things, and
    // inserting an id must not renumber the slots already handed out.
    EXPECT_EQ(effect.GetSamplerSlot(0x80000000u).index, 1u);
    EXPECT_EQ(effect.FindSamplerSlot(1).index, 0u);
    EXPECT_EQ(effect.FindSamplerSlot(0x80000000u).index, 1u);
}

// Clearing drops the bound pointers and keeps the mapping from id to slot. Register tables
// resolved for a pass are indexed by slot, so a slot that moved on a clear would make those tables
// bind the wrong resource.
TEST(Effect, BindingsClearWithoutLosingSlots) {
    Effect effect("water");
    QV::Graphics::GpuResource image;
    QV::Graphics::ConstantBuffer buffer;
    EXPECT_EQ(effect.SetImage(5, nullptr), nullptr);
    EXPECT_EQ(effect.FindImageSlot(5).index, 0u) << "a null binding still makes its slot";
    effect.SetImage(5, &image);
    effect.SetConstantBuffer(4, &buffer);
    EXPECT_EQ(effect.GetImage(5), &image);
    EXPECT_EQ(effect.GetConstantBuffer(4), &buffer);
    EXPECT_EQ(effect.GetImage(6), nullptr);
    EXPECT_EQ(effect.FindImageSlot(6).index, kQvEffectNoSlot) << "reading never creates a slot";

    effect.ClearImage(77);  // no slot: nothing happens
    EXPECT_EQ(effect.FindImageSlot(77).index, kQvEffectNoSlot);
    effect.ClearBindings();
    EXPECT_EQ(effect.GetImage(5), nullptr);
    EXPECT_EQ(effect.FindImageSlot(5).index, 0u);
    EXPECT_EQ(effect.FindConstantBufferSlot(4).index, 0u);
}

TEST(Effect, TechniquesBuildOnceAndUnknownHashesGiveNoPasses) {
    Effect effect("water");
    // The key is a hash followed by the pipeline state. A hash without a technique yields an empty
    // range, so a caller can loop over the passes without a separate check for failure.
    Effect::PassRange none = effect.GetTechnique({0x1234, 0});
    EXPECT_EQ(none.first, none.second);

    QV::Graphics::Technique opaque;
    opaque.name = "opaque";
    opaque.hash = 77;
    opaque.passes.Resize(2);
    QV::Graphics::Technique empty;
    // This technique is registered but has no passes. Its range is empty just like that of an
    // unregistered hash, so the range alone cannot tell the two cases apart.
    empty.hash = 78;
    effect.SetTechniques({opaque, empty});
    Effect::PassRange passes = effect.GetTechnique({77, 0});
    EXPECT_EQ(passes.second - passes.first, 2);
    // Getting the same start of the range a second time shows that the passes stayed where they
    // were, so a range from an earlier call is still usable after another lookup of the same key.
    EXPECT_EQ(effect.GetTechnique({77, 0}).first, passes.first) << "a built technique is not built again";
    Effect::PassRange nothing = effect.GetTechnique({78, 0});
    EXPECT_EQ(nothing.first, nothing.second);

    // A pixel shader reading id 7 at t3, on an effect with two texture slots already: slot 2, table
    // {none, none, 3}.
    effect.GetImageSlot(100);
    // Ids 100 and 101 now hold slots 0 and 1, which forces id 7 to slot 2 when the pass is
    // resolved. Without them the table would have one entry and no gaps to check.
    effect.GetImageSlot(101);
    QV::Graphics::Technique reading;
    reading.passes.Resize(1);
    std::vector<QV::Graphics::PassBindings> records(1);
    // The pair is a parameter id and the shader register it is read from. Resolving turns the id
    // into an effect slot, creating that slot if needed, and stores the register number under it.
    records[0].stages[2].textures.push_back({7, 3});
    effect.ResolvePassBindings(reading, records);
    EXPECT_EQ(effect.FindImageSlot(7).index, 2u);
    // The indices are the stage, the kind of resource (0 for textures here) and then the effect
    // slot. The table reaches only as far as the highest slot the stage reads, and 0xFFFF marks a
    // slot below it that this shader does not use. A stage that reads nothing keeps an empty
    // table.
    const std::vector<std::uint16_t>& table = reading.passes[0].registers[2][0];
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], 0xFFFF);
    EXPECT_EQ(table[1], 0xFFFF);
    EXPECT_EQ(table[2], 3);
    EXPECT_TRUE(reading.passes[0].registers[0][0].empty());
}

TEST(ShaderParams, NamesMapToBuiltInIdsOrHashesAboveThem) {
    struct Case {
        const char* name;
        std::uint32_t id;
    } cases[] = {
        {"DiffuseMap", 0},           {"ColorTexture", 0},     {"Normal_Map", 1},       {"DiffuseColour2", 3},
        {"tex_page_table", 23},      {"Env_BRDF", 25},        {"Scaled_RT", 38},       {"SAMPLER_DiffuseMap", 42},
        {"Diffuse_Sampler", 42},     {"SAMPLER_page_table", 47}, {"SAMPLER_Env", 55},  {"bone_matrix_buffer", 56},
    };
    // Several spellings can share one id: DiffuseMap and ColorTexture both give 0, and
    // SAMPLER_DiffuseMap and Diffuse_Sampler both give 42. Textures and samplers have separate ids
    // even when they carry the same base name.
    for (const Case& c : cases) EXPECT_EQ(qv_ShaderParam_GetId(c.name), c.id) << c.name;
    // Names outside the built-in table get a hash that lies at or above the built-in count, so a
    // custom name cannot be mistaken for a built-in id.
    EXPECT_GE(qv_ShaderParam_GetId("MyOwnTexture"), QV::Graphics::kQvShaderParamBuiltInCount);
    EXPECT_EQ(qv_ShaderParam_GetId("diffusemap"), qv_ShaderParam_GetId("diffusemap")) << "hashed, case kept";
    // DiffuseMap has id 0 but its lower-case form does not, so the built-in names are matched with
    // their case and a differently cased name falls through to the hash.
    EXPECT_NE(qv_ShaderParam_GetId("diffusemap"), 0u);

    EXPECT_EQ(qv_ShaderConstant_GetId("DiffuseColour"), 1);
    EXPECT_EQ(qv_ShaderConstant_GetId("MainColour"), 1);
    EXPECT_EQ(qv_ShaderConstant_GetId("SpecPower"), 5);
    EXPECT_EQ(qv_ShaderConstant_GetId("Min_distance"), 15);
    EXPECT_EQ(qv_ShaderConstant_GetId("Layer2_Colour"), 21);
    // Constant ids use 0 as the answer for a name that is not an alias. Parameter ids differ here,
    // since 0 is a real parameter there.
    EXPECT_EQ(qv_ShaderConstant_GetId("specpower"), 0) << "aliases compare exactly";
    // Sizes are whole 16-byte registers, as Direct3D 11 requires of constant buffers: 112 bytes
    // are 7 registers. An id with no buffer gives size 0.
    EXPECT_EQ(qv_ConstantBuffer_GetSize(4), 112u);
    EXPECT_EQ(qv_ConstantBuffer_GetSize(9), 16u);
    EXPECT_EQ(qv_ConstantBuffer_GetSize(99), 0u);
}

TEST(ConstantBuffer, UpdatesWriteTheWholeBlockWithWriteDiscard) {
    HeadlessSystem system;
    QV::Graphics::ConstantBuffer handle = QV::Graphics::CreateConstantBuffer(system.Device(), 112);
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.size, 112u);
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    // 28 floats of 4 bytes fill the 112-byte buffer exactly. A discarding map hands back memory
    // with undefined contents, so an update has to supply the whole block and cannot rely on bytes
    // from the previous one.
    float data[28];
    for (int i = 0; i < 28; ++i) data[i] = static_cast<float>(i);
    EXPECT_TRUE(processor.UpdateBuffer(handle, data, sizeof(data)));
    EXPECT_EQ(handle.buffer->GetDiscardMapCount(), 1u);
    ASSERT_EQ(handle.buffer->GetBytes().size(), 112u);
    EXPECT_EQ(std::memcmp(handle.buffer->GetBytes().data(), data, sizeof(data)), 0);
    // More bytes than the holder holds: refused, no map, nothing written.
    float more[29] = {};
    // 29 floats are 116 bytes against the 112 the buffer holds. The discard count stays at 1,
    // which shows that the size is checked before the map; a check made afterwards would already
    // have thrown the old contents away.
    EXPECT_FALSE(processor.UpdateBuffer(handle, more, sizeof(more)));
    EXPECT_EQ(handle.buffer->GetDiscardMapCount(), 1u);
    EXPECT_EQ(std::memcmp(handle.buffer->GetBytes().data(), data, sizeof(data)), 0);
    handle.Release();
    EXPECT_FALSE(handle.IsValid());

    // No device buffer: the update reports failure and writes nothing.
    QV::Graphics::ConstantBuffer missing = QV::Graphics::CreateConstantBuffer(nullptr, 16);
    // Creating a buffer without a device gives an invalid handle instead of failing hard, and
    // UpdateBuffer tests the handle, so the error surfaces as a false result at the first update.
    EXPECT_FALSE(missing.IsValid());
    EXPECT_FALSE(processor.UpdateBuffer(missing, data, 16));
}

TEST(HeadlessDevice, BuffersAndSamplerStatesAreValidatedAsTheDeviceWould) {
    HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    struct Case {
        std::uint32_t width, usage, bind, cpu;
        bool ok;
    } cases[] = {
        {16, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, true},
        {16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_CONSTANT_BUFFER, 0, true},
        {12, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, false},
        {0, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, false},
        {16, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, 0, false},
        {16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE, 0, true},
        {16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_DEPTH_STENCIL, 0, false},
        {16, QVD3D11_USAGE_IMMUTABLE, QVD3D11_BIND_CONSTANT_BUFFER, 0, false},  // no initial data
    };
    // Each refused row breaks one Direct3D 11 rule: a constant buffer's width must be a multiple
    // of 16 and not zero, dynamic usage needs CPU write access, a buffer cannot be a depth-stencil
    // target, and immutable data must be given at creation. The accepted rows sit beside them so
    // that a device refusing everything would fail too.
    for (const Case& c : cases) {
        qvD3D11BufferDesc desc{c.width, c.usage, c.bind, c.cpu, 0, 0};
        qvD3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &buffer) == QV_S_OK, c.ok) << c.width << " " << c.usage;
        // A refused creation leaves the pointer null, so only the accepted rows have a reference
        // to give back.
        if (buffer) buffer->Release();
    }
    // A default-usage buffer cannot be mapped, and a buffer is never taken for a texture.
    qvD3D11BufferDesc desc{16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    qvD3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), QV_S_OK);
    qvD3D11MappedSubresource mapped{};
    // Mapping with discard requires dynamic usage and CPU write access. This buffer has neither,
    // although creating it was valid.
    EXPECT_EQ(system.Device()->GetImmediateContext()->Map(buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped),
              QV_E_INVALIDARG);
    qvD3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(buffer, nullptr, &view), QV_E_INVALIDARG);
    buffer->Release();

    qvD3D11SamplerDesc bad{};
    bad.Filter = 0x15;
    // Direct3D 11 address modes run from 1 to 5, so 7 is out of range. The remaining fields hold
    // acceptable values, which leaves the address mode as the reason for the refusal.
    bad.AddressU = bad.AddressV = bad.AddressW = 7;
    bad.MaxAnisotropy = 4;
    bad.ComparisonFunc = 1;
    qvD3D11SamplerState* state = nullptr;
    EXPECT_EQ(device->CreateSamplerState(&bad, &state), QV_E_INVALIDARG);
}

// Four index bits give the sixteen states. Index 6 is binary 0110 and clamps U and V. Index 9 is
// 1001 and leaves them wrapping, but changes the filter and lifts the LOD limit. Index 15 sets all
// four bits and combines both effects. W wraps in each case tested.
TEST(SamplerStateCache, SixteenStatesBuiltOnceFromTheIndexBits) {
    HeadlessSystem system;
    struct Case {
        int index;
        std::uint32_t filter, addressU, addressV;
        float maxLod;
    } cases[] = {
        {0, 0x00, 1, 1, 0.0f},   // point, no mips, wrap
        {6, 0x00, 3, 3, 0.0f},   // point, no mips, clamp
        {9, 0x14, 1, 1, 3.402823466e38f},  // linear with point mips, wrap
        {15, 0x14, 3, 3, 3.402823466e38f},
    };
    for (const Case& c : cases) {
        // The cache keeps ownership of the state, so the pointer is read here and not released.
        qvD3D11SamplerState* state = qv_GetCachedSamplerState(c.index);
        ASSERT_NE(state, nullptr) << c.index;
        qvD3D11SamplerDesc desc{};
        state->GetDesc(&desc);
        EXPECT_EQ(desc.Filter, c.filter) << c.index;
        EXPECT_EQ(desc.AddressU, c.addressU) << c.index;
        EXPECT_EQ(desc.AddressV, c.addressV) << c.index;
        EXPECT_EQ(desc.AddressW, 1u) << c.index;
        EXPECT_EQ(desc.MaxAnisotropy, 4u) << c.index;
        // A maximum LOD of 0 pins sampling to the top mip level, which is how the states without
        // mips work. The largest float leaves the range open.
        EXPECT_EQ(desc.MaxLOD, c.maxLod) << c.index;
    }
    EXPECT_EQ(qv_GetCachedSamplerState(3), qv_GetCachedSamplerState(3));
}

TEST(SamplerStateCache, RacingFirstCallersShareOneTable) {
    HeadlessSystem system;
    // Starting from an empty table matters: if earlier calls had already filled it, the threads
    // would merely read it and the race to build it would not take place.
    qv_SamplerStateCache_Reset();
    constexpr int kThreads = 8;
    // The latch releases the threads together once all have arrived, which makes their first calls
    // overlap. Its count must equal the number of threads started, because with fewer arrivals the
    // waiting would never end.
    std::latch start(kThreads);
    std::vector<qvD3D11SamplerState*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed. The results are read after the joins, which make the writes visible to the
            // main thread.
            seen[i] = qv_GetCachedSamplerState(15);
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(seen[0], nullptr);
    // Two threads that each built a table would return different pointers for the same index, so
    // equal pointers prove that a single table was published.
    for (qvD3D11SamplerState* state : seen) EXPECT_EQ(state, seen[0]);
    EXPECT_EQ(qv_GetCachedSamplerState(15), seen[0]);
}

TEST(EffectLibrary, RegisteredEffectsAreFoundByTheirLowerCaseNameOnly) {
    HeadlessSystem system;
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    // The scripts are placed in the Lua module cache under a name, so no script file is needed.
    // This module's name differs from the effect it registers, which is why it is loaded with an
    // explicit require below.
    library->GetLua().cacheSet("glassfx", QV::CLuaChunk("register_effect('Glass') register_effect('Glass')"));
    // The counter goes up before the error is raised, so a run leaves its mark even though the
    // script fails. It is a Lua global, which lets a later chunk in the same state read it.
    library->GetLua().cacheSet("broken", QV::CLuaChunk("runs = (runs or 0) + 1 error('no effect here')"));
    library->EnsureRegistered();
    ASSERT_EQ(library->GetLua().require("glassfx"), 0);

    std::shared_ptr<Effect> glass;
    library->GetEffect(glass, "glass");
    ASSERT_TRUE(glass);
    EXPECT_EQ(glass->GetName(), "glass");
    // The free function and the library lookup return the same shared object, so both go through
    // one registry.
    std::shared_ptr<Effect> again = qv_Graphics_FindEffect(QV::GraphicSystem::Instance(), "glass");
    EXPECT_EQ(again, glass) << "the second registration of a name keeps the first effect";

    std::shared_ptr<Effect> capitals;
    // Registration lowers the name, but the lookup uses the text as given. The script registered
    // 'Glass' and the effect is stored as "glass", so callers have to ask in lower case.
    library->GetEffect(capitals, "Glass");
    EXPECT_FALSE(capitals) << "the capitalised form is cached as missing";

    std::shared_ptr<Effect> broken;
    library->GetEffect(broken, "broken");
    EXPECT_FALSE(broken);
    // The second request is answered from the remembered failure. If failures were not remembered,
    // the script would run again and the counter would reach 2.
    library->GetEffect(broken, "broken");
    EXPECT_FALSE(broken);
    EXPECT_EQ(library->GetLua().parseStream("assert(runs == 1)"), 0) << "a missing name runs its script once";
}

TEST(TextCrc, KeysAndTexts) {
    EXPECT_EQ(qv_Text_GetCrc(""), 0u);
    EXPECT_EQ(qv_Text_GetCrc(nullptr), 0u);
    struct Case {
        qvTextKey key;
        std::uint32_t crc;
    } cases[] = {
        {{kQvTextKey_Text, "abc", 0}, 0x352441C2u},
        {{kQvTextKey_Text, nullptr, 0}, 0u},
        {{kQvTextKey_Crc, "abc", 1234u}, 1234u},
        {{0, "abc", 1234u}, 0u},
    };
    // The kind decides which member counts. A text key computes the CRC from its string, so "abc"
    // gives 0x352441C2, the standard CRC-32. A CRC key returns the stored number and ignores the
    // string. A kind that is neither gives 0 even when both members are filled.
    for (const Case& c : cases) EXPECT_EQ(qv_TextKey_GetCrc(c.key), c.crc) << c.key.kind;
}

}  // namespace effect_binding_test

// Shader blob providers: digests from the archive metadata, blob files through the file layer, and the
// hand-over to the render device.
using QV::Graphics::ContentSystemShaderBlobProvider;
using QV::Graphics::ShaderDigest;

namespace qv_shader_blob_test {

// The digest is the last 32 characters of a key, two hexadecimal digits to a byte, 16 bytes in
// all. The text before it may vary in length, and the digits may be in either case.
const std::string kKeyA = "blob_00112233445566778899AABBCCDDEEFF";
const std::string kKeyB = "zz_ffeeddccbbaa99887766554433221100";

TEST(ShaderBlobProvider, NamesTakeTheDigestOfTheFirstKeyThatListsThem) {
    // Map order: "blob_..." before "zz_..."; "shaders/common" is listed under both.
    const std::map<std::string, std::vector<std::string>> metadata = {
        {kKeyA, {"shaders/common", "shaders/a"}},
        {kKeyB, {"shaders/common", "shaders/b"}},
    };
    ContentSystemShaderBlobProvider provider(metadata);
    // Four listings make three names, because "shaders/common" appears under both keys and is
    // counted once. The map iterates in key order, so the first key wins and the second does not
    // overwrite it.
    EXPECT_EQ(provider.GetCount(), 3u);
    ShaderDigest digest{};
    ASSERT_EQ(provider.GetBlobDigest("common", "shaders", &digest), 0);
    EXPECT_EQ(digest[0], 0x00);
    // Byte 5 comes from digits 10 and 11 of the digest, which are "55" in the first key.
    EXPECT_EQ(digest[5], 0x55);
    EXPECT_EQ(digest[15], 0xFF);
    ASSERT_EQ(provider.GetBlobDigest("b", "shaders", &digest), 0);
    EXPECT_EQ(digest[0], 0xFF);
    EXPECT_EQ(digest[15], 0x00);
    // The join adds its slash without looking at the profile, so this one becomes "shaders\/a",
    // which matches no listed name. Callers have to pass the profile without a trailing separator.
    EXPECT_EQ(provider.GetBlobDigest("a", "shaders\\", &digest), 20) << "profile and name are joined with a slash";
    EXPECT_EQ(provider.GetBlobDigest("missing", "shaders", &digest), 20);
    // A hash list that wrote a backslash between profile and name would match no lookup: the form is "/".
    const std::map<std::string, std::vector<std::string>> backslashedList = {{kKeyA, {"ps_4_1\\sky"}}};
    ContentSystemShaderBlobProvider backslashed(backslashedList);
    EXPECT_EQ(backslashed.GetBlobDigest("sky", "ps_4_1", &digest), 20);
}

TEST(ShaderBlobProvider, KeysWithoutThirtyTwoHexDigitsAreRefusedWithALogLine) {
    // The capture must exist before the provider is built, since the refusals are logged while the
    // constructor reads the metadata.
    qv_test::LogCapture log;
    const std::map<std::string, std::vector<std::string>> metadata = {
        {"short_0011", {"x/one"}},
        {"bad_00112233445566778899AABBCCDDEEFG", {"x/two"}},
        {kKeyA, {"x/three"}},
    };
    ContentSystemShaderBlobProvider provider(metadata);
    // One key is too short and the other ends in G, which is not a hexadecimal digit. A refused
    // key loses the names listed under it, and the remaining keys still load, so one name is left.
    EXPECT_EQ(provider.GetCount(), 1u);
    ShaderDigest digest{};
    EXPECT_EQ(provider.GetBlobDigest("one", "x", &digest), 20);
    EXPECT_EQ(provider.GetBlobDigest("two", "x", &digest), 20);
    EXPECT_EQ(qv_test::LogCapture::Count("does not end in 32 hexadecimal digits"), 2);
    EXPECT_EQ(qv_test::LogCapture::Count("'x/two'"), 1) << "the log line names the path";
    // The parser also takes the bare digits without a prefix, and in lower case.
    EXPECT_TRUE(QV::Graphics::qv_ShaderBlob_ParseDigest("00112233445566778899aabbccddeeff", &digest));
    EXPECT_EQ(digest[10], 0xAA);
}

TEST(ShaderBlobProvider, GetBlobJoinsWithABackslashAndReportsMissingEmptyAndRefusedFiles) {
    // The file layer is initialised first because ReadBlob opens its files through it.
    qv_File_Init();
    qv_files_test::TempFolder dir;
    {
        // Each stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before the provider reads them.
        std::ofstream(dir / "vs_main.bin", std::ios::binary) << "DXBC-bytes";
        std::ofstream(dir / "empty.bin", std::ios::binary);
        std::ofstream(dir / "outside.bin", std::ios::binary) << "not a shader";
    }
    qv_files_test::TempFolder inner;
    ContentSystemShaderBlobProvider provider({});
    void* data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(provider.ReadBlob("vs_main.bin", dir.Path().c_str(), &data, &size), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "DXBC-bytes");
    // A successful read hands the buffer to the caller, who frees it with qv_Mem_Free. The pointer
    // is then nulled so that the loop below can check that failed reads leave it untouched.
    qv_Mem_Free(data);
    data = nullptr;
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"absent.bin", 20}, {"empty.bin", 30}, {"..\\outside.bin", 20}, {"a/../outside.bin", 20},
                 {"C:outside.bin", 20}, {"\\outside.bin", 20}};
    // An existing file without bytes gives 30, while a missing file and a refused name both give
    // 20. "a/../outside.bin" would resolve to a file that does exist in the folder, so its 20
    // comes from the form of the name. Parent steps, drive prefixes and leading separators are
    // refused.
    for (const Case& c : cases) {
        EXPECT_EQ(provider.ReadBlob(c.name, dir.Path().c_str(), &data, &size), c.result) << c.name;
        EXPECT_EQ(data, nullptr) << c.name;
    }
}

TEST(ShaderBlobProvider, TheRenderDeviceAsksItsProvidersInOrder) {
    // Providers are stored in the render device, so installing one before the graphics system
    // exists fails, and it does not turn up later.
    EXPECT_FALSE(qv_Graphics_InstallShaderBlobProvider({})) << "no graphics system, nothing kept";
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    ShaderDigest digest{};
    EXPECT_EQ(device->GetBlobKey("x", "s", &digest), 57) << "no provider";
    // Installing adds a provider and leaves the earlier ones in place, so the order of
    // installation is the order of the search.
    ASSERT_TRUE(qv_Graphics_InstallShaderBlobProvider({{kKeyA, {"s/x"}}}));
    ASSERT_TRUE(qv_Graphics_InstallShaderBlobProvider({{kKeyB, {"s/x", "s/y"}}}));
    EXPECT_EQ(device->GetShaderBlobProviderCount(), 2u);
    ASSERT_EQ(device->GetBlobKey("x", "s", &digest), 0);
    EXPECT_EQ(digest[0], 0x00) << "the first provider that knows the name answers";
    // The first provider lists no "s/y", so its failure passes the question on to the second,
    // whose digest starts with 0xFF.
    ASSERT_EQ(device->GetBlobKey("y", "s", &digest), 0);
    EXPECT_EQ(digest[0], 0xFF);
    // When no provider knows the name, the device answers with its own code 57 and not the
    // provider's 20. The same code stands for having no provider at all.
    EXPECT_EQ(device->GetBlobKey("z", "s", &digest), 57);
    void* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(device->GetBlob("z", "s", &data, &size), 57);
}

}  // namespace qv_shader_blob_test

// The renderer's shader wrappers: a pixel or geometry shader made through the graphics system's device
// comes back in a handle that holds its one reference; without a device, or for bytecode the device
// refuses, the handle is empty.
namespace shader_device_test {

TEST(ShaderWrappers, EmptyWithoutADevice) {
    // No headless system is created in this test, so the wrappers find no device and return empty
    // handles even for pixel bytecode that is well formed.
    const auto pixel = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    EXPECT_FALSE(qv_Device_CreatePixelShader(pixel.data(), pixel.size()));
    EXPECT_FALSE(qv_Device_CreateGeometryShader(pixel.data(), pixel.size()));
}

TEST(ShaderWrappers, HandlesHoldTheShaderAndReleaseItWithTheLast) {
    qv_device_test::HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    // The device may already hold objects of its own, so the checks compare against this starting
    // count and not against zero.
    const std::int32_t before = device->GetLiveObjectCount();
    const auto pixel = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    const auto geometry = qv_test::ShaderBytecode(kQvD3D11ProgramGeometry);
    {
        QV::Graphics::DeviceRef<qvD3D11PixelShader> ps = qv_Device_CreatePixelShader(pixel.data(), pixel.size());
        ASSERT_TRUE(ps);
        EXPECT_EQ(ps->GetBytecode(), pixel);
        QV::Graphics::DeviceRef<qvD3D11GeometryShader> gs = qv_Device_CreateGeometryShader(geometry.data(), geometry.size());
        ASSERT_TRUE(gs);
        EXPECT_EQ(device->GetLiveObjectCount(), before + 2);
        {
            QV::Graphics::DeviceRef<qvD3D11PixelShader> copy = ps;
            // Resetting one handle gives up only its own reference. The copy keeps the pixel
            // shader alive, so the count stays at two above the start until the copy leaves its
            // scope, and then drops to one for the geometry shader.
            ps.Reset();
            EXPECT_FALSE(ps);
            EXPECT_EQ(device->GetLiveObjectCount(), before + 2);  // the copy still holds it
        }
        EXPECT_EQ(device->GetLiveObjectCount(), before + 1);
    }
    EXPECT_EQ(device->GetLiveObjectCount(), before);
    // The device checks the program type in the bytecode, so geometry bytecode is refused as a
    // pixel shader. Null bytecode of size 0 gives an empty handle too.
    EXPECT_FALSE(qv_Device_CreatePixelShader(geometry.data(), geometry.size()));
    EXPECT_FALSE(qv_Device_CreateGeometryShader(nullptr, 0));
}

}  // namespace shader_device_test

// Technique keys: which fields of the pipeline-state word reach the permutation hash.
namespace technique_key_test {

// The fold written out step by step for one word, as the key is defined.
std::uint32_t ByHand(std::uint32_t a, std::uint32_t h) {
    // The fields are folded in a fixed order, and swapping two of them would change the hash. For
    // 0x24A84 the eight values are 1, 1, 1, 2, 0, 1, 1 and 0. Multiplication binds tighter than
    // the xor, so each step multiplies first, with unsigned wrap-around, and then mixes in the
    // value.
    const std::uint32_t p = 16777619u;
    const std::uint32_t values[8] = {(a & 3) + ((a >> 2) & 3), (a >> 7) & 3, (a >> 11) & 3, (a >> 13) & 15,
                                     (a >> 4) & 7,             (a >> 17) & 1, (a >> 9) & 3, (a >> 24) ? 1u : 0u};
    for (std::uint32_t v : values) h = h * p ^ v;
    return h;
}

TEST(TechniqueKey, FieldsThatReachTheHash) {
    const std::uint32_t seed = qv_HashName("Lighting");
    // Bits 0-1 and bits 2-3 are two small counts that enter the hash as their sum. 0x1 and 0x4
    // each sum to 1, so both words select the same technique.
    EXPECT_EQ(qv_Graphics_HashStateBits(0x1, seed), qv_Graphics_HashStateBits(0x4, seed)) << "the two counts are summed";
    EXPECT_NE(qv_Graphics_HashStateBits(0x01000000, seed), qv_Graphics_HashStateBits(0, seed));
    EXPECT_EQ(qv_Graphics_HashStateBits(0x01000000, seed), qv_Graphics_HashStateBits(0xFF000000, seed))
        << "only whether the top byte is set";
    EXPECT_EQ(qv_Graphics_HashStateBits(0x00FC0000 | 0x24A84, seed), qv_Graphics_HashStateBits(0x24A84, seed))
        << "bits 18-23 never reach the key";
    // The last word also sets the top byte and some of the ignored bits, so one comparison covers
    // the fields together.
    for (std::uint32_t word : {0u, 0x804u, 0x24A84u, 0x3FFFFu, 0x12345678u})
        EXPECT_EQ(qv_Graphics_HashStateBits(word, seed), ByHand(word, seed)) << word;

    const QV::Graphics::TechniqueKey key = QV::Graphics::MakeTechniqueKey("filter", 0);
    // Without a third argument the key is the state hash alone. No extra step is folded in, since
    // folding even a 0 would still multiply the hash.
    EXPECT_EQ(key.hash, qv_Graphics_HashStateBits(0, qv_HashName("filter")));
    EXPECT_EQ(key.pipelineState, 0u);
    // The third argument is folded as one more step of the same kind, after the eight state
    // fields.
    EXPECT_EQ(QV::Graphics::MakeTechniqueKey("filter", 0, 5).hash, key.hash * 16777619u ^ 5u);
}

}  // namespace technique_key_test

// The processor's state cache, counted in the context's command log: a repeated set makes no device
// call, the blend tag alone repeats one, a null depth-stencil state forgets the cache, and Reset forgets
// everything without touching the context.
namespace {

std::size_t CountCalls(const std::vector<std::string>& log, const std::string& call) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Log lines that carry arguments after the call name are still counted.
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(call, 0) == 0; }));
}

}  // namespace

TEST(CommandProcessorStates, RepeatedSetsAreSkippedAndResetForgetsTheCache) {
    qv_device_test::HeadlessSystem system;
    QV::Graphics::RenderDevice* device = system.Device();
    qvD3D11BlendState* blend = device->CreateBlendState(QV::Graphics::BlendStateDesc());
    qvD3D11DepthStencilState* depth = device->CreateDepthStencilState(QV::Graphics::DepthStencilStateDesc());
    qvD3D11RasterizerDesc rasterizerDesc{};
    rasterizerDesc.FillMode = QVD3D11_FILL_SOLID;
    rasterizerDesc.CullMode = QVD3D11_CULL_BACK;
    qvD3D11RasterizerState* rasterizer = device->CreateRasterizerState(rasterizerDesc);
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(rasterizer, nullptr);
    qvD3D11DeviceContext* context = device->GetImmediateContext();
    // The cache lives in the processor and the log in the context, so a skipped call shows up as a
    // line missing from the log.
    QV::Graphics::CommandProcessor processor(context);
    context->SetCommandLogging(true);

    processor.SetBlendState(blend, 255);
    processor.SetBlendState(blend, 255);
    // The cache compares the tag together with the state. Of the three sets, the first and this
    // one reach the device.
    processor.SetBlendState(blend, 0);  // another tag: the call again
    EXPECT_EQ(CountCalls(context->GetCommandLog(), "OMSetBlendState"), 2u);
    EXPECT_EQ(context->GetBoundBlendState(), blend);

    processor.SetDepthStencilState(depth, 0);
    // The context keeps the old state bound, so null works as a way to force the next set through
    // and not as an unbind.
    processor.SetDepthStencilState(nullptr, 0);  // forgets, calls nothing
    EXPECT_EQ(context->GetBoundDepthStencilState(), depth);
    processor.SetDepthStencilState(depth, 0);  // set again although bound
    processor.SetDepthStencilState(depth, 0);
    // The second argument is part of the comparison as well. The three calls are the first set,
    // the one after the null and this one with value 1.
    processor.SetDepthStencilState(depth, 1);
    EXPECT_EQ(CountCalls(context->GetCommandLog(), "OMSetDepthStencilState"), 3u);

    processor.SetRasterizerState(rasterizer);
    processor.SetRasterizerState(rasterizer);
    EXPECT_EQ(CountCalls(context->GetCommandLog(), "RSSetState"), 1u);

    // Emptying the log first lets the counts after Reset start from zero.
    context->ClearCommandLog();
    processor.Reset();
    EXPECT_TRUE(context->GetCommandLog().empty()) << "Reset touches no device state";
    EXPECT_EQ(context->GetBoundRasterizerState(), rasterizer);
    processor.SetRasterizerState(rasterizer);
    // State and tag match the last blend set before Reset, so this call would have been skipped
    // had the cache survived.
    processor.SetBlendState(blend, 0);
    EXPECT_EQ(CountCalls(context->GetCommandLog(), "RSSetState"), 1u);
    EXPECT_EQ(CountCalls(context->GetCommandLog(), "OMSetBlendState"), 1u);
    context->SetCommandLogging(false);

    // A bound state lives while bound; unbinding everything lets the last release delete it.
    context->ClearState();
    // The create calls gave the test one reference to each state, and these releases give them
    // back.
    blend->Release();
    depth->Release();
    rasterizer->Release();
}
