// The keys of the effect component parameters: the CRC-32 of the name, computed once, case-sensitive.
#include "engine/graphics/effects/qv_VFXParameterKeys.h"
#include "engine/system/hash/qv_CRC32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Both counting hashes go to the cache as plain function pointers, so their count lives here. Each
// counted section must set it back to 0 first.
int g_hashCalls = 0;
std::uint32_t CountingHash(const char* name) {
    ++g_hashCalls;
    return qv_CRC32(0, name, std::strlen(name));
}
std::uint32_t ZeroHash(const char*) {
    ++g_hashCalls;
    return 0;
}

TEST(VfxParameterKeys, KeyIsTheNameCrcComputedOnce) {
    std::atomic<std::uint32_t> cache{0};
    g_hashCalls = 0;
    std::uint32_t key = 0;
    // The first of the 1000 calls finds 0 in the cache, hashes and stores the result; the other
    // 999 read it back.
    for (int i = 0; i < 1000; ++i) key = qv_VFX_CachedKey(cache, "post_sort", &CountingHash);
    EXPECT_EQ(g_hashCalls, 1);
    EXPECT_EQ(key, qv_CRC32(0, "post_sort", 9));
    EXPECT_EQ(qv_VFX_ParameterKey(VFXParameter::PostSort), key);

    // A cached 0 means "not computed": the hash runs again.
    std::atomic<std::uint32_t> zero{0};
    g_hashCalls = 0;
    // A hash that really yields 0 looks the same as an empty cache, so three calls cost three
    // hashes, with the same answer each time.
    for (int i = 0; i < 3; ++i) qv_VFX_CachedKey(zero, "x", &ZeroHash);
    EXPECT_EQ(g_hashCalls, 3);
}

TEST(VfxParameterKeys, NamesAddressTheirParameterOnly) {
    struct Case {
        const char* name;
        bool found;
        VFXParameter parameter;
    };
    const Case cases[] = {
        {"post_sort", true, VFXParameter::PostSort},
        {"Post_Sort", false, VFXParameter::PostSort},
        {"secondary_effect_limit", true, VFXParameter::SecondaryEffectLimit},
        {"particle_rgb", true, VFXParameter::ParticleRgb},
        {"", false, VFXParameter::PostSort},
        {nullptr, false, VFXParameter::PostSort},
    };
    for (const Case& c : cases) {
        // Starts as Lump, which no matching row expects, so a search that returns true without
        // writing its result fails below.
        VFXParameter found = VFXParameter::Lump;
        EXPECT_EQ(qv_VFX_FindParameter(c.name, found), c.found) << (c.name ? c.name : "(null)");
        // On a miss the row's parameter is only filler and is not compared.
        if (c.found) {
            EXPECT_EQ(found, c.parameter) << c.name;
        }
    }
    EXPECT_EQ(qv_VFX_NameKey(""), 0u);
    std::set<std::uint32_t> keys;
    for (int i = 0; i < kQvVfxParameterCount; ++i) {
        const auto parameter = static_cast<VFXParameter>(i);
        const char* name = qv_VFX_ParameterName(parameter);
        EXPECT_EQ(qv_VFX_ParameterKey(parameter), qv_CRC32(0, name, std::strlen(name))) << name;
        keys.insert(qv_VFX_ParameterKey(parameter));
    }
    // The set drops duplicates, so the sizes agree only when no two parameters share a key.
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kQvVfxParameterCount));
}

} // namespace
