// Effects and what they bind: parameter slots, the semantic tables, constant buffers on the headless
// device, the cached sampler states and the effect-script library.
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/text/qv_TextCRC.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/device/device_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace effect_binding_test {

using QV::Graphics::Effect;
using QV::Graphics::kQvEffectNoSlot;

using qv_device_test::HeadlessSystem;

TEST(Effect, NameIsLowerCaseAndSlotsAreHandedOutInOrderOfFirstUse) {
    Effect effect("Deferred");
    EXPECT_EQ(effect.GetName(), "deferred");
    // Find looks without creating, so id 9 has no slot until the Get on the next line makes one.
    EXPECT_EQ(effect.FindImageSlot(9).index, kQvEffectNoSlot);
    EXPECT_EQ(effect.GetImageSlot(9).index, 0u);
    EXPECT_EQ(effect.GetImageSlot(2).index, 1u) << "slots follow first use, not id order";
    EXPECT_EQ(effect.FindImageSlot(9).index, 0u);
    // Signed order: 0x80000000 sorts first and both stay found.
    EXPECT_EQ(effect.GetSamplerSlot(1).index, 0u);
    // Samplers are numbered apart from images: id 1 got sampler slot 0 although two image slots
    // exist. Read as signed, 0x80000000 is negative and sorts before 1, so a slot's index has to
    // stay with its id and not follow its sorted position.
    EXPECT_EQ(effect.GetSamplerSlot(0x80000000u).index, 1u);
    EXPECT_EQ(effect.FindSamplerSlot(1).index, 0u);
    EXPECT_EQ(effect.FindSamplerSlot(0x80000000u).index, 1u);
}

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

    // Clearing an id that was never used must not make a slot for it, which the next line checks.
    effect.ClearImage(77);  // no slot: nothing happens
    EXPECT_EQ(effect.FindImageSlot(77).index, kQvEffectNoSlot);
    // Only the bound pointers are dropped. Slot numbers have to survive, because the pass tables
    // built by ResolvePassBindings are indexed by them.
    effect.ClearBindings();
    EXPECT_EQ(effect.GetImage(5), nullptr);
    EXPECT_EQ(effect.FindImageSlot(5).index, 0u);
    EXPECT_EQ(effect.FindConstantBufferSlot(4).index, 0u);
}

TEST(Effect, TechniquesBuildOnceAndUnknownHashesGiveNoPasses) {
    Effect effect("water");
    // An unknown hash gives a range whose two ends are equal, so a caller looping over the passes
    // runs zero times and needs no separate check.
    Effect::PassRange none = effect.GetTechnique({0x1234, 0});
    EXPECT_EQ(none.first, none.second);

    QV::Graphics::Technique opaque;
    opaque.name = "opaque";
    opaque.hash = 77;
    opaque.passes.resize(2);
    QV::Graphics::Technique empty;
    // This technique is known but has no passes, and must look the same to a caller as an unknown
    // hash.
    empty.hash = 78;
    effect.SetTechniques({opaque, empty});
    Effect::PassRange passes = effect.GetTechnique({77, 0});
    EXPECT_EQ(passes.second - passes.first, 2);
    // Equal start pointers show that the second request returns the passes already built, not a
    // fresh copy.
    EXPECT_EQ(effect.GetTechnique({77, 0}).first, passes.first) << "a built technique is not built again";
    Effect::PassRange nothing = effect.GetTechnique({78, 0});
    EXPECT_EQ(nothing.first, nothing.second);

    // A pixel shader reading id 7 at t3, on an effect with two texture slots already: slot 2, table
    // {none, none, 3}.
    effect.GetImageSlot(100);
    // These two ids take slots 0 and 1, so the next new id gets slot 2.
    effect.GetImageSlot(101);
    QV::Graphics::Technique reading;
    reading.passes.resize(1);
    std::vector<QV::Graphics::PassBindings> records(1);
    // Index 2 is the pixel stage, and the pair holds the parameter id 7 followed by the register
    // 3.
    records[0].stages[2].textures.push_back({7, 3});
    // Resolving makes the slot for id 7 itself, as nothing asked for it before. The resulting
    // table is indexed by effect slot and holds the register to bind to, with 0xFFFF for slots
    // this stage does not read. It ends at the highest slot read, so slot 2 gives three entries.
    effect.ResolvePassBindings(reading, records);
    EXPECT_EQ(effect.FindImageSlot(7).index, 2u);
    const std::vector<std::uint16_t>& table = reading.passes[0].registers[2][0];
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], 0xFFFF);
    EXPECT_EQ(table[1], 0xFFFF);
    EXPECT_EQ(table[2], 3);
    // Stage 0 reads no textures, so its table stays empty and is not padded with 0xFFFF.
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
    // Several spellings share one id: DiffuseMap and ColorTexture both give 0, and a sampler may
    // be marked by a SAMPLER_ prefix or a _Sampler suffix, both giving 42 for the diffuse one.
    for (const Case& c : cases) EXPECT_EQ(qv_ShaderParam_GetId(c.name), c.id) << c.name;
    // Names outside the built-in list are hashed to ids at or above the built-in count, so they
    // cannot collide with a built-in id.
    EXPECT_GE(qv_ShaderParam_GetId("MyOwnTexture"), QV::Graphics::kQvShaderParamBuiltInCount);
    EXPECT_EQ(qv_ShaderParam_GetId("diffusemap"), qv_ShaderParam_GetId("diffusemap")) << "hashed, case kept";
    EXPECT_NE(qv_ShaderParam_GetId("diffusemap"), 0u);

    EXPECT_EQ(qv_ShaderConstant_GetId("DiffuseColour"), 1);
    EXPECT_EQ(qv_ShaderConstant_GetId("MainColour"), 1);
    EXPECT_EQ(qv_ShaderConstant_GetId("SpecPower"), 5);
    EXPECT_EQ(qv_ShaderConstant_GetId("Min_distance"), 15);
    EXPECT_EQ(qv_ShaderConstant_GetId("Layer2_Colour"), 21);
    // Constants have no hashed fallback here: a name that matches no alias gives 0, where a
    // texture name would still get an id of its own.
    EXPECT_EQ(qv_ShaderConstant_GetId("specpower"), 0) << "aliases compare exactly";
    EXPECT_EQ(qv_ConstantBuffer_GetSize(4), 112u);
    EXPECT_EQ(qv_ConstantBuffer_GetSize(9), 16u);
    // An unknown buffer id has size 0. The known sizes, 112 and 16, are multiples of 16, as
    // Direct3D 11 requires of constant buffers.
    EXPECT_EQ(qv_ConstantBuffer_GetSize(99), 0u);
}

