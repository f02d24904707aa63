// The parameter registry: built-in names and aliases, hashed ids for the rest, and the entry getters.
#include "engine/graphics/device/qv_ShaderParams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using QV::Graphics::ShaderParamRegistry;

// Names found by searching short strings for these hashes (checked below, so a changed hash shows here).
constexpr const char* kHash57 = "fjbN55";
// There are 58 built-in resource ids, 0 to 57, so this is the lowest hash that can serve as an id
// unchanged, while a hash of 57 would collide with a built-in one.
constexpr const char* kHash58 = "EEjcX";
// Zero is the id of $Globals among the constant buffers, so a name with this hash needs a
// different id there.
constexpr const char* kHash0 = "hIrjFj";

// Unused places in the alias array are null, so the last name that is not null is the one
// registered last. Returns null for an entry without names.
const char* LastName(const QV::Graphics::ShaderParamEntry& entry) {
    const char* last = nullptr;
    for (const char* name : entry.aliases)
        if (name) last = name;
    return last;
}

}  // namespace

TEST(ShaderParamRegistry, ResourceNamesGiveBuiltInIdsAndOthersHashAbove) {
    ASSERT_EQ(qv_Graphics_NameHash(kHash57), 57u);
    ASSERT_EQ(qv_Graphics_NameHash(kHash58), 58u);
    ASSERT_EQ(qv_Graphics_NameHash(kHash0), 0u);
    EXPECT_EQ(qv_Graphics_NameHash(""), 0x050C5D1Fu);

    // Aliases share one id, as Cubemap and Envmap do with 24. Other names get their hash, with 58
    // added when it falls into the built-in range: 57 becomes 115, and 58 stays 58.
    struct Case {
        const char* name;
        std::uint32_t id;
    } cases[] = {
        {"Cubemap", 24},      {"Envmap", 24},          {"z_Buffer", 36},
        {"SAMPLER_Foam", 45}, {"shadow_samplers", 49}, {"spherical_harmonics_buffer", 57},
        {kHash57, 57u + 58u}, {kHash58, 58},           {"cubemap", qv_Graphics_NameHash("cubemap")},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_ShaderParam_GetId(c.name), c.id) << c.name;
    EXPECT_GE(qv_ShaderParam_GetId("cubemap"), 58u) << "names compare case-sensitively";

    const ShaderParamRegistry& registry = qv_ShaderParam_Registry();
    EXPECT_STREQ(LastName(registry.GetResourceEntry(0)), "Decals");
    EXPECT_STREQ(LastName(registry.GetResourceEntry(2)), "DecalsSpec");
    // Ids 39 to 41 are a gap inside the table, just before the samplers start at 42. They still
    // have entries, but without a name or a kind.
    for (std::uint32_t id = 39; id <= 41; ++id) {
        EXPECT_EQ(registry.GetResourceEntry(id).aliases[0], nullptr) << id;
        EXPECT_EQ(registry.GetResourceEntry(id).kind, QV::Graphics::kQvShaderParamNone) << id;
    }
    EXPECT_EQ(registry.GetResourceEntry(42).kind, QV::Graphics::kQvShaderParamSampler);
    EXPECT_EQ(registry.GetResourceEntry(56).kind, QV::Graphics::kQvShaderParamBuffer);
    // The highest built-in id is 57, and the empty entries of the gap are included in the count.
    EXPECT_EQ(registry.ResourceCount(), 58u);
}

