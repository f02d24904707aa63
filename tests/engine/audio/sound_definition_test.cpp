// Sound definitions: the name, and which variation a play picks.
#include "engine/audio/qv_SoundDefinition.h"
#include "engine/maths/random/qv_RandomDraw.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A definition of count buffers; the buffers are only compared, never used.
struct Variations {
    explicit Variations(int count) {
        qv_SoundDefinition_Init(&definition, "crash");
        for (int i = 0; i < count; ++i) definition.buffers[i] = reinterpret_cast<qvSoundBuffer*>(&tokens[i]);
        definition.count = count;
    }
    int IndexOf(const qvSoundBuffer* buffer) const {
        for (int i = 0; i < definition.count; ++i) {
            if (definition.buffers[i] == buffer) return i;
        }
        return -1;
    }
    qvSoundDefinition definition;
    char tokens[qvSoundDefinition::kMaxVariations] = {};
};

TEST(SoundDefinition, InitCopiesTheNameWithinItsFieldAndClearsTheRest) {
    qvSoundDefinition definition;
    definition.count = 5;
    definition.usedMask = 7;
    qv_SoundDefinition_Init(&definition, "engine_idle");
    EXPECT_STREQ(definition.name, "engine_idle");
    EXPECT_EQ(definition.count, 0);
    EXPECT_EQ(definition.usedMask, 0u);
    EXPECT_EQ(qv_SoundDefinition_GetVariation(&definition, -1), nullptr) << "no buffers, no variation";
    EXPECT_EQ(qv_SoundDefinition_PickIndex(&definition), -1);

    const std::string longName(300, 'a');
    qv_SoundDefinition_Init(&definition, longName.c_str());
    EXPECT_EQ(std::string(definition.name), longName.substr(0, 255));
}

TEST(SoundDefinition, MoreThanTwoVariationsEachPlayOncePerRound) {
    qv_Random_SetSeed(1234);
    Variations three(3);
    for (int round = 0; round < 4; ++round) {
        std::set<int> seen;
        for (int play = 0; play < 3; ++play) seen.insert(three.IndexOf(qv_SoundDefinition_GetVariation(&three.definition, -1)));
        EXPECT_EQ(seen, (std::set<int>{0, 1, 2})) << "round " << round;
        EXPECT_EQ(three.definition.usedMask, 0u) << "a finished round starts afresh";
    }
}

TEST(SoundDefinition, OneOrTwoVariationsAndIndexedAccess) {
    Variations one(1);
    qv_Random_SetSeed(99);
    const std::uint32_t before = qv_Random_GetState();
    EXPECT_EQ(qv_SoundDefinition_GetVariation(&one.definition, -1), one.definition.buffers[0]);
    EXPECT_EQ(qv_Random_GetState(), before) << "one variation draws nothing";

    // Two variations draw a plain random pick each time, repeats allowed.
    Variations two(2);
    qv_Random_SetSeed(7);
    int expected[32];
    for (int& index : expected) index = qv_RandomInt(0, 1);
    qv_Random_SetSeed(7);
    int repeats = 0;
    for (int play = 0; play < 32; ++play) {
        EXPECT_EQ(qv_SoundDefinition_PickIndex(&two.definition), expected[play]);
        if (play > 0 && expected[play] == expected[play - 1]) ++repeats;
    }
    EXPECT_GT(repeats, 0);
    EXPECT_EQ(two.definition.usedMask, 0u);

    const struct {
        int index;
        bool found;
    } cases[] = {{0, true}, {1, true}, {2, false}, {-2, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(qv_SoundDefinition_GetVariation(&two.definition, c.index),
                  c.found ? two.definition.buffers[c.index] : nullptr) << c.index;
    }
}

}  // namespace