TEST(ConstantBuffer, UpdatesWriteTheWholeBlockWithWriteDiscard) {
    HeadlessSystem system;
    QV::Graphics::ConstantBuffer handle = QV::Graphics::CreateConstantBuffer(system.Device(), 112);
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.size, 112u);
    QV::Graphics::CommandProcessor processor(system.Device()->GetImmediateContext());
    // 28 floats of 4 bytes fill the 112-byte buffer exactly.
    float data[28];
    for (int i = 0; i < 28; ++i) data[i] = static_cast<float>(i);
    EXPECT_TRUE(processor.UpdateBuffer(handle, data, sizeof(data)));
    // Mapping with discard leaves the old contents undefined, so an update has to write the whole
    // block. One update makes one such map.
    EXPECT_EQ(handle.buffer->GetDiscardMapCount(), 1u);
    ASSERT_EQ(handle.buffer->GetBytes().size(), 112u);
    EXPECT_EQ(std::memcmp(handle.buffer->GetBytes().data(), data, sizeof(data)), 0);
    handle.Release();
    EXPECT_FALSE(handle.IsValid());

    // No device buffer: the update reports failure and writes nothing.
    QV::Graphics::ConstantBuffer missing = QV::Graphics::CreateConstantBuffer(nullptr, 16);
    // A null device yields an invalid handle, which can still be passed to UpdateBuffer and is
    // refused there.
    EXPECT_FALSE(missing.IsValid());
    EXPECT_FALSE(processor.UpdateBuffer(missing, data, 16));
}

TEST(HeadlessDevice, BuffersAndSamplerStatesAreValidatedAsTheDeviceWould) {
    HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    // The refused constant buffers each break one rule: 12 is not a multiple of 16, 0 is no size
    // at all, a dynamic buffer needs CPU write access, and an immutable one needs its data at
    // creation.
    struct Case {
        std::uint32_t width, usage, bind, cpu;
        bool ok;
    } cases[] = {
        {16, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, true},
        {16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_CONSTANT_BUFFER, 0, true},
        {12, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, false},
        {0, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_CPU_ACCESS_WRITE, false},
        {16, QVD3D11_USAGE_DYNAMIC, QVD3D11_BIND_CONSTANT_BUFFER, 0, false},
        {16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_SHADER_RESOURCE, 0, false},
        {16, QVD3D11_USAGE_IMMUTABLE, QVD3D11_BIND_CONSTANT_BUFFER, 0, false},  // no initial data
    };
    for (const Case& c : cases) {
        qvD3D11BufferDesc desc{c.width, c.usage, c.bind, c.cpu, 0, 0};
        qvD3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &buffer) == QV_S_OK, c.ok) << c.width << " " << c.usage;
        // The pointer starts as null and is set when creation succeeds, so refused rows have
        // nothing to release.
        if (buffer) buffer->Release();
    }
    // A default-usage buffer cannot be mapped, and a buffer is never taken for a texture.
    qvD3D11BufferDesc desc{16, QVD3D11_USAGE_DEFAULT, QVD3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    qvD3D11Buffer* buffer = nullptr;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), QV_S_OK);
    qvD3D11MappedSubresource mapped{};
    // Write-discard mapping needs dynamic usage, so this default-usage buffer is refused although
    // it was created without error.
    EXPECT_EQ(system.Device()->GetImmediateContext()->Map(buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped),
              QV_E_INVALIDARG);
    qvD3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(buffer, nullptr, &view), QV_E_INVALIDARG);
    buffer->Release();

    qvD3D11SamplerDesc bad{};
    bad.Filter = 0x15;
    // Direct3D 11 address modes run from 1 to 5, so 7 is out of range. The filter, anisotropy and
    // comparison values are valid, which leaves the address mode as the reason for the refusal.
    bad.AddressU = bad.AddressV = bad.AddressW = 7;
    bad.MaxAnisotropy = 4;
    bad.ComparisonFunc = 1;
    qvD3D11SamplerState* state = nullptr;
    EXPECT_EQ(device->CreateSamplerState(&bad, &state), QV_E_INVALIDARG);
}