TEST(ShaderParamRegistry, ConstantBuffersAndMaterialConstants) {
    // A name that hashes to 0 gets 0xFFFFFFFF, so that it cannot be taken for $Globals. The hash
    // 58 passes through unchanged.
    struct Case {
        const char* name;
        std::uint32_t id;
    } buffers[] = {
        {"$Globals", 0}, {"ViewportValues", 1}, {"LayersColour", 10}, {kHash0, 0xFFFFFFFFu}, {kHash58, 58},
    };
    for (const Case& c : buffers) EXPECT_EQ(qv_ShaderParam_GetConstantBufferId(c.name), c.id) << c.name;

    const ShaderParamRegistry& registry = qv_ShaderParam_Registry();
    EXPECT_EQ(registry.GetConstantBufferEntry(0).byteSize, -1) << "$Globals has no fixed size";
    EXPECT_EQ(registry.GetConstantBufferEntry(1).byteSize, 608);
    EXPECT_EQ(registry.GetConstantBufferEntry(5).aliases[0], nullptr);

    EXPECT_EQ(qv_ShaderParam_GetMaterialConstant("Min_distance"), 15);
    const QV::Graphics::ShaderConstantEntry& minDistance = registry.GetMaterialConstantEntry(15);
    EXPECT_EQ(minDistance.floatCount, 1);
    EXPECT_EQ(minDistance.constantBufferId, 9);
    EXPECT_EQ(minDistance.byteOffset, 0);
    EXPECT_EQ(qv_ShaderParam_GetMaterialConstant("ReflectionMultiplier"), 4);
    // An unknown material constant gives 0, not a hashed id as the two other lookups do.
    EXPECT_EQ(qv_ShaderParam_GetMaterialConstant("NotAConstant"), 0);
    EXPECT_EQ(registry.MaterialConstantCount(), 22u);
}

TEST(ShaderParamRegistry, GettersPastTheTableGiveEmptyEntries) {
    const ShaderParamRegistry& registry = qv_ShaderParam_Registry();
    const std::uint32_t hashed = qv_ShaderParam_GetId("MyOwnTexture");
    // Hashed ids can be handed to the getters directly, so each getter has to check the range. The
    // three ids cover the first one past the resource table, an ordinary hash and the largest
    // possible value.
    for (std::uint32_t id : {58u, hashed, 0xFFFFFFFFu}) {
        EXPECT_EQ(registry.GetResourceEntry(id).aliases[0], nullptr) << id;
        EXPECT_EQ(registry.GetConstantBufferEntry(id).aliases[0], nullptr) << id;
        EXPECT_EQ(registry.GetMaterialConstantEntry(id).aliases[0], nullptr) << id;
    }
}

TEST(ShaderParamRegistry, RegisteringGrowsFirstNameSetsValuesAndSlotsCapAtSixteen) {
    ShaderParamRegistry registry;
    registry.RegisterMaterialConstant(5, 3, 4, 16, "First");
    registry.RegisterMaterialConstant(5, 1, 9, 99, "Second");  // an alias: the values stay
    // Registering id 5 in an empty registry makes entries 0 to 5, hence 6; the second name adds
    // none.
    EXPECT_EQ(registry.MaterialConstantCount(), 6u);
    EXPECT_EQ(registry.GetMaterialConstantEntry(2).aliases[0], nullptr) << "entries between stay empty";
    const QV::Graphics::ShaderConstantEntry& entry = registry.GetMaterialConstantEntry(5);
    EXPECT_STREQ(entry.aliases[1], "Second");
    EXPECT_EQ(entry.floatCount, 3);
    EXPECT_EQ(entry.constantBufferId, 4);
    EXPECT_EQ(entry.byteOffset, 16);

    std::vector<std::string> names;
    for (int i = 0; i < 17; ++i) names.push_back("n" + std::to_string(i));
    for (const std::string& name : names)
        registry.RegisterResource(3, QV::Graphics::kQvShaderParamTexture, name.c_str());
    // Names n0 to n15 fill the 16 places of entry 3, so n15 is the last one that can be found.
    EXPECT_EQ(registry.FindResource("n15"), 3u);
    EXPECT_EQ(registry.FindResource("n16"), ShaderParamRegistry::kNotFound) << "the 17th name is dropped";

    // The name already belongs to entry 3. Registering it again is accepted, and the lookup then
    // gives 7.
    registry.RegisterResource(7, QV::Graphics::kQvShaderParamSampler, "n0");
    EXPECT_EQ(registry.FindResource("n0"), 7u) << "the last entry with the name wins";
}
