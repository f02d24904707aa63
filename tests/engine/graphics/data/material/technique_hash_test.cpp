// The technique hash of a script table.
#include "engine/graphics/data/material/qv_TechniqueHash.h"
#include "engine/scripting/lua_test_support.h"

namespace technique_hash_test {

class TechniqueHash : public qv_luatest::LuaTest {
protected:
    std::uint32_t HashOf(const std::string& expression) {
        std::uint32_t hash = 0;
        qv_luatest::ProbeBody() = [&](QV::CLuaStack& stack) {
            hash = QV::Graphics::TechniqueHashFromTable(stack);
            return 0;
        };
        EXPECT_EQ(Run("probe(" + expression + ")"), "") << expression;
        return hash;
    }
};

TEST_F(TechniqueHash, HashesValuesInTraversalOrder) {
    constexpr std::uint32_t kStart = 0x811C9DC5u;
    constexpr std::uint32_t kPrime = 16777619u;
    EXPECT_EQ(HashOf("{}"), kStart);
    EXPECT_EQ(HashOf("{true}"), (kStart * kPrime) ^ 1u);
    EXPECT_EQ(HashOf("{false}"), kStart * kPrime);
    EXPECT_EQ(HashOf("{3}"), (kStart * kPrime) ^ 3u);
    EXPECT_EQ(HashOf("{'7'}"), (kStart * kPrime) ^ 7u) << "a text that converts is a number";
    EXPECT_EQ(HashOf("{'ab'}"), ((((kStart * kPrime) ^ 'a') * kPrime) ^ 'b') * kPrime);
    EXPECT_EQ(HashOf("{print}"), kStart) << "anything else keeps h";
    // A nested table starts from h, not from c: {{1}} is the hash of {1}.
    EXPECT_EQ(HashOf("{{1}}"), HashOf("{1}"));
    EXPECT_EQ(HashOf("{{}}"), kStart);
    // Keys are not hashed.
    EXPECT_EQ(HashOf("{1, 2}"), HashOf("{[1] = 1, [2] = 2}"));
    EXPECT_NE(HashOf("{1, 2}"), HashOf("{2, 1}"));
    EXPECT_EQ(QV::Graphics::TechniqueHashText(kStart), "2166136261");
}

TEST_F(TechniqueHash, ATableThatHoldsItselfEnds) {
    ASSERT_EQ(Run("looped = {1}; looped[2] = looped"), "");
    const std::uint32_t hash = HashOf("looped");
    EXPECT_NE(hash, 0u);
}

}  // namespace technique_hash_test