TEST(SamplerStateCache, SixteenStatesBuiltOnceFromTheIndexBits) {
    // The cache function takes no device argument, so the headless system has to be up before the
    // first state is asked for.
    HeadlessSystem system;
    // The index is read as four bits. 6 is 0110, and its two middle bits turn U and V from wrap
    // (1) to clamp (3). 9 is 1001, and its two outer bits give linear filtering and lift the LOD
    // limit. 15 sets all four and gets both effects.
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
        qvD3D11SamplerState* state = qv_GetCachedSamplerState(c.index);
        ASSERT_NE(state, nullptr) << c.index;
        qvD3D11SamplerDesc desc{};
        state->GetDesc(&desc);
        EXPECT_EQ(desc.Filter, c.filter) << c.index;
        EXPECT_EQ(desc.AddressU, c.addressU) << c.index;
        EXPECT_EQ(desc.AddressV, c.addressV) << c.index;
        // W stays on wrap even where U and V clamp, and the anisotropy is 4 whatever the index.
        EXPECT_EQ(desc.AddressW, 1u) << c.index;
        EXPECT_EQ(desc.MaxAnisotropy, 4u) << c.index;
        // A limit of 0 keeps sampling on the top mip level, while the largest float leaves the
        // whole chain open.
        EXPECT_EQ(desc.MaxLOD, c.maxLod) << c.index;
    }
    // Asking twice gives the same pointer. The state is shared through the cache, so the test does
    // not release what it gets.
    EXPECT_EQ(qv_GetCachedSamplerState(3), qv_GetCachedSamplerState(3));
}

TEST(EffectLibrary, RegisteredEffectsAreFoundByTheirLowerCaseNameOnly) {
    HeadlessSystem system;
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    // The script registers the same name twice, to check below that the second call does not
    // replace the first effect.
    library->GetLua().cacheSet("glassfx", QV::CLuaChunk("register_effect('Glass') register_effect('Glass')"));
    // The counter is a Lua global and is raised before the error, so it survives the failure and
    // tells how often the script ran.
    library->GetLua().cacheSet("broken", QV::CLuaChunk("runs = (runs or 0) + 1 error('no effect here')"));
    library->EnsureRegistered();
    // Looking up an effect runs the script of the same name. This script is called glassfx and not
    // glass, so it is run by hand before the lookup.
    ASSERT_EQ(library->GetLua().require("glassfx"), 0);

    std::shared_ptr<Effect> glass;
    library->GetEffect(glass, "glass");
    ASSERT_TRUE(glass);
    // The script registered 'Glass', but the effect lower-cases its name, so the lower-case form
    // is the one to look up.
    EXPECT_EQ(glass->GetName(), "glass");
    std::shared_ptr<Effect> again = qv_Graphics_FindEffect(QV::GraphicSystem::Instance(), "glass");
    EXPECT_EQ(again, glass) << "the second registration of a name keeps the first effect";

    std::shared_ptr<Effect> capitals;
    library->GetEffect(capitals, "Glass");
    EXPECT_FALSE(capitals) << "the capitalised form is cached as missing";

    std::shared_ptr<Effect> broken;
    // This lookup runs the broken script, which fails and registers nothing. The second lookup
    // must answer from the remembered miss, since another run would raise the counter to 2.
    library->GetEffect(broken, "broken");
    EXPECT_FALSE(broken);
    library->GetEffect(broken, "broken");
    EXPECT_FALSE(broken);
    // The check runs inside Lua, where the counter lives, and a result of 0 means the assert held.
    EXPECT_EQ(library->GetLua().parseStream("assert(runs == 1)"), 0) << "a missing name runs its script once";
}

TEST(TextCrc, KeysAndTexts) {
    EXPECT_EQ(qv_Text_GetCrc(""), 0u);
    // Null and empty text both give 0, so callers need not tell them apart.
    EXPECT_EQ(qv_Text_GetCrc(nullptr), 0u);
    // The kind picks which field counts: a text key hashes its text, and a CRC key returns the
    // stored 1234 and ignores its text. An unknown kind gives 0 even with both fields filled in.
    struct Case {
        qvTextKey key;
        std::uint32_t crc;
    } cases[] = {
        {{kQvTextKey_Text, "abc", 0}, 0x352441C2u},
        {{kQvTextKey_Text, nullptr, 0}, 0u},
        {{kQvTextKey_Crc, "abc", 1234u}, 1234u},
        {{0, "abc", 1234u}, 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_TextKey_GetCrc(c.key), c.crc) << c.key.kind;
}

}  // namespace effect_binding_test
